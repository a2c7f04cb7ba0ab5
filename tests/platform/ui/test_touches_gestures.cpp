#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TouchScript.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTest.h"

namespace ui {
namespace {

using testing::UiTest;

const char* stateName(GestureState s) {
  switch (s) {
    case GestureState::Possible:
      return "Possible";
    case GestureState::Began:
      return "Began";
    case GestureState::Changed:
      return "Changed";
    case GestureState::Ended:
      return "Ended";
    case GestureState::Cancelled:
      return "Cancelled";
    case GestureState::Failed:
      return "Failed";
  }
  return "?";
}

// One log for the views' touches and the recognisers' actions: "<who> <what>@<time>", where a
// run of equal entries (time aside) is written once with "xN".
class Log {
 public:
  explicit Log(std::function<double()> clock) : clock_(std::move(clock)) {}
  void add(const std::string& what) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "@%.2f", clock_());
    if (!entries_.empty() && entries_.back().what == what) {
      ++entries_.back().count;
      return;
    }
    entries_.push_back({what, stamp, 1});
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& e : entries_) out.push_back(e.what + (e.count > 1 ? " x" + std::to_string(e.count) : e.stamp));
    return out;
  }
  void clear() { entries_.clear(); }

 private:
  struct Entry {
    std::string what;
    std::string stamp;
    int count;
  };
  std::function<double()> clock_;
  std::vector<Entry> entries_;
};

class TouchView : public View {
 public:
  TouchView(std::string name, Log* log, Rect frame) : View(frame), name_(std::move(name)), log_(log) {}
  void touchesBegan(const TouchSet& t, const Event&) override { note("began", t); }
  void touchesMoved(const TouchSet& t, const Event&) override { note("moved", t); }
  void touchesEnded(const TouchSet& t, const Event&) override { note("ended", t); }
  void touchesCancelled(const TouchSet& t, const Event&) override { note("cancelled", t); }

  Point lastLocation;

 private:
  void note(const char* what, const TouchSet& touches) {
    lastLocation = touches.front()->locationInView(this);
    log_->add(name_ + " " + what + " " + std::to_string(touches.size()));
  }
  std::string name_;
  Log* log_;
};

class Touches : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window->makeKeyAndVisible();
    window->addSubview(surface);
  }

  // An action that logs "<name> <state> <touches>".
  GestureRecognizer::Action action(const std::string& name) {
    return [this, name](GestureRecognizer& g) {
      log.add(name + " " + stateName(g.state()) + " " + std::to_string(g.numberOfTouches()));
    };
  }
  template <class R>
  std::shared_ptr<R> attach(View& view, const std::string& name) {
    auto r = std::make_shared<R>(action(name));
    view.addGestureRecognizer(r);
    return r;
  }

  Log log{[this] { return elapsed(); }};
  std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 480, 320});
  std::shared_ptr<TouchView> surface = std::make_shared<TouchView>("view", &log, Rect{0, 0, 480, 270});
  TouchScript script;
};

TEST_F(Touches, RawTouchesGoToTheViewUnderThemAndUpTheChain) {
  auto child = std::make_shared<View>(Rect{100, 100, 50, 50});  // handles nothing itself
  surface->addSubview(child);
  script.down(1, {120, 110}).move(1, {130, 115}).down(2, {10, 10}).up(1).cancel(2);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"view began 1@0.00", "view moved 1@0.00", "view began 1@0.00",
                                                   "view ended 1@0.00", "view cancelled 1@0.00"}));
  EXPECT_EQ(window->touchRouter().activeTouchCount(), 0u);

  // Locations come in the asking view's coordinates; the touch keeps the view it began on.
  log.clear();
  script.down(3, {120, 110});
  const auto touch = window->touchRouter().touchOf(3);
  ASSERT_TRUE(touch);
  EXPECT_EQ(touch->view(), child);
  EXPECT_EQ(touch->locationInView(child.get()), (Point{20, 10}));
  child->removeFromSuperview();
  script.move(3, {200, 200});
  EXPECT_EQ(touch->view(), child);
  script.up(3);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"view began 1@0.00"}));  // the child left the chain
}

