/*
 * Runs view animations against the base fixture's clock and checks what shows on screen, when
 * completions run and with which flag. A typical test changes a view inside an animation block,
 * moves time on with runUntil (to a point in time) or runFor (by a span), then reads the layer's
 * presentation, because the layer's own values already hold the end state. Completions are wrapped
 * by record, which stamps them with elapsed(). Time adds up within a test, so later expectations
 * depend on the times reached by earlier steps. The last tests count the running animation groups
 * to show that nothing stays behind.
 */
#include <gtest/gtest.h>

#include <numbers>
#include <optional>
#include <vector>

#include "platform/ui/AnimationScope.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTest.h"

namespace ui {
namespace {

using testing::UiTest;

constexpr float kPi = std::numbers::pi_v<float>;
// With a linear curve the value on screen is start + (end - start) * t / duration, so expected
// midpoints can be worked out by hand.
constexpr unsigned kLinear = AnimationOption::CurveLinear;

// When a completion ran, in seconds since the test began, and with which flag.
struct Completion {
  // Empty until the completion runs, so testing it tells "not yet called" apart from "called at
  // 0".
  std::optional<double> at;
  bool finished = false;
  int calls = 0;
};

class ViewAnimation : public UiTest {
 protected:
  // The returned function keeps c by reference, so c has to be alive whenever the completion may
  // still run.
  std::function<void(bool)> record(Completion& c) {
    return [this, &c](bool finished) {
      c.at = elapsed();
      c.finished = finished;
      ++c.calls;
    };
  }
  // Reads the animated value of this moment; v.alpha() would not do, since the model jumps to its
  // end value inside the block.
  float alphaOnScreen(const View& v) const { return v.layer()->presentation().opacity; }

