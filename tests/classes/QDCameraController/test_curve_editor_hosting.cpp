// The curve editor over the camera screen: opened from the strip's new-filter cell, closed by
// Cancel back to the filter and render mode of before (with their own look), or saved under a
// name through the naming alert's OK or the name field's return key as the new current filter.
// The processing queue is drained by the main loop here, so a frame queued before a step runs
// exactly where the step first waits on the queue.

#include <cmath>

#include "Bezier/BezierControl/BezierShow/BeizerShowController.h"
#include "PanelsTestSupport.h"
#include "classes/KCameraRenderControl/KFilterResourceControl.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TextField.h"

namespace camerascreen {
namespace {

class CurveEditorHosting : public PanelsTest {
 protected:
  CurveEditorHosting() { appOptions.clockDrainedVideoQueue = true; }

  void TearDown() override {
    ui::AlertView::dismissAllForTesting();
    PanelsTest::TearDown();
  }

  KRenderParamControl& params() const { return *control->m_KRenderParamControl; }
  static long storedInteger(const char* key) { return foundation::UserDefaults::standard()->integerForKey(key); }
  static float number(const foundation::Value& filter, const char* key) { return filter.get(key).floatValue(); }

  // The filter and render mode current before the editor opens, in memory and in the defaults.
  void makeCurrent(int filter, int mode) {
    control->m_iCurFilterIndex = filter;
    control->m_iCurModeIndex = mode;
    foundation::UserDefaults::standard()->setInteger(kFilterIndexNumber, filter);
    foundation::UserDefaults::standard()->setInteger(kModeIndexNumber, mode);
    frames(1);
  }

  // The user's way in: the filter strip, then its last cell.
  std::shared_ptr<BeizerShowController> openEditor() {
    const auto strip = openStrip(true);
    EXPECT_NE(strip, nullptr);
    if (!strip) return nullptr;
    strip->didSelectFilterAtIndex(static_cast<int>(strip->m_marrFilters().size()) - 1);
    settle(0.6);
    frames(1);
    return screen->m_BeizerShowController;
  }

  // An edit through the editor's arc sliders, reaching the render control as the user's would.
  static void edit(BeizerShowController& editor, float brightness, float hue) {
    editor.circelMoveBrightnessValueChange(brightness);
    editor.circelMoveHueValueChange(hue);
  }

  std::shared_ptr<ui::AlertView> askForName() {
    screen->ui_btSaveCurve->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    return ui::AlertView::topAlert();
  }

