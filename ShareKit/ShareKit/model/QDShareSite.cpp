/*
 * Reads and writes record properties by handing their names to the store as plain strings, so
 * nothing is cached here and the compiler can't catch a misspelt name. Attributes go through
 * value() and setValue() with a conversion on each side. Links go through related(), relatedSet()
 * and their setters, and come back cast down to the record class the caller expects.
 */
#include "QDShareSite.h"

#include <limits>

namespace sharekit {

// A value that isn't a string also reads as "" and is not converted: a stored number 12 gives "",
// not "12". A caller therefore can't tell unset from empty.
std::string textValue(const store::Object& record, const char* attribute) {
  const auto value = record.value(attribute);
  return value.isString() ? value.asString() : std::string();
}

void setTextValue(store::Object& record, const char* attribute, const std::string& text) {
  record.setValue(attribute, foundation::Value(text));
}

bool flagValue(const store::Object& record, const char* attribute) { return record.value(attribute).boolValue(); }

void setFlagValue(store::Object& record, const char* attribute, bool flag) {
  record.setValue(attribute, foundation::Value(flag));
}

}  // namespace sharekit

namespace {

// Keeps the order relatedSet() gives and leaves out members that aren't a T, so callers may use
// each pointer without a null check. The vector is a copy: changing it doesn't change the link.
template <class T>
std::vector<std::shared_ptr<T>> typedMembers(const store::Object& owner, const char* link) {
  std::vector<std::shared_ptr<T>> members;
  for (const auto& member : owner.relatedSet(link)) {
    if (auto typed = std::dynamic_pointer_cast<T>(member)) members.push_back(std::move(typed));
  }
  return members;
}

}  // namespace

std::optional<foundation::Date> QDShareSite::m_insert_date() const { return value("m_insert_date").dateValue(); }

void QDShareSite::setM_insert_date(foundation::Date date) { setValue("m_insert_date", foundation::Value(date)); }

std::vector<std::shared_ptr<QDAlbum>> QDShareSite::m_albums() const { return typedMembers<QDAlbum>(*this, "m_albums"); }

void QDShareSite::addM_albums(const std::shared_ptr<QDAlbum>& album) { addRelated("m_albums", album); }

std::vector<std::shared_ptr<QDCategory>> QDShareSite::m_categorys() const {
  return typedMembers<QDCategory>(*this, "m_categorys");
}

void QDShareSite::addM_categorys(const std::shared_ptr<QDCategory>& category) { addRelated("m_categorys", category); }

std::shared_ptr<QDAlbum> QDShareSite::m_default_album() const {
  return std::dynamic_pointer_cast<QDAlbum>(related("m_default_album"));
}

void QDShareSite::setM_default_album(const std::shared_ptr<QDAlbum>& album) { setRelated("m_default_album", album); }

std::shared_ptr<QDCategory> QDShareSite::m_default_category() const {
  return std::dynamic_pointer_cast<QDCategory>(related("m_default_category"));
}

void QDShareSite::setM_default_category(const std::shared_ptr<QDCategory>& category) {
  setRelated("m_default_category", category);
}

std::shared_ptr<QDShareSite> QDCategory::m_sharesite() const {
  return std::dynamic_pointer_cast<QDShareSite>(related("m_sharesite"));
}

void QDCategory::setM_sharesite(const std::shared_ptr<QDShareSite>& site) { setRelated("m_sharesite", site); }

// The store's integer is read as 64 bits, so it is clamped before narrowing: 3000000000 reads
// 2147483647 instead of wrapping round to -1294967296.
std::int32_t QDAlbum::m_photo_count() const {
  const std::int64_t count = value("m_photo_count").integerValue();
  if (count > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (count < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(count);
}

// Each 32-bit count fits the wider type, so the getter's clamp leaves a count written here
// unchanged.
void QDAlbum::setM_photo_count(std::int32_t count) {
  setValue("m_photo_count", foundation::Value(static_cast<std::int64_t>(count)));
}

std::shared_ptr<QDShareSite> QDAlbum::m_sharesite() const {
  return std::dynamic_pointer_cast<QDShareSite>(related("m_sharesite"));
}

void QDAlbum::setM_sharesite(const std::shared_ptr<QDShareSite>& site) { setRelated("m_sharesite", site); }
