// A recording through the whole road on the manual clock: the movie in "captured_movies", its
// completed record in the library store, its last-frame image, and the writer's callbacks on
// their queues in order.
#include <atomic>

#include "RecordingRoadSupport.h"
#include "platform/media/movie_probe.h"

namespace recordingroad {
namespace {

namespace fs = std::filesystem;

class RecordingMovie : public RecordingRoadTest {
 protected:
  void TearDown() override {
    RecordingRoadTest::TearDown();
    foundation::Device::setMachineName(std::nullopt);
    KOGLView::setScreenScale(std::nullopt);
  }
};

TEST_F(RecordingMovie, AThreeSecondRecordingLeavesTheMovieItsRecordAndItsLastFrame) {
  makeRecordingScreen();
  const std::string path = recordFor(3.0);
  settleLook(1.0);  // the look's animations, and the thumbnail 0.5 s after the stop

  // The movie.
  EXPECT_EQ(fs::path(path).parent_path(), fs::path(KNSVideoProcessor::getTempCapturedVideoFolderPath()));
  const auto movie = movieprobe::probe(path);
  ASSERT_TRUE(movie.has_value());
  ASSERT_NE(movie->video(), nullptr);
  ASSERT_NE(movie->audio(), nullptr);
  EXPECT_EQ(movie->video()->codec, "h264");
  EXPECT_EQ(movie->video()->width, kVideoWidth);
  EXPECT_EQ(movie->video()->height, kVideoHeight);
  EXPECT_EQ(movie->audio()->codec, "aac");
  EXPECT_NEAR(movie->video()->duration(), 3.0, 0.15);

  // Its record, completed.
  const auto items = libraryItems();
  ASSERT_EQ(items.size(), 1u);
  const auto& item = items.front();
  EXPECT_EQ(item->filePath(), path);
  ASSERT_TRUE(item->length().has_value());
  EXPECT_NEAR(*item->length(), movie->video()->duration(), 0.1);
  EXPECT_EQ(item->attribute1(), KVideoDataModel::timeStringFromDuration(*item->length()));
  EXPECT_EQ(item->size(), std::optional<std::uint64_t>(fs::file_size(path)));
  EXPECT_FALSE(item->savedToCameraRoll());
  const gl::Image thumb = gl::loadImageFile(KVideoDataModel::getMovieThumbPath(KVideoDataModel::fileURLWithPath(path)));
  EXPECT_EQ(thumb.width, kVideoWidth);  // within the tablet's 800 x 600 box

  // The last frame: PNG data in the ".jpg", at the view's size, the picture the screen showed
  // when the movie ended, which is the last recorded frame, upright.
  const std::string photo = KNSVideoProcessor::getTempPhotoPath();
  ASSERT_TRUE(startsWithPngSignature(photo));
  const gl::Image saved = gl::loadImageFile(photo);
  ASSERT_EQ(saved.width, kVideoWidth);
  ASSERT_EQ(saved.height, kVideoHeight);
  ASSERT_NE(screen->lastSavedImage(), nullptr);
  EXPECT_EQ(maxColourDifference(pictureOf(*screen->lastSavedImage()), saved), 0);
  EXPECT_EQ(maxColourDifference(saved, upsideDown(mainView->surface()->frontImage())), 0);
  const gl::Image lastRecorded = pictureOf(*callbackTap->lastRecorded());
  EXPECT_LE(maxColourDifference(saved, lastRecorded), 3);
  EXPECT_GT(maxColourDifference(saved, upsideDown(lastRecorded)), 40);
  EXPECT_EQ(screen->m_iCapNum, 1);

  // The callbacks, on the writing queue, in order; the screen's changes on the main thread.
  EXPECT_EQ(callbackTap->stages(), (std::vector<std::string>{"willStart", "didStart", "willStop", "didStop"}));
  float lastElapsed = -1;
  for (const auto& c : callbackTap->callbacks()) {
    EXPECT_EQ(c.queue, kMovieWritingQueueLabel) << c.name;
    if (c.name != "elapsed") continue;
    EXPECT_GE(c.value, lastElapsed);
    lastElapsed = c.value;
  }
  EXPECT_FLOAT_EQ(*item->length(), lastElapsed);
  // The stop's look has run whole: the movie counted with its last frame, the REC sign and the
  // pause glow gone, the zoom dial taken away.
  EXPECT_EQ(screen->m_iCapNum, 1);
  EXPECT_NE(screen->lastSavedImage(), nullptr);
  EXPECT_FALSE(screen->isRecSignShown());
  EXPECT_FALSE(screen->isPauseGlowShown());
  EXPECT_EQ(screen->m_ZTempAndZoom, nullptr);
  EXPECT_EQ(screen->ui_labelTime->text(), recordinglook::elapsedTimeText(lastElapsed));
  EXPECT_TRUE(screen->ui_labelTime->isHidden());
  EXPECT_TRUE(screen->ui_btRecord->isEnabled());
  EXPECT_FALSE(screen->ui_btRecord->isSelected());
  EXPECT_EQ(control->backgroundRecordingID, kUIBackgroundTaskInvalid);
}

// A start queued right behind a stop (the stop's main-queue work still waiting): each movie's
// record gets the length of that movie.
TEST_F(RecordingMovie, AStopAndAStartBackToBackEachRecordTheirOwnLength) {
  makeRecordingScreen();
  beginRecording();
  frames(30);
  const std::string first = processor()->m_strCurrentVideoFile();
  processor()->stopRecording();
  processor()->startRecording();
  drain();
  for (int i = 0; i < 30 && !processor()->isRecording(); ++i) frames(1);
  ASSERT_TRUE(processor()->isRecording());
  frames(45);
  const std::string second = processor()->m_strCurrentVideoFile();
  ASSERT_NE(second, first);
  processor()->stopRecording();
  drain();
  drain();
  settleLook(1.0);

  const auto items = libraryItems();
  ASSERT_EQ(items.size(), 2u);
  for (const auto& path : {first, second}) {
    SCOPED_TRACE(path);
    const auto item =
        std::find_if(items.begin(), items.end(), [&path](const auto& i) { return i->filePath() == path; });
    ASSERT_NE(item, items.end());
    const auto movie = movieprobe::probe(path);
    ASSERT_TRUE(movie.has_value() && movie->video());
    ASSERT_TRUE((*item)->length().has_value());
    EXPECT_NEAR(*(*item)->length(), movie->video()->duration(), 0.1);
    EXPECT_EQ((*item)->size(), std::optional<std::uint64_t>(fs::file_size(path)));
  }
}

// When a recorded frame is drawn while the writer finishes (on a real clock the camera goes on
// delivering), that frame is the snapshot.
TEST_F(RecordingMovie, TheSnapshotIsTheFirstRecordedFrameDrawnAfterTheStopAsked) {
  makeRecordingScreen();
  beginRecording();
  frames(20);
  const gl::Image lastWritten = pictureOf(*callbackTap->lastRecorded());
  std::atomic<size_t> deliveredDuringStop{0};
  callbackTap->afterWillStop = [this, &deliveredDuringStop] {
    clock->advance(kFrameSeconds + 1e-6);
    deliveredDuringStop += processor()->captureSession()->deliverDueSamples();
    videoQueue().sync([] {});
  };
  endRecording();
  settleLook(0.2);

  EXPECT_GE(deliveredDuringStop.load(), 1u);
  ASSERT_NE(screen->lastSavedImage(), nullptr);
  EXPECT_EQ(screen->m_iCapNum, 1);
  const gl::Image saved = pictureOf(*screen->lastSavedImage());
  EXPECT_LE(maxColourDifference(saved, pictureOf(*callbackTap->lastRecorded())), 3);
  EXPECT_GT(maxColourDifference(saved, lastWritten), 40);
  EXPECT_EQ(maxColourDifference(gl::loadImageFile(KNSVideoProcessor::getTempPhotoPath()), saved), 0);
}

TEST_F(RecordingMovie, AStopWhileTheApplicationLeavesTheForegroundSavesNoLastFrame) {
  makeRecordingScreen();
  beginRecording();
  frames(30);
  control->m_render->m_backForWindow = true;
  endRecording();
  settleLook(1.0);
  EXPECT_EQ(screen->m_iCapNum, 0);
  EXPECT_EQ(screen->lastSavedImage(), nullptr);
  EXPECT_FALSE(fs::exists(KNSVideoProcessor::getTempPhotoPath()));
  ASSERT_EQ(libraryItems().size(), 1u);
  EXPECT_TRUE(libraryItems().front()->length().has_value());

  // Back in front, the next recording's start look clears the flag and its stop saves a frame.
  beginRecording();
  frames(30);
  EXPECT_FALSE(control->m_render->m_backForWindow);
  endRecording();
  settleLook(0.2);
  EXPECT_EQ(screen->m_iCapNum, 1);
  EXPECT_TRUE(startsWithPngSignature(KNSVideoProcessor::getTempPhotoPath()));
}

// A 480 x 320 point view at content scale 2 is read as 960 x 640 pixels and saved at 480 x 320.
TEST_F(RecordingMovie, TheLastFrameOfAViewAtScaleTwoIsSavedAtItsSizeInPoints) {
  foundation::Device::setIdiom(foundation::Idiom::Phone);
  foundation::Device::setMachineName(std::string("iPhone4,1"));
  KOGLView::setScreenScale(2.0f);
  makeRecordingScreen(media::kSessionPresetLow, 480, 320);
  frames(4);
  ASSERT_FLOAT_EQ(mainView->contentScaleFactor(), 2.0f);
  ASSERT_EQ(mainView->m_viewWidth(), 960);
  ASSERT_EQ(mainView->m_viewHeight(), 640);
  const gl::Image shown = upsideDown(mainView->surface()->frontImage());
  ASSERT_EQ(shown.width, 960);

  onRenderThread([this] { control->didGetImage(nullptr); });
  drain();
  processor()->movieWritingQueue().sync([] {});

  ASSERT_NE(screen->lastSavedImage(), nullptr);
  const gl::Image saved = pictureOf(*screen->lastSavedImage());
  ASSERT_EQ(saved.width, 480);
  ASSERT_EQ(saved.height, 320);
  gl::Image halved(480, 320);
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 480; ++x)
      for (int c = 0; c < 3; ++c) {
        const int sum = shown.at(2 * x, 2 * y)[c] + shown.at(2 * x + 1, 2 * y)[c] + shown.at(2 * x, 2 * y + 1)[c] +
                        shown.at(2 * x + 1, 2 * y + 1)[c];
        halved.at(x, y)[c] = static_cast<std::uint8_t>((sum + 2) / 4);
      }
  EXPECT_LE(maxColourDifference(saved, halved), 1);
  const gl::Image file = gl::loadImageFile(KNSVideoProcessor::getTempPhotoPath());
  EXPECT_EQ(file.width, 480);
  EXPECT_EQ(file.height, 320);
}

}  // namespace
}  // namespace recordingroad
