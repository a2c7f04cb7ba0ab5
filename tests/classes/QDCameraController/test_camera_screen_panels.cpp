// The camera screen's panels: one of the strip, the preference panel and the capture-quality
// panel at a time, the strip's look and its close, the capture-quality panel, the zoom dial's
// value, the tutorial from the info button and the focus overlay's turn.

#include <cmath>

#include "Bezier/BezierControl/BezierShow/BeizerShowController.h"
#include "PanelsTestSupport.h"
#include "classes/KOGLProcessor/KOGLRenderModel.h"
#include "classes/QDCameraController/KUIActionView.h"
#include "platform/media/SessionPresets.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/Transform3D.h"
#include "support/QueueHold.h"

namespace camerascreen {
namespace {

using ui::Transform3D;

// Drives the camera screen's panel entry points and checks what they leave in the view tree, in
// the screen's own pointers and on the buttons. Each test starts with showScreen() or
// makeRecordingScreen(), because the rest works on the `screen` these provide. Checks made right
// after a call cover what must change at once, and those after settle() cover what needs queued
// work or an animation to end. A panel can drop out of the screen's pointer before its view leaves
// the container, so tests often hold the panel in a local and check both.
class Panels : public PanelsTest {};

// The order strip, preference, quality, strip gives every opening after the first exactly one open
// panel to close.
TEST_F(Panels, OpeningOneOfStripPreferenceAndQualityPanelClosesTheOtherTwo) {
  showScreen();
  const auto strip = openStrip(true);
  ASSERT_NE(strip, nullptr);
  EXPECT_TRUE(screen->m_bShowFilters);
  EXPECT_EQ(countInContainer<KFiltersPreview>(), 1);

  screen->addPreferenceMenu();
  settle();
  EXPECT_FALSE(screen->isFilterPreviewOpen());
  EXPECT_FALSE(screen->m_bShowFilters);
  EXPECT_EQ(countInContainer<KFiltersPreview>(), 0);
  EXPECT_EQ(countInContainer<KUserPreferenceView>(), 1);
  ASSERT_NE(screen->m_KUserPreferenceView, nullptr);
  EXPECT_EQ(screen->m_KUserPreferenceView->m_QDCameraController, screen.get());

  screen->addHDSelection();
  settle();
  EXPECT_EQ(screen->m_KUserPreferenceView, nullptr);
  EXPECT_EQ(countInContainer<KUserPreferenceView>(), 0);
  EXPECT_EQ(countInContainer<KHDSelectView>(), 1);

  // With false the strip belongs to ui_btToggleFilters, which is why that button is the one
  // expected selected below. The DIY strip lights ui_btDIY instead.
  openStrip(false);
  EXPECT_EQ(screen->m_KHDSelectView, nullptr);
  EXPECT_EQ(countInContainer<KHDSelectView>(), 0);
  EXPECT_EQ(countInContainer<KFiltersPreview>(), 1);
  EXPECT_TRUE(screen->ui_btToggleFilters->isSelected());

  screen->removeAllSettingMenu();
  settle();
  // Counts cannot be negative, so a zero sum means that none of the three kinds is left.
  EXPECT_EQ(
      countInContainer<KFiltersPreview>() + countInContainer<KUserPreferenceView>() + countInContainer<KHDSelectView>(),
      0);
  EXPECT_FALSE(screen->ui_btToggleFilters->isSelected());
}

// A close right after an opening, before the processing queue has taken the opening's flag (a
// panel's opening, smart mode): the strip closes all the same and its previews stop.
TEST_F(Panels, ACloseRightAfterAnOpenClosesTheStrip) {
  showScreen();
  // A strip already made and in the tree (its cells attached on the processing queue).
  const auto made = ui::loadFirstObject<KFiltersPreview>(KFiltersPreview::interfaceName(), screen);
  ASSERT_NE(made, nullptr);
  // The strip is wired by hand as an opened DIY strip (back pointer, m_bFilter, superview,
  // screen's pointer), so the opening below finds one already in place.
  made->setM_QDCameraController(screen.get());
  made->m_bFilter = true;
  container()->addSubview(made);
  screen->setM_KFiltersPreview(made);
  {
    // The processing queue has not taken the opening yet when the close comes.
    testsupport::QueueHold hold(videoQueue());
    // Both calls run inside the hold's scope. settle() has to stay after the closing brace, where
    // the queue is free to run the work it was kept from.
    screen->addFilterPreviewOfDiy(true);
    screen->removeFilterPreview();
  }
  settle();
  // The local `made` keeps the strip alive after the screen lets go of it, so its superview can
  // still be read.
  EXPECT_EQ(made->superview(), nullptr);
  EXPECT_FALSE(screen->isFilterPreviewOpen());
  EXPECT_EQ(screen->m_KFiltersPreview(), nullptr);
  EXPECT_EQ(countInContainer<KFiltersPreview>(), 0);
  EXPECT_FALSE(screen->m_bShowFilters);
  EXPECT_FALSE(screen->ui_btDIY->isSelected()) << "the opening's look does not select a closed strip's button";

  // And an opening right after a close stays open.
  openStrip(false);
  // No settle() stands between the close and the opening, so the close may still be under way. The
  // strip before it was opened with false, so m_bFilter being true at the end shows that the new
  // request won.
  screen->removeFilterPreview();
  screen->addFilterPreviewOfDiy(true);
  settle();
  ASSERT_TRUE(screen->isFilterPreviewOpen());
  EXPECT_TRUE(screen->m_bShowFilters);
  EXPECT_EQ(countInContainer<KFiltersPreview>(), 1);
  EXPECT_TRUE(screen->m_KFiltersPreview()->m_bFilter);
}

TEST_F(Panels, TheStripLooksWindUpAndClearTheButtonsAwayAndBack) {
  showScreen();
  screen->addFilterPreviewOfDiy(true);
  const auto strip = screen->m_KFiltersPreview();
  ASSERT_NE(strip, nullptr);
  // The meter is hidden within the opening call itself, before any time passes.
  EXPECT_TRUE(levelMeter()->isHidden());
  // Two stages of 0.1 s and 0.15 s plus a 0.01 s margin: the look is checked at 0.26 s, once both
  // have ended.
  settle(0.1 + 0.15 + 0.01);
  // The meter must be a view of its own. Were it the container, hiding it would take all the
  // controls away with it.
  EXPECT_NE(levelMeter(), container());
  EXPECT_FALSE(container()->isHidden());
  EXPECT_EQ(strip->layer()->opacity(), 1.0f);
  EXPECT_EQ(screen->ui_btRecord->layer()->transform(), Transform3D::makeTranslation(400, 0, 0));
  EXPECT_EQ(screen->ui_btCamToggle->layer()->transform(), Transform3D::makeTranslation(-300, -300, 0));
  EXPECT_EQ(screen->ui_btFlashToggle->layer()->transform(), Transform3D::makeTranslation(-300, -300, 0));
  EXPECT_EQ(screen->ui_labelAEAF.lock()->alpha(), 0.0f);
  EXPECT_TRUE(screen->ui_btDIY->isSelected());

  screen->removeFilterPreview();
  // The close is given the same 0.26 s, after which transforms and alpha must be back at their
  // exact resting values.
  settle(0.15 + 0.1 + 0.01);
  EXPECT_EQ(strip->superview(), nullptr);
  EXPECT_FALSE(levelMeter()->isHidden());
  EXPECT_EQ(screen->ui_btRecord->layer()->transform(), Transform3D::identity());
  EXPECT_EQ(screen->ui_btCamToggle->layer()->transform(), Transform3D::identity());
  EXPECT_EQ(screen->ui_labelAEAF.lock()->alpha(), 1.0f);
  EXPECT_FALSE(screen->ui_btDIY->isSelected());
}

TEST_F(Panels, TheLevelMeterStaysHiddenWhileTheEditorExists) {
  showScreen();
  // The editor only has to exist for this; it is never shown here. Without it a close brings the
  // meter back, as the test above checks.
  screen->m_BeizerShowController = BeizerShowController::create();
  openStrip(true);
  screen->removeFilterPreview();
  settle();
  EXPECT_TRUE(levelMeter()->isHidden());
  screen->m_BeizerShowController.reset();
}

// `x` is the torch's expected left edge after the close. The test first puts the torch at 120, so
// 34 means it was moved and 120 means it was left alone.
struct TorchCase {
  const char* name;
  bool recording;
  float x;
};

class TorchAfterClose : public PanelsTest, public ::testing::WithParamInterface<TorchCase> {};

TEST_P(TorchAfterClose, TheTorchGoesToTheEdgeOnlyWhenNotRecording) {
  showScreen();
  if (GetParam().recording) beginRecording();
  // Whatever the recording's own look does to the torch has ended.
  settle(1.0);
  // Only x is changed in the copied frame, so the later checks on y and size catch a close that
  // disturbs more than the horizontal place.
  ui::Rect frame = screen->ui_btFlashToggle->frame();
  frame.origin.x = 120;
  screen->ui_btFlashToggle->setFrame(frame);
  openStrip(true);
  screen->removeFilterPreview();
  settle();
  EXPECT_EQ(screen->ui_btFlashToggle->frame().origin.x, GetParam().x);
  EXPECT_EQ(screen->ui_btFlashToggle->frame().origin.y, frame.origin.y);
  EXPECT_EQ(screen->ui_btFlashToggle->frame().size, frame.size);
}

// The lambda turns each case's name into the test's suffix. GoogleTest needs these to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Panels, TorchAfterClose,
                         ::testing::Values(TorchCase{"idle", false, 34}, TorchCase{"recording", true, 120}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Panels, TheFilterStripOverTheModeStripComesOnceTheModeStripHasGone) {
  showScreen();
  screen->onToggleFilters();
  settle();
  const auto modes = screen->m_KFiltersPreview();
  ASSERT_NE(modes, nullptr);
  ASSERT_FALSE(modes->m_bFilter);
  settleLook(0.5);
  screen->onDIY(nullptr);
  // At 0.3 s the old strip is gone and the new one is not open yet. The further 0.5 s below brings
  // the check to 0.8 s, when the filter strip must be in.
  settle(0.3);
  EXPECT_EQ(modes->superview(), nullptr) << "the mode strip slides away first";
  EXPECT_FALSE(screen->isFilterPreviewOpen());
  settle(0.5);
  const auto filters = screen->m_KFiltersPreview();
  ASSERT_NE(filters, nullptr);
  EXPECT_TRUE(filters->m_bFilter);
  EXPECT_EQ(countInContainer<KFiltersPreview>(), 1);
  EXPECT_TRUE(screen->ui_btDIY->isSelected());
  EXPECT_FALSE(screen->ui_btToggleFilters->isSelected());
}

TEST_F(Panels, ClosingWhatIsNotOpenChangesNothing) {
  showScreen();
  // Comparing the number of direct subviews catches a removal that takes out an unrelated view as
  // well as one that adds something.
  const size_t before = container()->subviews().size();
  screen->removeFilterPreview();
  screen->removeHDSelection();
  screen->removePreferenceMenu();
  screen->removeZoomView();
  screen->removeGradienter();
  settle();
  EXPECT_EQ(container()->subviews().size(), before);
}

// ---- the capture-quality panel --------------------------------------------------------------------

TEST_F(Panels, TwentyOpeningsOfTheQualityPanelLeaveNoneBehind) {
  showScreen();
  for (int i = 0; i < 20; ++i) {
    // Each panel gets only 0.05 s before its close, and the next opening follows that close
    // without a wait. A panel lost in the overlap would stay in the container and be counted at
    // the end.
    screen->addHDSelection();
    settle(0.05);
    screen->removeHDSelection();
  }
  settle();
  EXPECT_EQ(countInContainer<KHDSelectView>(), 0);
  EXPECT_EQ(screen->m_KHDSelectView, nullptr);
}

struct PresetCase {
  const char* name;
  const char* running;
  const char* selected;  // the outlet expected selected
};

class QualityPanelOpening : public PanelsTest, public ::testing::WithParamInterface<PresetCase> {};

// Four presets map onto three buttons: 640x480 and low both select the low one. The selection is
// read without settle(), so addHDSelection() must set it before it returns.
TEST_P(QualityPanelOpening, SelectsTheButtonOfTheRunningPreset) {
  makeRecordingScreen(GetParam().running);
  // A fatal failure inside a helper returns only from the helper, so the test has to stop itself
  // before using a screen that may not be ready.
  if (HasFatalFailure()) return;
  screen->addHDSelection();
  const auto panel = screen->m_KHDSelectView;
  ASSERT_NE(panel, nullptr);
  const std::string selected = GetParam().selected;
  // Comparing all three buttons with the expected name proves that exactly one is selected.
  EXPECT_EQ(panel->ui_btHDHigh->isSelected(), selected == "high");
  EXPECT_EQ(panel->ui_btHDMedium->isSelected(), selected == "medium");
  EXPECT_EQ(panel->ui_btHDLow->isSelected(), selected == "low");
}

INSTANTIATE_TEST_SUITE_P(Panels, QualityPanelOpening,
                         ::testing::Values(PresetCase{"high", media::kSessionPresetHigh, "high"},
                                           PresetCase{"medium", media::kSessionPresetMedium, "medium"},
                                           PresetCase{"vga", media::kSessionPreset640x480, "low"},
                                           PresetCase{"low", media::kSessionPresetLow, "low"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Panels, LowUnderHighSelectsOnlyLowStoresItAndCloses) {
  makeRecordingScreen(media::kSessionPresetHigh);
  if (HasFatalFailure()) return;
  screen->addHDSelection();
  settle(0.2);
  const auto panel = screen->m_KHDSelectView;
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(panel->ui_btHDHigh->isSelected());
  panel->onHDLow(panel->ui_btHDLow.get());
  EXPECT_FALSE(panel->ui_btHDHigh->isSelected());
  EXPECT_FALSE(panel->ui_btHDMedium->isSelected());
  EXPECT_TRUE(panel->ui_btHDLow->isSelected());
  // The choice must reach the stored default and the render model at once. The capture session's
  // preset is checked only after settle().
  EXPECT_EQ(foundation::UserDefaults::standard()->stringForKey("ResolutionString"), media::kSessionPresetLow);
  EXPECT_EQ(KOGLRenderModel::sharedObject()->m_sessionPreset(), media::kSessionPresetLow);
  // Both pointers between screen and panel are cleared inside the press, while the view may stay
  // in the tree until its closing has run.
  EXPECT_EQ(screen->m_KHDSelectView, nullptr);
  EXPECT_EQ(panel->m_QDCameraController, nullptr);
  settle();
  EXPECT_EQ(panel->superview(), nullptr);
  EXPECT_EQ(processor()->captureSession()->sessionPreset(), media::kSessionPresetLow);
}

TEST_F(Panels, TheSelectedButtonAndTheBackgroundOnlyClose) {
  makeRecordingScreen(media::kSessionPresetMedium);
  if (HasFatalFailure()) return;
  const auto defaults = foundation::UserDefaults::standard();
  // Whatever was stored before is the reference, so the test does not depend on the default's
  // value, only on its staying the same.
  const auto stored = defaults->stringForKey("ResolutionString");
  // The first pass presses the button that is already selected, the second the background. Neither
  // may write a preset.
  for (const bool background : {false, true}) {
    screen->addHDSelection();
    settle(0.2);
    const auto panel = screen->m_KHDSelectView;
    ASSERT_NE(panel, nullptr);
    if (background) {
      panel->onBackground(nullptr);
    } else {
      panel->onHDMedium(panel->ui_btHDMedium.get());
    }
    settle();
    EXPECT_EQ(panel->superview(), nullptr) << background;
    EXPECT_TRUE(panel->ui_btHDMedium->isSelected());
    EXPECT_EQ(defaults->stringForKey("ResolutionString"), stored);
    EXPECT_EQ(processor()->captureSession()->sessionPreset(), media::kSessionPresetMedium);
  }
}

// ---- the preference panel, the dial, the tutorial, the overlay's turn -------------------------------

TEST_F(Panels, ThePreferencePanelTakesItsSwitchesFromTheScreenAndClosingLetsFramesFlow) {
  showScreen();
  // The two images feed their switches in opposite senses: a visible grid gives grid on, while a
  // hidden microphone image gives microphone on.
  screen->ui_imgviewGrid->setHidden(false);
  screen->ui_imgviewMic->setHidden(true);
  screen->addPreferenceMenu();
  const auto panel = screen->m_KUserPreferenceView;
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->ui_switchGrid->isOn());
  EXPECT_TRUE(panel->ui_switchMic->isOn());
  EXPECT_FALSE(panel->ui_switchGradi->isOn());
  settle(0.41);
  EXPECT_EQ(panel->box()->layer()->transform(), Transform3D::identity());
  EXPECT_EQ(panel->box()->superview()->layer()->opacity(), 1.0f);

  // The flag is raised by hand so that finding it false right after the call proves that the
  // closing itself cleared it.
  control->m_bStopGPUProcess = true;
  screen->removePreferenceMenu();
  EXPECT_FALSE(control->m_bStopGPUProcess);
  EXPECT_EQ(panel->m_QDCameraController, nullptr);
  settle(0.51);
  EXPECT_EQ(panel->superview(), nullptr);
}

TEST_F(Panels, TheDialsEndsGiveZoomOneAndFour) {
  showScreen();
  // The dial runs from 0 to 1 and the zoom from 1 to 4. Only the two ends are pinned, not the
  // curve between them.
  screen->tempAndZoomTempValueChange(0);
  EXPECT_EQ(control->m_render->m_shScacleFac, 1.0f);
  screen->tempAndZoomTempValueChange(1);
  EXPECT_EQ(control->m_render->m_shScacleFac, 4.0f);
}

TEST_F(Panels, TheDialWhileRecordingReportsToTheScreen) {
  showScreen();
  beginRecording();
  settle();
  ASSERT_NE(screen->m_ZTempAndZoom, nullptr);
  // The delegate is a weak reference, so it is locked before it is compared with the screen.
  EXPECT_EQ(screen->m_ZTempAndZoom->delegate.lock(), screen);
  endRecording();
  settle();
  EXPECT_EQ(screen->m_ZTempAndZoom, nullptr);
}

TEST_F(Panels, TheInfoButtonOpensTheTutorialOverTheShrunkControls) {
  showScreen();
  openStrip(true);
  // The open strip and this selection are set up as the two things that onInfo() has to undo.
  screen->ui_btHD->setSelected(true);
  screen->onInfo(nullptr);
  settle(0.71);
  ASSERT_NE(pager(), nullptr);
  EXPECT_EQ(pager()->alpha(), 1.0f);
  EXPECT_EQ(pager()->m_QDCameraController, screen.get());
  EXPECT_EQ(container()->layer()->transform(), Transform3D::makeScale(0.01f, 0.01f, 1));
  EXPECT_FALSE(screen->isFilterPreviewOpen());
  EXPECT_FALSE(screen->ui_btHD->isSelected());
}

TEST_F(Panels, TheOverlayTurnsWithTheTabletsControls) {
  showScreen();
  const auto overlay = std::dynamic_pointer_cast<KUIActionView>(mainView->m_KUIActionView());
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->superview(), mainView);
  // Turned and unturned cases alternate, so from the second case on a transform left over from the
  // step before fails the check.
  for (const auto& [orientation, turned] :
       {std::pair{media::kDeviceOrientationLandscapeRight, true},
        std::pair{media::kDeviceOrientationLandscapeLeft, false}, std::pair{media::kDeviceOrientationFaceDown, true},
        std::pair{media::kDeviceOrientationFaceUp, false}}) {
    // The orientation has to be set before the call, which is what applies it. The overlay's
    // transform is read straight afterwards, without waiting for an animation.
    media::DeviceOrientation::set(orientation);
    screen->animateOrientationRotate();
    EXPECT_EQ(overlay->layer()->transform(),
              turned ? Transform3D::makeRotation(static_cast<float>(M_PI), 0, 0, 1) : Transform3D::identity())
        << orientation;
  }
}

}  // namespace
}  // namespace camerascreen
