/*
 * Steps a test clock through basic animations, groups and transactions and compares the value on
 * screen, the model value and the delegate's log. Explicit animations change what presentation()
 * gives and leave the model alone. Starts, stops and completions are reported on a turn of the
 * clock, so they are checked after runUntil() or runFor(), not straight after the call that causes
 * them. addAnimation() takes the animation as it is at that moment, which lets a test alter one
 * object and add it again.
 */
#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "platform/ui/Animation.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Transaction.h"
#include "tests/platform/ui/UiTest.h"

namespace ui {
namespace {

using testing::UiTest;

constexpr float kPi = std::numbers::pi_v<float>;

// Writes "start@t" and "stop(finished)@t" with t in seconds since the test began.
class RecordingDelegate : public AnimationDelegate {
 public:
  // The clock is a function that is asked at each event, so an entry carries the time of the
  // callback and not that of the check.
  explicit RecordingDelegate(std::function<double()> clock) : clock_(std::move(clock)) {}
  void animationDidStart(const Animation&) override { log.push_back("start@" + when()); }
  void animationDidStop(const Animation&, bool finished) override {
    log.push_back(std::string(finished ? "stop(yes)@" : "stop(no)@") + when());
  }
  std::vector<std::string> log;

 private:
  // Two fixed decimals let the logs be compared as text: 0.5 is written as 0.50.
  std::string when() const {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", clock_());
    return text;
  }
  std::function<double()> clock_;
};

// Puts one layer under a root, because property changes in a transaction do not animate a layer
// that is in no tree.
class LayerAnimation : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    root->addSublayer(layer);
  }
  // The delegate's clock refers to the fixture, so the delegate may be called only while the test
  // is alive.
  std::shared_ptr<RecordingDelegate> makeDelegate() {
    return std::make_shared<RecordingDelegate>([this] { return elapsed(); });
  }
  float shownOpacity() const { return layer->presentation().opacity; }

  std::shared_ptr<Layer> root = std::make_shared<Layer>();
  std::shared_ptr<Layer> layer = std::make_shared<Layer>();
};

TEST_F(LayerAnimation, ABasicAnimationRunsFromTheValueOnScreenAndReportsToItsDelegate) {
  auto delegate = makeDelegate();
  BasicAnimation fade("opacity");
  // Without a from value the fade starts at what is on screen, 1, so a quarter of the way it shows
  // 1 + 0.25 * (0 - 1) = 0.75.
  fade.setToValue(0.0);
  fade.setDuration(1.0);
  fade.setDelegate(delegate);
  layer->addAnimation(fade, "fade");
  EXPECT_EQ(layer->opacity(), 1);  // the model is not touched
  runUntil(0.25);
  EXPECT_NEAR(shownOpacity(), 0.75f, 1e-5);  // linear without a timing function
  runUntil(1.5);
  EXPECT_EQ(shownOpacity(), 1);  // removed at its end: back to the model
  EXPECT_EQ(layer->animationForKey("fade"), nullptr);
  // The clock was run to 1.5 in one call, yet the stop carries 1.00: the turns on the way run at
  // their own times.
  EXPECT_EQ(delegate->log, (std::vector<std::string>{"start@0.00", "stop(yes)@1.00"}));
}

TEST_F(LayerAnimation, FillForwardsAndKeptKeepsTheEndValue) {
  BasicAnimation fade("opacity");
  fade.setFromValue(1.0);
  fade.setToValue(0.2);
  fade.setDuration(0.5);
  fade.setFillMode(FillMode::Forwards);
  // Both settings are needed: filling forwards holds 0.2 after the end, and staying on the layer
  // keeps the animation there to supply it.
  fade.setRemovedOnCompletion(false);
  layer->addAnimation(fade, "keep");
  runUntil(2.0);
  EXPECT_NEAR(shownOpacity(), 0.2f, 1e-6);
  EXPECT_EQ(layer->opacity(), 1);
  ASSERT_NE(layer->animationForKey("keep"), nullptr);
  layer->removeAnimationForKey("keep");
  EXPECT_EQ(shownOpacity(), 1);

  // Kept without filling forwards: on the layer, but showing the model.
  fade.setFillMode(FillMode::Removed);
  layer->addAnimation(fade, "kept");
  runUntil(3.0);
  EXPECT_NE(layer->animationForKey("kept"), nullptr);
  EXPECT_EQ(shownOpacity(), 1);
}

