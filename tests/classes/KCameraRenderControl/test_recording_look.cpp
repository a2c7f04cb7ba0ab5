// The recording look the render control gives the camera screen: the elapsed-time text, and
// the buttons, time display, REC sign, zoom dial and framing block as the writer's callbacks
// arrive, with the effects the look's animation stages carry at their ends.
#include "RecordingRoadSupport.h"

namespace recordingroad {
namespace {

struct TimeTextCase {
  const char* name;
  float seconds;
  const char* text;
  friend void PrintTo(const TimeTextCase& c, std::ostream* os) { *os << c.name; }
};

class ElapsedTimeText : public ::testing::TestWithParam<TimeTextCase> {};

TEST_P(ElapsedTimeText, CountsWholeSecondsWithTwoDigitsOrMore) {
  EXPECT_EQ(recordinglook::elapsedTimeText(GetParam().seconds), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ElapsedTimeText,
    ::testing::Values(TimeTextCase{"Zero", 0.0f, "00:00:00"}, TimeTextCase{"JustUnderTen", 9.99f, "00:00:09"},
                      TimeTextCase{"JustUnderAMinute", 59.9f, "00:00:59"}, TimeTextCase{"AMinute", 60.0f, "00:01:00"},
                      TimeTextCase{"AMinuteAndMore", 61.5f, "00:01:01"},
                      TimeTextCase{"JustUnderAnHour", 3599.0f, "00:59:59"}, TimeTextCase{"AnHour", 3600.0f, "01:00:00"},
                      TimeTextCase{"TenHours", 36000.0f, "10:00:00"},
                      TimeTextCase{"AHundredHours", 360000.0f, "100:00:00"},
                      TimeTextCase{"Negative", -3.0f, "00:00:00"},
                      TimeTextCase{"NotANumber", std::nanf(""), "00:00:00"}),
    [](const auto& tested) { return std::string(tested.param.name); });

class RecordingLook : public RecordingRoadTest {
 protected:
  // The toolbar buttons the record action disables at a start.
  std::vector<std::shared_ptr<ui::Button>> toolbar() const {
    return {screen->ui_btSmart,   screen->ui_btAdvance,     screen->ui_btReview, screen->ui_btReviewInSmartMode,
            screen->ui_btSetting, screen->ui_btSongs.lock()};
  }
  bool toolbarEnabled() const {
    for (const auto& button : toolbar())
      if (!button->isEnabled()) return false;
    return true;
  }
  void turnMain() {
    while (foundation::RunLoop::main().runOnce() > 0) {
    }
  }
};

// The callbacks are sent here as the writer sends them (from another thread than the main one,
// whose loop this test turns); each stage's end is looked at just before and just after it.
TEST_F(RecordingLook, FollowsTheRecordingStagesAndItsAnimationEnds) {
  makeRecordingScreen();
  KOGLRender& render = *control->m_render;
  control->m_bShouldProcessLast = true;  // a switch was running when the recording began
  render.m_backForWindow = true;
  for (const auto& button : toolbar()) button->setEnabled(false);
  const float flashX = screen->ui_btFlashToggle->frame().origin.x;
  const int tasksBefore = KCameraRenderControl::backgroundTasksHeld();
  auto onWriter = [this](const std::function<void()>& fn) { processor()->movieWritingQueue().sync(fn); };

  onWriter([this] { control->recordingWillStart(); });
  turnMain();
  EXPECT_FALSE(screen->ui_btRecord->isEnabled());
  EXPECT_TRUE(ui::Application::shared().isIdleTimerDisabled());
  EXPECT_NE(control->backgroundRecordingID, kUIBackgroundTaskInvalid);
  EXPECT_EQ(KCameraRenderControl::backgroundTasksHeld(), tasksBefore + 1);

  onWriter([this] { control->recordingDidStart(); });
  turnMain();
  EXPECT_TRUE(screen->ui_btRecord->isEnabled());
  EXPECT_TRUE(screen->ui_btRecord->isSelected());
  EXPECT_FALSE(screen->ui_labelTime->isHidden());
  EXPECT_FALSE(screen->ui_labelTimeSecond->isHidden());
  EXPECT_FALSE(screen->ui_timeImage->isHidden());
  EXPECT_TRUE(screen->ui_btCamToggle->isHidden());
  EXPECT_TRUE(screen->isRecSignShown());
  EXPECT_TRUE(screen->isPauseGlowShown());

  // Stage 1 (0.35 s) ends the switch's second picture and brings the framing block in.
  settleLook(0.34);
  EXPECT_TRUE(control->m_bShouldProcessLast);
  EXPECT_TRUE(screen->ui_imgviewBlock->isHidden());
  settleLook(0.02);
  EXPECT_FALSE(control->m_bShouldProcessLast);
  EXPECT_FALSE(screen->ui_imgviewBlock->isHidden());
  EXPECT_EQ(screen->ui_viewSwitchContainer->frame(), ui::Rect(1024, 0, 0, 768));
  // Stage 2 (0.15 s) moves the flash button aside and adds the zoom dial.
  EXPECT_EQ(screen->m_ZTempAndZoom, nullptr);
  settleLook(0.15);
  ASSERT_NE(screen->m_ZTempAndZoom, nullptr);
  EXPECT_FLOAT_EQ(screen->ui_btFlashToggle->frame().origin.x, flashX + 60);
  EXPECT_FLOAT_EQ(screen->ui_imgviewBlock->layer()->opacity(), 1.0f);
  // Stage 3 (0.15 s) slides the dial in and says the application is in front again.
  EXPECT_TRUE(render.m_backForWindow);
  settleLook(0.16);
  EXPECT_FALSE(render.m_backForWindow);
  EXPECT_FLOAT_EQ(screen->m_ZTempAndZoom->view()->layer()->opacity(), 1.0f);

  onWriter([this] { control->timeElipsedSinceRecord(61.5f); });
  turnMain();
  EXPECT_EQ(screen->ui_labelTime->text(), "00:01:01");
  EXPECT_FLOAT_EQ(control->m_fMovieLength.load(), 61.5f);

  render.m_shScacleFac = 2.5f;  // zoomed in while recording
  onWriter([this] { control->recordingWillStop(); });
  turnMain();
  EXPECT_FALSE(screen->ui_btRecord->isEnabled());

  onWriter([this] { control->recordingDidStop(); });
  turnMain();
  EXPECT_TRUE(screen->ui_labelTime->isHidden());
  EXPECT_TRUE(screen->ui_labelTimeSecond->isHidden());
  EXPECT_TRUE(screen->ui_timeImage->isHidden());
  EXPECT_FALSE(screen->isRecSignShown());
  EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled());
  EXPECT_EQ(control->backgroundRecordingID, kUIBackgroundTaskInvalid);
  EXPECT_EQ(KCameraRenderControl::backgroundTasksHeld(), tasksBefore);
  EXPECT_FALSE(screen->isPauseGlowShown());

  // Stop stage 1 (0.15 s) takes the dial and the block away and undoes the zoom.
  settleLook(0.14);
  EXPECT_NE(screen->m_ZTempAndZoom, nullptr);
  EXPECT_FLOAT_EQ(render.m_shScacleFac.load(), 2.5f);
  settleLook(0.02);
  EXPECT_EQ(screen->m_ZTempAndZoom, nullptr);
  EXPECT_TRUE(screen->ui_imgviewBlock->isHidden());
  EXPECT_FLOAT_EQ(render.m_shScacleFac.load(), 1.0f);
  EXPECT_FLOAT_EQ(screen->ui_btFlashToggle->frame().origin.x, 34.0f);
  // Stop stage 2 (0.3 s) gives the toolbar back, and the record button last of all.
  settleLook(0.28);
  EXPECT_FALSE(toolbarEnabled());
  EXPECT_TRUE(screen->ui_btRecord->isSelected());
  settleLook(0.03);
  EXPECT_TRUE(toolbarEnabled());
  EXPECT_TRUE(screen->ui_btRecord->isEnabled());
  EXPECT_FALSE(screen->ui_btRecord->isSelected());
}

TEST_F(RecordingLook, PhoneSizesMoveTheFlashButtonAndFoldTheSwitchContainer) {
  foundation::Device::setIdiom(foundation::Idiom::Phone);
  makeRecordingScreen();
  const float flashX = screen->ui_btFlashToggle->frame().origin.x;
  processor()->movieWritingQueue().sync([this] { control->recordingDidStart(); });
  turnMain();
  settleLook(0.51);
  EXPECT_EQ(screen->ui_viewSwitchContainer->frame(), ui::Rect(480, 0, 0, 320));
  EXPECT_FLOAT_EQ(screen->ui_btFlashToggle->frame().origin.x, flashX + 40);
  processor()->movieWritingQueue().sync([this] { control->recordingDidStop(); });
  turnMain();
  settleLook(0.2);
  EXPECT_FLOAT_EQ(screen->ui_btFlashToggle->frame().origin.x, 0.0f);
}

}  // namespace
}  // namespace recordingroad
