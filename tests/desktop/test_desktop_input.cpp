// The desktop's mouse and keys as the platform's touches, motion and lifecycle moves, and the
// summary of the screen that tells the window when to draw again.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/Window.h"

namespace {

using ui::DesktopInput;
using ui::Point;

// A view that notes every touch it gets: phase, finger count and where the touches are.
class TouchLog : public ui::View {
 public:
  using ui::View::View;
  // One entry per call, such as "moved 160,100 240,100", in the order the calls came.
  std::vector<std::string> lines;

  void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override { note("began", touches, event); }
  void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override { note("moved", touches, event); }
  void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override { note("ended", touches, event); }
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override {
    note("cancelled", touches, event);
  }

 private:
  // Coordinates are cut to whole numbers and taken in this view's own space. The fixture lays the
  // view over the whole window from 0,0, so they equal the points given to the input.
  void note(const char* phase, const ui::TouchSet& touches, const ui::Event&) {
    std::string line = phase;
    std::vector<std::string> points;
    for (const auto& touch : touches) {
      const Point p = touch->locationInView(this);
      points.push_back(std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y)));
    }
    // Sorted so that a line does not depend on the order in which the set yields its touches. The
    // order is that of text, not of numbers: "90,5" would come after "100,5".
    std::sort(points.begin(), points.end());
    for (const auto& p : points) line += " " + p;
    lines.push_back(line);
  }
};

// A window that notes the motion it is sent.
class MotionWindow : public ui::Window {
 public:
  using ui::Window::Window;
  std::vector<std::string> motions;
  bool canBecomeFirstResponder() const override { return true; }
  void motionBegan(ui::MotionType, const ui::Event&) override { motions.push_back("began"); }
  void motionEnded(ui::MotionType, const ui::Event&) override { motions.push_back("ended"); }
  void motionCancelled(ui::MotionType, const ui::Event&) override { motions.push_back("cancelled"); }
};

class DesktopInputTest : public ::testing::Test {
 protected:
  // The run loop and the application are shared by the whole test program, so leftovers of an
  // earlier test are cleared before this one launches. The virtual clock goes in first, so that
  // what is scheduled afterwards is timed by it.
  void SetUp() override {
    foundation::Clock::setCurrent(clock);
    foundation::RunLoop::main().discardAll();
    ui::Application::shared().resetForTesting();
    ui::Application::shared().launch(nullptr);
    window = std::make_shared<MotionWindow>(ui::Rect{0, 0, 480, 320});
    log = std::make_shared<TouchLog>(ui::Rect{0, 0, 480, 320});
    window->addSubview(log);
    window->makeKeyAndVisible();
  }
  // Work still queued is dropped before the application is reset. The fixture's clock is taken out
  // last, so the next test does not start on it.
  void TearDown() override {
    foundation::RunLoop::main().discardAll();
    ui::Application::shared().resetForTesting();
    foundation::Clock::setCurrent(nullptr);
  }

  std::shared_ptr<foundation::VirtualClock> clock = std::make_shared<foundation::VirtualClock>(100);
  std::shared_ptr<MotionWindow> window;
  std::shared_ptr<TouchLog> log;
  // GoogleTest builds a new fixture for each test, so no pressed button, running shake or
  // orientation function carries over.
  DesktopInput input;
};

TEST_F(DesktopInputTest, TheMouseIsOneFingerAndALostMouseCancelsIt) {
  input.mouseDown({100, 50}, false);
  input.mouseMoved({120, 60});
  // The release is at a new place, so it gives two lines: a move to 130,70 and then the end there.
  input.mouseUp({130, 70});
  input.mouseMoved({200, 200});  // the button is up: no finger
  input.mouseDown({10, 10}, false);
  input.mouseLost();
  input.mouseUp({10, 10});  // the finger is gone already
  EXPECT_EQ(log->lines, (std::vector<std::string>{"began 100,50", "moved 120,60", "moved 130,70", "ended 130,70",
                                                  "began 10,10", "cancelled 10,10"}));
  EXPECT_FALSE(input.isMouseDown());
}

TEST_F(DesktopInputTest, TheModifierMakesTwoFingersThatMoveMirrored) {
  // The fingers start 10 points to either side of the pointer, at 190 and 210.
  input.mouseDown({200, 100}, true);
  // The pointer goes 30 to the right: one finger follows it from 210 to 240, the other goes as far
  // the other way, from 190 to 160, and their middle stays at 200.
  input.mouseMoved({230, 100});  // the fingers move apart: a pinch outwards
  input.mouseUp({230, 100});
  // Three calls give four lines, because the release adds one before the end. That line, at index
  // 2, is counted but its text is not compared.
  ASSERT_EQ(log->lines.size(), 4u);
  EXPECT_EQ(log->lines[0], "began 190,100 210,100");
  EXPECT_EQ(log->lines[1], "moved 160,100 240,100");
  EXPECT_EQ(log->lines[3], "ended 160,100 240,100");
}

