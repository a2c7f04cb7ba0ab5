// The load-progress displays over a view: the colour bar, the dimming layer with the bar, the
// pie mask, and the types that show nothing.
#include <gtest/gtest.h>

#include "NETWORK/KNSNetworkBase/KNSImageLoader/KNSImageShowupDelegate.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/UiTest.h"

namespace {

using ui::Rect;

// Feeds progress amounts to the displays over one 200 by 100 view and reads back the layers and
// subviews they leave there. Most steps go through show, which passes a type and an amount: 0
// starts a display, values between move it, and 1 ends it. State stays on the view from call to
// call, so the order of calls within a test matters. An image passed with the end decides whether
// the dimming layer fades away or stays.
class ProgressTest : public ui::testing::UiTest {
 protected:
  // Looks only at the view's direct sublayers and picks them by name, so the bar and other layers
  // don't count.
  std::vector<std::shared_ptr<ui::Layer>> dimmers() const {
    std::vector<std::shared_ptr<ui::Layer>> found;
    for (const auto& layer : view->layer()->sublayers())
      if (layer->name() == kKNSBlackMaskName) found.push_back(layer);
    return found;
  }
  std::shared_ptr<ui::View> holder() const { return view->viewWithTag(kKNSProgressHolderTag); }
  // Null when there is no holder, when the holder is empty, or when its topmost layer is not a
  // gradient; the callers assert on it before reading further.
  std::shared_ptr<ui::GradientLayer> bar() const {
    auto h = holder();
    if (!h || h->layer()->sublayers().empty()) return nullptr;
    return std::dynamic_pointer_cast<ui::GradientLayer>(h->layer()->sublayers().back());
  }
  void show(int type, float amount, std::shared_ptr<const ui::Image> image = nullptr) {
    KNSImageShowupDelegate::showProgressInView(view, nullptr, image, type, amount);
  }

