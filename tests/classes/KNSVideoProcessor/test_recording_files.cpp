// The capture object's files: the folders in Documents, the last-frame image, the free space,
// and saving a recorded movie to the photo album.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "platform/foundation/AppHome.h"
#include "platform/gl/ImageFile.h"
#include "platform/media/PhotoAlbum.h"
#include "test_recording_support.h"

namespace {

namespace fs = std::filesystem;
using recordingtest::RecordingTest;

class RecordingFiles : public RecordingTest {
 protected:
  // A PNG file's bytes: a w x h picture whose top-left pixel is `topLeft` and the rest grey.
  std::vector<std::uint8_t> png(int w, int h, std::array<std::uint8_t, 3> topLeft) {
    gl::Image image(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = image.at(x, y);
        p[0] = p[1] = p[2] = 128;
        p[3] = 255;
      }
    std::copy(topLeft.begin(), topLeft.end(), image.at(0, 0));
    const std::string path = foundation::AppHome::tmpPath() + "/picture.png";
    EXPECT_TRUE(gl::writePngFile(path, image));
    return bytes(path);
  }
  static std::vector<std::uint8_t> bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  struct Saved {
    std::atomic<int> calls{0};
    std::atomic<bool> saved{false};
    std::optional<media::MediaError> error;
    std::atomic<bool> onCallersThread{false};
    std::atomic<bool> onBackgroundQueue{false};
  };
  // Saves `url` to the album and waits for the background queue to be done with it.
  static void save(const std::string& url, Saved& out) {
    const auto caller = std::this_thread::get_id();
    KNSVideoProcessor::saveVideoToCameraRoll(url,
                                             [&out, caller](bool saved, const std::optional<media::MediaError>& e) {
                                               out.saved = saved;
                                               out.error = e;
                                               out.onCallersThread = std::this_thread::get_id() == caller;
                                               out.onBackgroundQueue = foundation::DispatchQueue::global().isCurrent();
                                               ++out.calls;
                                             });
    foundation::DispatchQueue::global().sync([] {});
  }
};

TEST_F(RecordingFiles, LastFrameIsWrittenReplacedAndReadBackAsAPicture) {
  const std::string path = KNSVideoProcessor::getTempPhotoPath();
  EXPECT_EQ(path, home.file("Documents/captured_photos/last_captured_frame.jpg"));
  EXPECT_EQ(KNSVideoProcessor::getPhotoGalleryFolder(), home.file("Documents/captured_photos"));
  EXPECT_TRUE(fs::is_directory(home.file("Documents/captured_photos")));
  EXPECT_EQ(KNSVideoProcessor::getTheLastFrameOfLastCapturedVideo(), nullptr) << "none saved yet";

  const auto red = png(48, 32, {255, 0, 0});
  ASSERT_TRUE(KNSVideoProcessor::saveTempLastFrame(red));
  EXPECT_EQ(bytes(path), red) << "the PNG data as given, under the .jpg name";
  auto image = KNSVideoProcessor::getTheLastFrameOfLastCapturedVideo();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 48);
  EXPECT_EQ(image->height, 32);
  EXPECT_EQ(image->at(0, 0)[0], 255) << "rows from the top";

  const auto blue = png(20, 10, {0, 0, 255});
  ASSERT_TRUE(KNSVideoProcessor::saveTempLastFrame(blue));
  EXPECT_EQ(bytes(path), blue);
  image = KNSVideoProcessor::getTheLastFrameOfLastCapturedVideo();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 20);
  EXPECT_EQ(image->at(0, 0)[2], 255);
  // Nothing is left beside it from the replacing.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(KNSVideoProcessor::getPhotoGalleryFolder())) ++files;
  EXPECT_EQ(files, 1u);

  // Data that is no picture is stored all the same and reads back as none.
  ASSERT_TRUE(KNSVideoProcessor::saveTempLastFrame({'n', 'o', 't', ' ', 'p', 'n', 'g'}));
  EXPECT_EQ(KNSVideoProcessor::getTheLastFrameOfLastCapturedVideo(), nullptr);

  // The folder deleted meanwhile comes back when the path is asked for.
  fs::remove_all(home.file("Documents/captured_photos"));
  ASSERT_TRUE(KNSVideoProcessor::saveTempLastFrame(red));
  EXPECT_TRUE(KNSVideoProcessor::getTheLastFrameOfLastCapturedVideo());
}

TEST_F(RecordingFiles, FreeSpaceIsTheHomesFigureAndZeroWhenUnreadable) {
  struct Case {
    std::uint64_t bytes;
    float expected;
  } cases[] = {{0, 0.0f}, {999'999, 999'999.0f}, {1'000'000, 1'000'000.0f}, {123'456'789'012ULL, 123'456'789'012.0f}};
  for (const Case& c : cases) {
    foundation::AppHome::setFreeSpaceOverride(c.bytes);
    EXPECT_FLOAT_EQ(KNSVideoProcessor::getFreeDiskSpaceInBytes(), c.expected) << c.bytes;
  }
  foundation::AppHome::setFreeSpaceOverride(std::nullopt);
  EXPECT_GT(KNSVideoProcessor::getFreeDiskSpaceInBytes(), 0.0f) << "the real figure of the test machine's disk";
}

TEST_F(RecordingFiles, TheAlbumTakesARecordedMovieAndRefusesWhatItCannotRead) {
  startCapture(media::kSessionPresetLow);
  const std::string movie = recordFor(1.0);
  const std::string url = processor->m_urlCurrentVideoFile();
  ASSERT_EQ(url, "file://" + movie);

  Saved saved;
  save(url, saved);
  EXPECT_EQ(saved.calls, 1);
  EXPECT_TRUE(saved.saved);
  EXPECT_FALSE(saved.error);
  EXPECT_TRUE(saved.onBackgroundQueue) << "the copy reports from the background queue";
  const auto album = media::PhotoAlbum::videos();
  ASSERT_EQ(album.size(), 1u);
  EXPECT_EQ(bytes(album[0]), bytes(movie));

  // What the album can't play: nothing written, (NO, no error) at once on the caller's thread.
  home.writeFile("Documents/notes.MOV", "just text");
  const auto whole = bytes(movie);
  home.writeFile("Documents/damaged.MOV", std::string_view(reinterpret_cast<const char*>(whole.data()), 200));
  for (const std::string& bad : {home.file("Documents/notes.MOV"), "file://" + home.file("Documents/damaged.MOV"),
                                 "file://" + home.file("Documents/missing.MOV")}) {
    SCOPED_TRACE(bad);
    Saved refused;
    save(bad, refused);
    EXPECT_EQ(refused.calls, 1);
    EXPECT_FALSE(refused.saved);
    EXPECT_FALSE(refused.error);
    EXPECT_TRUE(refused.onCallersThread);
  }
  EXPECT_EQ(media::PhotoAlbum::videos().size(), 1u);

  // An album that can't take the copy: (NO, its error).
  fs::remove_all(media::PhotoAlbum::folderPath());
  home.writeFile("Album", "a file where the album's folder should be");
  Saved failed;
  save(url, failed);
  EXPECT_EQ(failed.calls, 1);
  EXPECT_FALSE(failed.saved);
  ASSERT_TRUE(failed.error);
  EXPECT_FALSE(failed.error->localizedDescription.empty());
}

}  // namespace
