// Three small widgets of the camera screen on the virtual clock: the song-title ticker (one
// step pending at a time, one point per 0.025 s, the half-width gap, the rest layout), the
// toolbar's cube turn (what is ignored, the old view out of the tree, touches as they were,
// the faces and the box that brings the new face to the front), and the toast and loading
// bands (stacking, one loading band per view, fading out from where the fade-in was).
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "classes/QDCameraController/KUIMessageBands.h"
#include "classes/QDCameraController/KUIScrollingLabel.h"
#include "classes/QDCameraController/TransitionView.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/Label.h"
#include "platform/ui/UiTest.h"

namespace {

using foundation::Idiom;
using ui::Rect;
using ui::Transform3D;

// ---- the scrolling label ------------------------------------------------------------------------

// "Quib Tune" in Arial 12 pt: 9563 units of 2048 to the em, 56.03 pt, rounded up as measured.
constexpr const char* kTitle = "Quib Tune";
constexpr float kTitleWidth = 57;
constexpr Rect kLabelFrame{104, 284, 110, 22};
constexpr float kGap = 55;  // half the label's width

class ScrollingLabelTest : public ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    host = std::make_shared<ui::View>(Rect{0, 0, 480, 320});
    label = std::make_shared<KUIScrollingLabel>(kLabelFrame);
    label->setText(kTitle);
  }

  float x1() const { return label->ui_label1->frame().origin.x; }
  float x2() const { return label->ui_label2->frame().origin.x; }

  std::shared_ptr<ui::View> host;
  std::shared_ptr<KUIScrollingLabel> label;
};

TEST_F(ScrollingLabelTest, TwoShowsAndAStrayStepLeaveOneTicker) {
  host->addSubview(label);  // attaching starts the ticker
  label->showTextAnimation();
  label->showTextAnimation();
  label->animatingText();  // a step from outside does not start a second ticker either
  EXPECT_EQ(x1(), -2);
  runFor(0.5 + 0.01);
  EXPECT_EQ(x1(), -22);  // 20 steps, one point each
  EXPECT_TRUE(label->isScrolling());
}

TEST_F(ScrollingLabelTest, MovesFortyPointsInASecondOfClock) {
  label->showTextAnimation();
  // The first step comes at once.
  EXPECT_EQ(label->ui_label1->frame(), (Rect{-1, 0, kTitleWidth, kLabelFrame.size.height}));
  EXPECT_EQ(label->ui_label2->frame(), (Rect{kTitleWidth + kGap - 1, 0, kTitleWidth, kLabelFrame.size.height}));
  const float before1 = x1(), before2 = x2();
  runFor(1.0 + 0.01);
  EXPECT_EQ(before1 - x1(), 40);
  EXPECT_EQ(before2 - x2(), 40);
}

TEST_F(ScrollingLabelTest, NarrowTextScrollsWithHalfTheWidthBetweenTheCopies) {
  ASSERT_LT(kTitleWidth, kLabelFrame.size.width);
  label->showTextAnimation();
  EXPECT_EQ(x2() - (x1() + kTitleWidth), kGap);
  EXPECT_FALSE(label->ui_label2->isHidden());
  // Once the first copy has left on the left it goes in behind the second, the gap kept.
  runFor(57 * KUIScrollingLabel::kStepSeconds + 0.01);
  ASSERT_GT(x1(), x2());
  EXPECT_EQ(x1() - (x2() + kTitleWidth), kGap);
  // And a whole round later the second has done the same.
  runFor((kTitleWidth + kGap) * KUIScrollingLabel::kStepSeconds + 0.01);
  ASSERT_LT(x1(), x2());
  EXPECT_EQ(x2() - (x1() + kTitleWidth), kGap);
}

