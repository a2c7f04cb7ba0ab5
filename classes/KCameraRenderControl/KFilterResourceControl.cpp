#include "KFilterResourceControl.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include "KCurveTable.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/PropertyList.h"

namespace fs = std::filesystem;

namespace {

// What stands in for a built-in filter the bundle lacks: the plain picture.
foundation::Value neutralFilter() {
  foundation::Value d = foundation::Value::dictionary();
  d.set(filterkey::kFilterName, "Original");
  d.set(filterkey::kPreSaturation, 0.0);
  d.set(filterkey::kGamma, curvetable::identityTable());
  d.set(filterkey::kBrightness, 0.0);
  d.set(filterkey::kContrast, 0.0);
  d.set(filterkey::kHue, 0.0);
  d.set(filterkey::kSaturation, 0.0);
  d.set(filterkey::kMaskRed, 255);
  d.set(filterkey::kMaskGreen, 255);
  d.set(filterkey::kMaskBlue, 255);
  return d;
}

// The range of each value a filter sets, as the parameter control holds it: the editor's slider
// ranges (saturation and contrast 0 to 2 less their neutral 1, brightness -1 to 1, hue -180 to
// 180 degrees), and for the saturation before the curve the same as for the one after it.
struct ValueRange {
  const char* key;
  double low;
  double high;
  double neutral;
};
constexpr ValueRange kValueRanges[] = {
    {filterkey::kPreSaturation, -1.0, 1.0, 0.0}, {filterkey::kSaturation, -1.0, 1.0, 0.0},
    {filterkey::kBrightness, -1.0, 1.0, 0.0},    {filterkey::kContrast, -1.0, 1.0, 0.0},
    {filterkey::kHue, -180.0, 180.0, 0.0},
};

// Values far outside their ranges (or not numbers at all) make the colour program draw black:
// each is brought into its range on load, a non-finite one to the neutral value, and logged.
// The entry is copied before it changes, as entries are shared.
foundation::Value withValuesInRange(const foundation::Value& filter, std::size_t index) {
  foundation::Value result = filter;
  bool copied = false;
  for (const ValueRange& range : kValueRanges) {
    if (!filter.has(range.key)) continue;
    const double read = filter.get(range.key).doubleValue();
    const double used = std::isfinite(read) ? std::clamp(read, range.low, range.high) : range.neutral;
    if (used == read) continue;
    if (!copied) {
      result = filter.copy();
      copied = true;
    }
    result.set(range.key, used);
    KLOG("filter %zu \"%s\": %s %g is out of range; %g is used", index,
         filter.get(filterkey::kFilterName).stringValue().c_str(), range.key, read, used);
  }
  return result;
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace

KFilterResourceControl::KFilterResourceControl() { initFilterModes(); }

void KFilterResourceControl::initFilterModes() {
  if (filterModes_.load()) return;
  if (pathForFilterMode_.empty()) pathForFilterMode_ = foundation::AppHome::libraryPath() + "/" + kUserFilterModesFile;
  FilterList list = loadBuiltIns();
  FilterList user = loadUserFilters();
  list.insert(list.end(), std::make_move_iterator(user.begin()), std::make_move_iterator(user.end()));
  filterModes_.store(std::make_shared<const FilterList>(std::move(list)));
}

KFilterResourceControl::FilterList KFilterResourceControl::loadBuiltIns() {
  FilterList list;
  const auto path = foundation::AppHome::pathForResource(kFilterModesResource, kFilterModesType);
  if (!path) {
    KLOG("built-in filters missing: %s.%s", kFilterModesResource, kFilterModesType);
  } else if (auto read = foundation::PropertyList::readFile(*path); !read || !read->isArray()) {
    KLOG("built-in filters unreadable: %s", read ? "not an array" : read.error().c_str());
  } else {
    for (const foundation::Value& entry : *read->asArray())
      list.push_back(entry.isDictionary() ? withValuesInRange(entry, list.size()) : neutralFilter());
  }
  // User filters start at index 9 in every saved file, so the head of the list is always exactly
  // nine filters: a damaged bundle is cut or padded with the plain picture rather than shifting
  // (or duplicating) the user's filters.
  if (static_cast<int>(list.size()) != kBuiltInFilterCount) {
    KLOG("built-in filters: %zu found, %d expected", list.size(), kBuiltInFilterCount);
    list.resize(kBuiltInFilterCount, foundation::Value());
    for (foundation::Value& entry : list)
      if (entry.isNull()) entry = neutralFilter();
  }
  return list;
}

KFilterResourceControl::FilterList KFilterResourceControl::loadUserFilters() {
  FilterList list;
  if (!exists(pathForFilterMode_)) return list;
  auto read = foundation::PropertyList::readFile(pathForFilterMode_);
  if (!read || !read->isArray()) {
    KLOG("user filters unreadable (%s)", read ? "not an array" : read.error().c_str());
    moveUserFileAside(false);
    return list;
  }
  bool dropped = false;
  for (const foundation::Value& entry : *read->asArray()) {
    if (entry.isDictionary())
      list.push_back(withValuesInRange(entry, kBuiltInFilterCount + list.size()));
    else
      dropped = true;
  }
  // The next save rewrites the file from the list, which lacks what could not be read: keep the
  // original beside it.
  if (dropped) moveUserFileAside(true);
  return list;
}

void KFilterResourceControl::moveUserFileAside(bool keepOriginal) {
  for (int n = 1; n < 1000; ++n) {
    std::string aside = pathForFilterMode_ + ".corrupt";
    if (n > 1) aside += fmt::format("-{}", n);
    if (exists(aside)) continue;
    std::error_code ec;
    if (keepOriginal)
      fs::copy_file(pathForFilterMode_, aside, ec);
    else
      fs::rename(pathForFilterMode_, aside, ec);
    if (ec) {
      KLOG("cannot keep the damaged user filters aside: %s", ec.message().c_str());
      return;
    }
    movedAside_ = aside;
    KLOG("damaged user filters kept as %s", aside.c_str());
    return;
  }
}

foundation::Value KFilterResourceControl::getFilterModeDictWithIndex(int index) const {
  const auto list = m_marrFilterModes();
  if (index < 0 || index >= static_cast<int>(list->size())) return {};
  return (*list)[static_cast<std::size_t>(index)];
}

void KFilterResourceControl::replaceFilterModes(FilterList list) {
  foundation::Value user = foundation::Value::array();
  for (std::size_t i = kBuiltInFilterCount; i < list.size(); ++i) user.push(list[i]);
  filterModes_.store(std::make_shared<const FilterList>(std::move(list)));
  if (auto written = foundation::PropertyList::writeXml(pathForFilterMode_, user); !written)
    KLOG("cannot write the user filters: %s", written.error().c_str());
}
