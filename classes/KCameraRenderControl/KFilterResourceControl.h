#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

// Keys of a filter mode dictionary, one filter's settings.
namespace filterkey {
inline constexpr char kFilterName[] = "00_filter_name";
inline constexpr char kPreSaturation[] = "05_pre_saturation_value";
inline constexpr char kGamma[] = "08_gamma_key";
inline constexpr char kBrightness[] = "09_brightness";
inline constexpr char kContrast[] = "10_contrast";
inline constexpr char kHue[] = "11_hue";
inline constexpr char kSaturation[] = "12_saturation";
inline constexpr char kMaskBelowName[] = "18_mask_below_name";
inline constexpr char kMaskAboveName[] = "19_mask_above_name";
inline constexpr char kMaskValue[] = "Value";
inline constexpr char kMaskType[] = "Type";
inline constexpr char kMaskRed[] = "mask1_r";
inline constexpr char kMaskGreen[] = "mask1_g";
inline constexpr char kMaskBlue[] = "mask1_b";
inline constexpr char kPreviewThumb[] = "preview_thumb";
inline constexpr char kPreviewThumbCustomise[] = "customise";
}  // namespace filterkey

// The filter list: the built-in filters of the bundle, then the filters the user saved.
//
// The list is replaced as a whole whenever it changes (copy on write), so a screen reading it on
// the main thread while "Video Processing Queue" saves or deletes sees the old list or the new
// one, never half of each. Entries are never changed once they are in a list.
//
// Only ever made as the parameter control, which adds saving and deleting on top.
class KFilterResourceControl {
 public:
  using FilterList = std::vector<foundation::Value>;

  // The bundle's filters; the save and delete arithmetic counts on exactly this many at the head
  // of the list.
  static constexpr int kBuiltInFilterCount = 9;
  static constexpr char kFilterModesResource[] = "simple_filter_params";
  static constexpr char kFilterModesType[] = "plist";
  static constexpr char kUserFilterModesFile[] = "simple_filter_params.plist";

  KFilterResourceControl(const KFilterResourceControl&) = delete;
  KFilterResourceControl& operator=(const KFilterResourceControl&) = delete;
  virtual ~KFilterResourceControl() = default;

  // The path of the user's filters in the Library folder.
  const std::string& m_strPathForFilterMode() const { return pathForFilterMode_; }
  // The current list; the snapshot stays valid and unchanged however the list changes later.
  std::shared_ptr<const FilterList> m_marrFilterModes() const { return filterModes_.load(); }
  int filterCount() const { return static_cast<int>(m_marrFilterModes()->size()); }
  // The filter mode dictionary at `index`, or null below 0 or at and past the count. It shares
  // the list's entry: read it, or copy() it before changing anything in it.
  foundation::Value getFilterModeDictWithIndex(int index) const;

  // Where an unreadable user file was moved when the list was loaded, if it was.
  const std::optional<std::string>& movedAsidePath() const { return movedAside_; }

 protected:
  // Loads the list (initFilterModes). A filter's values are brought into the ranges the editor
  // offers (saturations and contrast -1 to 1 around their neutral 0, brightness -1 to 1, hue
  // -180 to 180; a value that is no finite number becomes 0), each change logged, so a damaged
  // or hand-edited file never draws a black picture.
  KFilterResourceControl();

  // Publishes a changed list and rewrites the user's file from it (everything after the
  // built-ins), atomically. A failed write is logged; the list in memory keeps the change.
  void replaceFilterModes(FilterList list);

 private:
  void initFilterModes();
  static FilterList loadBuiltIns();
  FilterList loadUserFilters();
  void moveUserFileAside(bool keepOriginal);

  std::string pathForFilterMode_;
  std::atomic<std::shared_ptr<const FilterList>> filterModes_;
  std::optional<std::string> movedAside_;
};