  // A camera frame handed to the processing queue, where it waits for the queue's next turn.
  void queueFrame() {
    clock->advance(kFrameSeconds + 1e-6);
    processor()->captureSession()->deliverDueSamples(false);
  }
};

TEST_F(CurveEditorHosting, OpeningPutsTheEditorOverTheFullPreviewWiredToTheRenderControl) {
  showScreen();
  const auto editor = openEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->getDelegate(), control);
  EXPECT_EQ(editor->view()->superview(), container());
  EXPECT_EQ(editor->view()->frame(), (ui::Rect{0, 0, 1024, 768}));
  EXPECT_EQ(editor->view()->layer()->opacity(), 1.0f);
  for (const auto& tab : {editor->m_buttonCurve, editor->m_buttonAdjust, editor->m_buttonMask})
    EXPECT_EQ(tab->layer()->transform(), ui::Transform3D::identity());
  EXPECT_EQ(mainView->frame(), (ui::Rect{0, 0, 1024, 768}));
  EXPECT_EQ(screen->ui_viewTransitionPanel->transform(), ui::AffineTransform::makeTranslation(0, 104));
  EXPECT_TRUE(control->m_render->m_bRenderNormalMovieEffect);
  EXPECT_TRUE(screen->ui_btRecord->isHidden());
  EXPECT_TRUE(screen->ui_btFlashToggle->isHidden());
  EXPECT_TRUE(screen->ui_btCamToggle->isHidden());
  EXPECT_FALSE(screen->ui_btCancelCurve->isHidden());
  EXPECT_FALSE(screen->ui_btSaveCurve->isHidden());
  EXPECT_TRUE(levelMeter()->isHidden());
}

// Cancel brings back what the strip took away: both indexes in memory and in the defaults, and
// the look, also when the filter that was current is filter 0, the one the editor edits (no
// switch then reloads it).
TEST_F(CurveEditorHosting, CancelRestoresTheFilterAndModeOfBeforeWithTheirLook) {
  showScreen();
  for (const auto& [filter, mode] : {std::pair{0, 0}, std::pair{5, 3}}) {
    SCOPED_TRACE(filter);
    makeCurrent(filter, mode);
    const foundation::Value before = params().getFilterModeDictWithIndex(filter);
    const auto editor = openEditor();
    ASSERT_NE(editor, nullptr);
    edit(*editor, 0.45f, 30);
    frames(1);
    ASSERT_FLOAT_EQ(params().m_fBri, 0.45f);

    screen->ui_btCancelCurve->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    settle(1.0);
    frames(2);
    EXPECT_EQ(control->m_iCurFilterIndex, filter);
    EXPECT_EQ(control->m_iCurModeIndex, mode);
    EXPECT_EQ(storedInteger(kFilterIndexNumber), filter);
    EXPECT_EQ(storedInteger(kModeIndexNumber), mode);
    EXPECT_EQ(params().m_iCurFilterIndex(), filter);
    EXPECT_FALSE(control->m_render->m_bRenderNormalMovieEffect) << "filter 0 is the plain picture again";
    EXPECT_FLOAT_EQ(params().m_fBri, number(before, filterkey::kBrightness));
    EXPECT_FLOAT_EQ(params().m_fHue, number(before, filterkey::kHue));
    EXPECT_EQ(params().filterCount(), 9) << "nothing saved";
    EXPECT_EQ(screen->m_BeizerShowController, nullptr);
  }
}

// OK and the return key save alike: the new filter last in the list and current, in memory and
// in the defaults, holding what the editor set, even when a frame comes between the press and
// the save (after the old index was back, that frame would load the old filter's values).
class CurveEditorSaving : public CurveEditorHosting, public ::testing::WithParamInterface<bool> {};

// Stands before the naming alert's own delegate and notes which buttons were clicked.
class ClickSpy final : public ui::AlertViewDelegate {
 public:
  explicit ClickSpy(std::shared_ptr<ui::AlertViewDelegate> inner) : inner_(std::move(inner)) {}
  void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override {
    clicked.push_back(buttonIndex);
    inner_->alertViewClickedButtonAtIndex(alert, buttonIndex);
  }
  void alertViewDidDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) override {
    inner_->alertViewDidDismissWithButtonIndex(alert, buttonIndex);
  }
  bool alertViewShouldEnableFirstOtherButton(ui::AlertView& alert) override {
    return inner_->alertViewShouldEnableFirstOtherButton(alert);
  }
  std::vector<int> clicked;

 private:
  std::shared_ptr<ui::AlertViewDelegate> inner_;
};