  std::shared_ptr<ui::View> view = std::make_shared<ui::View>(Rect{10, 10, 200, 100});
  // Its size and content play no part; the tests only need an image that is not null.
  std::shared_ptr<ui::Image> picture = std::make_shared<ui::Image>(2, 2);
};

TEST_F(ProgressTest, TheBarIsMadeOnceAndShowsItsPartFromTheMiddle) {
  struct Row {
    float progress;
    float scale;
  };
  // The filled part is the mask's horizontal scale, and a progress of 1.5 is held at 1 so the bar
  // can't grow past its ends.
  for (const Row& row : {Row{0, 0}, Row{0.5f, 0.5f}, Row{1.5f, 1}}) {
    showProgress(view, 50, row.progress);
    auto b = bar();
    ASSERT_TRUE(b);
    ASSERT_TRUE(b->mask());
    EXPECT_EQ(b->mask()->transform(), ui::Transform3D::makeScale(row.scale, 1, 1)) << row.progress;
  }
  auto b = bar();
  EXPECT_EQ(b->name(), "progress_bar");
  // The width is 200 less 13 on each side, which makes 174. The y passed is the bar's middle: 50
  // less half the height of 2 gives 49.
  EXPECT_EQ(b->frame(), (Rect{13, 49, 174, 2}));
  EXPECT_EQ(b->cornerRadius(), 4);
  ASSERT_EQ(b->colors().size(), 5u);
  EXPECT_EQ(b->colors()[0], (ui::Color{0, 1, 0, 0.7f}));
  EXPECT_EQ(b->colors()[2], (ui::Color{1, 0, 0, 0.7f}));
  EXPECT_EQ(b->startPoint(), (ui::Point{0, 0.5f}));
  EXPECT_EQ(b->endPoint(), (ui::Point{1, 0.5f}));
  EXPECT_FALSE(holder()->isUserInteractionEnabled());

  // A second y changes only the filled part.
  showProgress(view, 80, 0.25f);
  EXPECT_EQ(view->subviews().size(), 1u);
  EXPECT_EQ(bar()->frame(), (Rect{13, 49, 174, 2}));
  EXPECT_EQ(bar()->mask()->transform(), ui::Transform3D::makeScale(0.25f, 1, 1));
  hideProgress(view);
  EXPECT_FALSE(holder());
}

TEST_F(ProgressTest, TheSpinnerShowsAtTheStartAndGoesAtTheEnd) {
  show(0, 0);
  auto spinner = view->viewWithTag(kKNSIndicatorTag);
  ASSERT_TRUE(spinner);
  show(0, 0.4f);
  // The same object must come back, so a step in between neither rebuilds the spinner nor adds a
  // second.
  EXPECT_EQ(view->viewWithTag(kKNSIndicatorTag), spinner);
  show(0, 1);
  EXPECT_FALSE(view->viewWithTag(kKNSIndicatorTag));
}

TEST_F(ProgressTest, TwoStartsStackTwoDimmersAndAnEndWithAnImageFadesBoth) {
  show(1, 0);
  show(1, 0);
  ASSERT_EQ(dimmers().size(), 2u);
  EXPECT_EQ(dimmers()[0]->opacity(), 0.5f);
  EXPECT_EQ(dimmers()[0]->frame(), (Rect{0, 0, 200, 100}));
  ASSERT_TRUE(bar());
  EXPECT_EQ(bar()->frame().origin.y, 94);  // at 0.95 of the height, less half the bar's
  // The bar runs 0.1 ahead of the amount, so it already shows a little at 0; an amount of 0.5
  // gives 0.6 below.
  EXPECT_NEAR(bar()->mask()->transform().m11, 0.1f, 1e-6);
  show(1, 0.5f);
  EXPECT_NEAR(bar()->mask()->transform().m11, 0.6f, 1e-6);

  show(1, 1, picture);
  EXPECT_FALSE(holder());
  // The bar goes at once but the dimmers fade: after 0.75 s both must be partway down from 0.5,
  // and by 1.55 s both must be gone.
  runFor(0.75);
  ASSERT_EQ(dimmers().size(), 2u);
  for (const auto& dim : dimmers()) {
    EXPECT_GT(dim->presentation().opacity, 0.1f);
    EXPECT_LT(dim->presentation().opacity, 0.4f);
  }
  runFor(0.8);
  EXPECT_TRUE(dimmers().empty());
}

TEST_F(ProgressTest, AnEndWithoutAnImageKeepsTheViewDimmed) {
  show(1, 0);
  show(1, 1);
  EXPECT_FALSE(holder());
  runFor(2);
  ASSERT_EQ(dimmers().size(), 1u);
  EXPECT_EQ(dimmers()[0]->opacity(), 0.5f);

  show(2, 0.5f);
  ASSERT_TRUE(view->layer()->mask());
  EXPECT_EQ(dimmers().size(), 1u);  // the pie takes the dimmer already there
  show(2, 1);
  EXPECT_FALSE(view->layer()->mask());
  runFor(2);
  // The pie's end takes its own mask away, but without an image it leaves the dimmer, just as type
  // 1 does.
  EXPECT_EQ(dimmers().size(), 1u);
}

TEST_F(ProgressTest, ThePieUncoversClockwiseFromTwelve) {
  show(2, 0.25f);
  auto wedge = std::dynamic_pointer_cast<ui::ShapeLayer>(view->layer()->mask());
  ASSERT_TRUE(wedge);
  EXPECT_EQ(wedge->frame(), (Rect{0, 0, 200, 100}));
  ASSERT_TRUE(wedge->backgroundColor());
  // In a mask only the alpha counts, so the part outside the wedge still lets the view through at
  // half strength.
  EXPECT_EQ(*wedge->backgroundColor(), (ui::Color{0, 0, 0, 0.5f}));
  EXPECT_TRUE(wedge->path().contains({150, 25}));   // upper right
  EXPECT_FALSE(wedge->path().contains({50, 25}));   // upper left
  EXPECT_FALSE(wedge->path().contains({150, 75}));  // lower right
  // From the centre (100, 50) this point is about 110 away, farther than half the width, so a
  // radius of 100 would miss it.
  EXPECT_TRUE(wedge->path().contains({199, 1}));    // the corner: the radius covers it
  ASSERT_EQ(dimmers().size(), 1u);

  show(2, 0.75f);
  auto later = std::dynamic_pointer_cast<ui::ShapeLayer>(view->layer()->mask());
  // The test still holds the first wedge, so its address can't be reused and a different pointer
  // really means a new layer.
  ASSERT_NE(later, wedge);
  EXPECT_TRUE(later->path().contains({50, 75}));  // lower left
  EXPECT_FALSE(later->path().contains({50, 25}));

  show(2, 1, picture);
  EXPECT_FALSE(view->layer()->mask());
  runFor(1.6);
  EXPECT_TRUE(dimmers().empty());
}

TEST_F(ProgressTest, OtherTypesShowAndRemoveNothing) {
  // Puts a dimmer and a bar in place first, so that a type which wrongly removes something is
  // caught as well as one which adds something.
  show(1, 0);
  const size_t layers = view->layer()->sublayers().size();
  const size_t subviews = view->subviews().size();
  for (int type : {3, 4, 5, 6, 99, -1})
    for (float amount : {0.0f, 0.5f, 1.0f}) {
      show(type, amount, picture);
      EXPECT_EQ(view->layer()->sublayers().size(), layers) << type;
      EXPECT_EQ(view->subviews().size(), subviews) << type;
      EXPECT_FALSE(view->layer()->mask()) << type;
    }
  // The amount of 1 with an image would start a fade for types 1 and 2; two seconds are enough for
  // such a fade to finish and be noticed.
  runFor(2);
  EXPECT_EQ(dimmers().size(), 1u);
}

}  // namespace
