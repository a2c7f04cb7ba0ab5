// The movie player on the virtual clock: movies written by the movie writer whose pictures carry
// their frame number, played back with the main loop turned by the test. The tests wait for the
// decoder explicitly before they look at what is shown.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioSessionCategory.h"
#include "platform/media/MoviePlayerViewController.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"
#include "support/TempHome.h"
#include "writer_test_support.h"

namespace {

using media::MoviePlayerController;
using media::MoviePlayerViewController;
using writertest::Rig;
using writertest::RigOptions;

constexpr double kFrame = 1.0 / 30;

// The frame number the synthetic camera drew into the shown picture.
std::optional<std::uint32_t> numberShown(const MoviePlayerController& player) {
  const auto image = player.displayedImage();
  if (!image) return std::nullopt;
  std::vector<std::uint8_t> bgra(image->pixels());
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  return media::FrameCounterCode::read(bgra.data(), image->pixelWidth(), image->pixelHeight(), image->pixelWidth() * 4);
}

class MoviePlayerTest : public testsupport::TempHomeTest {
 protected:
  void SetUp() override {
    foundation::Clock::setCurrent(clock_);
    foundation::RunLoop::setMainThread(std::this_thread::get_id());
  }
  void TearDown() override {
    foundation::RunLoop::main().discardAll();
    foundation::Clock::setCurrent(nullptr);
  }

  // Two seconds at 30 pictures a second, with sound unless asked otherwise.
  std::string movie(const std::string& name = "movie.MOV", RigOptions options = {}) {
    const std::string path = home_.file(name);
    Rig rig = Rig::make(path, options);
    if (!rig.writer) return path;
    rig.record(2.0, 30);
    EXPECT_TRUE(rig.writer->finishWriting());
    return path;
  }

  // One tick of the main loop's display timer, after the decoder has what the position needs.
  static void show(MoviePlayerController& player) {
    ASSERT_TRUE(player.waitForDecoder());
    player.updateDisplay();
  }

  // Moves the clock on by `seconds`, turning the main loop on the way as the application would.
  void play(double seconds) { foundation::RunLoop::main().runFor(seconds); }