TEST_F(LayerAnimation, ReplacingOrRemovingStopsUnfinishedOnTheNextTurn) {
  auto first = makeDelegate(), second = makeDelegate(), third = makeDelegate();
  BasicAnimation move("position.x");
  move.setToValue(100.0);
  move.setDuration(1.0);
  move.setDelegate(first);
  layer->addAnimation(move, "move");
  runUntil(0.5);
  EXPECT_NEAR(layer->presentation().position.x, 50, 1e-4);
  // The running animation is not affected by this, so the stop caused by the replacement still
  // goes to the first delegate.
  move.setDelegate(second);
  move.setToValue(0.0);
  // The same key replaces the running animation, and without a from value the new one starts at
  // the 50 on screen, not at the model's 0.
  layer->addAnimation(move, "move");  // from 50, on screen now
  EXPECT_NEAR(layer->presentation().position.x, 50, 1e-4);
  runUntil(0.6);
  EXPECT_EQ(first->log, (std::vector<std::string>{"start@0.00", "stop(no)@0.50"}));
  EXPECT_EQ(layer->animationKeys(), (std::vector<std::string>{"move"}));

  move.setDelegate(third);
  // It runs beside the keyed one, and animationKeys() does not list it.
  layer->addAnimation(move);  // no key: added beside
  EXPECT_EQ(layer->animationKeys(), (std::vector<std::string>{"move"}));
  layer->removeAllAnimations();
  runUntil(0.7);
  EXPECT_EQ(second->log, (std::vector<std::string>{"start@0.50", "stop(no)@0.60"}));
  // No turn passed between adding and removing, so its start was not reported, but the stop still
  // is.
  EXPECT_EQ(third->log, (std::vector<std::string>{"stop(no)@0.60"}));  // removed before it began
  EXPECT_FALSE(layer->hasAnimations());
}

TEST_F(LayerAnimation, ABeginTimeWaitsAndFillsBackwardsWhenAsked) {
  BasicAnimation fade("opacity");
  fade.setFromValue(0.0);
  fade.setToValue(1.0);
  fade.setDuration(1.0);
  // For an animation put straight on a layer, the begin time is a media clock time, hence the
  // current time plus the delay.
  fade.setBeginTime(currentMediaTime() + 0.5);
  layer->addAnimation(fade);
  runUntil(0.25);
  EXPECT_EQ(shownOpacity(), 1);  // nothing yet: the model
  fade.setFillMode(FillMode::Backwards);
  fade.setBeginTime(currentMediaTime() + 0.5);
  // Added without a key, so both fades are now on the layer and the later one is applied over the
  // earlier.
  layer->addAnimation(fade);
  EXPECT_EQ(shownOpacity(), 0);
  runUntil(1.25);
  // The second fade began at 0.75 and is half-way. The first, begun at 0.5, would give 0.75, so
  // this also shows which of the two wins.
  EXPECT_NEAR(shownOpacity(), 0.5f, 1e-5);
}

TEST_F(LayerAnimation, UnknownKeyPathsAreIgnored) {
  auto delegate = makeDelegate();
  BasicAnimation odd("wobble.x");
  odd.setToValue(1.0);
  odd.setDelegate(delegate);
  // The path is refused on adding, so the delegate hears neither a start nor a stop.
  layer->addAnimation(odd, "odd");
  runUntil(1.0);
  EXPECT_FALSE(layer->hasAnimations());
  EXPECT_TRUE(delegate->log.empty());
}