TEST_F(ScrollingLabelTest, EmptyTextRunsTheTickerWithLabelsOfNoWidth) {
  label->setText("");
  host->addSubview(label);
  EXPECT_EQ(label->ui_label1->frame().size.width, 0);
  EXPECT_EQ(label->ui_label2->frame().size.width, 0);
  const float before = x2();
  runFor(1.0 + 0.01);
  EXPECT_TRUE(label->isScrolling());
  EXPECT_NE(x2(), before);
  EXPECT_EQ(label->ui_label1->frame().size.width, 0);
  label->stopTextAnimation();
  EXPECT_FALSE(label->isScrolling());
}

TEST_F(ScrollingLabelTest, StylesReachTheInnerLabelsOnlyAtShowOrStop) {
  label->showTextAnimation();
  const auto& inner = *label->ui_label1;
  EXPECT_EQ(inner.font().fontName(), "Arial");
  EXPECT_EQ(inner.font().pointSize(), 12);
  EXPECT_EQ(inner.textColor(), ui::Color::white(1));  // no text colour of the view's: white stays
  EXPECT_EQ(inner.shadowOffset(), (ui::Size{0, 0}));
  EXPECT_FALSE(inner.shadowColor().has_value());

  label->setText("Maybe");
  label->setTextColor(ui::Color::rgba(1, 0, 0));
  label->setHighlighted(true);
  EXPECT_EQ(inner.text(), kTitle);
  EXPECT_EQ(inner.textColor(), ui::Color::white(1));
  EXPECT_FALSE(inner.isHighlighted());
  label->stopTextAnimation();
  for (const auto& l : {label->ui_label1, label->ui_label2}) {
    EXPECT_EQ(l->text(), "Maybe");
    EXPECT_EQ(l->textColor(), ui::Color::rgba(1, 0, 0));
    EXPECT_TRUE(l->isHighlighted());
  }
}

TEST_F(ScrollingLabelTest, StopAfterAShowRestsOneLabelAtTheLeftEdge) {
  label->setTextAlignment(ui::TextAlignment::Center);
  label->showTextAnimation();
  runFor(0.3);
  label->stopTextAnimation();
  EXPECT_FALSE(label->isScrolling());
  EXPECT_TRUE(label->ui_label2->isHidden());
  EXPECT_EQ(label->ui_label1->frame(), (Rect{0, 0, kTitleWidth, kLabelFrame.size.height}));
  EXPECT_EQ(label->ui_label1->textAlignment(), ui::TextAlignment::Center);
  runFor(1.0);
  EXPECT_EQ(x1(), 0);
}

TEST_F(ScrollingLabelTest, StopWithTextWiderThanTheLabelLaysBothCopiesAtTheirStart) {
  // Fresh, the inner label is as wide as the view; the text is wider.
  label->setText("A title much longer than the label's 110 points");
  label->stopTextAnimation();
  const float w = label->ui_label1->frame().size.width;
  ASSERT_GT(w, kLabelFrame.size.width);
  EXPECT_EQ(x1(), 0);
  EXPECT_EQ(x2(), w + kGap);
  EXPECT_FALSE(label->ui_label2->isHidden());
  EXPECT_FALSE(label->isScrolling());
}

TEST_F(ScrollingLabelTest, LeavingTheSuperviewCancelsThePendingStep) {
  host->addSubview(label);
  ASSERT_TRUE(label->isScrolling());
  label->removeFromSuperview();
  EXPECT_FALSE(label->isScrolling());
  const float rest = x1();
  runFor(1.0);
  EXPECT_EQ(x1(), rest);
  host->addSubview(label);
  EXPECT_TRUE(label->isScrolling());
}

TEST_F(ScrollingLabelTest, FromAnInterfaceFileTheInnerLabelsTakeTheFramesSize) {
  const auto objects = ui::loadInterfaceFromText(
      R"({"objects": [{"class": "View", "frame": [0, 0, 480, 320],
          "subviews": [{"class": "KUIScrollingLabel", "frame": [104, 284, 110, 22]}]}]})",
      nullptr, "scrolling-label");
  ASSERT_EQ(objects.size(), 1u);
  auto root = std::dynamic_pointer_cast<ui::View>(objects.front());
  ASSERT_EQ(root->subviews().size(), 1u);
  auto loaded = std::dynamic_pointer_cast<KUIScrollingLabel>(root->subviews().front());
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->clipsToBounds());
  ASSERT_NE(loaded->ui_label1, nullptr);
  EXPECT_EQ(loaded->ui_label1->superview(), loaded);
  EXPECT_EQ(loaded->ui_label1->frame().size.height, 22);  // made once the frame was set
  EXPECT_TRUE(loaded->isScrolling());                     // it joined its superview
  EXPECT_EQ(loaded->subviews().size(), 2u);
}