// The focus overlay's set: tap, pan and long press on one view, told apart by what the finger does.
TEST_F(Touches, TapLongPressAndPanOnOneView) {
  attach<TapGestureRecognizer>(*surface, "tap");
  attach<PanGestureRecognizer>(*surface, "pan");
  attach<LongPressGestureRecognizer>(*surface, "press");
  struct Case {
    const char* name;
    std::function<void()> script;
    std::vector<std::string> log;
  };
  const Point p{100, 100};
  const std::vector<Case> cases = {
      {"quick tap", [&] { script.tap(p, 0.1); }, {"view began 1@0.00", "tap Ended 1@0.10", "view cancelled 1@0.10"}},
      {"hold, move, lift",
       [&] {
         script.down(1, p).wait(0.6).move(1, {130, 100}).up(1);
       },
       {"view began 1@0.00", "press Began 1@0.50", "view cancelled 1@0.50", "press Changed 1@0.60",
        "press Ended 0@0.60"}},
      {"short press lifts before the long press",
       [&] { script.press(p, 0.45); },
       {"view began 1@0.00", "tap Ended 1@0.45", "view cancelled 1@0.45"}},
      {"drag",
       [&] {
         script.drag(p, {150, 100}, 0.2, 10);
       },
       {"view began 1@0.00", "view moved 1@0.02", "pan Began 1@0.04", "view cancelled 1@0.04", "pan Changed 1 x8",
        "pan Ended 0@0.20"}},
      {"small wobble is still a tap",
       [&] {
         script.down(1, p).move(1, {104, 103}).up(1);
       },
       {"view began 1@0.00", "view moved 1@0.00", "tap Ended 1@0.00", "view cancelled 1@0.00"}},
  };
  for (const Case& c : cases) {
    const double start = clock->now();
    log = Log([&] { return clock->now() - start; });
    c.script();
    runFor(1.0);  // nothing late
    EXPECT_EQ(log.lines(), c.log) << c.name;
  }
}

TEST_F(Touches, OneAndTwoFingerTapsAndPressesAreToldApart) {
  auto oneTap = attach<TapGestureRecognizer>(*surface, "tap1");
  auto twoTap = attach<TapGestureRecognizer>(*surface, "tap2");
  twoTap->setNumberOfTouchesRequired(2);
  attach<PanGestureRecognizer>(*surface, "pan");
  attach<LongPressGestureRecognizer>(*surface, "press1");
  attach<LongPressGestureRecognizer>(*surface, "press2")->setNumberOfTouchesRequired(2);
  std::vector<Point> where;
  twoTap->addTarget([&](GestureRecognizer& g) {
    where = {g.locationOfTouch(0, surface.get()), g.locationOfTouch(1, surface.get())};
  });
  const Point a{100, 100}, b{200, 150};

  script.tap({a, b}, 0.1);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"view began 2@0.00", "tap2 Ended 2@0.10", "view cancelled 2@0.10"}));
  EXPECT_EQ(where, (std::vector<Point>{a, b}));

  // The fingers need not land or lift together.
  log.clear();
  script.down(1, a).wait(0.03).down(2, b).wait(0.03).up(1).wait(0.03).up(2);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"view began 1 x2", "tap2 Ended 2@0.19", "view cancelled 2@0.19"}));

  log.clear();
  script.tap(a);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"view began 1@0.19", "tap1 Ended 1@0.24", "view cancelled 1@0.24"}));

  log.clear();
  script.down({{5, a}, {6, b}}).wait(0.7).up({5, 6});
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"view began 2@0.24", "press2 Began 2@0.74", "view cancelled 2@0.74",
                                                   "press2 Ended 0@0.94"}));
  EXPECT_EQ(oneTap->state(), GestureState::Possible);  // all reset for the next gesture
  EXPECT_EQ(twoTap->state(), GestureState::Possible);
}

TEST_F(Touches, WithoutCancellingTheViewKeepsItsTouches) {
  attach<TapGestureRecognizer>(*surface, "tap")->setCancelsTouchesInView(false);
  script.tap({50, 50}, 0.1);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"view began 1@0.00", "tap Ended 1@0.10", "view ended 1@0.10"}));
}

// The zoom dial: a pan on the panel, a knob inside it that reacts to touch-down and touch-up.
TEST_F(Touches, AKnobHearsItsTouchUpUnlessThePanTookTheTouch) {
  auto panel = std::make_shared<View>(Rect{340, 42, 140, 190});
  auto knob = std::make_shared<TouchView>("knob", &log, Rect{20, 80, 40, 40});
  window->addSubview(panel);
  panel->addSubview(knob);
  attach<PanGestureRecognizer>(*panel, "pan");
  const Point onKnob = TouchScript::in(*knob, {20, 20});

  script.press(onKnob, 0.3);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"knob began 1@0.00", "knob ended 1@0.30"}));

  log.clear();
  script.drag(onKnob, onKnob + Point{0, -60}, 0.3, 6);
  const std::vector<std::string> lines = log.lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "knob began 1@0.30");
  EXPECT_EQ(lines[1], "pan Began 1@0.35");
  EXPECT_EQ(lines[2], "knob cancelled 1@0.35");
  EXPECT_EQ(lines.back(), "pan Ended 0@0.60");  // no touch left: "the finger has lifted"
}

TEST_F(Touches, AWaitingDoubleTapHoldsTheViewsTouchUp) {
  auto doubleTap = attach<TapGestureRecognizer>(*surface, "double");
  doubleTap->setNumberOfTapsRequired(2);
  script.tap({50, 50}, 0.1);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"view began 1@0.00"}));
  runFor(1.0);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"view began 1@0.00", "view ended 1@0.45"}));

  log.clear();
  script.tap({50, 50}, 0.05).wait(0.1).tap({52, 50}, 0.05);
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "double Ended 2@1.30");
  EXPECT_EQ(lines[2], "view cancelled 2@1.30");
}

