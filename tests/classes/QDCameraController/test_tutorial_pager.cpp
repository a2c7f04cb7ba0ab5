// The tutorial pager: its pages from the interface file, the fade of the pager and of the camera
// screen's controls over the blank last page, the tablet's half-turned controls, and the exit,
// which must come also when the offset stops a hair short of the last page.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "classes/QDCameraController/KUITutorialView.h"
#include "classes/QDCameraController/QDCameraController.h"
#include "platform/media/DeviceOrientation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/TouchScript.h"
#include "platform/ui/UiTest.h"
#include "platform/ui/Window.h"

namespace {

using foundation::Idiom;
using ui::Transform3D;

struct IdiomCase {
  Idiom idiom;
  float c;  // page length
  ui::Size screen;
};

const IdiomCase kPhone{Idiom::Phone, 480, {480, 320}};
const IdiomCase kTablet{Idiom::Tablet, 1024, {1024, 768}};

class TutorialPagerTest : public ui::testing::UiTest {
 protected:
  void TearDown() override {
    media::DeviceOrientation::resetForTesting();
    UiTest::TearDown();
  }

  // The camera screen's controls on a window, shrunk as the opener leaves them, and the pager
  // loaded from its interface file and put over them the way the camera screen opens it.
  void open(const IdiomCase& idiom, int orientation = media::kDeviceOrientationLandscapeLeft) {
    foundation::Device::setIdiom(idiom.idiom);
    media::DeviceOrientation::set(orientation);
    c = idiom.c;
    window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    // The screen's outlets from its interface file, without its set-up (which starts the camera).
    screen = QDCameraController::create();
    ui::loadInterfaceFile(QDCameraController::interfaceName(), screen);
    container = screen->ui_viewCommonCon.lock();
    ASSERT_NE(container, nullptr);
    window->addSubview(container);
    container->layer()->setTransform(Transform3D::makeScale(0.01f, 0.01f, 1));
    pager = ui::loadFirstObject<KUITutorialView>(KUITutorialView::interfaceName());
    ASSERT_NE(pager, nullptr);
    ASSERT_NE(pager->ui_tableview, nullptr);
    pager->setFrame(container->bounds());
    pager->m_QDCameraController = screen.get();
    pager->m_fHeight = 0;
    window->addSubview(pager);
    table = pager->ui_tableview;
  }

  void scrollTo(float y) { table->setContentOffset({0, y}); }

  static Transform3D scale(float s) { return Transform3D::makeScale(s, s, 1); }

  void expectFade(float pagerAlpha, float containerOpacity, const Transform3D& containerTransform,
                  const std::string& where) {
    EXPECT_NEAR(pager->alpha(), pagerAlpha, 1e-5f) << where;
    EXPECT_NEAR(container->layer()->opacity(), containerOpacity, 1e-5f) << where;
    EXPECT_TRUE(ui::nearlyEqual(container->layer()->transform(), containerTransform)) << where;
  }

