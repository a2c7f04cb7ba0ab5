// The application's start from its delegate: the analytics client started, the shake window
// with the logo screen, the logo sequence and the camera screen it presents at 2.0 s without a
// transition; the phone's done action and a second screen 2.0 s after the logo is back; the
// tablet's done action that addresses no popover; missing logo frames left out of a run that
// keeps its length.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "StartupTest.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/media/DeviceOrientation.h"
#include "platform/ui/Screen.h"

namespace {

namespace fs = std::filesystem;
using foundation::Idiom;
using startuptest::StartupTest;

// These tests launch the application on a controlled clock and check what the screen shows at
// chosen moments. runUntil() takes times counted from when the logo was shown, and this sum of the
// two logo stages is when the camera screen is due. Checks come in pairs, a millisecond before and
// then at the moment, to pin the time from both sides. Launch() has to come first, since the logo
// and camera screens are reached through the running application. The last fixture swaps the
// resources before it launches.
constexpr double kPresentAt = QDMainViewController::kGrowSeconds + QDMainViewController::kFramesSeconds;

}  // namespace

namespace foundation {
// GoogleTest looks this function up in the namespace of the type it prints, so it has to stand in
// foundation, and the unnamed namespace is closed around it.
void PrintTo(Idiom idiom, std::ostream* os) { *os << (idiom == Idiom::Phone ? "phone" : "tablet"); }
}  // namespace foundation

namespace {

class Launch : public StartupTest, public ::testing::WithParamInterface<Idiom> {
 protected:
  // GetParam() is static, so it can be used here although the parameter base is constructed after
  // StartupTest.
  Launch() : StartupTest(GetParam()) {}
};

TEST_P(Launch, TheDelegateStartsAnalyticsAndShowsTheLogoInTheShakeWindow) {
  launch();
  // A fatal failure inside launch() leaves just that function. Without this check the test would
  // go on with screens that may not exist.
  ASSERT_FALSE(HasFatalFailure());
  const auto& client = foundation::AnalyticsClient::shared();
  EXPECT_TRUE(client.isStarted());
  EXPECT_EQ(client.reportPolicy(), 1);
  EXPECT_EQ(client.appKey(), QDAppDelegate::analyticsAppKey());

  const auto& window = run->delegate()->window;
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(ui::Application::shared().keyWindow(), window);
  EXPECT_TRUE(window->isOpaque());
  EXPECT_EQ(window->frame(), ui::Screen::bounds());
  EXPECT_EQ(window->rootViewController().get(), logo());
  EXPECT_EQ(logo()->nibName(),
            GetParam() == Idiom::Tablet ? "QDMainViewController_iPad" : "QDMainViewController_iPhone");
  EXPECT_NE(logo()->ui_imgviewLogo1.lock(), nullptr);
  EXPECT_NE(logo()->ui_imgviewLogo2.lock(), nullptr);
}

TEST_P(Launch, TheCameraScreenComesAtTwoSecondsWithoutATransitionOverTheLastFrame) {
  launch();
  ASSERT_FALSE(HasFatalFailure());
  // Locked once and held, so the views can be examined throughout the test.
  const auto logo1 = logo()->ui_imgviewLogo1.lock();
  const auto logo2 = logo()->ui_imgviewLogo2.lock();
  ASSERT_TRUE(logo1 && logo2);

  // The first logo grows from a tenth and fades in.
  EXPECT_FALSE(logo1->isHidden());
  // Midway through the first stage. The wide bounds ask that the fade is under way and leave its
  // curve open.
  runUntil(0.5);
  const float opacity = logo1->layer()->presentation().opacity;
  EXPECT_GT(opacity, 0.05f);
  EXPECT_LT(opacity, 0.95f);
  EXPECT_FALSE(logo2->isAnimating()) << "the frames wait for the first logo";

  // Then the frames, once, over a second.
  runUntil(1.5);
  EXPECT_TRUE(logo2->isAnimating());
  EXPECT_EQ(logo2->animationImages().size(), 16u);
  EXPECT_EQ(logo2->animationDuration(), 1.0);
  EXPECT_EQ(logo2->animationRepeatCount(), 1);
  EXPECT_EQ(cameraScreen(), nullptr);

  // Sixteen frames in one second take 0.0625 s each, so the last one shows from 1.9375 s and is
  // still up at 1.999 s.
  runUntil(kPresentAt - 0.001);
  EXPECT_EQ(cameraScreen(), nullptr);
  ASSERT_NE(logo2->displayedImage(), nullptr);
  EXPECT_EQ(logo2->displayedImage()->name(), "16.png") << "the last frame";

  runUntil(kPresentAt);
  const auto screen = cameraScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->isAppeared()) << "presented without a transition: it has appeared at once";
  EXPECT_FALSE(logo()->isAppeared());
  EXPECT_EQ(screen->modalTransitionStyle(), ui::ModalTransitionStyle::FlipHorizontal);
  // The cast gives the address of the delegate part of the logo controller, which is what the
  // camera screen holds and may differ from the object's own address.
  EXPECT_EQ(screen->delegate.lock().get(), static_cast<QDCameraControllerDelegate*>(logo()));
  EXPECT_EQ(screen->nibName(), GetParam() == Idiom::Tablet ? "QDCameraController_iPad" : "QDCameraController");
  // The frames are let go once the screen is presented, and the view rests on the last picture so
  // that the logo looks the same when it is uncovered.
  EXPECT_TRUE(logo2->animationImages().empty());
  EXPECT_EQ(logo2->displayedImage(), ui::Image::imageNamed("16.png"));