TEST_F(Touches, PanFollowsTheCentreOfItsFingersInTheViewsCoordinates) {
  auto pan = attach<PanGestureRecognizer>(*surface, "pan");
  std::vector<Point> translations, locations;
  pan->addTarget([&](GestureRecognizer&) {
    translations.push_back(pan->translationInView(surface.get()));
    locations.push_back(pan->locationInView(surface.get()));
  });
  script.down(1, {100, 100}).move(1, {120, 100});  // begins: 20 along
  script.down(2, {300, 100});                      // a second finger: the centre jumps, the translation does not
  script.move({{1, {130, 100}}, {2, {310, 100}}});
  ASSERT_EQ(translations.size(), 3u);
  EXPECT_EQ(translations[0], (Point{20, 0}));
  EXPECT_EQ(translations[1], (Point{20, 0}));
  EXPECT_EQ(translations[2], (Point{30, 0}));
  EXPECT_EQ(locations[1], (Point{210, 100}));
  EXPECT_EQ(pan->numberOfTouches(), 2u);
  EXPECT_EQ(pan->locationOfTouch(1, nullptr), (Point{310, 100}));

  // Seen by a flipped view, down is up.
  surface->layer()->setTransform(Transform3D::makeScale(1, -1, 1));
  script.move({{1, {130, 90}}, {2, {310, 90}}});
  EXPECT_EQ(pan->translationInView(surface.get()), (Point{30, 10}));
  EXPECT_EQ(pan->translationInView(nullptr), (Point{30, -10}));
  pan->setTranslation({0, 0}, surface.get());
  EXPECT_EQ(pan->translationInView(nullptr), (Point{0, 0}));

  // Turned off mid-drag, it ends as cancelled and ignores the rest.
  pan->setEnabled(false);
  script.move(1, {200, 90}).up({1, 2});
  EXPECT_EQ(log.lines().back(), "pan Cancelled 2@0.00");
}

// Like the focus overlay: its recognisers go when it leaves its superview, even mid-gesture.
TEST_F(Touches, RecognizersRemovedMidGestureSayNothingMore) {
  auto overlay = std::make_shared<View>(Rect{0, 0, 480, 270});
  surface->addSubview(overlay);
  auto press = attach<LongPressGestureRecognizer>(*overlay, "press");
  script.down(1, {50, 50}).wait(0.2);
  overlay->removeGestureRecognizer(press.get());
  script.wait(0.5).up(1);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"view began 1@0.00", "view ended 1@0.70"}));
  EXPECT_EQ(press->view(), nullptr);
  EXPECT_EQ(press->state(), GestureState::Possible);
}

// A touch refers to its view and its recognisers without owning them, so that a view, its
// recognisers and the touches they track never keep each other alive: a scroll view dropped in
// the middle of a drag (taken out of its window, or with the window) goes, and so does the touch
// once the finger is up.
TEST_F(Touches, ADroppedViewGoesWithItsRecognizersEvenMidDrag) {
  struct Dropped {
    std::weak_ptr<View> view;
    std::weak_ptr<GestureRecognizer> pan;
    std::weak_ptr<GestureRecognizer> tap;
    std::weak_ptr<Touch> touch;
  };
  // A drag on a scroll view with a tap recogniser beside its pan, still down at the end.
  auto dragOn = [this](const std::shared_ptr<Window>& on, TouchScript& fingers) {
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 480, 270});
    scroll->setContentSize({960, 270});
    on->addSubview(scroll);
    Dropped d{scroll, scroll->panGestureRecognizer(), attach<TapGestureRecognizer>(*scroll, "tap"), {}};
    fingers.down(1, {300, 100}).move(1, {200, 100});
    d.touch = on->touchRouter().touchOf(1);
    EXPECT_EQ(d.pan.lock()->state(), GestureState::Began);
    EXPECT_EQ(scroll->contentOffset(), (Point{100, 0}));
    return d;
  };

  Dropped fromWindow;
  {
    auto other = std::make_shared<Window>(Rect{0, 0, 480, 320});
    other->makeKeyAndVisible();
    TouchScript fingers;
    fromWindow = dragOn(other, fingers);
  }
  Dropped fromSuperview = dragOn(window, script);
  fromSuperview.view.lock()->removeFromSuperview();
  EXPECT_TRUE(fromSuperview.view.expired());
  EXPECT_TRUE(fromSuperview.pan.expired());
  EXPECT_TRUE(fromSuperview.tap.expired());
  script.move(1, {100, 100}).up(1);  // the rest of the touch goes nowhere
  EXPECT_TRUE(fromSuperview.touch.expired());

  EXPECT_TRUE(fromWindow.view.expired());
  EXPECT_TRUE(fromWindow.pan.expired());
  EXPECT_TRUE(fromWindow.tap.expired());
  EXPECT_TRUE(fromWindow.touch.expired());
}

}  // namespace
}  // namespace ui
