#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "classes/KCameraRenderControl/KCurveTable.h"
#include "classes/KCameraRenderControl/KFilterResourceControl.h"
#include "classes/KCameraRenderControl/KTextureFactory.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"
#include "support/TempHome.h"

namespace filtertest {

using foundation::Value;

// Hands out texture names without GL and remembers what each was made from, so tests can count
// creations and deletions and tell which curve a texture holds.
class CountingTextureFactory final : public KTextureFactory {
 public:
  GLuint createTableTexture(const Value& curveTable) override {
    std::lock_guard lock(mutex_);
    const GLuint name = next_++;
    live_.insert(name);
    tables_.push_back({name, curveTable.copy()});
    tableThreads_.push_back(std::this_thread::get_id());
    return name;
  }
  GLuint createImageTexture(const std::string& path) override {
    std::lock_guard lock(mutex_);
    imagePaths_.push_back(path);
    imageThreads_.push_back(std::this_thread::get_id());
    if (failImages) return 0;
    const GLuint name = next_++;
    live_.insert(name);
    return name;
  }
  void deleteTexture(GLuint texture) override {
    std::lock_guard lock(mutex_);
    ++deletions_;
    EXPECT_EQ(live_.erase(texture), 1u) << "texture " << texture << " deleted but not alive";
  }

  size_t tableCreations() const {
    std::lock_guard lock(mutex_);
    return tables_.size();
  }
  size_t deletions() const {
    std::lock_guard lock(mutex_);
    return deletions_;
  }
  std::set<GLuint> live() const {
    std::lock_guard lock(mutex_);
    return live_;
  }
  bool isLive(GLuint texture) const { return live().count(texture) != 0; }
  // The curve table a texture was made from (null for an unknown name).
  Value tableOf(GLuint texture) const {
    std::lock_guard lock(mutex_);
    for (const auto& [name, table] : tables_)
      if (name == texture) return table;
    return {};
  }
  std::vector<std::string> imagePaths() const {
    std::lock_guard lock(mutex_);
    return imagePaths_;
  }
  std::vector<std::thread::id> tableThreads() const {
    std::lock_guard lock(mutex_);
    return tableThreads_;
  }
  std::vector<std::thread::id> imageThreads() const {
    std::lock_guard lock(mutex_);
    return imageThreads_;
  }

  bool failImages = false;

 private:
  mutable std::mutex mutex_;
  GLuint next_ = 100;
  std::set<GLuint> live_;
  std::vector<std::pair<GLuint, Value>> tables_;
  std::vector<std::string> imagePaths_;
  std::vector<std::thread::id> imageThreads_;
  std::vector<std::thread::id> tableThreads_;
  size_t deletions_ = 0;
};

// A curve whose red channel is `mark` everywhere: tells which filter a texture came from.
inline Value markedCurve(int mark) {
  curvetable::Table red{};
  red.fill(static_cast<std::uint8_t>(mark));
  const curvetable::Table id = curvetable::identity();
  return curvetable::make(red, id, id);
}

// The mark of a curve made by markedCurve(); -1 for any other curve.
inline int markOf(const Value& curveTable) {
  const curvetable::Table red = curvetable::channel(curveTable, curvetable::kGammaR);
  for (auto v : red)
    if (v != red[0]) return -1;
  return red[0];
}

inline bool isIdentity(const Value& curveTable) {
  const auto id = curvetable::identity();
  return curvetable::channel(curveTable, curvetable::kGammaR) == id &&
         curvetable::channel(curveTable, curvetable::kGammaG) == id &&
         curvetable::channel(curveTable, curvetable::kGammaB) == id && curveTable.isDictionary();
}

// A filter named `name` whose curve carries `mark` (no curve at all when mark is negative).
inline Value filter(const std::string& name, int mark) {
  Value d = Value::dictionary();
  d.set(filterkey::kFilterName, name);
  if (mark >= 0) d.set(filterkey::kGamma, markedCurve(mark));
  return d;
}

// Nine built-ins "B0" to "B8", each with a curve marked 10 + its index.
inline Value builtIns() {
  Value list = Value::array();
  for (int i = 0; i < KFilterResourceControl::kBuiltInFilterCount; ++i)
    list.push(filter("B" + std::to_string(i), 10 + i));
  return list;
}

inline void writePlist(const std::string& path, const Value& value) {
  auto written = foundation::PropertyList::writeXml(path, value);
  ASSERT_TRUE(written.ok()) << written.error();
}

inline std::string userFile(const testsupport::TempHome& home) {
  return home.file(std::string("Library/") + KFilterResourceControl::kUserFilterModesFile);
}

// A user's filter file, written as text, holding one filter "Wild" whose five values lie far out
// of any range or are no numbers at all: what a damaged or hand-edited file may hold.
inline constexpr char kWildUserFilters[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<array>
  <dict>
    <key>00_filter_name</key><string>Wild</string>
    <key>05_pre_saturation_value</key><real>-inf</real>
    <key>09_brightness</key><real>nan</real>
    <key>10_contrast</key><real>1e308</real>
    <key>11_hue</key><string>1e400</string>
    <key>12_saturation</key><real>-1e30</real>
    <key>mask1_r</key><integer>255</integer>
    <key>mask1_g</key><integer>255</integer>
    <key>mask1_b</key><integer>255</integer>
  </dict>
</array>
</plist>
)";

// A home whose bundle holds `bundle` as the built-in filters and whose Library holds `user`
// (no user file when null).
inline void writeFilters(testsupport::TempHome& home, const Value& bundle, const Value& user = {}) {
  const std::string resources = home.useOwnResources();
  writePlist(resources + "/simple_filter_params.plist", bundle);
  if (!user.isNull()) {
    home.writeFile("Library/.keep", "");
    writePlist(userFile(home), user);
  }
}

}  // namespace filtertest
