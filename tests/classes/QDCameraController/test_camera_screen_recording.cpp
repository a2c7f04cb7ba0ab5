// The camera screen's recording controls: the record press and its guards, the buttons' morphs
// at a start and a stop, pause and resume, the REC sign and the pause glow, and the saved-movie
// feedback (the flying last frame and the counter badge).

#include <cmath>

#include "CameraScreenTestSupport.h"
#include "classes/KCameraRenderControl/AudioSession.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Transform3D.h"

namespace camerascreen {
namespace {

using ui::Transform3D;

// Presses the camera screen's record and pause controls and checks flags, button states and layer
// transforms at chosen moments of each look. Time is part of every scenario: frames() feeds
// capture frames, settleLook() lets the looks advance, and drain() follows presses whose effect
// goes through a queue. A press within half a second of the last one is ignored, so most presses
// are preceded by a 0.6 s wait. RecordingControls covers the start, the pause, the stop and the
// badge, while LastFrameFlight runs one flight for each device and orientation.
constexpr float kQuarterTurn = static_cast<float>(M_PI / 2);

// Reads each matrix as sixteen floats in a row from m11, so it relies on Transform3D keeping its
// elements contiguous and in the same order. The tolerance is for turned layers: the cosine of a
// quarter turn in float is about -4e-8 and not zero, so an exact comparison could fail.
bool near(const Transform3D& a, const Transform3D& b) {
  const float* x = &a.m11;
  const float* y = &b.m11;
  for (int i = 0; i < 16; ++i)
    if (std::fabs(x[i] - y[i]) > 1e-4f) return false;
  return true;
}

class RecordingControls : public CameraScreenTest {
 protected:
  // Alerts are reached through static calls and so outlive a test. One left up would spoil the
  // next test's count of visible alerts.
  void TearDown() override {
    ui::AlertView::dismissAllForTesting();
    CameraScreenTest::TearDown();
  }
  std::shared_ptr<ui::Button> pauseButton() const { return screen->ui_btRecordingPause.lock(); }
  std::shared_ptr<ui::Button> stopButton() const { return screen->ui_btRecordingStop.lock(); }
  // Presses pause (or resume) with the debounce behind it.
  void pressPause() {
    // 0.6 s is longer than the half-second debounce, so the press below is not dropped as a
    // repeat.
    settleLook(0.6);
    screen->onPauseRecording(nullptr);
    drain();
  }
  void setFreeBytes(std::uint64_t bytes) { foundation::AppHome::setFreeSpaceOverride(bytes); }
};

// ---- the record press -------------------------------------------------------------------------

TEST_F(RecordingControls, LessThanOneMegabyteRefusesTheStartUntilTheAlertIsDismissed) {
  showScreen();
  // One byte under the limit. The 1000000 used further down is accepted, so a megabyte here is
  // decimal and the limit itself is enough.
  setFreeBytes(999999);
  screen->onRecord();
  drain();
  ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
  const auto alert = ui::AlertView::visibleAlerts().front();
  EXPECT_EQ(alert->title(), "Less than 1 MB storage available");
  EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
  // Frames are fed to give a wrongly accepted start the chance to show itself.
  frames(3);
  EXPECT_FALSE(processor()->isRecording());
  EXPECT_FALSE(screen->ui_btRecord->isEnabled());
  EXPECT_TRUE(screen->m_bAnimatingRecordorStop);

  // While it is up the press does nothing; once it has gone the next press checks again.
  settleLook(0.6);
  // The debounce has already run out, so it is the alert that holds this press back. A second
  // alert would make the count 2.
  screen->onRecord();
  EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
  ASSERT_TRUE(alert->tapButtonAtIndex(0));
  settleLook(0.3);
  EXPECT_TRUE(screen->ui_btRecord->isEnabled());
  EXPECT_FALSE(screen->m_bAnimatingRecordorStop);
  setFreeBytes(1000000);
  settleLook(0.6);
  screen->onRecord();
  drain();
  // Accepted: the recording starts (and the render control's reserve then stops it).
  for (const auto& up : ui::AlertView::visibleAlerts()) EXPECT_NE(up->title(), "Less than 1 MB storage available");
  // The stages seen by the tap prove the start even if the recording has already been stopped
  // again, which isRecording() could not show.
  const auto stages = callbackTap->stages();
  EXPECT_NE(std::find(stages.begin(), stages.end(), "willStart"), stages.end());
}

TEST_F(RecordingControls, ASecondPressWithinHalfASecondIsIgnored) {
  showScreen();
  beginRecording();
  // Nine frames last 0.3 s, so frames run at 30 a second. The next nine bring the ending to 0.6 s
  // after the first press, outside the half second.
  frames(9);  // 0.3 s
  screen->onRecord();
  drain();
  EXPECT_TRUE(processor()->isRecording());
  frames(9);  // 0.6 s after the first press
  endRecording();
}

TEST_F(RecordingControls, ThePressDoesNothingWhileTheSettingsButtonIsSelected) {
  showScreen();
  screen->ui_btSetting->setSelected(true);
  screen->onRecord();
  // Ten frames, a third of a second, leave time for a start that should not have happened to
  // appear.
  frames(10);
  EXPECT_FALSE(processor()->isRecording());
  EXPECT_TRUE(screen->ui_btRecord->isEnabled());
}

// A pause refused by a later guard still counts as the last action.
TEST_F(RecordingControls, APauseRefusedByALaterGuardStillStampsTheDebounce) {
  showScreen();
  beginRecording();
  frames(20);
  settleLook(0.6);
  // This flag makes the first press fail at a guard behind the debounce. It is lowered at once, so
  // it cannot be what refuses the second press 0.3 s later.
  screen->m_bToggleFilters = true;
  screen->onPauseRecording(nullptr);
  screen->m_bToggleFilters = false;
  settleLook(0.3);
  screen->onPauseRecording(nullptr);
  drain();
  EXPECT_FALSE(pauseButton()->isSelected()) << "within 0.5 s of the refused press";
  // The third press comes 0.6 s after the first but only 0.3 s after the second. It is accepted,
  // so a press dropped by the debounce does not restart the half second.
  settleLook(0.3);
  screen->onPauseRecording(nullptr);
  drain();
  EXPECT_TRUE(pauseButton()->isSelected());
  EXPECT_TRUE(processor()->m_bPauseRecording());
}

// ---- morphs -----------------------------------------------------------------------------------

TEST_F(RecordingControls, TheStartMorphTurnsTheRecordButtonIntoThePauseButton) {
  showScreen();
  screen->onRecord();
  const auto pause = pauseButton();
  EXPECT_FALSE(pause->isHidden());
  EXPECT_EQ(pause->backgroundImageForState(ui::ControlState::Normal),
            ui::Image::imageNamed("bt_camera_record_circle1.png"));
  EXPECT_EQ(pause->imageForState(ui::ControlState::Normal), ui::Image::imageNamed("bt_camera_pause1.png"));
  // The controls are locked as soon as the press returns, before the morph has advanced.
  for (const auto& button : {screen->ui_btSmart, screen->ui_btAdvance, screen->ui_btReview,
                             screen->ui_btReviewInSmartMode, screen->ui_btSetting, screen->ui_btRecord})
    EXPECT_FALSE(button->isEnabled());
  settleLook(0.1);
  EXPECT_TRUE(screen->m_bAnimatingRecordorStop) << "0.1 s into the 0.15 s morph";
  EXPECT_FALSE(screen->ui_btRecord->isHidden());
  // The presentation layer gives the value in flight, whereas the layer's own opacity is the one
  // the animation is heading for.
  const float midAlpha = pause->layer()->presentation().opacity;
  EXPECT_GT(midAlpha, 0.0f);
  EXPECT_LT(midAlpha, 1.0f);
  // 0.1 s and 0.06 s make 0.16 s, just past the end of the 0.15 s morph.
  settleLook(0.06);
  EXPECT_FALSE(screen->m_bAnimatingRecordorStop);
  EXPECT_TRUE(screen->ui_btRecord->isHidden());
  // The record button is left hidden at a quarter turn. The stop morph brings it back from there
  // to identity.
  EXPECT_TRUE(near(screen->ui_btRecord->layer()->transform(), Transform3D::makeRotation(kQuarterTurn, 0, 0, 1)));
  EXPECT_EQ(pause->alpha(), 1.0f);
  EXPECT_EQ(pause->layer()->transform(), Transform3D::identity());
  frames(20);
  ASSERT_TRUE(processor()->isRecording());
  // With the idle timer disabled the device does not dim or lock itself during a recording. The
  // stop has to enable it again, which the next test checks.
  EXPECT_TRUE(ui::Application::shared().isIdleTimerDisabled());
  endRecording();
}

TEST_F(RecordingControls, TheStopMorphBringsTheRecordButtonBack) {
  showScreen();
  beginRecording();
  frames(30);
  pressPause();  // the stop button is on screen while paused
  settleLook(0.6);
  screen->onRecord();
  EXPECT_TRUE(screen->m_bAnimatingRecordorStop);
  EXPECT_FALSE(pauseButton()->isSelected());
  settleLook(0.1);
  // Hidden while its alpha is back at 1: the shrunk button is already restored, so it can simply
  // be shown at the next pause.
  EXPECT_TRUE(stopButton()->isHidden()) << "the stop button shrank away in 0.1 s";
  EXPECT_EQ(stopButton()->alpha(), 1.0f);
  EXPECT_FALSE(screen->ui_btRecord->isHidden());
  EXPECT_TRUE(screen->m_bAnimatingRecordorStop);
  // Together with the 0.1 s above this makes 0.26 s. By then the whole morph is over, although the
  // stop button's part ended much earlier.
  settleLook(0.16);
  EXPECT_FALSE(screen->m_bAnimatingRecordorStop);
  EXPECT_TRUE(pauseButton()->isHidden());
  EXPECT_EQ(screen->ui_btRecord->layer()->transform(), Transform3D::identity());
  EXPECT_EQ(screen->ui_btRecord->alpha(), 1.0f);
  EXPECT_TRUE(near(pauseButton()->layer()->transform(), Transform3D::makeRotation(kQuarterTurn, 0, 0, 1)));
  // The morph ends before the recording has finished stopping, so the record button and the idle
  // timer are checked only after this.
  letTheStopFinish();
  EXPECT_TRUE(screen->ui_btRecord->isEnabled());
  EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled());
}

// ---- pause and resume -------------------------------------------------------------------------

TEST_F(RecordingControls, PauseAndResumeSwapTheImagesTheStopButtonAndTheSongsButton) {
  showScreen();
  beginRecording();
  frames(30);
  pressPause();
  const auto pause = pauseButton();
  EXPECT_TRUE(pause->isSelected());
  EXPECT_EQ(pause->backgroundImageForState(ui::ControlState::Normal),
            ui::Image::imageNamed("bt_camera_record_circle2.png"));
  EXPECT_EQ(pause->imageForState(ui::ControlState::Normal), ui::Image::imageNamed("bt_camera_pause2.png"));
  // Songs can be changed only while paused: the button is enabled here and disabled again after
  // the resume.
  EXPECT_TRUE(screen->songsButton()->isEnabled());
  EXPECT_FALSE(screen->isRecSignShown());
  // Sign and glow belong to a running recording and go off at the pause, while the pause icon
  // takes the opposite turn.
  EXPECT_FALSE(screen->isPauseGlowShown());
  EXPECT_FALSE(screen->ui_imgviewPauseIcon.lock()->isHidden());
  settleLook(0.2);
  EXPECT_FALSE(stopButton()->isHidden());
  EXPECT_EQ(stopButton()->layer()->transform(), Transform3D::identity());

  pressPause();
  EXPECT_FALSE(pause->isSelected());
  EXPECT_FALSE(processor()->m_bPauseRecording());
  EXPECT_EQ(pause->imageForState(ui::ControlState::Normal), ui::Image::imageNamed("bt_camera_pause1.png"));
  EXPECT_FALSE(screen->songsButton()->isEnabled());
  EXPECT_TRUE(screen->isRecSignShown());
  EXPECT_TRUE(screen->isPauseGlowShown());
  settleLook(0.2);
  EXPECT_TRUE(stopButton()->isHidden());
  EXPECT_EQ(stopButton()->alpha(), 1.0f);
  EXPECT_TRUE(screen->ui_imgviewPauseIcon.lock()->isHidden());
  settleLook(0.6);
  endRecording();
}

// The blink runs on across a pause: the first blink after the resume is the opposite of the last
// one before the pause, whichever that was.
TEST_F(RecordingControls, TheRecSignKeepsItsBlinkPhaseAcrossPauseAndResume) {
  showScreen();
  beginRecording();
  frames(30);
  for (int shown : {1, 0}) {
    // Keeps the pause press clear of the debounce, since the previous pass ended only 0.5 s after
    // its resume.
    settleLook(0.6);
    // Wait for the wanted phase: the sign shown (1) or hidden (0).
    for (int i = 0; i < 3 && screen->ui_imgviewRecSign->isHidden() == static_cast<bool>(shown); ++i) settleLook(0.5);
    ASSERT_EQ(screen->ui_imgviewRecSign->isHidden(), !shown);
    // onPauseRecording() is called directly because pressPause() would first let 0.6 s go by, and
    // the sign could blink away from the phase just found.
    screen->onPauseRecording(nullptr);
    ASSERT_TRUE(pauseButton()->isSelected());
    // 1.3 s would hold at least two blinks of 0.5 s if the timer still ran, and it also outlasts
    // the debounce for the resume.
    settleLook(1.3);  // no blinking while paused
    EXPECT_EQ(screen->ui_imgviewRecSign->isHidden(), !shown);
    screen->onPauseRecording(nullptr);
    ASSERT_FALSE(pauseButton()->isSelected());
    // The resume blinks at once. For shown = 1 the sign is visible through the pause, hidden right
    // after the resume and visible again 0.5 s later.
    EXPECT_EQ(screen->ui_imgviewRecSign->isHidden(), static_cast<bool>(shown)) << "phase " << shown;
    settleLook(0.5);
    EXPECT_EQ(screen->ui_imgviewRecSign->isHidden(), !shown);
  }
  endRecording();
}

TEST_F(RecordingControls, TheGlowFadesInAndOutInTurnEverySecond) {
  showScreen();
  const auto glow = screen->ui_imgviewPauseGloom.lock();
  // The glow is started directly, without a recording, so nothing else switches it on or off
  // during the four steps.
  screen->showPauseAnimation();
  float last = glow->alpha();
  for (int step = 0; step < 4; ++step) {
    settleLook(1.0);
    EXPECT_FALSE(glow->isHidden());
    // Comparing with the previous second's alpha checks the alternation without assuming which way
    // the first fade goes.
    EXPECT_NE(glow->alpha(), last) << "step " << step;
    last = glow->alpha();
  }
  screen->stopPauseAnimation();
  // Longer than one 1 s fade, so a fade still running or scheduled after the stop would show up.
  settleLook(1.5);
  EXPECT_TRUE(glow->isHidden());
  EXPECT_EQ(glow->alpha(), 0.0f);
}

TEST_F(RecordingControls, TheMusicWaitsForTheSongChangeAndStartsAtTheNextRetry) {
  showScreen();
  const auto& music = control->m_AudioSession;
  ASSERT_NE(music, nullptr);
  ASSERT_NE(music->m_player(), nullptr);
  screen->m_bChangingSongs = true;
  screen->audioSessionStartPlaying();
  // Not playing at 0.35 s and playing at 0.45 s: the retry that picks up the cleared flag falls
  // between the two.
  settleLook(0.35);
  EXPECT_FALSE(music->m_player()->isPlaying());
  EXPECT_FALSE(screen->ui_labelMusicName->isScrolling());
  screen->m_bChangingSongs = false;
  // Clearing the flag starts nothing by itself; only the next retry looks at it.
  EXPECT_FALSE(music->m_player()->isPlaying()) << "not before the retry";
  settleLook(0.1);
  EXPECT_TRUE(music->m_player()->isPlaying());
  EXPECT_TRUE(screen->ui_labelMusicName->isScrolling());
  music->stopPlaying();
}

// ---- saved-movie feedback ---------------------------------------------------------------------

TEST_F(RecordingControls, TheBadgePopsInThenTheLabelsTakeTurnsAndTheTenthChangesTheImage) {
  showScreen();
  const auto badge = screen->ui_imgviewCapNum.lock();
  const auto first = screen->ui_labelCapNum;
  const auto second = screen->ui_labelCapNum2.lock();
  screen->popQuickSavedMovieNum();
  EXPECT_FALSE(badge->superview()->isHidden());
  EXPECT_EQ(first->text(), "1");
  EXPECT_FALSE(first->isHidden());
  EXPECT_TRUE(second->isHidden());
  // Read before any time passes, so this is the pop's first frame: a tenth of the size and moved
  // aside.
  EXPECT_TRUE(near(badge->superview()->layer()->presentation().transform,
                   Transform3D::translate(Transform3D::makeScale(0.1f, 0.1f, 0.1f), -10, 10, 0)));
  settleLook(0.2);
  settleLook(0.03);
  EXPECT_EQ(badge->superview()->layer()->transform(), Transform3D::identity());

  screen->popQuickSavedMovieNum();
  // Odd counts use the first label and even counts the second, so the outgoing number can stay
  // readable while the new one comes in.
  EXPECT_EQ(second->text(), "2") << "the even count comes in on the second label";
  EXPECT_EQ(first->text(), "1");
  EXPECT_FALSE(second->isHidden());
  settleLook(0.3);
  EXPECT_TRUE(first->isHidden());
  // The outgoing label is hidden with its opacity and transform reset, ready to take the next odd
  // count.
  EXPECT_EQ(first->layer()->opacity(), 1.0f);
  EXPECT_EQ(first->layer()->transform(), Transform3D::identity());
  EXPECT_EQ(badge->image(), ui::Image::imageNamed("icon_camera_cap_num.png"));

  // Eight more pops take the count from 2 to 10. Ten is even, so it ends on the second label, and
  // the badge has its other image by then.
  for (int n = 3; n <= 10; ++n) {
    screen->popQuickSavedMovieNum();
    settleLook(0.3);
  }
  EXPECT_EQ(second->text(), "10");
  EXPECT_TRUE(first->isHidden());
  EXPECT_EQ(badge->image(), ui::Image::imageNamed("icon_camera_cap_num2.png"));
  EXPECT_EQ(screen->m_iCapNum, 10);
}

}  // namespace