TEST_F(DesktopInputTest, TheShakeKeyIsBeganAndEndedOrCancelled) {
  input.shakeKey(true);
  input.shakeKey(true);  // a key's repeat is no second shake
  input.shakeKey(false);
  input.shakeKey(true);
  input.cancelKey();
  input.shakeKey(false);  // cancelled already
  EXPECT_EQ(window->motions, (std::vector<std::string>{"began", "ended", "began", "cancelled"}));
}

TEST_F(DesktopInputTest, FocusGoesToTheBackgroundAndBack) {
  std::vector<std::string> heard;
  // Declared after the list the observers write to, so the tokens are destroyed before it.
  std::vector<foundation::ObserverToken> tokens;
  for (const char* name :
       {ui::kApplicationWillResignActiveNotification, ui::kApplicationDidEnterBackgroundNotification,
        ui::kApplicationWillEnterForegroundNotification, ui::kApplicationDidBecomeActiveNotification})
    tokens.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, [&heard, name](const foundation::Notification&) { heard.push_back(name); }));
  input.mouseDown({5, 5}, false);
  input.activeChanged(false);
  EXPECT_EQ(ui::Application::shared().state(), ui::ApplicationState::Background);
  EXPECT_EQ(log->lines.back(), "cancelled 5,5");  // a finger down when focus goes is cancelled
  input.activeChanged(false);                     // minimised after losing focus: nothing more
  input.activeChanged(true);
  EXPECT_EQ(ui::Application::shared().state(), ui::ApplicationState::Active);
  // The whole list is compared, so it also shows that the second loss of focus posted nothing: two
  // names for going, two for coming back.
  EXPECT_EQ(heard, (std::vector<std::string>{
                       ui::kApplicationWillResignActiveNotification, ui::kApplicationDidEnterBackgroundNotification,
                       ui::kApplicationWillEnterForegroundNotification, ui::kApplicationDidBecomeActiveNotification}));
}

TEST_F(DesktopInputTest, OrientationKeysSetAndTurnTheDevice) {
  int orientation = 3;
  // The keys read and set the orientation through this pair of functions, here over a local
  // variable.
  input.orientation = {[&] { return orientation; }, [&](int o) { orientation = o; }};
  struct Case {
    const char* key;
    int expected;
  };
  // Each row starts from the result of the row before, so their order matters. From 3, "]" steps
  // to 1, 4 and 2, and "[" goes back to 4. A digit sets its own number, but 7 and 0 leave the 3 as
  // it was.
  const Case cases[] = {{"]", 1}, {"]", 4}, {"]", 2}, {"[", 4}, {"5", 5}, {"[", 1}, {"[", 3}, {"7", 3}, {"0", 3}};
  for (const Case& c : cases) {
    const std::string key = c.key;
    if (key == "[" || key == "]")
      input.turnKey(key == "[" ? -1 : 1);
    else
      input.orientationKey(key[0] - '0');
    EXPECT_EQ(orientation, c.expected) << "after " << key;
  }
}

TEST_F(DesktopInputTest, TheScreenSignatureChangesOnlyWithWhatIsDrawn) {
  const uint64_t still = ui::screenSignature();
  // Asking for the signature must not change it, or an idle screen would look changed at each
  // check.
  EXPECT_EQ(ui::screenSignature(), still);
  foundation::RunLoop::main().runFor(1);  // time alone changes nothing
  EXPECT_EQ(ui::screenSignature(), still);

  log->setAlpha(0.5f);
  const uint64_t faded = ui::screenSignature();
  EXPECT_NE(faded, still);

  // A label's new text changes no layer, but asks for drawing.
  auto label = std::make_shared<ui::Label>(ui::Rect{10, 10, 100, 20});
  log->addSubview(label);
  const uint64_t withLabel = ui::screenSignature();
  EXPECT_NE(withLabel, faded);
  // Clears the request for drawing that the new label may carry, as if it had been drawn, so that
  // the difference below can come only from the new text.
  label->clearNeedsDisplay();
  const uint64_t drawn = ui::screenSignature();
  label->setText("REC");
  EXPECT_NE(ui::screenSignature(), drawn);

  // An animation changes the picture at every moment it runs, and stops changing at its end.
  label->clearNeedsDisplay();
  // The centre travels from 60,20 to 300,200 within one second of the virtual clock.
  ui::View::animateWithDuration(1.0, [&] { label->setCenter({300, 200}); });
  const uint64_t start = ui::screenSignature();
  foundation::RunLoop::main().runFor(0.5);
  const uint64_t halfWay = ui::screenSignature();
  EXPECT_NE(halfWay, start);
  // This brings the time to 1.1 s, just past the animation's end. The further second below must
  // then leave the signature alone.
  foundation::RunLoop::main().runFor(0.6);
  const uint64_t end = ui::screenSignature();
  EXPECT_NE(end, halfWay);
  foundation::RunLoop::main().runFor(1);
  EXPECT_EQ(ui::screenSignature(), end);

  // A window that goes away.
  window->setHidden(true);
  EXPECT_NE(ui::screenSignature(), end);
}

}  // namespace
