// Starts that never become recordings, through the whole road: cancelled by a stop before the
// writer's inputs were ready, timed out with no camera frame, or refused by the writer. None
// leaves a movie, a library record or a last frame behind, the controls go back to rest, and
// the next recording works.
#include "RecordingRoadSupport.h"

namespace recordingroad {
namespace {

namespace fs = std::filesystem;

// Drives a press on the record button into one of four endings in which no movie comes about, then
// checks that every trace is gone and records once more. The ending decides what happens around
// the press: a failure injected before it, a stop right after it, or a wait with no frames. The
// checks that follow are the same for all, apart from the number of alerts.
enum class Ending { Cancelled, NoFrameCame, WriterRefused, WriterDidNotStart };

struct GivenUpCase {
  const char* name;
  Ending ending;
  int alerts;  // "The movie could not be recorded"
  friend void PrintTo(const GivenUpCase& c, std::ostream* os) { *os << c.name; }
};

class GivenUpStart : public RecordingRoadTest, public ::testing::WithParamInterface<GivenUpCase> {
 protected:
  std::vector<std::shared_ptr<ui::Button>> toolbar() const {
    // The songs button is held weakly, so lock() gives a usable pointer only while the screen
    // keeps that button alive.
    return {screen->ui_btSmart,   screen->ui_btAdvance,     screen->ui_btReview, screen->ui_btReviewInSmartMode,
            screen->ui_btSetting, screen->ui_btSongs.lock()};
  }
  static std::vector<std::string> movieFiles() {
    std::vector<std::string> names;
    // The iterator throws if the folder does not exist, so the folder must be there even when it
    // is empty.
    for (const auto& entry : fs::directory_iterator(KNSVideoProcessor::getTempCapturedVideoFolderPath()))
      names.push_back(entry.path().filename().string());
    return names;
  }
  int failureAlerts() const {
    const auto titles = visibleAlertTitles();
    // Counts only alerts with the failure title, so another alert would not be taken for this one.
    return static_cast<int>(std::count(titles.begin(), titles.end(), kRecordingFailedTitle));
  }
  void expectControlsAtRest() const {
    EXPECT_TRUE(screen->ui_btRecord->isEnabled());
    EXPECT_FALSE(screen->ui_btRecord->isSelected());
    for (const auto& button : toolbar()) EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(screen->ui_labelTime->isHidden());
    EXPECT_FALSE(screen->isRecSignShown());
    EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled());
    EXPECT_EQ(control->backgroundRecordingID, kUIBackgroundTaskInvalid);
  }
};

TEST_P(GivenUpStart, LeavesNothingBehindAndPutsTheControlsBack) {
  const GivenUpCase& c = GetParam();
  makeRecordingScreen();
  // The count is static and not tied to this control, so it is compared with its value before the
  // press and not with zero.
  const int tasksBefore = KCameraRenderControl::backgroundTasksHeld();
  // The recording at the end succeeds with no reset in between, so an injected failure must be
  // used up by this start.
  if (c.ending == Ending::WriterRefused) media::AssetWriter::injectFailure(media::AssetWriter::FailurePoint::Create);
  if (c.ending == Ending::WriterDidNotStart)
    media::AssetWriter::injectFailure(media::AssetWriter::FailurePoint::StartWriting);

  screen->onRecord();
  drain();
  switch (c.ending) {
    case Ending::Cancelled:
      EXPECT_FALSE(screen->ui_btRecord->isEnabled()) << "waiting for the inputs";
      // The stop of a session that ends under the start, or of the application going away.
      processor()->stopRecording();
      drain();
      break;
    case Ending::NoFrameCame:
      // The wait is checked on both sides of its limit: nothing has happened after 4.9 seconds,
      // and by 5.1 the start has been given up with its alert.
      settleLook(4.9);
      drain();
      EXPECT_FALSE(screen->ui_btRecord->isEnabled()) << "still waiting for a frame";
      EXPECT_EQ(failureAlerts(), 0);
      settleLook(0.2);
      drain();
      break;
    case Ending::WriterRefused:
    case Ending::WriterDidNotStart:
      // The writer's failures are brought out by camera frames, unlike the two endings above,
      // which get none before they end.
      frames(5);
      break;
  }
  settleLook(1.0);
  // Frames that arrive after the end must not revive the start or leave a picture behind.
  frames(5);
  settleLook(1.0);

  EXPECT_FALSE(processor()->isRecording());
  // There is no "didStart", yet both stop stages still come, so a listener that prepared at
  // "willStart" can put things back.
  EXPECT_EQ(callbackTap->stages(), (std::vector<std::string>{"willStart", "willStop", "didStop"}));
  EXPECT_EQ(failureAlerts(), c.alerts);
  EXPECT_TRUE(libraryItems().empty());
  EXPECT_TRUE(movieFiles().empty()) << "the claimed file is removed";
  EXPECT_FALSE(screen->isRecSignShown());
  EXPECT_EQ(screen->m_iCapNum, 0);
  EXPECT_EQ(screen->lastSavedImage(), nullptr);
  EXPECT_FALSE(control->m_render->m_bGetScreenSnap);
  EXPECT_FALSE(fs::exists(KNSVideoProcessor::getTempPhotoPath()));
  expectControlsAtRest();
  EXPECT_EQ(KCameraRenderControl::backgroundTasksHeld(), tasksBefore);

  // The next press records as usual.
  KNSAlertView::dismissAllForTesting();
  const std::string path = recordFor(1.0);
  settleLook(1.0);
  const auto items = libraryItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items.front()->filePath(), path);
  EXPECT_TRUE(items.front()->length().has_value());
  // Exactly one file, one library record and a count of 1 show that the given-up start added
  // nothing.
  EXPECT_EQ(movieFiles().size(), 1u);
  EXPECT_EQ(screen->m_iCapNum, 1);
  EXPECT_TRUE(KNSAlertView::visibleAlerts().empty());
  expectControlsAtRest();
}

INSTANTIATE_TEST_SUITE_P(Table, GivenUpStart,
                         ::testing::Values(GivenUpCase{"Cancelled", Ending::Cancelled, 0},
                                           GivenUpCase{"NoFrameCame", Ending::NoFrameCame, 1},
                                           GivenUpCase{"WriterRefused", Ending::WriterRefused, 1},
                                           GivenUpCase{"WriterDidNotStart", Ending::WriterDidNotStart, 1}),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace recordingroad