// The cube turn of the toolbar panel, direction 1: a group of three components of the box's
// sublayer transform, kept at its end.
TEST_F(LayerAnimation, TheCubeTurnGroupMovesComponentsOfTheSublayerTransform) {
  auto delegate = makeDelegate();
  const Transform3D box = Transform3D::makePerspective(1000);
  layer->setFrame({0, 0, 480, 50});
  layer->setSublayerTransform(box);

  std::vector<std::shared_ptr<Animation>> components;
  const std::pair<const char*, float> targets[] = {{"sublayerTransform.rotation.y", -kPi / 2},
                                                   {"sublayerTransform.translation.x", -240},
                                                   {"sublayerTransform.translation.z", -240}};
  // The components set no duration and follow the group's half second. With no from value they
  // start from the layer's present turn and shift, which are zero.
  for (const auto& [path, to] : targets) {
    auto component = std::make_shared<BasicAnimation>(path);
    component->setToValue(to);
    component->setTimingFunction(TimingFunction::easeInEaseOut());
    components.push_back(component);
  }
  AnimationGroup turn;
  turn.setAnimations(components);
  turn.setDuration(0.5);
  turn.setTimingFunction(TimingFunction::easeInEaseOut());
  turn.setFillMode(FillMode::Forwards);
  turn.setRemovedOnCompletion(false);
  turn.setDelegate(delegate);
  layer->addAnimation(turn, "TransitionViewAnimation");

  // Builds the whole matrix for a part of the way: first the turn, then the move, then the
  // perspective. For 0.5 that is an eighth of a turn and a move of -120 in x and z. Another order
  // would give another matrix.
  auto expected = [&](float fraction) {
    return Transform3D::concat(Transform3D::concat(Transform3D::makeRotation(-kPi / 2 * fraction, 0, 1, 0),
                                                   Transform3D::makeTranslation(-240 * fraction, 0, -240 * fraction)),
                               box);
  };
  runUntil(0.25);  // half-way in time is half-way along both (symmetric) curves
  EXPECT_TRUE(nearlyEqual(layer->presentation().sublayerTransform, expected(0.5f), 1e-4f));
  runUntil(1.0);
  EXPECT_TRUE(nearlyEqual(layer->presentation().sublayerTransform, expected(1), 1e-4f));
  EXPECT_EQ(layer->sublayerTransform(), box);  // the model stays
  EXPECT_EQ(delegate->log, (std::vector<std::string>{"start@0.00", "stop(yes)@0.50"}));

  // What the box shows at the end: the new face (rotated a quarter about y and moved to the
  // right edge) lies flat in front, covering the box.
  auto face = std::make_shared<Layer>();
  face->setAnchorPoint({1, 1});
  face->setFrame({0, 0, 480, 50});
  // translate() puts the shift before the turn. The 480 cancels the distance to the anchor, so the
  // face turns about its left edge, which comes to lie on the box's right edge.
  face->setTransform(Transform3D::translate(Transform3D::makeRotation(kPi / 2, 0, 1, 0), 480, 0, 0));
  const Transform3D shown = layer->presentation().sublayerTransform;
  for (const Point corner : {Point{0, 0}, Point{480, 50}}) {
    // Face point -> box space (its own transform about its anchor) -> the box's sublayer transform.
    const Vector3 inBox = face->transform().apply(Vector3{corner.x - 480, corner.y - 50, 0});
    // Measured from the box's centre, (240, 25). The corner (480, 50) is (0, 0, -480) in inBox, so
    // (240, 25, -480) from the centre. The turn gives (480, 25, 240) and the move (240, 25, 0). At
    // z = 0 the perspective changes nothing, and adding the centre gives (480, 50) again.
    const Vector3 seen = shown.apply(Vector3{inBox.x + 480 - 240, inBox.y + 50 - 25, inBox.z});
    EXPECT_NEAR(seen.x + 240, corner.x, 1e-2);
    EXPECT_NEAR(seen.y + 25, corner.y, 1e-2);
    EXPECT_NEAR(seen.z, 0, 1e-2);
  }
}