  // It stays.
  runUntil(kPresentAt + 5);
  // The same object five seconds later: the sequence does not present a second screen over it.
  EXPECT_EQ(cameraScreen(), screen);
}

INSTANTIATE_TEST_SUITE_P(Idioms, Launch, ::testing::Values(Idiom::Phone, Idiom::Tablet),
                         [](const ::testing::TestParamInfo<Idiom>& p) {
                           return p.param == Idiom::Phone ? "Phone" : "Tablet";
                         });

class PhoneDone : public StartupTest {
 protected:
  PhoneDone() : StartupTest(Idiom::Phone) {}
};

TEST_F(PhoneDone, TheScreenFlipsAwayAndANewOneComesTwoSecondsAfterTheLogoIsBack) {
  launch();
  ASSERT_FALSE(HasFatalFailure());
  runUntil(kPresentAt);
  // Held weakly so that the test does not itself keep the dismissed screen alive.
  std::weak_ptr<QDCameraController> first = cameraScreen();
  ASSERT_NE(first.lock(), nullptr);

  logo()->flipsideViewControllerDidFinish(*first.lock());
  // Half way through the flip the screen still exists, marked as leaving.
  runUntil(kPresentAt + ui::ViewController::kFlipDuration / 2);
  EXPECT_TRUE(first.lock()->isBeingDismissed()) << "dismissed with its flip";
  runUntil(kPresentAt + ui::ViewController::kFlipDuration);
  EXPECT_EQ(cameraScreen(), nullptr);
  EXPECT_TRUE(logo()->isAppeared());
  // The second wait is measured from here, when the flip has ended, and not from when the done
  // action was called.
  const double back = sinceShown();

  runUntil(back + kPresentAt - 0.001);
  EXPECT_EQ(cameraScreen(), nullptr);
  runUntil(back + kPresentAt);
  const auto second = cameraScreen();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->isAppeared());
  EXPECT_NE(second, first.lock()) << "a new screen each time";
  EXPECT_EQ(second->delegate.lock().get(), static_cast<QDCameraControllerDelegate*>(logo()));
}

TEST_F(PhoneDone, TheDismissedScreenIsGoneAndHearsNothingAfter) {
  launch();
  ASSERT_FALSE(HasFatalFailure());
  runUntil(kPresentAt);
  std::weak_ptr<QDCameraController> first = cameraScreen();
  ASSERT_NE(first.lock(), nullptr);
  // Dismissing in the middle of the intro is the harder case, since calls already scheduled could
  // still hold the screen.
  runUntil(kPresentAt + 1);  // the intro and its delayed calls under way
  logo()->flipsideViewControllerDidFinish(*first.lock());
  runUntil(kPresentAt + 1 + ui::ViewController::kFlipDuration);
  ASSERT_EQ(cameraScreen(), nullptr);
  EXPECT_TRUE(first.expired()) << "nothing keeps a dismissed screen: no observer, no delayed call";

  // What the first screen listened to comes while the second is being made: only the living
  // screens hear it.
  ui::Application::shared().pressHomeButton();
  ui::Application::shared().returnToForeground();
  media::DeviceOrientation::beginGeneratingNotifications();
  media::DeviceOrientation::set(media::kDeviceOrientationLandscapeRight);
  media::DeviceOrientation::set(media::kDeviceOrientationLandscapeLeft);
  media::DeviceOrientation::endGeneratingNotifications();
  // The full wait from now, and a second more for the new screen's own delayed calls to run.
  runUntil(sinceShown() + kPresentAt + 1);
  const auto second = cameraScreen();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->isAppeared());
}

class TabletDone : public StartupTest {
 protected:
  TabletDone() : StartupTest(Idiom::Tablet) {}
};