// ---- the cube transition view -------------------------------------------------------------------

constexpr float kTurn = 0.5f;

// Records what the panel reports.
struct TurnObserver : TransitionViewDelegate {
  std::vector<std::string> calls;
  void TransitionViewDidStart(TransitionView&) override { calls.push_back("start"); }
  void TransitionViewDidFinish(TransitionView&) override { calls.push_back("finish"); }
  void TransitionViewDidCancel(TransitionView&) override { calls.push_back("cancel"); }
};

class TransitionViewTest : public ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    make(Rect{0, 270, 480, 50});
  }

  void make(const Rect& frame) {
    host = std::make_shared<ui::View>(Rect{0, 0, 1024, 768});
    panel = std::make_shared<TransitionView>(frame);
    host->addSubview(panel);
    const Rect bar({0, 0}, frame.size);
    advanced = std::make_shared<ui::View>(bar);
    advanced->setBackgroundColor(ui::Color::rgba(1, 0, 0));
    smart = std::make_shared<ui::View>(bar);
    smart->setBackgroundColor(ui::Color::rgba(0, 0, 1));
    observer = std::make_shared<TurnObserver>();
    panel->delegate = observer;
  }

  std::shared_ptr<ui::View> host;
  std::shared_ptr<TransitionView> panel;
  std::shared_ptr<ui::View> advanced, smart;
  std::shared_ptr<TurnObserver> observer;
};

TEST_F(TransitionViewTest, TheFirstTurnOnAnEmptyPanelShowsTheViewAtOnce) {
  panel->replaceSubviewInCube(advanced, 2, kTurn);
  EXPECT_EQ(panel->mySubView(), advanced);
  EXPECT_EQ(advanced->superview(), panel);
  EXPECT_EQ(panel->transformed(), nullptr);
  runFor(1.0);
  EXPECT_TRUE(observer->calls.empty());
}

TEST_F(TransitionViewTest, ABarAddedByAnInterfaceFileIsTheCurrentFace) {
  const auto objects = ui::loadInterfaceFromText(
      R"({"objects": [{"class": "TransitionView", "frame": [0, 270, 480, 50],
          "subviews": [{"class": "View", "frame": [0, 0, 480, 50], "tag": 7}]}]})",
      nullptr, "transition-view");
  ASSERT_EQ(objects.size(), 1u);
  auto loaded = std::dynamic_pointer_cast<TransitionView>(objects.front());
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(loaded->mySubView(), nullptr);
  EXPECT_EQ(loaded->mySubView()->tag(), 7);
  EXPECT_FALSE(loaded->backgroundColor().has_value());
}

TEST_F(TransitionViewTest, ANilViewAndATurnDuringATurnAreIgnored) {
  panel->addSubview(advanced);
  panel->replaceSubviewInCube(nullptr, 2, kTurn);
  EXPECT_EQ(panel->transformed(), nullptr);

  panel->replaceSubviewInCube(smart, 2, kTurn);
  auto other = std::make_shared<ui::View>(Rect{0, 0, 480, 50});
  // Asked for again before the animation has begun: the box is there, the turn under way.
  panel->replaceSubviewInCube(other, 3, kTurn);
  const auto box = panel->transformed();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(panel->myNewView(), smart);
  runFor(0.1);
  ASSERT_TRUE(panel->isTransitioning());
  panel->replaceSubviewInCube(other, 3, kTurn);
  EXPECT_EQ(panel->transformed(), box);
  EXPECT_EQ(panel->myNewView(), smart);

  runFor(kTurn);
  EXPECT_EQ(panel->mySubView(), smart);
  EXPECT_EQ(other->superview(), nullptr);
  EXPECT_EQ(observer->calls, (std::vector<std::string>{"start", "finish"}));
  // Nothing of a second box is left behind.
  for (const auto& sublayer : panel->layer()->sublayers()) EXPECT_NE(sublayer->view(), nullptr);
}

