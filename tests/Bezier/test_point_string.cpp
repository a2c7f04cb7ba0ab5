/*
 * Checks the conversion between points and their "{x, y}" text in both directions. Valid text must
 * restore the same floats, while malformed text must give the zero point and a log message.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/ui/PointString.h"

namespace {

TEST(PointString, WritesTheShortestTextThatReadsBackToTheSameFloats) {
  struct Case {
    ui::Point point;
    const char* text;
  };
  const std::vector<Case> cases = {
      {{25, 495}, "{25, 495}"},
      {{137.5f, -3.25f}, "{137.5, -3.25}"},
      {{0.1f, 1.0f / 3}, "{0.1, 0.33333334}"},
      {{0, -0.0f}, "{0, -0}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::stringFromPoint(c.point), c.text);
    const ui::Point back = ui::pointFromString(c.text);
    EXPECT_EQ(back, c.point) << c.text;
    // Equality treats 0 and -0 as the same number, so only the sign bit shows that "{0, -0}" kept
    // its minus.
    EXPECT_EQ(std::signbit(back.y), std::signbit(c.point.y)) << c.text;
  }
  // Round trips of awkward values, bit for bit.
  const std::vector<float> values = {FLT_MAX,
                                     -FLT_MAX,
                                     FLT_MIN,
                                     FLT_TRUE_MIN,
                                     16777215.f,
                                     1e-7f,
                                     std::nextafter(250.f, 251.f),
                                     std::nextafter(25.f, 0.f)};
  for (float v : values) {
    // Using v and -v together puts each magnitude through both signs and both coordinates.
    const std::string text = ui::stringFromPoint({v, -v});
    EXPECT_EQ(ui::pointFromString(text), (ui::Point{v, -v})) << text;
  }
}

TEST(PointString, ReadsBlanksLooselyAndBadTextAsTheOriginLogged) {
  EXPECT_EQ(ui::pointFromString(" { 1 ,2 } "), (ui::Point{1, 2}));
  EXPECT_EQ(ui::pointFromString("{+1.5, -2e1}"), (ui::Point{1.5f, -20}));
  for (const char* bad :
       {"", "{}", "{1}", "{1, }", "{1, 2", "1, 2}", "{1 2}", "{1, 2} 3", "{x, 2}", "{+-1, 2}", "{1,, 2}"}) {
    // The zero point is also what a valid "{0, 0}" gives, so the log is the only sign of
    // rejection. Capturing anew for each text ties the message to that text.
    foundation::LogCapture log;
    EXPECT_EQ(ui::pointFromString(bad), (ui::Point{0, 0})) << bad;
    EXPECT_TRUE(log.contains("Not a point")) << bad;
  }
}

}  // namespace
