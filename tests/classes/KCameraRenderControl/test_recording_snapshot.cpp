// The last-frame snapshot asked for by a stop ends with that stop: when no frame of the
// recording answered it, the next recording's frames must not fire a stale "saved" animation
// or overwrite the last-frame image.
#include "RecordingRoadSupport.h"

namespace recordingroad {
namespace {

namespace fs = std::filesystem;

class SnapshotRequest : public RecordingRoadTest {
 protected:
  // Movies the screen counted with their last frame (the thumbnail comes with each).
  int savedAnimations() const { return screen->m_iCapNum; }

  // A normal recording after the one under test: nothing is saved while it runs, and its own
  // stop saves its own last frame.
  void expectTheNextRecordingSavesOnlyAtItsStop() {
    const int before = savedAnimations();
    beginRecording();
    frames(20);
    EXPECT_EQ(savedAnimations(), before) << "a frame of the new recording answered an old request";
    EXPECT_FALSE(fs::exists(KNSVideoProcessor::getTempPhotoPath()));
    endRecording();
    settleLook(0.2);
    EXPECT_EQ(savedAnimations(), before + 1);
    ASSERT_NE(screen->lastSavedImage(), nullptr);
    EXPECT_EQ(maxColourDifference(gl::loadImageFile(KNSVideoProcessor::getTempPhotoPath()),
                                  pictureOf(*screen->lastSavedImage())),
              0);
    EXPECT_LE(maxColourDifference(pictureOf(*screen->lastSavedImage()), pictureOf(*callbackTap->lastRecorded())), 3);
  }
};

// The writer could not be made: the start is given up with both stop callbacks, and the stop's
// request finds no recorded frame at all.
TEST_F(SnapshotRequest, AStartTheWriterRefusedLeavesNoRequestBehind) {
  makeRecordingScreen();
  media::AssetWriter::injectFailure(media::AssetWriter::FailurePoint::Create);
  screen->onRecord();
  drain();
  frames(10);
  settleLook(1.0);
  EXPECT_FALSE(processor()->isRecording());
  EXPECT_EQ(callbackTap->stages(), (std::vector<std::string>{"willStart", "willStop", "didStop"}));
  EXPECT_EQ(savedAnimations(), 0);
  EXPECT_FALSE(control->m_render->m_bGetScreenSnap);
  expectTheNextRecordingSavesOnlyAtItsStop();
}

// With GL work stopped for the whole recording (the camera screen does so while the capture
// preset changes or the camera turns) no frame of it reaches the preview.
TEST_F(SnapshotRequest, ARecordingThatDrewNoFrameSavesNoLastFrame) {
  makeRecordingScreen();
  // The screen's capture restart after its set-up clears the flag: set it once that has run.
  settleLook(QDCameraController::kSetUpDelaySeconds);
  control->m_bStopGPUProcess = true;
  recordFor(1.0);
  settleLook(1.0);
  EXPECT_EQ(savedAnimations(), 0);
  EXPECT_FALSE(control->m_render->m_bGetScreenSnap);
  EXPECT_FALSE(fs::exists(KNSVideoProcessor::getTempPhotoPath()));
  ASSERT_EQ(libraryItems().size(), 1u);

  control->m_bStopGPUProcess = false;
  frames(3);
  expectTheNextRecordingSavesOnlyAtItsStop();
}

// Frames that come after the stop are not of the recording: an unanswered request does not wait
// for them.
TEST_F(SnapshotRequest, FramesAfterTheStopAnswerNothing) {
  makeRecordingScreen();
  recordFor(1.0);
  settleLook(0.2);
  ASSERT_EQ(savedAnimations(), 1);
  frames(10);
  settleLook(0.2);
  EXPECT_EQ(savedAnimations(), 1);
  EXPECT_FALSE(control->m_render->m_bGetScreenSnap);
}

}  // namespace
}  // namespace recordingroad