  // The tests put neither view into a window: the animations run on the layers alone.
  std::shared_ptr<View> logo = std::make_shared<View>(Rect{0, 0, 100, 100});
  std::shared_ptr<View> second = std::make_shared<View>(Rect{0, 0, 100, 100});
};

// The logo screen: the first logo grows and fades in over 1.0 s; its completion starts the
// next 1.0 s step, whose completion comes at 2.0 s.
TEST_F(ViewAnimation, AFadeThenAChainFromItsCompletion) {
  Completion grown, played;
  logo->layer()->setOpacity(0);
  logo->layer()->setTransform(Transform3D::makeScale(0.1f, 0.1f, 0.1f));
  second->setAlpha(0);
  View::animateWithDuration(
      1.0,
      [&] {
        logo->layer()->setTransform(Transform3D::identity());
        logo->layer()->setOpacity(1);
      },
      [&](bool finished) {
        // Records the first step before starting the second, so grown.at is the moment from which
        // the next second is counted.
        record(grown)(finished);
        View::animateWithDuration(
            1.0, 0, kLinear, [&] { second->setAlpha(1); }, record(played));
      });
  EXPECT_EQ(logo->layer()->opacity(), 1);  // the model changes at once

  // The curve's value a quarter of the way through. The scale runs from 0.1 to 1, so it shows 0.1
  // + 0.9 * eased there, and 0.1 + 0.9 * 0.5 = 0.55 at half time.
  const float eased = TimingFunction::easeInEaseOut().evaluate(0.25f);
  struct Sample {
    double t;
    float logoOpacity;
    float logoScale;
    float secondAlpha;
  };
  const Sample samples[] = {
      {0.0, 0, 0.1f, 0},     {0.25, eased, 0.1f + 0.9f * eased, 0},  // ease-in-out unless asked otherwise
      {0.5, 0.5f, 0.55f, 0}, {1.0, 1, 1, 0},
      {1.5, 1, 1, 0.5f},     {2.0, 1, 1, 1},
  };
  // The times must ascend, as each pass continues from where the last one stopped. The sample at
  // 2.0 also lets the second completion run before it is checked below.
  for (const Sample& s : samples) {
    runUntil(s.t);
    const LayerProperties shown = logo->layer()->presentation();
    EXPECT_NEAR(shown.opacity, s.logoOpacity, 1e-4) << "t=" << s.t;
    EXPECT_NEAR(shown.transform.m11, s.logoScale, 1e-4) << "t=" << s.t;
    EXPECT_NEAR(alphaOnScreen(*second), s.secondAlpha, 1e-4) << "t=" << s.t;
  }
  ASSERT_TRUE(grown.at && played.at);
  EXPECT_NEAR(*grown.at, 1.0, 1e-9);
  EXPECT_NEAR(*played.at, 2.0, 1e-9);
  EXPECT_TRUE(grown.finished && played.finished);
  EXPECT_FALSE(logo->layer()->hasAnimations());
}

TEST_F(ViewAnimation, ReplacingMidwayStartsFromTheValueOnScreen) {
  Completion fadeIn, fadeOut;
  logo->setAlpha(0);
  View::animateWithDuration(
      1.0, 0, kLinear, [&] { logo->setAlpha(1); }, record(fadeIn));
  runUntil(0.4);
  View::animateWithDuration(
      1.0, 0, kLinear, [&] { logo->setAlpha(0); }, record(fadeOut));
  // The second block begins at the 0.4 shown on screen, not at the model's 1, which the first
  // block had already set.
  EXPECT_NEAR(alphaOnScreen(*logo), 0.4f, 1e-5);  // no jump

  runUntil(0.9);
  // Half of the second block has passed: 0.4 * (1 - 0.5) = 0.2.
  EXPECT_NEAR(alphaOnScreen(*logo), 0.2f, 1e-5);
  ASSERT_TRUE(fadeIn.at);
  EXPECT_NEAR(*fadeIn.at, 0.4, 1e-9);  // told at once, on the next turn
  EXPECT_FALSE(fadeIn.finished);
  EXPECT_FALSE(fadeOut.at);

  runUntil(2.0);
  ASSERT_TRUE(fadeOut.at);
  // The new animation gets its full second however short the way left is: 0.4 + 1.0 = 1.4.
  EXPECT_NEAR(*fadeOut.at, 1.4, 1e-9);
  EXPECT_TRUE(fadeOut.finished);
  EXPECT_EQ(fadeIn.calls, 1);
  EXPECT_EQ(alphaOnScreen(*logo), 0);
}

TEST_F(ViewAnimation, ACompletionWaitsForEveryAnimationOfItsBlock) {
  Completion both, alphaOnly;
  View::animateWithDuration(
      1.0,
      [&] {
        logo->setAlpha(0);
        logo->setCenter({200, 200});
      },
      record(both));
  runUntil(0.3);
  // Takes over the alpha animation but leaves the centre to the first block, whose completion
  // therefore still has something to wait for.
  View::animateWithDuration(
      0.5, [&] { logo->setAlpha(1); }, record(alphaOnly));
  runUntil(0.9);
  EXPECT_FALSE(both.at);  // its centre is still moving
  runUntil(1.5);
  ASSERT_TRUE(both.at && alphaOnly.at);
  // Started at 0.3 and lasting 0.5, it ends at 0.8, before the older block's centre animation does
  // at 1.0.
  EXPECT_NEAR(*alphaOnly.at, 0.8, 1e-9);
  EXPECT_TRUE(alphaOnly.finished);
  EXPECT_NEAR(*both.at, 1.0, 1e-9);
  EXPECT_FALSE(both.finished);  // one of its animations was replaced
}

TEST_F(ViewAnimation, EmptyZeroDelayedAndDisabledBlocks) {
  struct Case {
    const char* name;
    double duration;
    double delay;
    bool changes;
    bool enabled;
    double completesAt;
  };
  const Case cases[] = {
      {"empty block lasts its duration", 0.5, 0, false, true, 0.5},
      {"empty block with a delay", 0.5, 0.25, false, true, 0.75},
      {"no duration: at once, completion next turn", 0, 0, true, true, 0},
      {"delayed", 0.3, 0.2, true, true, 0.5},
      {"animations off", 0.3, 0, true, false, 0},
  };
  for (const Case& c : cases) {
    // Drops work still queued from the row before, so that it cannot run within this one. The
    // clock is not set back, hence times are taken relative to start.
    foundation::RunLoop::main().discardAll();
    const double start = elapsed();
    auto v = std::make_shared<View>(Rect{0, 0, 10, 10});
    View::setAnimationsEnabled(c.enabled);
    Completion done;
    View::animateWithDuration(
        c.duration, c.delay, kLinear,
        [&] {
          if (c.changes) v->setAlpha(0);
        },
        record(done));
    // Switched back on before any check: the switch is shared by all views, and a failing ASSERT
    // would leave the test with it off.
    View::setAnimationsEnabled(true);
    if (c.completesAt == 0) {
      EXPECT_FALSE(v->layer()->hasAnimations()) << c.name;
    }
    EXPECT_FALSE(done.at) << c.name << ": not within the call";
    // Half the delay is still inside the wait. For the delayed row that is 0.1 of 0.2 s, so the
    // view must show its starting alpha of 1.
    runFor(c.delay / 2);
    if (c.changes && c.completesAt > 0) {
      EXPECT_EQ(alphaOnScreen(*v), 1) << c.name << ": the old value while waiting";
    }
    // Longer than any row needs (the latest completes at 0.75), so done has been filled before it
    // goes out of scope.
    runFor(2.0);
    ASSERT_TRUE(done.at) << c.name;
    EXPECT_NEAR(*done.at - start, c.completesAt, 1e-9) << c.name;
    EXPECT_TRUE(done.finished) << c.name;
    EXPECT_EQ(alphaOnScreen(*v), c.changes ? 0 : 1) << c.name;
  }
}

TEST_F(ViewAnimation, BeginAndCommitForm) {
  Completion stopped;
  logo->setAlpha(0);
  // The settings come between begin and the change to the view, so they are in force when setAlpha
  // starts its animation.
  View::beginAnimations("level");
  View::setAnimationDuration(0.1);
  View::setAnimationCurve(AnimationCurve::EaseOut);
  View::setAnimationDidStop(record(stopped));
  logo->setAlpha(1);
  View::commitAnimations();
  runUntil(0.05);
  // 0.05 s of 0.1 s is a fraction of 0.5, passed through the ease-out curve; alpha goes from 0 to
  // 1, so the curve's value is the alpha itself.
  EXPECT_NEAR(alphaOnScreen(*logo), TimingFunction::easeOut().evaluate(0.5f), 1e-4);
  runUntil(0.2);
  ASSERT_TRUE(stopped.at);
  EXPECT_NEAR(*stopped.at, 0.1, 1e-9);

  // Without settings: 0.2 s.
  Completion plain;
  View::beginAnimations();
  View::setAnimationDidStop(record(plain));
  logo->setCenter({0, 0});
  View::commitAnimations();
  runUntil(1.0);
  ASSERT_TRUE(plain.at);
  // The clock stood at 0.2 when this block was committed, and 0.2 + 0.2 = 0.4.
  EXPECT_NEAR(*plain.at, 0.4, 1e-9);
}

TEST_F(ViewAnimation, TransformsTurnAndFramesMoveUnderTransforms) {
  // The record button turns back from a quarter turn.
  logo->layer()->setTransform(Transform3D::makeRotation(-kPi / 2, 0, 0, 1));
  View::animateWithDuration(0.15, 0, kLinear, [&] { logo->layer()->setTransform(Transform3D::identity()); }, {});
  runUntil(0.075);
  // Halfway, the angle is halved, not the matrix entries. A plain average of the matrices would
  // give m11 = (0 + 1) / 2 = 0.5 and shrink the view, while a turn of 45 degrees has about 0.707.
  EXPECT_TRUE(
      nearlyEqual(logo->layer()->presentation().transform, Transform3D::makeRotation(-kPi / 4, 0, 0, 1), 1e-4f));

  // The last frame, scaled and raised, shrinks into the library button.
  auto frame = std::make_shared<View>(Rect{0, 0, 480, 270});
  frame->layer()->setTransform(Transform3D::translate(Transform3D::makeScale(0.7f, 0.7f, 0.7f), 0, -50, 0));
  const Rect from = frame->layer()->frame();
  View::animateWithDuration(0.25, 0, kLinear, [&] { frame->layer()->setFrame({415, 285, 45, 35}); }, {});
  runFor(0.125);
  const Rect mid = frame->layer()->presentation().frame();
  // The target's middle is 415 + 45 / 2 = 437.5.
  EXPECT_NEAR(mid.midX(), (from.midX() + 437.5f) / 2, 1e-2);
  // The start is 480 * 0.7 = 336 wide, so the midpoint is (336 + 45) / 2 = 190.5.
  EXPECT_NEAR(mid.size.width, (from.size.width + 45) / 2, 1e-2);
  runFor(0.125);
  EXPECT_EQ(frame->layer()->presentation().frame(), frame->layer()->frame());
  EXPECT_NEAR(frame->frame().size.width, 45, 1e-3);
}

// A panel that lays its child out over its left half.
class HalfPanel : public View {
 public:
  using View::View;
  // Takes the width from the bounds, so the child's frame depends on when layout runs: inside the
  // animation block or on a later turn.
  void layoutSubviews() override { child->setFrame({0, 0, bounds().size.width / 2, 10}); }
  std::shared_ptr<View> child = std::make_shared<View>();
};

TEST_F(ViewAnimation, TheLayoutOptionAnimatesTheNewLayoutToo) {
  auto window = std::make_shared<Window>(Rect{0, 0, 480, 320});
  auto withOption = std::make_shared<HalfPanel>(Rect{0, 0, 100, 10});
  auto without = std::make_shared<HalfPanel>(Rect{0, 20, 100, 10});
  for (const auto& panel : {withOption, without}) {
    panel->addSubview(panel->child);
    window->addSubview(panel);
  }
  runFor(0);  // first layout: children 50 wide
  ASSERT_EQ(withOption->child->frame().size.width, 50);

  View::animateWithDuration(1.0, 0, kLinear | AnimationOption::LayoutSubviews,
                            [&] {
                              withOption->setFrame({0, 0, 300, 10});
                            },
                            {});
  View::animateWithDuration(1.0, 0, kLinear, [&] { without->setFrame({0, 20, 300, 10}); }, {});
  runUntil(0.5);
  // The child goes from 50 to 300 / 2 = 150 as part of the block, so it shows 100 at half time.
  EXPECT_NEAR(withOption->child->layer()->presentation().bounds.size.width, 100, 1e-3);
  EXPECT_NEAR(without->child->layer()->presentation().bounds.size.width, 150, 1e-3);  // laid out later, at once
  // The panel itself animates with or without the option: from 100 to 300, hence 200 halfway.
  EXPECT_NEAR(without->layer()->presentation().bounds.size.width, 200, 1e-3);
}

TEST_F(ViewAnimation, AViewThatGoesAwayStillEndsItsBlock) {
  Completion done;
  auto doomed = std::make_shared<View>();
  // The block refers to doomed without sharing ownership; otherwise the reset below would not
  // destroy the view.
  View::animateWithDuration(
      1.0, [&] { doomed->setAlpha(0); }, record(done));
  runUntil(0.3);
  doomed.reset();
  runUntil(0.4);
  ASSERT_TRUE(done.at);
  // The end comes with the view, at 0.3, and not at the planned 1.0, and it is reported as
  // unfinished.
  EXPECT_NEAR(*done.at, 0.3, 1e-9);
  EXPECT_FALSE(done.finished);
}

TEST_F(ViewAnimation, ChangesToLayersOfTheirOwnAreNotAnimatedByViewBlocks) {
  auto face = std::make_shared<Layer>();
  logo->layer()->addSublayer(face);
  // Both changes are made in the same block, but face is a bare sublayer while the other layer
  // belongs to a view. The first takes its new value at once, the second animates.
  View::animateWithDuration(1.0, [&] {
    face->setOpacity(0);
    logo->setAlpha(0);
  });
  EXPECT_FALSE(face->hasAnimations());
  EXPECT_EQ(face->presentation().opacity, 0);
  EXPECT_TRUE(logo->layer()->hasAnimations());
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// A completion that holds the very view it animates, as screens write them, whose clock stops
// before the end: once the animation clock lets go (between runs), the view goes; the layer
// running the animation never keeps its own view alive through it.
TEST_F(ViewAnimation, ACompletionHoldingItsOwnViewDoesNotKeepItAlive) {
  // A weak pointer watches the view without keeping it alive. After the inner scope, the block's
  // completion is what still holds it.
  std::weak_ptr<View> gone;
  {
    auto flying = std::make_shared<View>(Rect{0, 0, 10, 10});
    gone = flying;
    View::animateWithDuration(
        5.0, [flying] { flying->setAlpha(0); }, [flying](bool) { flying->setHidden(true); });
  }
  // Shows that the animation really is running, so that the expiry below comes from the reset and
  // not from an animation that never began.
  EXPECT_EQ(detail::runningGroupCount(), 1u);
  Application::shared().resetForTesting();  // what every test's end does
  EXPECT_TRUE(gone.expired()) << "the view, its layer and the completion made a cycle";
  EXPECT_EQ(detail::runningGroupCount(), 0u);
}

// An animation that ends leaves the registry, and its completion runs once.
TEST_F(ViewAnimation, AnEndedAnimationLeavesTheRegistry) {
  Completion done;
  View::animateWithDuration(
      0.5, [&] { logo->setAlpha(0); }, record(done));
  EXPECT_EQ(detail::runningGroupCount(), 1u);
  // Goes 0.1 s past the end, so a second call of the completion in that time would show in
  // done.calls.
  runFor(0.6);
  EXPECT_EQ(done.calls, 1);
  EXPECT_TRUE(done.finished);
  EXPECT_EQ(detail::runningGroupCount(), 0u);
}

}  // namespace
}  // namespace ui