  float c = 0;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<QDCameraController> screen;
  std::shared_ptr<ui::View> container;
  std::shared_ptr<KUITutorialView> pager;
  std::shared_ptr<ui::TableView> table;
};

TEST_F(TutorialPagerTest, FourUprightPicturesAndABlankPageOnATurnedPagingTable) {
  for (const IdiomCase& idiom : {kPhone, kTablet}) {
    SCOPED_TRACE(idiom.c);
    open(idiom);
    EXPECT_EQ(table->delegate(), pager);
    EXPECT_EQ(table->dataSource(), pager);
    EXPECT_TRUE(ui::nearlyEqual(table->layer()->transform(),
                                Transform3D::makeRotation(static_cast<float>(-M_PI / 2), 0, 0, 1)));
    const ui::Rect tableFrame = table->frame();  // one page, the whole screen
    EXPECT_NEAR(tableFrame.origin.x, 0, 1e-3f);
    EXPECT_NEAR(tableFrame.origin.y, 0, 1e-3f);
    EXPECT_NEAR(tableFrame.size.width, idiom.screen.width, 1e-3f);
    EXPECT_NEAR(tableFrame.size.height, idiom.screen.height, 1e-3f);
    EXPECT_TRUE(table->isPagingEnabled());
    EXPECT_FALSE(table->showsHorizontalScrollIndicator());
    EXPECT_FALSE(table->showsVerticalScrollIndicator());
    ASSERT_EQ(table->numberOfRowsInSection(0), 5);
    EXPECT_EQ(table->maximumContentOffset().y, 4 * c);

    // Each page at rest, and the blank one half-way in (at rest it would take the pager away).
    const char* pictures[] = {"tutorial_01.jpg", "tutorial_02.jpg", "tutorial_03.jpg", "tutorial_04.jpg", ""};
    for (int row = 0; row < 5; ++row) {
      SCOPED_TRACE(row);
      const float shift = row < 4 ? 0 : c / 2;
      scrollTo(row * c - shift);
      window->layoutIfNeeded();
      auto cell = table->cellForRowAtIndexPath(ui::IndexPath::forRow(row));
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->selectionStyle(), ui::TableViewCellSelectionStyle::None);
      ASSERT_EQ(cell->contentView()->subviews().size(), 1u) << "a reused cell keeps only its new picture";
      auto picture = std::dynamic_pointer_cast<ui::ImageView>(cell->contentView()->subviews().front());
      ASSERT_NE(picture, nullptr);
      EXPECT_EQ(picture->contentMode(), ui::ContentMode::ScaleAspectFill);
      EXPECT_EQ(picture->image() ? picture->image()->name() : "", pictures[row]);
      if (row < 4) {
        EXPECT_NE(picture->image(), nullptr) << "the bundle has the picture";
      }
      // Upright and covering the screen exactly.
      const ui::Rect onScreen = picture->convertRectToView(picture->bounds(), nullptr);
      EXPECT_NEAR(onScreen.origin.x, shift, 1e-3f);
      EXPECT_NEAR(onScreen.origin.y, 0, 1e-3f);
      EXPECT_NEAR(onScreen.size.width, idiom.screen.width, 1e-3f);
      EXPECT_NEAR(onScreen.size.height, idiom.screen.height, 1e-3f);
      const ui::Point topLeft = picture->convertPointToView({0, 0}, nullptr);
      EXPECT_NEAR(topLeft.x, shift, 1e-3f);
      EXPECT_NEAR(topLeft.y, 0, 1e-3f);
    }
    pager->removeFromSuperview();
    container->removeFromSuperview();
  }
}

TEST_F(TutorialPagerTest, PagingThroughThePicturesChangesNothing) {
  open(kPhone);
  for (float y : {0.0f, 0.5f * c, c, 2 * c, 2.99f * c, 3 * c}) {
    scrollTo(y);
    expectFade(1, 1, scale(0.01f), "offset " + std::to_string(y));
  }
  // A swipe on the last picture turns only one page; a tap selects nothing.
  scrollTo(2 * c);
  ui::TouchScript().drag({0.85f * c, 100}, {0.15f * c, 100}, 0.2, 12).wait(1);
  EXPECT_EQ(table->contentOffset().y, 3 * c);
  ui::TouchScript().tap({c / 2, 100}).wait(0.5);
  EXPECT_EQ(table->contentOffset().y, 3 * c);
  EXPECT_EQ(pager->superview(), window);
  expectFade(1, 1, scale(0.01f), "after the swipe and the tap");
}

TEST_F(TutorialPagerTest, TheBlankPageFadesThePagerOutAndTheControlsIn) {
  struct Case {
    IdiomCase idiom;
    int orientation;
    float sign;  // of the controls' scale
  };
  const Case cases[] = {
      {kPhone, media::kDeviceOrientationLandscapeLeft, 1},    {kPhone, media::kDeviceOrientationLandscapeRight, 1},
      {kPhone, media::kDeviceOrientationFaceDown, 1},         {kTablet, media::kDeviceOrientationLandscapeLeft, 1},
      {kTablet, media::kDeviceOrientationFaceUp, 1},          {kTablet, media::kDeviceOrientationPortrait, 1},
      {kTablet, media::kDeviceOrientationLandscapeRight, -1}, {kTablet, media::kDeviceOrientationFaceDown, -1},
  };
  for (const Case& k : cases) {
    const std::string where = std::to_string(k.idiom.c) + " held " + std::to_string(k.orientation);
    open(k.idiom, k.orientation);
    scrollTo(3.5f * c);
    expectFade(0.5f, 0.5f, scale(0.5f * k.sign), where + ", half-way into the blank page");
    scrollTo(3.75f * c);
    expectFade(0.25f, 0.75f, scale(0.75f * k.sign), where + ", three quarters");
    scrollTo(3.25f * c);
    expectFade(0.75f, 0.25f, scale(0.25f * k.sign), where + ", back to a quarter");
    EXPECT_EQ(pager->superview(), window) << where;
    pager->removeFromSuperview();
    container->removeFromSuperview();
  }
}