TEST_F(LayerAnimation, GroupMembersKeepTheirOwnTimes) {
  // Holds the opacity at 0 until the second member begins; without it the model's 0.3 would show
  // during that half second.
  auto first = std::make_shared<BasicAnimation>("opacity");
  first->setFromValue(0.0);
  first->setToValue(0.0);
  first->setDuration(0.5);
  auto second = std::make_shared<BasicAnimation>("opacity");
  second->setFromValue(0.0);
  second->setToValue(1.0);
  // A member's begin time counts from the start of its group, not from the media clock. At 0.6
  // this member is (0.6 - 0.5) / 0.25 = 0.4 of the way.
  second->setBeginTime(0.5);
  second->setDuration(0.25);
  second->setFillMode(FillMode::Forwards);
  AnimationGroup reveal;  // the mosaic's random fade, for one tile
  reveal.setAnimations({first, second});
  reveal.setDuration(0.75);
  reveal.setFillMode(FillMode::Forwards);
  reveal.setRemovedOnCompletion(false);
  layer->setOpacity(0.3f);
  layer->addAnimation(reveal);
  struct Sample {
    double t;
    float opacity;
  };
  for (const Sample& s : {Sample{0.25, 0}, Sample{0.6, 0.4f}, Sample{0.75, 1}, Sample{1.0, 1}}) {  // model: 0.3
    runUntil(s.t);
    EXPECT_NEAR(shownOpacity(), s.opacity, 1e-4) << "t=" << s.t;
  }
}

TEST_F(LayerAnimation, ATransactionAnimatesLayersOfTheirOwnAndCompletesAfterAll) {
  auto mask = std::make_shared<Layer>();  // a dimming layer, in the tree
  root->addSublayer(mask);
  auto loose = std::make_shared<Layer>();  // not in any tree
  mask->setOpacity(0.5f);
  std::optional<double> completed;
  Transaction::begin();
  // Duration and curve are set before the property changes they are meant for, inside begin() and
  // commit().
  Transaction::setAnimationDuration(1.5);
  Transaction::setAnimationTimingFunction(TimingFunction::linear());
  Transaction::setCompletionBlock([&] { completed = elapsed(); });
  mask->setOpacity(0);
  loose->setOpacity(0);
  BasicAnimation longer("position.y");
  longer.setToValue(10.0);
  // Longer than the transaction's 1.5 s, so the completion has to wait for this one and comes at
  // 2.0.
  longer.setDuration(2.0);
  layer->addAnimation(longer);
  Transaction::commit();

  EXPECT_FALSE(loose->hasAnimations());
  runUntil(0.75);
  // Half of 1.5 s on a linear curve: half-way from 0.5 to 0.
  EXPECT_NEAR(mask->presentation().opacity, 0.25f, 1e-5);
  runUntil(1.9);
  EXPECT_FALSE(completed);  // the explicit animation still runs
  runUntil(3.0);
  ASSERT_TRUE(completed);
  EXPECT_NEAR(*completed, 2.0, 1e-9);

  // Actions off, or nothing animated: the completion comes on the next turn.
  completed.reset();
  const double start = elapsed();
  Transaction::begin();
  // The opacity change below now takes effect without an animation, so the completion has nothing
  // to wait for.
  Transaction::setDisableActions(true);
  Transaction::setCompletionBlock([&] { completed = elapsed(); });
  mask->setOpacity(1);
  Transaction::commit();
  EXPECT_FALSE(mask->hasAnimations());
  // commit() does not call the block itself, even with nothing to wait for.
  EXPECT_FALSE(completed);
  // Runs a turn without moving the clock, which is why the completion carries the start time.
  runFor(0);
  ASSERT_TRUE(completed);
  EXPECT_NEAR(*completed, start, 1e-9);
}

}  // namespace
}  // namespace ui