TEST_P(CurveEditorSaving, SavesTheEditorsValuesAsTheNewCurrentFilter) {
  const bool byReturn = GetParam();
  showScreen();
  makeCurrent(5, 3);
  const auto editor = openEditor();
  ASSERT_NE(editor, nullptr);
  edit(*editor, 0.4f, 30);
  frames(1);
  ASSERT_NE(number(params().getFilterModeDictWithIndex(5), filterkey::kBrightness), 0.4f);

  const auto alert = askForName();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->tag(), QDCameraController::kCurveNamingAlertTag);
  EXPECT_EQ(alert->title(), "Save filter name as");
  EXPECT_EQ(alert->buttonTitleAtIndex(0), "Cancel");
  EXPECT_EQ(alert->buttonTitleAtIndex(1), "OK");
  const auto field = alert->textFieldAtIndex(0);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->tag(), QDCameraController::kCurveNameFieldTag);
  EXPECT_EQ(field->returnKeyType(), ui::ReturnKeyType::Done);
  ASSERT_TRUE(field->becomeFirstResponder());
  ASSERT_TRUE(ui::Keyboard::type("warm evening"));
  const auto spy = std::make_shared<ClickSpy>(alert->delegate());
  alert->setDelegate(spy);

  queueFrame();
  if (byReturn)
    ASSERT_TRUE(ui::Keyboard::pressReturn());
  else
    ASSERT_TRUE(alert->tapButtonAtIndex(1));
  settle(1.0);
  frames(1);

  ASSERT_EQ(params().filterCount(), 10);
  const foundation::Value saved = params().getFilterModeDictWithIndex(9);
  EXPECT_EQ(saved.get(filterkey::kFilterName).stringValue(), "Warm evening");
  EXPECT_FLOAT_EQ(number(saved, filterkey::kBrightness), 0.4f);
  EXPECT_FLOAT_EQ(number(saved, filterkey::kHue), 30.0f);
  EXPECT_EQ(control->m_iCurFilterIndex, 9);
  EXPECT_EQ(storedInteger(kFilterIndexNumber), 9);
  EXPECT_EQ(control->m_iCurModeIndex, 3);
  EXPECT_EQ(storedInteger(kModeIndexNumber), 3);
  EXPECT_EQ(params().m_iCurFilterIndex(), 9);
  EXPECT_EQ(spy->clicked, byReturn ? std::vector<int>{} : std::vector<int>{1}) << "the return key clicks no button";
  EXPECT_FALSE(alert->isVisible());
  EXPECT_EQ(screen->namingAlert(), nullptr);
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
  EXPECT_EQ(screen->m_BeizerShowController, nullptr);
}