// `end` is the rectangle the flying picture must cover on landing. Both tablet cases share it,
// because the reversed hold turns the picture without moving its target.
struct FlightCase {
  const char* name;
  foundation::Idiom idiom;
  bool reversed;
  ui::Rect end;
};

class LastFrameFlight : public CameraScreenTest, public ::testing::WithParamInterface<FlightCase> {
 protected:
  // The idiom has to be chosen before showScreen() builds the screen. GoogleTest already provides
  // GetParam() in the fixture's constructor.
  LastFrameFlight() { appOptions.idiom = GetParam().idiom; }
};

// The picture lands on the library button: its transformed box is the button's rectangle,
// turned by 180 degrees with the controls when the tablet is held the other way.
TEST_P(LastFrameFlight, EndsOnTheLibraryButton) {
  showScreen();
  screen->m_bReversedOrientation = GetParam().reversed;
  auto picture = std::make_shared<ui::Image>(64, 36);
  const auto flying = screen->ui_imgviewLastFrame.lock();
  screen->showRecordingSavedAnimation(picture);
  // The count goes up as soon as the flight starts, although the badge that shows it appears only
  // on landing.
  EXPECT_EQ(screen->m_iCapNum, 1);
  EXPECT_FALSE(flying->isHidden());
  settleLook(0.2 + 0.1);
  EXPECT_EQ(screen->ui_imgviewLastFrameThumb.lock()->image(), nullptr) << "the thumbnail waits for the landing";
  const float sign = GetParam().reversed ? -1.0f : 1.0f;
  // At 0.3 s the picture is at scale 0.7. A half turn about z multiplies m11 and m22 by cos 180° =
  // -1, hence -0.7 in the reversed case.
  EXPECT_NEAR(flying->layer()->transform().m11, 0.7f * sign, 1e-4f);
  EXPECT_NEAR(flying->layer()->transform().m22, 0.7f * sign, 1e-4f);
  EXPECT_EQ(screen->ui_imgviewCapNum.lock()->superview()->isHidden(), true) << "the badge waits for the landing";
  // 0.3 s and 0.26 s put this check at 0.56 s, after the landing.
  settleLook(0.26);
  // The layer's frame is the box around the transformed layer, so scale, turn and movement are all
  // checked against `end` at once.
  const ui::Rect frame = flying->layer()->frame();
  EXPECT_NEAR(frame.origin.x, GetParam().end.origin.x, 0.01);
  EXPECT_NEAR(frame.origin.y, GetParam().end.origin.y, 0.01);
  EXPECT_NEAR(frame.size.width, GetParam().end.size.width, 0.01);
  EXPECT_NEAR(frame.size.height, GetParam().end.size.height, 0.01);
  EXPECT_TRUE(flying->isHidden());
  EXPECT_EQ(screen->ui_imgviewLastFrameThumb.lock()->image(), picture);
  EXPECT_FALSE(screen->ui_imgviewCapNum.lock()->superview()->isHidden());
  EXPECT_EQ(screen->ui_labelCapNum->text(), "1");
}

INSTANTIATE_TEST_SUITE_P(Table, LastFrameFlight,
                         ::testing::Values(FlightCase{"Phone", foundation::Idiom::Phone, false, {415, 285, 45, 35}},
                                           FlightCase{"Tablet", foundation::Idiom::Tablet, false, {900, 680, 45, 35}},
                                           FlightCase{
                                               "TabletReversed", foundation::Idiom::Tablet, true, {900, 680, 45, 35}}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace camerascreen