TEST_F(TransitionViewTest, TheOldViewLeavesTheTreeAndIsNotPutBack) {
  panel->addSubview(advanced);
  panel->replaceSubviewInCube(smart, 2, kTurn);
  EXPECT_TRUE(advanced->isHidden());  // its face stands in for it
  runFor(0.01);
  EXPECT_TRUE(panel->isTransitioning());
  EXPECT_EQ(advanced->superview(), nullptr);
  EXPECT_FALSE(advanced->isHidden());
  EXPECT_EQ(observer->calls, (std::vector<std::string>{"start"}));

  runFor(kTurn);
  EXPECT_FALSE(panel->isTransitioning());
  EXPECT_EQ(panel->subviews(), (std::vector<std::shared_ptr<ui::View>>{smart}));
  EXPECT_EQ(panel->mySubView(), smart);
  EXPECT_EQ(panel->myNewView(), nullptr);
  EXPECT_EQ(panel->transformed(), nullptr);
  EXPECT_EQ(panel->layer()->sublayers().size(), 1u);

  // The caller keeps the old bar and turns back to it.
  panel->replaceSubviewInCube(advanced, 3, kTurn);
  runFor(kTurn + 0.01);
  EXPECT_EQ(panel->mySubView(), advanced);
  EXPECT_EQ(smart->superview(), nullptr);
}

TEST_F(TransitionViewTest, TouchesAreOffDuringTheTurnAndBackAsTheyWere) {
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "took touches" : "took none");
    make(Rect{0, 270, 480, 50});
    panel->setUserInteractionEnabled(enabled);
    panel->addSubview(advanced);
    panel->replaceSubviewInCube(smart, 2, kTurn);
    runFor(0.1);
    EXPECT_FALSE(panel->isUserInteractionEnabled());
    runFor(kTurn);
    EXPECT_FALSE(panel->isTransitioning());
    EXPECT_EQ(panel->isUserInteractionEnabled(), enabled);
  }
}

// The box's animation, read off the layer: a group under its key that keeps its end.
TEST_F(TransitionViewTest, TheTurnIsOneGroupThatKeepsItsEnd) {
  panel->addSubview(advanced);
  panel->replaceSubviewInCube(smart, 1, kTurn);
  const auto box = panel->transformed();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->animationKeys(), (std::vector<std::string>{TransitionView::kAnimationKey}));
  const auto group =
      std::dynamic_pointer_cast<const ui::AnimationGroup>(box->animationForKey(TransitionView::kAnimationKey));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->duration(), kTurn);
  EXPECT_EQ(group->fillMode(), ui::FillMode::Forwards);
  EXPECT_FALSE(group->isRemovedOnCompletion());
  EXPECT_EQ(group->timingFunction(), ui::TimingFunction::easeInEaseOut());
  std::vector<std::string> paths;
  for (const auto& child : group->animations())
    paths.push_back(std::dynamic_pointer_cast<ui::BasicAnimation>(child)->keyPath());
  EXPECT_EQ(paths, (std::vector<std::string>{"sublayerTransform.rotation.y", "sublayerTransform.translation.x",
                                             "sublayerTransform.translation.z"}));
  EXPECT_EQ(box->sublayerTransform().m34, -0.001f);
  EXPECT_EQ(box->superlayer(), panel->layer());
}

