// The shipped filter data: the nine built-in filters, the fifteen temperature curves and the
// mask images, as the application reads them from its resources.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "classes/KCameraRenderControl/KCurveTable.h"
#include "classes/KCameraRenderControl/KFilterResourceControl.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/PropertyList.h"
#include "platform/gl/ImageFile.h"

namespace {

using foundation::Value;

// Uses EXPECT rather than ASSERT because gtest's fatal assertions need a function that returns
// void. With no path, the caller gets a default Value, so its own shape check fails as well.
Value readResource(const char* name) {
  const auto path = foundation::AppHome::pathForResource(name, "plist");
  EXPECT_TRUE(path.has_value()) << name;
  if (!path) return {};
  auto read = foundation::PropertyList::readFile(*path);
  EXPECT_TRUE(read.ok()) << read.error();
  return read.value();
}

// A gamma string in its strict form: exactly 256 decimal integers 0 to 255, "," between them.
::testing::AssertionResult isFullGammaString(const Value& v) {
  if (!v.isString()) return ::testing::AssertionFailure() << "not a string";
  const std::string& s = v.asString();
  int entries = 0;
  // Each round takes the text from start up to the next comma, and the last piece runs to the end
  // of the string.
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = s.find(',', start);
    const std::string piece = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // The length and digit tests come before std::stoi, so it never sees text it would throw on.
    // "256" passes both and is refused by the range test, while a space or a minus sign is refused
    // as a non-digit.
    if (piece.empty() || piece.size() > 3 || piece.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(piece) > 255)
      return ::testing::AssertionFailure() << "entry " << entries << " is \"" << piece << "\"";
    ++entries;
    // The piece without a comma after it is the last, and it is already counted: 255 commas give
    // 256 entries. A trailing comma leads to one more round, where the empty piece is refused.
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (entries != 256) return ::testing::AssertionFailure() << entries << " entries";
  return ::testing::AssertionSuccess();
}

// ASSERT leaves only this helper, so a caller's loop goes on to the next table after a failure.
void expectFullCurveTable(const Value& table, const std::string& where) {
  ASSERT_TRUE(table.isDictionary()) << where;
  for (const char* key : {curvetable::kGammaR, curvetable::kGammaG, curvetable::kGammaB})
    EXPECT_TRUE(isFullGammaString(table.get(key))) << where << " " << key;
}

TEST(FilterData, NineBuiltInFiltersEachWithAFullCurveAndItsOwnName) {
  const Value filters = readResource(KFilterResourceControl::kFilterModesResource);
  ASSERT_TRUE(filters.isArray());
  ASSERT_EQ(filters.size(), 9u);
  std::set<std::string> names;
  // Repeats collapse in a set, so nine entries at the end mean nine different ones. Curves are
  // compared through the text of their description.
  std::set<std::string> curves;
  for (std::size_t i = 0; i < filters.size(); ++i) {
    const Value f = filters.at(i);
    const std::string name = f.get(filterkey::kFilterName).asString();
    EXPECT_FALSE(name.empty()) << i;
    names.insert(name);
    expectFullCurveTable(f.get(filterkey::kGamma), name);
    curves.insert(f.get(filterkey::kGamma).description());
    for (const char* key : {filterkey::kMaskRed, filterkey::kMaskGreen, filterkey::kMaskBlue}) {
      EXPECT_TRUE(f.get(key).isInteger()) << name << " " << key;
      EXPECT_GE(f.get(key).intValue(), 0);
      EXPECT_LE(f.get(key).intValue(), 255);
    }
  }
  EXPECT_EQ(names.size(), 9u) << "names repeat";
  EXPECT_EQ(curves.size(), 9u) << "two filters share a curve";
}

TEST(FilterData, FilterZeroIsThePlainPicture) {
  const Value original = readResource(KFilterResourceControl::kFilterModesResource).at(0);
  EXPECT_EQ(original.get(filterkey::kFilterName).asString(), "Original");
  const Value gamma = original.get(filterkey::kGamma);
  // The curve is compared as text, so the same numbers written in another way would not pass.
  for (const char* key : {curvetable::kGammaR, curvetable::kGammaG, curvetable::kGammaB})
    EXPECT_EQ(gamma.get(key).asString(), curvetable::identityString()) << key;
  for (const char* key : {filterkey::kPreSaturation, filterkey::kSaturation, filterkey::kBrightness,
                          filterkey::kContrast, filterkey::kHue})
    EXPECT_EQ(original.get(key).doubleValue(), 0.0) << key;
}

TEST(FilterData, FifteenTemperatureCurvesFromCoolThroughTheIdentityToWarm) {
  const Value curves = readResource("temperature_plist");
  ASSERT_TRUE(curves.isArray());
  ASSERT_EQ(curves.size(), 15u);
  // These start just outside 0 to 255, so the first curve passes both step checks whatever its
  // values are.
  int lastRed = -1, lastBlue = 256;
  for (std::size_t k = 0; k < curves.size(); ++k) {
    const Value c = curves.at(k);
    const std::string where = "curve " + std::to_string(k);
    expectFullCurveTable(c, where);
    for (const char* key : {curvetable::kGammaR, curvetable::kGammaG, curvetable::kGammaB}) {
      const curvetable::Table t = curvetable::channel(c, key);
      EXPECT_EQ(t[0], 0) << where << key;
      EXPECT_EQ(t[255], 255) << where << key;
      // Equal neighbours are allowed and only a drop fails. ASSERT stops at the first drop instead
      // of reporting up to 255 of them.
      for (int i = 1; i < 256; ++i) ASSERT_GE(t[i], t[i - 1]) << where << key << " at " << i;
    }
    // Mid-grey warms step by step: red rises and blue falls from one curve to the next.
    const int red = curvetable::channel(c, curvetable::kGammaR)[128];
    const int blue = curvetable::channel(c, curvetable::kGammaB)[128];
    EXPECT_GT(red, lastRed) << where;
    EXPECT_LT(blue, lastBlue) << where;
    lastRed = red;
    lastBlue = blue;
    // Index 7 is the middle of the fifteen, with seven curves on each side. Neither branch takes
    // it, because there red and blue are equal; it is compared with the whole identity table after
    // the loop.
    if (k < 7) {
      EXPECT_LT(red, blue) << where << " is not cool";
    } else if (k > 7) {
      EXPECT_GT(red, blue) << where << " is not warm";
    }
  }
  EXPECT_EQ(curves.at(7), curvetable::identityTable());
}

TEST(FilterData, TheSevenMaskImagesArePictures) {
  for (const std::string name :
       {"multiply_1", "multiply_2", "multiply_3", "multiply_4", "multiply_5", "multiply_6", "multiply_default"}) {
    const auto path = foundation::AppHome::pathForResource(name, "png");
    // This has to be fatal, since the path is dereferenced next.
    ASSERT_TRUE(path.has_value()) << name;
    const gl::Image image = gl::loadImageFile(*path);
    EXPECT_GT(image.width, 0) << name;
    EXPECT_GT(image.height, 0) << name;
  }
}

}  // namespace