TEST_F(TabletDone, AsksAPopoverThatNeverExistsSoTheScreenStays) {
  launch();
  ASSERT_FALSE(HasFatalFailure());
  runUntil(kPresentAt);
  const auto screen = cameraScreen();
  ASSERT_NE(screen, nullptr);
  // On the tablet the done action is addressed to this popover. It is null, so nothing is
  // dismissed and the screen stays up.
  EXPECT_EQ(logo()->flipsidePopoverController, nullptr);
  logo()->flipsideViewControllerDidFinish(*screen);
  runUntil(kPresentAt + 5);
  EXPECT_EQ(cameraScreen(), screen);
  EXPECT_TRUE(screen->isAppeared());
  EXPECT_FALSE(logo()->isAppeared());
}

// Resources as shipped, but without some of the logo frames.
struct MissingCase {
  const char* what;
  std::set<int> missing;
  size_t frames;
  // Null when no frame is left to rest on.
  const char* resting;  // the picture the second logo rests on
};

// Prints the case by its name; otherwise GoogleTest would show the structure's raw bytes.
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.what; }

std::set<int> allFrames() {
  std::set<int> all;
  // The frames' files are numbered from 1, so the count itself is included.
  for (int i = 1; i <= QDMainViewController::kFrameCount; ++i) all.insert(i);
  return all;
}

// One gap leaves 15 frames and the same resting picture. Losing number 16 moves the rest to
// 15.png. With none left the view shows nothing.
const MissingCase kMissingCases[] = {
    {"OneInTheMiddle", {7}, 15, "16.png"},
    {"TheLast", {16}, 15, "15.png"},
    {"AllOfThem", allFrames(), 0, nullptr},
};

class MissingFrames : public StartupTest, public ::testing::WithParamInterface<MissingCase> {
 protected:
  // Builds a resource folder of links to the shipped files, less the given frames. The images
  // folder has to be a real one: a link to it would bring back the missing frames, and removing
  // them through it would change the shipped files.
  void withoutFrames(const std::set<int>& missing) {
    const fs::path own = home.useOwnResources();
    for (const auto& entry : fs::directory_iterator(shipped)) {
      if (entry.path().filename() != "images") {
        fs::create_symlink(entry.path(), own / entry.path().filename());
        continue;
      }
      fs::create_directory(own / "images");
      for (const auto& image : fs::directory_iterator(entry.path())) {
        const std::string name = image.path().filename().string();
        bool left = false;
        // The whole file name is compared, so leaving out 1 does not also drop 11.png or 16.png.
        for (int i : missing) left = left || name == std::to_string(i) + ".png";
        if (!left) fs::create_symlink(image.path(), own / "images" / name);
      }
    }
  }

  // Read when the fixture is built, before withoutFrames() switches to the test's own resources,
  // so it still names the shipped folder.
  const fs::path shipped = foundation::AppHome::resourcesPath();
};

TEST_P(MissingFrames, AreLeftOutAndTheSequenceKeepsItsTwoSeconds) {
  const MissingCase& c = GetParam();
  // Before the launch, because the logo screen takes its frames from the resources current at that
  // time.
  withoutFrames(c.missing);
  // Capturing starts before the launch so that messages logged while the frames are loaded are
  // caught.
  foundation::LogCapture log;
  launch();
  ASSERT_FALSE(HasFatalFailure());
  const auto logo2 = logo()->ui_imgviewLogo2.lock();
  ASSERT_NE(logo2, nullptr);

  runUntil(1.5);
  EXPECT_EQ(logo2->animationImages().size(), c.frames);
  // A missing frame is dropped from the list, not kept as an empty place in it.
  for (const auto& frame : logo2->animationImages()) EXPECT_NE(frame, nullptr);
  for (int i : c.missing) EXPECT_TRUE(log.contains("frame " + std::to_string(i) + ".png is missing")) << i;

  runUntil(kPresentAt - 0.001);
  EXPECT_EQ(cameraScreen(), nullptr);
  const auto resting = logo2->displayedImage();
  if (c.resting) {
    const auto expected = ui::Image::imageWithContentsOfFile((shipped / "images" / c.resting).string());
    ASSERT_TRUE(resting && expected);
    // The pixels are compared because the expected picture is loaded separately and is a different
    // object.
    EXPECT_EQ(resting->pixels(), expected->pixels());
  } else {
    EXPECT_EQ(resting, nullptr);
  }
  // Fewer frames do not shorten the run: with 15, or with none, the screen still comes at the same
  // moment.
  runUntil(kPresentAt);
  EXPECT_NE(cameraScreen(), nullptr) << "the camera screen comes at 2.0 s all the same";
}

INSTANTIATE_TEST_SUITE_P(Frames, MissingFrames, ::testing::ValuesIn(kMissingCases),
                         [](const ::testing::TestParamInfo<MissingCase>& p) { return std::string(p.param.what); });

}  // namespace