// Where a point of a face lands on the panel, seen through the box's perspective now.
ui::Point onPanel(const ui::Layer& box, const ui::Layer& face, ui::Point p) {
  const auto& f = face.model();
  const ui::Point faceAnchor{f.bounds.size.width * f.anchorPoint.x, f.bounds.size.height * f.anchorPoint.y};
  const ui::LayerProperties b = box.presentation();
  const ui::Point boxAnchor{b.bounds.size.width * b.anchorPoint.x, b.bounds.size.height * b.anchorPoint.y};
  const Transform3D m = Transform3D::makeTranslation(-faceAnchor.x, -faceAnchor.y, 0) * f.transform *
                        Transform3D::makeTranslation(f.position.x - boxAnchor.x, f.position.y - boxAnchor.y, 0) *
                        b.sublayerTransform * Transform3D::makeTranslation(boxAnchor.x, boxAnchor.y, 0);
  return m.apply(p);
}

struct IdiomCase {
  const char* name;
  Idiom idiom;
  Rect panel;
  friend void PrintTo(const IdiomCase& c, std::ostream* os) { *os << c.name; }
};

class TransitionFaces : public TransitionViewTest, public ::testing::WithParamInterface<IdiomCase> {};

TEST_P(TransitionFaces, AreFiveHundredByFiftyAndTheNewOneEndsInFront) {
  foundation::Device::setIdiom(GetParam().idiom);
  for (int direction = 0; direction < 4; ++direction) {
    SCOPED_TRACE("direction " + std::to_string(direction));
    make(GetParam().panel);
    panel->addSubview(advanced);
    panel->replaceSubviewInCube(smart, direction, kTurn);
    const auto box = panel->transformed();
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->sublayers().size(), 2u);
    for (const auto& face : box->sublayers()) {
      EXPECT_EQ(face->bounds(), (Rect{0, 0, 480, 50}));
      EXPECT_EQ(face->anchorPoint(), (ui::Point{1, 1}));
      // The snapshot is the bar at its own size, one pixel a point.
      ASSERT_NE(face->contents(), nullptr);
      EXPECT_EQ(face->contents()->pixelWidth(), static_cast<int>(GetParam().panel.size.width));
      EXPECT_EQ(face->contents()->pixelHeight(), static_cast<int>(GetParam().panel.size.height));
    }
    const auto& incoming = *box->sublayers()[1];
    runFor(kTurn - 0.001);
    // Nearly at the end (the curve is flat there), the new face covers the old one's place.
    // The box turns about the panel's centre: only a panel of the faces' size (the phone's)
    // brings the new face exactly where the old one was.
    if (GetParam().panel.size == TransitionView::kFaceSize)
      for (const ui::Point corner : {ui::Point{0, 0}, ui::Point{480, 0}, ui::Point{0, 50}, ui::Point{480, 50}}) {
        const ui::Point seen = onPanel(*box, incoming, corner);
        EXPECT_NEAR(seen.x, corner.x, 0.5f) << corner.x << ", " << corner.y;
        EXPECT_NEAR(seen.y, corner.y, 0.5f) << corner.x << ", " << corner.y;
      }
    runFor(0.01);
    EXPECT_EQ(panel->mySubView(), smart);
  }
}

INSTANTIATE_TEST_SUITE_P(Idioms, TransitionFaces,
                         ::testing::Values(IdiomCase{"Phone", Idiom::Phone, {0, 270, 480, 50}},
                                           IdiomCase{"Tablet", Idiom::Tablet, {0, 688, 1024, 80}}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(TransitionViewTest, TheSnapshotIsTheBarsPictureDarkenedWhenMasked) {
  // A bar placed away from its superview's origin: the mask still covers the whole picture.
  advanced->setFrame({10, 270, 480, 50});
  const auto plain = TransitionView::captureView(*advanced, false);
  const auto masked = TransitionView::captureView(*advanced, true);
  ASSERT_EQ(plain->pixelWidth(), 480);
  const uint8_t* p = plain->at(240, 25);
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[2], 0);
  // Black at 0.4 over red: 0.6 of it left, everywhere in the picture.
  for (const ui::Point at : {ui::Point{1, 1}, ui::Point{478, 48}}) {
    const uint8_t* m = masked->at(static_cast<int>(at.x), static_cast<int>(at.y));
    EXPECT_NEAR(m[0], 153, 2);
    EXPECT_EQ(m[3], 255);
  }
}

// ---- the toast and loading bands ----------------------------------------------------------------

class MessageBandsTest : public ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    host = std::make_shared<ui::View>(Rect{0, 0, 480, 320});
  }

  std::vector<std::shared_ptr<ui::View>> bands() const { return host->subviews(); }
  static std::shared_ptr<ui::Label> labelOf(const ui::View& band) {
    for (const auto& sub : band.subviews())
      if (auto label = std::dynamic_pointer_cast<ui::Label>(sub)) return label;
    return nullptr;
  }
  static float shownAlpha(const ui::View& view) { return view.layer()->presentation().opacity; }

  std::shared_ptr<ui::View> host;
};

