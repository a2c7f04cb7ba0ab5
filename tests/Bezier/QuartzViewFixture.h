#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Bezier/BezierControl/BezierShow/QuartzView/QuartzView.h"
#include "platform/foundation/Device.h"
#include "platform/ui/PointString.h"
#include "platform/ui/TouchScript.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTest.h"

namespace quartztest {

// Writes down what the view tells it: "point x,y" and "change t".
class RecordingDelegate : public QuartzViewDelegate {
 public:
  bool respondsToQuartzViewCurveDidChangeWithType() const override { return true; }
  bool respondsToQuartzViewTouchPoint() const override { return true; }
  void quartzViewCurveDidChangeWithType(std::int32_t type) override {
    events.push_back("change " + std::to_string(type));
  }
  void quartzViewTouchPoint(ui::Point p) override {
    events.push_back("point " + std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y)));
    lastPoint = p;
  }
  int changes() const {
    int n = 0;
    for (const auto& e : events) n += e.rfind("change", 0) == 0;
    return n;
  }

  std::vector<std::string> events;
  ui::Point lastPoint{-1, -1};
};

inline const char* idiomName(foundation::Idiom idiom) {
  return idiom == foundation::Idiom::Tablet ? "Tablet" : "Phone";
}

// A reset curve view in a window on the idiom of the test's parameter, framed as the editor
// frames it: the curve area and 10 points of room right of and below it.
class QuartzViewTest : public ui::testing::UiTest, public ::testing::WithParamInterface<foundation::Idiom> {
 protected:
  static constexpr float kRoom = 10;

  void SetUp() override {
    UiTest::SetUp();
    foundation::Device::setIdiom(GetParam());
    const float side = tablet() ? QuartzView::kCurveSideTablet : QuartzView::kCurveSidePhone;
    const float extent = QuartzView::kCurveOrigin + side + kRoom;
    window = std::make_shared<ui::Window>(ui::Rect{0, 0, tablet() ? 1024.f : 480.f, tablet() ? 768.f : 320.f});
    view = std::make_shared<QuartzView>(ui::Rect{20, 15, extent, extent});
    window->addSubview(view);
    window->makeKeyAndVisible();
    view->delegate = recorder;
    view->setDefaultGammaValue();
    recorder->events.clear();
  }

  bool tablet() const { return GetParam() == foundation::Idiom::Tablet; }
  const ui::Rect& area() const { return view->m_rectForCurve; }
  ui::Point center() const { return area().center(); }
  // A point of the curve area given as fractions of its width and height from its top-left.
  ui::Point at(float fx, float fy) const {
    return {area().origin.x + area().size.width * fx, area().origin.y + area().size.height * fy};
  }
  // View points to screen points for the touch script.
  ui::Point screen(ui::Point p) const { return ui::TouchScript::in(*view, p); }

  static std::vector<ui::Point> keys(const std::vector<std::string>& list) {
    std::vector<ui::Point> out;
    for (const auto& s : list) out.push_back(ui::pointFromString(s));
    return out;
  }
  static std::vector<std::string> strings(const std::vector<ui::Point>& points) {
    std::vector<std::string> out;
    for (const auto& p : points) out.push_back(ui::stringFromPoint(p));
    return out;
  }

  // A view point whose key lands on table entry (x, y); the areas are whole numbers of points,
  // and every level has one on the tablet (some skip a level on the phone).
  ui::Point viewPointForLevel(int x, int y) const {
    const ui::Rect& r = area();
    const int side = static_cast<int>(r.size.width);
    float px = -1, py = -1;
    for (int t = 0; t <= side && px < 0; ++t)
      if (QuartzView::tableLevel(static_cast<float>(t), r.size.width) == x) px = r.origin.x + static_cast<float>(t);
    for (int t = 0; t <= side && py < 0; ++t)
      if (255 - QuartzView::tableLevel(static_cast<float>(t), r.size.height) == y)
        py = r.origin.y + static_cast<float>(t);
    EXPECT_GE(px, 0) << "no view x for level " << x;
    EXPECT_GE(py, 0) << "no view y for level " << y;
    return {px, py};
  }
  // Table entry (X, Y) of a key in view points.
  std::pair<int, int> levelOf(ui::Point p) const {
    const ui::Rect& r = area();
    return {QuartzView::tableLevel(p.x - r.origin.x, r.size.width),
            255 - QuartzView::tableLevel(p.y - r.origin.y, r.size.height)};
  }

  std::shared_ptr<ui::Window> window;
  std::shared_ptr<QuartzView> view;
  std::shared_ptr<RecordingDelegate> recorder = std::make_shared<RecordingDelegate>();
  ui::TouchScript script;
};

inline std::string idiomParamName(const ::testing::TestParamInfo<foundation::Idiom>& info) {
  return idiomName(info.param);
}

}  // namespace quartztest

#define QUARTZ_ON_BOTH_IDIOMS(suite)                                                                                  \
  INSTANTIATE_TEST_SUITE_P(BothIdioms, suite, ::testing::Values(foundation::Idiom::Phone, foundation::Idiom::Tablet), \
                           quartztest::idiomParamName)