INSTANTIATE_TEST_SUITE_P(OkAndReturn, CurveEditorSaving, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Return" : "Ok"; });

TEST_F(CurveEditorHosting, AnEmptyNameIsSavedAsIs) {
  showScreen();
  ASSERT_NE(openEditor(), nullptr);
  const auto alert = askForName();
  ASSERT_NE(alert, nullptr);
  EXPECT_TRUE(alert->isButtonEnabled(1));
  ASSERT_TRUE(alert->tapButtonAtIndex(1));
  settle(1.0);
  ASSERT_EQ(params().filterCount(), 10);
  EXPECT_EQ(params().getFilterModeDictWithIndex(9).get(filterkey::kFilterName).stringValue(), "");
  EXPECT_EQ(control->m_iCurFilterIndex, 9);
}

TEST_F(CurveEditorHosting, TheAlertsCancelLeavesTheEditorOpen) {
  showScreen();
  const auto editor = openEditor();
  ASSERT_NE(editor, nullptr);
  const auto alert = askForName();
  ASSERT_NE(alert, nullptr);
  ASSERT_TRUE(alert->tapButtonAtIndex(0));
  settle(1.0);
  EXPECT_EQ(screen->m_BeizerShowController, editor);
  EXPECT_EQ(editor->getDelegate(), control);
  EXPECT_EQ(params().filterCount(), 9);
  EXPECT_EQ(control->m_iCurFilterIndex, 0);
  EXPECT_EQ(screen->namingAlert(), nullptr);
  EXPECT_NE(askForName(), nullptr) << "and the name can be asked for again";
}

// The grid comes back as it was when this opening found it, whatever an earlier opening found.
TEST_F(CurveEditorHosting, TheGridIsPutBackAsThisOpeningFoundIt) {
  showScreen();
  for (const bool shown : {true, false, true}) {
    SCOPED_TRACE(shown);
    screen->ui_imgviewGrid->setHidden(!shown);
    ASSERT_NE(openEditor(), nullptr);
    EXPECT_TRUE(screen->ui_imgviewGrid->isHidden());
    screen->onCancelCurve(nullptr);
    settle(1.0);
    EXPECT_EQ(screen->ui_imgviewGrid->isHidden(), !shown);
  }
}

// After the exit: the preview above the toolbar, the toolbar back, the recording buttons back
// and the editor gone from the tree and from memory.
TEST_F(CurveEditorHosting, ClosingPutsTheScreenBackAndReleasesTheEditor) {
  showScreen();
  std::weak_ptr<BeizerShowController> weak = openEditor();
  ASSERT_FALSE(weak.expired());
  std::weak_ptr<ui::View> editorView = weak.lock()->view();
  screen->onCancelCurve(nullptr);
  EXPECT_EQ(weak.lock()->getDelegate(), nullptr) << "cleared at once";
  EXPECT_FALSE(screen->ui_btRecord->isHidden());
  EXPECT_TRUE(screen->ui_btCancelCurve->isHidden());
  EXPECT_TRUE(screen->ui_btSaveCurve->isHidden());
  settle(1.0);
  EXPECT_EQ(mainView->frame(), (ui::Rect{0, 0, 1024, 688}));
  EXPECT_EQ(screen->ui_viewTransitionPanel->transform(), ui::AffineTransform::identity());
  EXPECT_FALSE(levelMeter()->isHidden());
  EXPECT_EQ(screen->m_BeizerShowController, nullptr);
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(editorView.expired());
}

// The editor goes only once its exit look is over; an opening before that has an editor of its
// own, which the old one's exit leaves alone.
TEST_F(CurveEditorHosting, AnOpeningDuringTheExitKeepsItsOwnEditor) {
  showScreen();
  const std::weak_ptr<BeizerShowController> first = openEditor();
  ASSERT_FALSE(first.expired());
  screen->onCancelCurve(nullptr);
  foundation::RunLoop::main().runFor(0.1);
  ASSERT_FALSE(first.expired()) << "still on its way out";
  screen->addCurveView();
  const auto second = screen->m_BeizerShowController;
  settle(1.0);
  EXPECT_TRUE(first.expired());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(screen->m_BeizerShowController, second);
  EXPECT_EQ(second->view()->superview(), container());
  EXPECT_EQ(second->view()->layer()->opacity(), 1.0f);
  EXPECT_EQ(second->getDelegate(), control);
}

// A second Cancel during the exit look, or a save after it, finds no editor and does nothing.
TEST_F(CurveEditorHosting, ACloseWithNoEditorOpenDoesNothing) {
  showScreen();
  makeCurrent(5, 3);
  ASSERT_NE(openEditor(), nullptr);
  screen->onCancelCurve(nullptr);
  control->m_iCurFilterIndex = 2;
  screen->onCancelCurve(nullptr);
  screen->onSaveCurve(nullptr);
  EXPECT_EQ(control->m_iCurFilterIndex, 2);
  EXPECT_EQ(ui::AlertView::topAlert(), nullptr);
  settle(1.0);
  EXPECT_EQ(params().filterCount(), 9);
}

class CurveEditorHostingOnThePhone : public CurveEditorHosting {
 protected:
  CurveEditorHostingOnThePhone() { appOptions.idiom = foundation::Idiom::Phone; }
};

TEST_F(CurveEditorHostingOnThePhone, ThePreviewIsFullScreenWhileOpenAndAboveTheToolbarAfter) {
  showScreen();
  const auto editor = openEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->view()->frame(), (ui::Rect{0, 0, 480, 320}));
  EXPECT_EQ(mainView->frame(), (ui::Rect{0, 0, 480, 320}));
  EXPECT_EQ(screen->ui_viewTransitionPanel->transform(), ui::AffineTransform::makeTranslation(0, 60));
  screen->onCancelCurve(nullptr);
  settle(1.0);
  EXPECT_EQ(mainView->frame(), (ui::Rect{0, 0, 480, 270}));
  EXPECT_EQ(screen->ui_viewTransitionPanel->transform(), ui::AffineTransform::identity());
}

}  // namespace
}  // namespace camerascreen
