#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "tests/Bezier/QuartzViewFixture.h"

namespace {

using quartztest::QuartzViewTest;

enum class Ink { Black, Grid, Master, Red, Green, Blue, Other };

const char* inkName(Ink ink) {
  switch (ink) {
    case Ink::Black:
      return "black";
    case Ink::Grid:
      return "grid";
    case Ink::Master:
      return "master grey";
    case Ink::Red:
      return "red";
    case Ink::Green:
      return "green";
    case Ink::Blue:
      return "blue";
    case Ink::Other:
      break;
  }
  return "other";
}

bool near(int value, int target) { return std::abs(value - target) <= 24; }

Ink inkOf(const uint8_t* px) {
  const int r = px[0], g = px[1], b = px[2];
  if (near(r, 0) && near(g, 0) && near(b, 0)) return Ink::Black;
  if (near(r, 128) && near(g, 128) && near(b, 128)) return Ink::Grid;
  if (near(r, 204) && near(g, 204) && near(b, 204)) return Ink::Master;
  if (near(r, 255) && near(g, 0) && near(b, 0)) return Ink::Red;
  if (near(r, 0) && near(g, 255) && near(b, 0)) return Ink::Green;
  if (near(r, 0) && near(g, 0) && near(b, 255)) return Ink::Blue;
  return Ink::Other;
}

class QuartzDrawing : public QuartzViewTest {
 protected:
  struct Sample {
    const char* what;
    ui::Point where;
    Ink ink;
  };
  void expectInks(const std::vector<Sample>& samples) {
    const std::shared_ptr<ui::Image> picture = ui::Renderer::renderView(*view, 1);
    ASSERT_TRUE(picture);
    for (const Sample& s : samples) {
      // The pixel whose square holds the point (a grid line on x.5 fills one column).
      const int x = static_cast<int>(std::floor(s.where.x)), y = static_cast<int>(std::floor(s.where.y));
      ASSERT_TRUE(x >= 0 && y >= 0 && x < picture->pixelWidth() && y < picture->pixelHeight()) << s.what;
      EXPECT_STREQ(inkName(inkOf(picture->at(x, y))), inkName(s.ink)) << s.what << " at " << x << ", " << y;
    }
  }
  // A point of a straight curve: the fraction f of the way from a to b.
  static ui::Point along(ui::Point a, ui::Point b, float f) { return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f}; }
};

// The master curve (the diagonal) with its handles, the grid, and what is left black.
TEST_P(QuartzDrawing, GridAndMasterCurveWithHandles) {
  const ui::Rect r = area();
  const ui::Point bottomLeft{r.origin.x, r.maxY()}, topRight{r.maxX(), r.origin.y};
  expectInks({
      {"master curve", along(bottomLeft, topRight, 0.3f), Ink::Master},
      {"master handle at the last key, below it", {topRight.x, topRight.y + 6}, Ink::Master},
      {"inside the handle", {topRight.x - 2, topRight.y + 2}, Ink::Master},  // on the curve itself
      {"grid line at a quarter of the height",
       {r.origin.x + r.size.width * 0.1f, r.origin.y + r.size.height / 4},
       Ink::Grid},
      {"grid line at three quarters of the width", {r.origin.x + r.size.width * 0.75f, r.origin.y + 10}, Ink::Grid},
      {"no border on the area's left edge", {r.origin.x, r.origin.y + r.size.height * 0.1f}, Ink::Black},
      {"nothing off the curve", at(0.8f, 0.6f), Ink::Black},
  });
}

// Samples are clamped to the area, and flat lines lead from the area's edges to curve ends that
// stop short of them.
TEST_P(QuartzDrawing, LeadInAndLeadOutLines) {
  const ui::Rect r = area();
  view->m_keyPtRGB = strings({at(0.3f, 0.8f), at(0.7f, 0.2f)});
  view->setNeedsDisplay();
  expectInks({
      {"lead-in", at(0.1f, 0.8f), Ink::Master},
      {"lead-out", at(0.9f, 0.2f), Ink::Master},
      {"nothing beyond the left edge", {r.origin.x - 8, at(0, 0.8f).y}, Ink::Black},
      {"nothing beyond the right edge", {r.maxX() + 8, at(0, 0.2f).y}, Ink::Black},
  });
  // A key outside the area is drawn on its edge.
  view->m_keyPtRGB = strings({at(0, 1), {r.maxX() + 9, r.origin.y - 20}});
  expectInks({
      {"handle of the clamped key", {r.maxX(), r.origin.y + 6}, Ink::Master},
      {"nothing where the key really is", {r.maxX() + 9, r.origin.y + 1}, Ink::Black},
  });
}

TEST_P(QuartzDrawing, ChannelCurvesByState) {
  const ui::Rect r = area();
  const ui::Point bottomLeft{r.origin.x, r.maxY()};
  // A red line from the bottom-left corner to the middle of the right edge.
  const ui::Point redEnd{r.maxX(), r.midY()};
  view->m_keyPtR = strings({bottomLeft, redEnd});
  const ui::Point onRed = along(bottomLeft, redEnd, 0.6f);
  expectInks({{"two-key red curve in state 0", onRed, Ink::Black}});

  // A third key on the same line: drawn, but without handles.
  const ui::Point redMiddle = along(bottomLeft, redEnd, 0.4f);
  view->m_keyPtR = strings({bottomLeft, redMiddle, redEnd});
  expectInks({
      {"three-key red curve in state 0", onRed, Ink::Red},
      {"no handle on the red middle key", {redMiddle.x, redMiddle.y - 6}, Ink::Black},
  });

  // State 2: only the green curve, with its handles.
  const ui::Point greenMiddle = center();
  view->m_keyPtG = strings({bottomLeft, greenMiddle, {r.maxX(), r.origin.y}});
  view->m_keyPtRGB = strings({bottomLeft, at(0.4f, 0.3f), {r.maxX(), r.origin.y}});
  view->switchToG();
  EXPECT_TRUE(view->needsDisplay());
  const float d = 6 / std::sqrt(2.f);  // on the handle, across the diagonal
  expectInks({
      {"green curve", along(bottomLeft, greenMiddle, 0.4f), Ink::Green},
      {"green handle at the middle key", {greenMiddle.x + d, greenMiddle.y + d}, Ink::Green},
      {"green handle at the first key", {bottomLeft.x + d, bottomLeft.y + d}, Ink::Green},
      {"no red curve", onRed, Ink::Black},
      {"no master curve", at(0.4f, 0.3f), Ink::Black},
  });
}

}  // namespace

QUARTZ_ON_BOTH_IDIOMS(QuartzDrawing);