// The last page's offset is 4c; one that stops a hair short of it (rounding, a glide) must
// still take the pager away, or an all but invisible pager stays over the screen and takes
// every touch.
TEST_F(TutorialPagerTest, LeavesOnceTheBlankPageIsInViewAndGivesTheTouchesBack) {
  struct Case {
    IdiomCase idiom;
    int orientation;
    float shortBy;  // points short of 4c
    bool leaves;
    float sign;
  };
  const Case cases[] = {
      {kPhone, media::kDeviceOrientationLandscapeLeft, 0, true, 1},
      {kPhone, media::kDeviceOrientationLandscapeLeft, 0.25f, true, 1},
      {kPhone, media::kDeviceOrientationLandscapeLeft, 0.5f, true, 1},
      {kPhone, media::kDeviceOrientationLandscapeLeft, 10, false, 1},
      {kTablet, media::kDeviceOrientationLandscapeLeft, 0.3f, true, 1},
      {kTablet, media::kDeviceOrientationLandscapeRight, 0.3f, true, -1},
      {kTablet, media::kDeviceOrientationFaceDown, 0, true, -1},
      {kTablet, media::kDeviceOrientationLandscapeRight, 20, false, -1},
  };
  for (const Case& k : cases) {
    const std::string where = std::to_string(k.idiom.c) + " held " + std::to_string(k.orientation) + ", short by " +
                              std::to_string(k.shortBy);
    open(k.idiom, k.orientation);
    int taps = 0;
    screen->ui_btRecord->addTarget([&](ui::Control&, const ui::Event*) { ++taps; }, ui::ControlEvent::TouchUpInside);

    scrollTo(3.5f * c);
    scrollTo(4 * c - k.shortBy);
    // Where the record button is now, under the pager or not.
    const ui::Point record = ui::TouchScript::in(*screen->ui_btRecord, screen->ui_btRecord->bounds().center());
    ui::TouchScript().tap(record).wait(0.5);
    if (!k.leaves) {
      EXPECT_EQ(pager->superview(), window) << where;
      EXPECT_FALSE(pager->hasLeft()) << where;
      EXPECT_GE(pager->alpha(), 0.01f) << where << ": faint, but there";
      EXPECT_EQ(taps, 0) << where << ": the pager is still over the controls";
      pager->removeFromSuperview();
      container->removeFromSuperview();
      continue;
    }
    EXPECT_TRUE(pager->hasLeft()) << where;
    EXPECT_EQ(pager->superview(), nullptr) << where;
    EXPECT_TRUE(pager->isHidden()) << where;
    EXPECT_FALSE(table->isScrollEnabled()) << where;
    EXPECT_EQ(container->layer()->opacity(), 1.0f) << where;
    EXPECT_EQ(container->layer()->transform(), scale(k.sign)) << where << ": the controls at full size";
    EXPECT_EQ(taps, 1) << where << ": the controls take the touch";
    container->removeFromSuperview();
  }
}

TEST_F(TutorialPagerTest, ASwipeOntoTheBlankPageSettlesThereAndLeaves) {
  open(kTablet, media::kDeviceOrientationLandscapeRight);
  scrollTo(3 * c);
  // Not quite half a page, but a flick: paging carries it on to the last page.
  const ui::Point from{800, 300};
  ui::TouchScript().drag(from, from - ui::Point{300, 0}, 0.1, 6);
  EXPECT_EQ(pager->superview(), window) << "still settling";
  EXPECT_LT(pager->alpha(), 1.0f);
  runFor(1);
  EXPECT_TRUE(pager->hasLeft());
  EXPECT_EQ(pager->superview(), nullptr);
  EXPECT_EQ(container->layer()->opacity(), 1.0f);
  EXPECT_EQ(container->layer()->transform(), scale(-1));
}

}  // namespace
