#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/store/Object.h"

// The share store's records: a social site as the gallery server configures it for this user,
// with its upload categories and albums. Every property is kept in the store; the classes add
// typed access only, by the names the rest of the kit reads and writes. The store makes the
// objects (never construct one yourself). Like the store, they belong to the main thread.

class QDCategory;
class QDAlbum;

// Typed access to one attribute of a record: a text, a flag or a whole number. An unset text
// reads "", an unset flag NO.
namespace sharekit {
std::string textValue(const store::Object& record, const char* attribute);
void setTextValue(store::Object& record, const char* attribute, const std::string& text);
bool flagValue(const store::Object& record, const char* attribute);
void setFlagValue(store::Object& record, const char* attribute, bool flag);
}  // namespace sharekit

#define QD_TEXT_PROPERTY(name, setter)                                   \
  std::string name() const { return sharekit::textValue(*this, #name); } \
  void setter(const std::string& text) { sharekit::setTextValue(*this, #name, text); }
#define QD_FLAG_PROPERTY(name, setter)                            \
  bool name() const { return sharekit::flagValue(*this, #name); } \
  void setter(bool flag) { sharekit::setFlagValue(*this, #name, flag); }

class QDShareSite : public store::Object {
 public:
  static constexpr const char* kEntityName = "QDShareSite";
  explicit QDShareSite(const store::ObjectInit& init) : store::Object(init) {}

  QD_TEXT_PROPERTY(m_share_site_enname, setM_share_site_enname)
  QD_TEXT_PROPERTY(m_share_site_name, setM_share_site_name)
  QD_TEXT_PROPERTY(m_auth_method, setM_auth_method)
  QD_TEXT_PROPERTY(m_auth_url, setM_auth_url)
  QD_FLAG_PROPERTY(m_authorization, setM_authorization)
  QD_TEXT_PROPERTY(m_share_status, setM_share_status)
  QD_TEXT_PROPERTY(m_share_setting_id, setM_share_setting_id)
  QD_TEXT_PROPERTY(m_sns_network_id, setM_sns_network_id)
  QD_TEXT_PROPERTY(m_support_media, setM_support_media)
  QD_TEXT_PROPERTY(m_language, setM_language)
  QD_TEXT_PROPERTY(m_userid, setM_userid)
  QD_FLAG_PROPERTY(m_videoEnable, setM_videoEnable)
  QD_FLAG_PROPERTY(m_imgEnable, setM_imgEnable)

  std::optional<foundation::Date> m_insert_date() const;
  void setM_insert_date(foundation::Date date);

  // The site's albums and categories, in the order they were added; adding one sets its site.
  std::vector<std::shared_ptr<QDAlbum>> m_albums() const;
  void addM_albums(const std::shared_ptr<QDAlbum>& album);
  std::vector<std::shared_ptr<QDCategory>> m_categorys() const;
  void addM_categorys(const std::shared_ptr<QDCategory>& category);

  // None once the target is deleted.
  std::shared_ptr<QDAlbum> m_default_album() const;
  void setM_default_album(const std::shared_ptr<QDAlbum>& album);
  std::shared_ptr<QDCategory> m_default_category() const;
  void setM_default_category(const std::shared_ptr<QDCategory>& category);
};

class QDCategory : public store::Object {
 public:
  static constexpr const char* kEntityName = "QDCategory";
  explicit QDCategory(const store::ObjectInit& init) : store::Object(init) {}

  QD_TEXT_PROPERTY(m_lable, setM_lable)
  QD_TEXT_PROPERTY(m_lang, setM_lang)
  QD_TEXT_PROPERTY(m_term, setM_term)

  std::shared_ptr<QDShareSite> m_sharesite() const;
  void setM_sharesite(const std::shared_ptr<QDShareSite>& site);
};

class QDAlbum : public store::Object {
 public:
  static constexpr const char* kEntityName = "QDAlbum";
  explicit QDAlbum(const store::ObjectInit& init) : store::Object(init) {}

  QD_TEXT_PROPERTY(m_album_desc, setM_album_desc)
  QD_TEXT_PROPERTY(m_album_id, setM_album_id)
  QD_TEXT_PROPERTY(m_album_name, setM_album_name)
  QD_FLAG_PROPERTY(m_can_upload, setM_can_upload)

  // A 32-bit count; unset reads 0.
  std::int32_t m_photo_count() const;
  void setM_photo_count(std::int32_t count);

  std::shared_ptr<QDShareSite> m_sharesite() const;
  void setM_sharesite(const std::shared_ptr<QDShareSite>& site);
};

#undef QD_TEXT_PROPERTY
#undef QD_FLAG_PROPERTY