struct ToastCase {
  const char* name;
  float y;
  Rect open;
  float alpha;
  float labelShift;
  friend void PrintTo(const ToastCase& c, std::ostream* os) { *os << c.name; }
};

class Toast : public MessageBandsTest, public ::testing::WithParamInterface<ToastCase> {};

TEST_P(Toast, OpensHoldsForThreeSecondsAndGoes) {
  const ToastCase& c = GetParam();
  showMsg("Video saved", c.y, *host);
  ASSERT_EQ(bands().size(), 1u);
  const auto band = bands().front();
  const auto label = labelOf(*band);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->frame().size, (ui::Size{470, 30}));
  EXPECT_EQ(label->textAlignment(), ui::TextAlignment::Center);
  EXPECT_EQ(label->font(), ui::Font::boldSystemFontOfSize(12));
  EXPECT_EQ(band->backgroundColor(), ui::Color::black().withAlpha(0.9f));
  EXPECT_TRUE(band->clipsToBounds());
  EXPECT_EQ(band->layer()->presentation().transform.m42, 0);
  EXPECT_EQ(label->layer()->presentation().transform.m42, c.labelShift);

  runFor(0.5);
  EXPECT_EQ(band->layer()->presentation().frame(), c.open);
  EXPECT_FLOAT_EQ(shownAlpha(*band), c.alpha);
  EXPECT_EQ(label->layer()->presentation().transform.m42, 0);
  runFor(3.0);  // the hold
  EXPECT_FLOAT_EQ(shownAlpha(*band), c.alpha);
  runFor(0.3 - 0.001);
  EXPECT_EQ(band->superview(), host);
  runFor(0.01);
  EXPECT_EQ(band->superview(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Halves, Toast,
                         ::testing::Values(ToastCase{"Top", 0, {0, 0, 480, 40}, 0.9f, -40},
                                           ToastCase{"Middle", 160, {0, 160, 480, 40}, 0.9f, -40},
                                           ToastCase{"Bottom", 300, {0, 260, 480, 40}, 1.0f, 40}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(MessageBandsTest, TwoToastsStackAndEachKeepsItsOwnTime) {
  showMsg("first", 0, *host);
  runFor(1.0);
  showMsg("second", 0, *host);
  ASSERT_EQ(bands().size(), 2u);
  const auto first = bands()[0], second = bands()[1];
  EXPECT_EQ(labelOf(*second)->text(), "second");
  runFor(2.81);  // 3.81 s: the first is gone
  EXPECT_EQ(first->superview(), nullptr);
  EXPECT_EQ(second->superview(), host);
  EXPECT_FLOAT_EQ(shownAlpha(*second), 0.9f);
  runFor(1.0);
  EXPECT_TRUE(bands().empty());
}

TEST_F(MessageBandsTest, ALoadingBandIsCentredAndFadesIn) {
  showLoading("Loading...", *host, 1);
  ASSERT_EQ(bands().size(), 1u);
  const auto band = bands().front();
  EXPECT_EQ(band->tag(), kLoadingBandTag);
  EXPECT_EQ(band->frame(), (Rect{155, 137.5f, 170, 45}));
  EXPECT_EQ(band->backgroundColor(), ui::Color::black().withAlpha(0.8f));
  EXPECT_TRUE(band->clipsToBounds());
  std::shared_ptr<ui::ActivityIndicatorView> spinner;
  for (const auto& sub : band->subviews())
    if (auto s = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(sub)) spinner = s;
  ASSERT_NE(spinner, nullptr);
  EXPECT_EQ(spinner->style(), ui::ActivityIndicatorViewStyle::White);
  EXPECT_EQ(spinner->frame(), (Rect{25, 12.5f, 20, 20}));
  EXPECT_TRUE(spinner->isAnimating());
  const auto label = labelOf(*band);
  EXPECT_EQ(label->frame(), (Rect{60, 12.5f, 125, 20}));  // past the band's right edge, which cuts it
  EXPECT_EQ(label->textAlignment(), ui::TextAlignment::Left);
  EXPECT_EQ(shownAlpha(*band), 0);
  runFor(0.5);
  EXPECT_EQ(shownAlpha(*band), 1);
}

TEST_F(MessageBandsTest, ShowLoadingTwiceGivesOneBandAndKeepsTheFirstCaption) {
  showLoading("first", *host, 1);
  runFor(0.2);
  showLoading("second", *host, 1);
  ASSERT_EQ(bands().size(), 1u);
  EXPECT_EQ(labelOf(*bands().front())->text(), "first");

  // A band anywhere inside the view counts too.
  auto inner = std::make_shared<ui::View>(Rect{0, 0, 480, 320});
  auto other = std::make_shared<ui::View>(Rect{0, 0, 480, 320});
  other->addSubview(inner);
  showLoading("inside", *inner, 1);
  showLoading("outside", *other, 1);
  EXPECT_EQ(other->subviews(), (std::vector<std::shared_ptr<ui::View>>{inner}));
}

TEST_F(MessageBandsTest, HideLoadingWithoutABandDoesNothing) {
  auto plain = std::make_shared<ui::View>(Rect{0, 0, 10, 10});
  host->addSubview(plain);
  hideLoading(*host);
  runFor(1.0);
  EXPECT_EQ(bands(), (std::vector<std::shared_ptr<ui::View>>{plain}));
  EXPECT_EQ(shownAlpha(*plain), 1);
}

TEST_F(MessageBandsTest, HideDuringTheFadeInFadesOutFromWhereItIs) {
  showLoading("Loading...", *host, 1);
  runFor(0.25);
  const auto band = bands().front();
  const float midway = shownAlpha(*band);
  ASSERT_GT(midway, 0.2f);
  ASSERT_LT(midway, 0.8f);
  hideLoading(*host);
  EXPECT_NEAR(shownAlpha(*band), midway, 1e-4);  // no jump to 1 or to 0
  runFor(0.15);
  EXPECT_GT(shownAlpha(*band), 0);
  EXPECT_LT(shownAlpha(*band), midway);
  runFor(0.15);
  EXPECT_EQ(band->superview(), nullptr);
  EXPECT_TRUE(bands().empty());
}

TEST_F(MessageBandsTest, ABandThatIsFadingOutIsNotTheViewsLoadingBandAnyMore) {
  showLoading("first load", *host, 1);
  runFor(1.0);
  const auto leaving = bands().front();
  hideLoading(*host);
  runFor(0.1);
  // A second hide finds nothing to cut short: the fade runs its 0.3 s.
  hideLoading(*host);
  runFor(0.01);
  EXPECT_EQ(leaving->superview(), host);
  EXPECT_GT(shownAlpha(*leaving), 0);
  // A new load begins while the old band fades: it gets a band of its own, which stays.
  showLoading("second load", *host, 1);
  ASSERT_EQ(bands().size(), 2u);
  const auto coming = bands().back();
  EXPECT_EQ(labelOf(*coming)->text(), "second load");
  EXPECT_EQ(host->viewWithTag(kLoadingBandTag), coming);
  runFor(0.2);
  EXPECT_EQ(leaving->superview(), nullptr);
  EXPECT_EQ(coming->superview(), host);
  runFor(1.0);
  EXPECT_EQ(shownAlpha(*coming), 1);
}

}  // namespace
