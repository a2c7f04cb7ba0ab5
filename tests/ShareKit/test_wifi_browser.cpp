/*
 * Records three short movies, serves them through KNSWifiBackupAPI on the loopback address and
 * looks at the pages in a real Chromium. Each movie gets a JPEG of its first picture, which the
 * data source names to the server. The test then follows a visitor's path: the list, the
 * thumbnails, a click on a movie, and playback on the player page. The captured log finally shows
 * that the movie was fetched in ranges.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "ShareKit/ShareKit/business/KNSWifiBackupAPI.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AssetStill.h"
#include "support/ChromiumPipe.h"
#include "support/StandInWireless.h"
#include "support/TempHome.h"
#include "tests/platform/media/writer_test_support.h"

namespace fs = std::filesystem;

namespace {

// The thumbnails the library keeps, in Documents beside the movies.
class LibraryThumbnails : public KNSWifiBackupAPIDataSource {
 public:
  explicit LibraryThumbnails(std::string folder) : folder_(std::move(folder)) {}
  bool respondsToThumbnailPathWithVideoFileName() const override { return true; }
  std::string thumbnailPathWithVideoFileName(const std::string& name) override { return folder_ + "/" + name + ".jpg"; }

 private:
  std::string folder_;
};

class WifiBrowserTest : public testsupport::TempHomeTest {
 protected:
  // Skipping leaves SetUp() here and passes over the test body, but TearDown() still runs, so it
  // has to work when nothing below was done.
  void SetUp() override {
    if (!testsupport::ChromiumPipe::browserPath())
      GTEST_SKIP() << "no Chromium installed (scripts/install-deps adds it)";
    foundation::RunLoop::setMainThread(std::this_thread::get_id());
    testsupport::useStandInWireless();
    KNSWifiBackupAPI::setListenAddressForTesting("127.0.0.1", 0);
  }
  void TearDown() override {
    KNSWifiBackupAPI::resetForTesting();
    KNSWifiBackupAPI::setListenAddressForTesting(std::nullopt, 12345);
    testsupport::forgetStandInWireless();
    foundation::RunLoop::main().discardAll();
  }

  // A short movie from the movie writer and its thumbnail, as a recording leaves them.
  void recordMovie(const std::string& name, const std::string& thumbs) {
    const std::string path = home_.file("Documents/captured_movies/" + name);
    fs::create_directories(fs::path(path).parent_path());
    writertest::RigOptions options;
    writertest::Rig rig = writertest::Rig::make(path, options);
    // A failed ASSERT in this helper leaves the helper, not the test, which would go on with a
    // movie or thumbnail missing.
    ASSERT_TRUE(rig.writer);
    rig.record(2.0, 30);
    // The writer has to finish the file before a still can be read back from it.
    ASSERT_TRUE(rig.writer->finishWriting());
    auto still = media::AssetStill::imageAtTimeZero(path, {160, 120});
    ASSERT_TRUE(still);
    auto jpeg = media::AssetStill::jpegData(still.value(), 0.8f);
    ASSERT_TRUE(jpeg);
    testsupport::writeWholeFile(thumbs + "/" + name + ".jpg", jpeg.value());
  }
};

TEST_F(WifiBrowserTest, ABrowserListsTheMoviesWithThumbnailsAndPlaysOne) {
  const std::string thumbs = home_.file("Documents/thumbs");
  fs::create_directories(thumbs);
  // Recorded one after the other, so 3.MOV is the newest. The page lists the newest first, which
  // is why the first link leads to 3.MOV below.
  for (const char* name : {"1.MOV", "2.MOV", "3.MOV"}) recordMovie(name, thumbs);
  auto source = std::make_shared<LibraryThumbnails>(thumbs);

  bool done = false;
  bool ok = false;
  KNSWifiBackupAPI::shareObject()->startWifiBackupWithPath(
      home_.file("Documents/captured_movies"), kWifiBackupTypeVideo, source,
      [&](bool started, const std::optional<std::string>&, const std::optional<std::string>&) {
        done = true;
        ok = started;
      });
  // The completion writes to locals of this test, and the port is known once the start is through,
  // so nothing may go on before this wait.
  ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return done; }, 20));
  ASSERT_TRUE(ok);
  const std::string base = "http://127.0.0.1:" + std::to_string(KNSWifiBackupAPI::shareObject()->port()) + "/";

  // In place before the browser sends its first request, so that the range request checked at the
  // end is captured.
  foundation::LogCapture log;
  testsupport::ChromiumPipe browser;
  ASSERT_TRUE(browser.start(home_.file("tmp/chromium"))) << browser.lastError();
  ASSERT_TRUE(browser.navigate(base + "index.html")) << browser.lastError();
  EXPECT_EQ(browser.evaluate("document.querySelectorAll('.video_grid li').length"), 3);
  EXPECT_EQ(browser.evaluate("document.querySelectorAll('.video_list li').length"), 3);
  EXPECT_EQ(browser.evaluate("document.getElementById('movie_count').textContent"), "3");
  // Images load on their own time, hence the wait. An image that failed also counts as complete; a
  // natural width above 0 is what shows that it was decoded.
  EXPECT_TRUE(browser.waitFor(
      "Array.from(document.querySelectorAll('.video_link img')).every(i => i.complete && i.naturalWidth > 0)"))
      << "the thumbnails did not load";
  // The recording ran for 2.0 seconds.
  EXPECT_EQ(browser.evaluate("document.querySelector('.video_grid .video_time').textContent"), "Time: 00 : 00 : 02");
  ASSERT_TRUE(browser.screenshot(std::string(KAPP_SHOTS_DIR) + "/wifi-backup-index.png"));

  // click() returns undefined, so the comma expression supplies a true value for the assertion.
  ASSERT_TRUE(browser.evaluate("document.querySelector('.video_link').click(), true"));
  // The path is checked together with the ready state, because the old page is already complete
  // when the click is made.
  ASSERT_TRUE(browser.waitFor("location.pathname === '/video.html' && document.readyState === 'complete'"));
  EXPECT_EQ(browser.evaluate("document.querySelector('#video_back h3').textContent"), "3.MOV");
  // Chromium may refuse to start a movie with sound when no user gesture came first, so it is
  // muted. play() returns a promise, and the value true comes out once playback was allowed.
  ASSERT_TRUE(browser.evaluate("const v = document.querySelector('video'); v.muted = true; v.play().then(() => true)"))
      << browser.lastError();
  // A position above 0 shows that time is really passing, not just that play() was accepted.
  EXPECT_TRUE(
      browser.waitFor("(() => { const v = document.querySelector('video'); "
                      "return !v.paused && v.currentTime > 0 && v.readyState >= 2; })()"))
      << "the movie did not play";
  ASSERT_TRUE(browser.screenshot(std::string(KAPP_SHOTS_DIR) + "/wifi-backup-player.png"));
  EXPECT_TRUE(log.contains("/captured_movies/3.MOV (range) -> 206")) << "the movie was not fetched in ranges";
}

}  // namespace