  std::shared_ptr<foundation::VirtualClock> clock_ = std::make_shared<foundation::VirtualClock>(100.0);
};

TEST_F(MoviePlayerTest, ThePictureOfThePositionIsShownAndPauseHoldsIt) {
  auto player = MoviePlayerController::create(movie());
  player->play();
  show(*player);
  EXPECT_TRUE(player->isPreparedToPlay());
  EXPECT_NEAR(player->duration(), 2.0, 0.05);
  EXPECT_EQ(player->naturalWidth(), 320);
  EXPECT_EQ(player->naturalHeight(), 240);
  EXPECT_EQ(numberShown(*player), 0u);

  play(0.5);
  show(*player);
  EXPECT_NEAR(player->currentPlaybackTime(), 0.5, 1e-6);
  EXPECT_EQ(player->displayedFrameNumber(), 15);
  EXPECT_EQ(numberShown(*player), 15u);

  player->pause();
  play(0.7);
  show(*player);
  EXPECT_EQ(player->playbackState(), MoviePlayerController::PlaybackState::Paused);
  EXPECT_NEAR(player->currentPlaybackTime(), 0.5, 1e-6);
  EXPECT_EQ(numberShown(*player), 15u);

  player->play();
  play(0.25);
  show(*player);
  EXPECT_NEAR(player->currentPlaybackTime(), 0.75, 1e-6);
  EXPECT_EQ(numberShown(*player), 22u);
}

TEST_F(MoviePlayerTest, ASeekShowsThePictureThereAndKeepsTheSoundInStep) {
  auto player = MoviePlayerController::create(movie());
  std::vector<double> heard;
  player->setSoundOutput([&](const MoviePlayerController::SoundChunk& chunk) { heard.push_back(chunk.time); });
  player->play();
  show(*player);
  ASSERT_TRUE(player->hasSound());

  player->setCurrentPlaybackTime(1.5);
  show(*player);
  EXPECT_NEAR(player->currentPlaybackTime(), 1.5, 1e-6);
  EXPECT_EQ(numberShown(*player), 45u);
  ASSERT_TRUE(player->soundPosition().has_value());
  EXPECT_NEAR(*player->soundPosition(), 1.5, kFrame);

  // Backwards too, and the sound heard after the seek starts where the picture is.
  heard.clear();
  player->setCurrentPlaybackTime(0.2);
  show(*player);
  EXPECT_EQ(numberShown(*player), 6u);
  ASSERT_FALSE(heard.empty());
  EXPECT_GE(heard.front(), 0.2 - 0.05);
  EXPECT_LE(heard.back(), 0.2 + 1e-6);
  EXPECT_NEAR(*player->soundPosition(), 0.2, kFrame);

  play(0.5);
  show(*player);
  EXPECT_EQ(numberShown(*player), 21u);
  EXPECT_NEAR(*player->soundPosition(), player->currentPlaybackTime(), kFrame);
}

TEST_F(MoviePlayerTest, TheEndStopsPlaybackAndIsReportedOnce) {
  auto player = MoviePlayerController::create(movie());
  int ended = 0;
  player->setFinishHandler([&](MoviePlayerController::FinishReason reason, const std::string&) {
    EXPECT_EQ(reason, MoviePlayerController::FinishReason::PlaybackEnded);
    ++ended;
  });
  player->play();
  show(*player);
  for (int step = 0; step < 30 && ended == 0; ++step) {
    play(0.1);
    show(*player);
  }
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(player->playbackState(), MoviePlayerController::PlaybackState::Stopped);
  EXPECT_EQ(numberShown(*player), 59u);
  play(1.0);
  player->updateDisplay();
  EXPECT_EQ(ended, 1);
}

TEST_F(MoviePlayerTest, AMovieThatCannotBeReadFails) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {{"text.MOV", "this is not a movie"}, {"empty.MOV", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    home_.writeFile(c.name, c.bytes);
    auto player = MoviePlayerController::create(home_.file(c.name));
    int failed = 0;
    player->setFinishHandler([&](MoviePlayerController::FinishReason reason, const std::string& error) {
      EXPECT_EQ(reason, MoviePlayerController::FinishReason::PlaybackError);
      EXPECT_FALSE(error.empty());
      ++failed;
    });
    player->play();
    show(*player);
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(player->error().empty());
    EXPECT_EQ(player->displayedImage(), nullptr);
  }
}

// A movie turned a quarter in its track plays upright: its pictures come turned.
TEST_F(MoviePlayerTest, ATurnedMovieIsShownUpright) {
  RigOptions options;
  options.transform = media::AffineTransform::rotation(M_PI / 2);
  auto player = MoviePlayerController::create(movie("turned.MOV", options));
  player->play();
  show(*player);
  EXPECT_EQ(player->naturalWidth(), 240);
  EXPECT_EQ(player->naturalHeight(), 320);
  ASSERT_TRUE(player->displayedImage());
  EXPECT_EQ(player->displayedImage()->pixelWidth(), 240);
  EXPECT_EQ(player->displayedImage()->pixelHeight(), 320);
}

// A movie cut short: its header promises pictures that are not there. What decodes plays; the end
// still comes.
TEST_F(MoviePlayerTest, ATruncatedMoviePlaysWhatItHas) {
  const std::string path = movie();
  const auto size = std::filesystem::file_size(path);
  std::filesystem::resize_file(path, size / 2);
  auto player = MoviePlayerController::create(path);
  int finished = 0;
  player->setFinishHandler([&](MoviePlayerController::FinishReason, const std::string&) { ++finished; });
  player->play();
  for (int step = 0; step < 40 && finished == 0; ++step) {
    show(*player);
    play(0.1);
  }
  EXPECT_EQ(finished, 1);
}

// The full-screen player: it plays once it has appeared, its Done dismisses it, and a movie that
// can't be played puts up an alert whose button dismisses it.
class MoviePlayerScreenTest : public MoviePlayerTest {
 protected:
  void SetUp() override {
    MoviePlayerTest::SetUp();
    root_ = std::make_shared<ui::ViewController>();
    window_ = std::make_shared<ui::Window>(ui::Rect{0, 0, 480, 320});
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    for (const auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
    play(1.0);
    window_.reset();
    MoviePlayerTest::TearDown();
  }
  std::shared_ptr<ui::ViewController> root_;
  std::shared_ptr<ui::Window> window_;
};

TEST_F(MoviePlayerScreenTest, DoneAndTheEndDismissThePlayer) {
  for (const bool done : {true, false}) {
    SCOPED_TRACE(done ? "Done" : "the end");
    auto screen = MoviePlayerViewController::create(movie(done ? "a.MOV" : "b.MOV"));
    media::presentMoviePlayerViewControllerAnimated(*root_, screen);
    play(1.0);
    ASSERT_EQ(root_->presentedViewController(), screen);
    EXPECT_EQ(screen->moviePlayer().playbackState(), MoviePlayerController::PlaybackState::Playing);
    if (done) {
      screen->doneButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    } else {
      for (int step = 0; step < 30 && root_->presentedViewController(); ++step) {
        show(screen->moviePlayer());
        play(0.1);
      }
    }
    play(1.0);
    EXPECT_EQ(root_->presentedViewController(), nullptr);
  }
}

TEST_F(MoviePlayerScreenTest, AnUnplayableMovieAlertsAndTheAlertDismisses) {
  home_.writeFile("bad.MOV", "not a movie at all");
  auto screen = MoviePlayerViewController::create(home_.file("bad.MOV"));
  media::presentMoviePlayerViewControllerAnimated(*root_, screen);
  play(1.0);
  show(screen->moviePlayer());
  play(0.1);
  const auto alert = ui::AlertView::topAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), MoviePlayerViewController::kErrorAlertTitle);
  EXPECT_EQ(root_->presentedViewController(), screen);
  alert->tapButtonAtIndex(0);
  play(1.0);
  EXPECT_EQ(root_->presentedViewController(), nullptr);
}

}  // namespace
