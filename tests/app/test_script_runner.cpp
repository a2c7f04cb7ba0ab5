// The script runner, the headless driver: scripts read with their mistakes named by line, taps
// and drags that reach the views' actions and recognisers through the touch road, waits that
// turn the clock exactly, tilts handed to the host, and shots written as PNG files.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/ScriptRunner.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/DeviceOrientation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UiTest.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "support/TempHome.h"

namespace {

using foundation::Idiom;

// These tests check the script language in two stages: parsing text into steps with line numbers,
// then running those steps against a window of real views. The parse tests need no window. The
// others go through play(), which parses, runs and hands back either stage's failure as one
// status. The host's hooks write into vectors of the fixture, so a test compares the printed
// lines, the reports and the gesture states. The clock, the printed lines and the application's
// state carry over from one play() to the next within a test, so the order of the scripts matters.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ScriptParse, StepsAndTheirWordsComeFromTheLinesWithCommentsAndBlanksSkipped) {
  const auto script = Script::parse(
      "# the dial\n"
      "\n"
      "wait 0.5   # settle\n"
      "tap record\n"
      "press 10,20 0.7\n"
      "press knob\n"
      "release\n"
      "drag knob 0 -80 0.5 hold\n"
      "drag 1,2 30.5,40\n"
      "tilt 0.1 -0.9 -0.2\n"
      "  shot dial_top  \n"
      "drag pager@0.75,0.5 pager@0.25,0.5 0.4 hold\n");
  ASSERT_TRUE(script) << script.error();
  const auto& s = script->steps();
  // Twelve lines of text, less the comment and the blank line, leave ten steps.
  ASSERT_EQ(s.size(), 10u);
  EXPECT_EQ(s[0].kind, ScriptStep::Kind::Wait);
  EXPECT_EQ(s[0].line, 3);
  EXPECT_EQ(s[0].seconds, 0.5);
  // The kept text has lost the trailing comment and the blanks before it; this is what the runner
  // prints for the step.
  EXPECT_EQ(s[0].text, "wait 0.5");
  EXPECT_EQ(s[1].from.view, "record");
  EXPECT_TRUE(s[2].from.view.empty());
  EXPECT_EQ(s[2].from.point, (ui::Point{10, 20}));
  // A press may carry a hold time. The flag tells a press with a time from the bare one on the
  // next line, so a reader need not take some value of seconds to mean "none".
  EXPECT_TRUE(s[2].timed);
  EXPECT_EQ(s[2].seconds, 0.7);
  EXPECT_FALSE(s[3].timed);
  EXPECT_EQ(s[4].kind, ScriptStep::Kind::Release);
  EXPECT_EQ(s[5].from.view, "knob");
  // Two separate numbers after the start are an offset, here 80 points up, since y grows
  // downwards. One word with a comma, as in the next step, is a destination instead and fills the
  // optional "to".
  EXPECT_EQ(s[5].by, (ui::Point{0, -80}));
  EXPECT_EQ(s[5].seconds, 0.5);
  EXPECT_TRUE(s[5].hold);
  ASSERT_TRUE(s[6].to.has_value());
  EXPECT_EQ(s[6].to->point, (ui::Point{30.5f, 40}));
  EXPECT_EQ(s[6].seconds, ScriptRunner::kDefaultDragSeconds);
  EXPECT_FALSE(s[6].hold);
  EXPECT_EQ(s[7].y, -0.9);
  EXPECT_EQ(s[8].name, "dial_top");
  EXPECT_EQ(s[8].line, 11);
  EXPECT_EQ(s[9].from.view, "pager");
  // The pair after @ is a fraction of the view's size, not points, and is kept apart from the
  // view's name. It turns into a position when the step runs.
  EXPECT_EQ(s[9].from.at, (ui::Point{0.75f, 0.5f}));
  ASSERT_TRUE(s[9].to.has_value());
  EXPECT_EQ(s[9].to->view, "pager");
  EXPECT_EQ(s[9].to->at, (ui::Point{0.25f, 0.5f}));
  EXPECT_EQ(s[9].seconds, 0.4);
  EXPECT_TRUE(s[9].hold);
}

TEST(ScriptParse, AMistakeNamesItsLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"wait 1\n\n# fine so far\njump 3\n", "s.txt:4: unknown step \"jump\""},
      {"wait\n", "s.txt:1: wait takes"},
      {"wait -1\n", "s.txt:1: wait takes"},
      {"wait 1s\n", "s.txt:1: wait takes"},
      {"wait nan\n", "s.txt:1: wait takes"},
      {"wait 1e9\n", "s.txt:1: wait takes"},
      {"tap\n", "s.txt:1: tap takes"},
      {"tap a b\n", "s.txt:1: tap takes"},
      {"tap 1,2,3\n", "s.txt:1: tap takes"},
      {"tap a@half\n", "s.txt:1: tap takes"},
      {"tap @0.5,0.5\n", "s.txt:1: tap takes"},
      {"press 5\n", "s.txt:1: press takes"},
      {"press a -2\n", "s.txt:1: press holds"},
      {"release now\n", "s.txt:1: release takes nothing"},
      {"wait 1\ndrag knob 10\n", "s.txt:2: drag takes"},
      {"drag knob 1 2 0\n", "s.txt:1: a drag lasts a positive"},
      {"drag 1,2 3,4 0.5 hold again\n", "s.txt:1: unexpected \"again\""},
      {"tilt 0 1\n", "s.txt:1: tilt takes"},
      {"shot ../out\n", "s.txt:1: shot takes a file name"},
      {"shot a/b\n", "s.txt:1: shot takes a file name"},
      {"shot a\nwait 1\nshot a\n", "s.txt:3: a second shot named \"a\""},
      {"home now\n", "s.txt:1: home takes nothing"},
      {"shake 2\n", "s.txt:1: shake takes nothing"},
      {"orientation\n", "s.txt:1: orientation takes"},
      {"orientation 7\n", "s.txt:1: orientation takes"},
      {"orientation 0\n", "s.txt:1: orientation takes"},
      {"orientation 2.5\n", "s.txt:1: orientation takes"},
      {"doubletap\n", "s.txt:1: doubletap takes"},
      {"twotap a b\n", "s.txt:1: twotap takes"},
      {"hold\n", "s.txt:1: hold takes"},
      {"hold a -1\n", "s.txt:1: hold lasts"},
      {"screenshot ../x\n", "s.txt:1: shot takes a file name"},
      {"type\n", "s.txt:1: type takes"},
      {"key\n", "s.txt:1: key takes"},
      {"key enter\n", "s.txt:1: key takes"},
      {"follow page\n", "s.txt:1: follow takes"},
      {"follow 1,2 Sign in\n", "s.txt:1: follow takes"},
      {"submit\n", "s.txt:1: submit takes"},
      {"submit page -1\n", "s.txt:1: submit's form index"},
      {"submit page 0 =x\n", "s.txt:1: submit's fields"},
      {"call\n", "s.txt:1: call takes"},
  };
  // The second argument of parse is the name that opens the message, as in "s.txt:4:". The failure
  // is asserted before error() is read, and the script's text is printed because the cases share
  // these lines.
  for (const Case& k : cases) {
    const auto script = Script::parse(k.text, "s.txt");
    ASSERT_FALSE(script) << k.text;
    EXPECT_TRUE(contains(script.error(), k.error)) << k.text << " gave " << script.error();
  }
  // A script file that cannot be read is reported through the same result as a parse mistake, with
  // the path in place of a line.
  const auto missing = Script::load("/nonexistent/script.txt");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(contains(missing.error(), "/nonexistent/script.txt")) << missing.error();
}

// A phone screen with a button and a pan area, named for the scripts, with a report of what
// they did.
class ScriptRunnerTest : public ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    foundation::Device::setIdiom(Idiom::Phone);
    window->setBackgroundColor(ui::Color::black());
    // The window has to be the key window for the shake step to find it.
    window->makeKeyAndVisible();
    // The button covers x 400 to 460 and the area x 0 to 300, so a tap on one cannot touch the
    // other.
    window->addSubview(button);
    window->addSubview(area);
    // The action is bound to the finger lifting inside the button, so a press alone reports
    // nothing.
    button->addTarget([this](ui::Control&, const ui::Event*) { reports.push_back("record pressed"); },
                      ui::ControlEvent::TouchUpInside);
    area->setBackgroundColor(ui::Color::rgba(1, 0, 0));
    area->addGestureRecognizer(pan);
    views = {{"record", button}, {"area", area}};
  }

  // Builds a host with just the three hooks that the steps here share. Tilt, interrupt, settle and
  // the named calls are left unset, and a test that needs one adds it to its own copy. The hooks
  // capture the fixture, so copies of the host still write to the same vectors.
  ScriptHost host() {
    ScriptHost h;
    h.viewNamed = [this](std::string_view name) -> std::shared_ptr<ui::View> {
      auto it = views.find(std::string(name));
      // A null view is how the host says that the name is unknown; the runner turns it into the
      // error for that line.
      return it == views.end() ? nullptr : it->second;
    };
    // Joins what has been reported since the last call and empties the list, so that a report is
    // printed with one step and does not show up again on the next. Two reports "a" and "b" give
    // "a, b".
    h.takeReport = [this] {
      std::string all;
      for (const auto& r : reports) all += (all.empty() ? "" : ", ") + r;
      reports.clear();
      return all;
    };
    h.print = [this](const std::string& line) { printed.push_back(line); };
    return h;
  }

  // Runs one script from text. A parse error comes back as a failed status, so
  // ASSERT_TRUE(play(...)) covers both stages. The runner is new for each call, and the time on
  // the printed lines starts again from zero while the fixture's clock goes on.
  foundation::Status play(const std::string& text, ScriptHost h) {
    const auto script = Script::parse(text);
    if (!script) return foundation::Status::failure(script.error());
    ScriptRunner runner(std::move(h));
    return runner.run(*script, home.file("shots"));
  }
  foundation::Status play(const std::string& text) { return play(text, host()); }

  testsupport::TempHome home;
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
  // Its centre is 400 + 60/2, 120 + 60/2, which is the 430,150 that a tap by name prints.
  std::shared_ptr<ui::Button> button = std::make_shared<ui::Button>(ui::Rect{400, 120, 60, 60});
  std::shared_ptr<ui::View> area = std::make_shared<ui::View>(ui::Rect{0, 0, 300, 300});
  // One entry for each call of the pan's action, in order, so a test can check how the gesture
  // began and ended.
  std::vector<std::string> panStates;
  ui::Point lastTranslation;
  std::shared_ptr<ui::PanGestureRecognizer> pan =
      std::make_shared<ui::PanGestureRecognizer>([this](ui::GestureRecognizer& g) {
        // The action receives the base type. The cast holds because this closure is given to a pan
        // recogniser and to nothing else.
        auto& p = static_cast<ui::PanGestureRecognizer&>(g);
        // Stored on each call, the final one included, so after the gesture it holds the whole
        // movement.
        lastTranslation = p.translationInView(area.get());
        const ui::GestureState s = p.state();
        // Cancelled and the remaining states become "other", which makes a check for "ended" fail
        // instead of passing by mistake.
        panStates.push_back(s == ui::GestureState::Began     ? "began"
                            : s == ui::GestureState::Changed ? "changed"
                            : s == ui::GestureState::Ended   ? "ended"
                                                             : "other");
      });
  // The names scripts may use. Tests add their own views here, and being listed does not put a
  // view in the window.
  std::map<std::string, std::shared_ptr<ui::View>> views;
  std::vector<std::string> reports;
  std::vector<std::string> printed;
};

TEST_F(ScriptRunnerTest, ATapOnANamedButtonFiresItsActionAndTheLineSaysSo) {
  ASSERT_TRUE(play("# go\ntap record\ntap 5,5\ntap record@0.1,0.9\n"));
  ASSERT_EQ(printed.size(), 3u);
  // A printed line holds the line number, the time when the step ended, the step's text, where it
  // touched, and after the arrow what the host reported.
  EXPECT_EQ(printed[0], "2 0.050 tap record: at 430,150 -> record pressed");
  EXPECT_EQ(printed[1], "3 0.100 tap 5,5: at 5,5") << "nothing reported";
  // The fractions are laid over the button's frame: 400 + 0.1 x 60 = 406 and 120 + 0.9 x 60 = 174.
  EXPECT_EQ(printed[2], "4 0.150 tap record@0.1,0.9: at 406,174 -> record pressed");
  // The tap at 5,5 lands in the pan area, but a finger that does not move starts no pan.
  EXPECT_EQ(panStates.size(), 0u);
}

TEST_F(ScriptRunnerTest, DoubleTapsTwoFingerTapsAndHoldsReachTheirRecognisers) {
  // The pad fills the gap between the area, which ends at x 300, and the button, which starts at
  // 400, so it shares no touches with them.
  const auto pad = std::make_shared<ui::View>(ui::Rect{300, 0, 100, 100});
  window->addSubview(pad);
  views["pad"] = pad;
  // Taps are told when recognised (ended), the long press when it begins.
  auto note = [this](const char* what, ui::GestureState when) {
    return [this, what, when](ui::GestureRecognizer& g) {
      if (g.state() == when) reports.push_back(what);
    };
  };
  const auto doubleTap = std::make_shared<ui::TapGestureRecognizer>(note("double tap", ui::GestureState::Ended));
  doubleTap->setNumberOfTapsRequired(2);
  const auto twoFingers = std::make_shared<ui::TapGestureRecognizer>(note("two-finger tap", ui::GestureState::Ended));
  twoFingers->setNumberOfTouchesRequired(2);
  const auto longPress = std::make_shared<ui::LongPressGestureRecognizer>(note("long press", ui::GestureState::Began));
  // The element type is spelled out because the three pointers have different types, from which a
  // braced list could not deduce one.
  for (const auto& recogniser : std::vector<std::shared_ptr<ui::GestureRecognizer>>{doubleTap, twoFingers, longPress})
    pad->addGestureRecognizer(recogniser);

  // The waits of a second keep the touches of one step from being counted with those of the next
  // as a multiple tap.
  ASSERT_TRUE(play("doubletap pad\nwait 1\ntwotap pad\nwait 1\nhold pad\nwait 1\nhold pad 0.2\n"));
  ASSERT_EQ(printed.size(), 7u);
  EXPECT_EQ(printed[0], "1 0.200 doubletap pad: at 350,50 -> double tap");
  // The two fingers land 10 points to either side of the centre, 350,50. The time is 0.2 for the
  // double tap, 1 for the wait and 0.05 for this tap.
  EXPECT_EQ(printed[2], "3 1.250 twotap pad: at 340,50 and 360,50 -> two-finger tap");
  // With no time given a hold lasts one second: it starts at 2.250 and ends at 3.250.
  EXPECT_EQ(printed[4], "5 3.250 hold pad: at 350,50 -> long press");
  EXPECT_EQ(printed[6], "7 4.450 hold pad 0.2: at 350,50") << "too short for a long press";
}

TEST_F(ScriptRunnerTest, AnUnknownOrHiddenAwayViewStopsTheRunAtItsLine) {
  const auto unknown = play("tap record\n\ntap recrod\ntap record\n");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "line 3: no view named \"recrod\"");
  EXPECT_EQ(printed.size(), 1u) << "the steps before ran, the ones after did not";

  // The name is found here, but the view was added to no window, so there is no place on the
  // screen to touch. That gets its own message, different from an unknown name.
  views["loose"] = std::make_shared<ui::Button>(ui::Rect{0, 0, 10, 10});
  const auto loose = play("drag loose 10 0\n");
  ASSERT_FALSE(loose);
  EXPECT_EQ(loose.error(), "line 1: the view \"loose\" is not on the screen");
}

TEST_F(ScriptRunnerTest, ADragMovesAPanAndAHeldDragEndsAtTheRelease) {
  ASSERT_TRUE(play("drag area 120 -40 0.3\n"));
  ASSERT_FALSE(panStates.empty());
  EXPECT_EQ(panStates.front(), "began");
  EXPECT_EQ(panStates.back(), "ended");
  // The translation is the full offset of the drag, with nothing taken off for the distance a pan
  // needs before it begins.
  EXPECT_NEAR(lastTranslation.x, 120, 1e-3f);
  EXPECT_NEAR(lastTranslation.y, -40, 1e-3f);
  // The drag takes the time it was given from the clock, and the lift at its end adds nothing.
  EXPECT_NEAR(elapsed(), 0.3, 1e-9);

  // Without this the "ended" of the first drag would still be in the list.
  panStates.clear();
  // The wait and the shot stand between the drag and the release to show that neither of them
  // lifts the held finger.
  ASSERT_TRUE(play("drag 20,250 20,50 0.5 hold\nwait 1\nshot held\nrelease\n"));
  // Everything but the last state. The one "ended" has to be the last, which the release brings.
  const std::vector<std::string> beforeRelease(panStates.begin(), panStates.end() - 1);
  for (const auto& s : beforeRelease) EXPECT_NE(s, "ended");
  EXPECT_EQ(panStates.back(), "ended") << "the release lifts the held finger";
  // From y 250 to y 50 is -200, unchanged by the second of waiting.
  EXPECT_NEAR(lastTranslation.y, -200, 1e-3f);
  EXPECT_TRUE(contains(printed.back(), "1 finger lifted")) << printed.back();

  const auto nothingHeld = play("release\n");
  ASSERT_FALSE(nothingHeld);
  EXPECT_EQ(nothingHeld.error(), "line 1: release with no finger held");
}

TEST_F(ScriptRunnerTest, WaitsTurnTheClockExactlyAndFireWhatIsDueOnTime) {
  std::vector<double> fired;
  // The closures write to a local vector, so both have to fire before the test returns. The
  // scripts below carry the clock to 1.75 for that reason.
  foundation::RunLoop::main().after(1.0, [&] { fired.push_back(elapsed()); });
  foundation::RunLoop::main().after(1.75, [&] { fired.push_back(elapsed()); });
  ASSERT_TRUE(play("wait 0.25\nwait 0.75\nwait 0.5\n"));
  // Compared exactly: 0.25, 0.75 and 0.5 have exact binary values, so their sum has no rounding.
  EXPECT_EQ(elapsed(), 1.5);
  ASSERT_EQ(fired.size(), 1u);
  // The timer is due just as the second wait ends and sees its own due time, not the end of the
  // script at 1.5.
  EXPECT_EQ(fired[0], 1.0);
  EXPECT_EQ(printed[2], "3 1.500 wait 0.5");
  ASSERT_TRUE(play("press record 0.2\nwait 0.05\n"));
  // 1.5 + 0.2 + 0.05. The last two have no exact binary value, so from here the comparison allows
  // a small difference.
  EXPECT_NEAR(elapsed(), 1.75, 1e-9);
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_NEAR(fired[1], 1.75, 1e-9);
  EXPECT_EQ(reports.size(), 0u);
  // The printed time is that of this script, 0.2 + 0.05, although the clock stands at 1.75.
  EXPECT_EQ(printed.back(), "2 0.250 wait 0.05");
}

TEST_F(ScriptRunnerTest, ATiltGoesToTheHostsSinkAndIsAnErrorWithoutOne) {
  std::vector<double> sample;
  ScriptHost h = host();
  h.tilt = [&](double x, double y, double z) { sample = {x, y, z}; };
  // The host is passed by value, so the test keeps its own.
  ASSERT_TRUE(play("tilt 0.087 -0.996 0\n", h));
  EXPECT_EQ(sample, (std::vector<double>{0.087, -0.996, 0}));
  const auto none = play("wait 0.1\ntilt 0 0 -1\n");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "line 2: this screen has no accelerometer to tilt");
}

TEST_F(ScriptRunnerTest, AShotWritesThePngOfTheScreenAtTheScale) {
  ScriptHost h = host();
  // Two pixels per point: the screen of 480 x 320 points gives a picture of 960 x 640.
  h.shotScale = 2;
  ASSERT_TRUE(play("shot screen\n", h));
  const std::string path = home.file("shots/screen.png");
  EXPECT_EQ(printed[0], "1 0.000 shot screen: " + path + ", 960 x 640");
  const auto picture = ui::Image::imageWithContentsOfFile(path);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->pixelWidth(), 960);
  EXPECT_EQ(picture->pixelHeight(), 640);
  const uint8_t* red = picture->at(100, 100);  // inside the area, at 2 pixels per point
  EXPECT_EQ(red[0], 255);
  EXPECT_EQ(red[1], 0);
  // Pixel 700,100 is point 350,50, past the area's edge at 300 and short of the button at 400, so
  // the window's black shows. Byte 3 is the alpha, which must be opaque.
  const uint8_t* black = picture->at(700, 100);
  EXPECT_EQ(black[0], 0);
  EXPECT_EQ(black[3], 255);

  // A folder where the shot should go that cannot be made is the shot's line's error.
  home.writeFile("taken", "a file");
  const auto script = Script::parse("wait 0\nshot x\n");
  ScriptRunner runner(host());
  const auto blocked = runner.run(*script, home.file("taken"));
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(contains(blocked.error(), "line 2: cannot write " + home.file("taken") + "/x.png")) << blocked.error();
}

// The keyboard's steps type into the field being edited, and are errors while none is.
TEST_F(ScriptRunnerTest, TypeAndKeyStepsGoToTheFieldBeingEdited) {
  const auto idle = play("type hello\n");
  ASSERT_FALSE(idle);
  EXPECT_EQ(idle.error(), "line 1: no field is being edited to type into");

  const auto field = std::make_shared<ui::TextField>(ui::Rect{10, 320, 200, 30});
  window->addSubview(field);
  // The field is made the one being edited directly, so the test does not depend on a tap reaching
  // it.
  ASSERT_TRUE(field->becomeFirstResponder());
  // "Warm evening" loses its g to the backspace and gains a G. The return key adds no character to
  // the text.
  ASSERT_TRUE(play("type Warm  evening\nkey backspace\ntype G\nkey return\n"));
  EXPECT_EQ(field->text(), "Warm eveninG") << "the words with one blank, the last letter replaced";
  EXPECT_EQ(printed[0], "1 0.000 type Warm evening");
}

// A web view's link and form, taken as a user's tap would take them; the delegate sees each.
TEST_F(ScriptRunnerTest, FollowAndSubmitStepsDriveANamedWebView) {
  // Notes what the web view is about to load and refuses it. Nothing is fetched, and the page
  // stays in place for the steps that follow.
  struct Refuser : ui::WebViewDelegate {
    std::vector<std::string> offered;
    bool webViewShouldStartLoadWithRequest(ui::WebView&, const net::URLRequest& request,
                                           ui::WebViewNavigationType type) override {
      // The number is the navigation type: 0 for a followed link, 1 for a submitted form.
      offered.push_back(std::to_string(static_cast<int>(type)) + " " + request.url);
      return false;
    }
  };
  const auto delegate = std::make_shared<Refuser>();
  const auto web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 300, 300});
  web->setDelegate(delegate);
  web->loadHTMLString(
      "<title>Sign in</title><a href=\"/go?code=7\">Sign in now</a>"
      "<form action=\"/login\" method=\"post\"><input name=\"user\" value=\"\"></form>",
      "https://127.0.0.1:9/start");
  window->addSubview(web);
  views["page"] = web;

  // The link is found by its visible text, which is everything after the view's name, blanks
  // included. With no index given, submit takes the first form.
  ASSERT_TRUE(play("follow page Sign in now\nsubmit page user=ada\n"));
  // Just the two steps are offered to the delegate; loading the page from the string is not.
  ASSERT_EQ(delegate->offered.size(), 2u);
  EXPECT_EQ(delegate->offered[0], "0 https://127.0.0.1:9/go?code=7");
  // The expected text is 27 characters long and up to 30 are compared, so an address with the
  // field appended would differ. A form sent by post keeps its fields out of the address.
  EXPECT_EQ(delegate->offered[1].substr(0, 30), "1 https://127.0.0.1:9/login");

  const auto noLink = play("follow page Register\n");
  ASSERT_FALSE(noLink);
  EXPECT_EQ(noLink.error(), "line 1: the page \"Sign in\" has no link \"Register\"");
  // Forms are counted from 0 and this page has one, so 3 is past the end.
  const auto noForm = play("submit page 3\n");
  ASSERT_FALSE(noForm);
  EXPECT_EQ(noForm.error(), "line 1: the page \"Sign in\" has no form 3");
  // The name exists but belongs to a button, and the step asks for a web view.
  const auto notWeb = play("follow record Sign in\n");
  ASSERT_FALSE(notWeb);
  EXPECT_EQ(notWeb.error(), "line 1: no web view named \"record\"");
}

// The host's own calls: their words, what they say on the line, and their failures.
TEST_F(ScriptRunnerTest, ACallRunsTheHostsHookWithItsWords) {
  ScriptHost h = host();
  std::vector<std::string> got;
  // The hook gets the words after the call's name. What it puts in the second argument is printed
  // after the colon, and the status it returns decides whether the script goes on.
  h.calls["browse"] = [&got](const std::vector<std::string>& arguments, std::string& said) {
    got = arguments;
    said = "2 movies listed";
    return foundation::Status::success();
  };
  h.calls["fail"] = [](const std::vector<std::string>&, std::string&) {
    return foundation::Status::failure("the page never loaded");
  };
  ASSERT_TRUE(play("call browse wifi 2\n", h));
  EXPECT_EQ(got, (std::vector<std::string>{"wifi", "2"}));
  EXPECT_EQ(printed.back(), "1 0.000 call browse wifi 2: 2 movies listed");
  const auto failed = play("call fail\n", h);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "line 1: the page never loaded");
  // The parser accepts whatever name follows "call"; whether the host has it is found out when the
  // step runs.
  const auto unknown = play("call nothing\n", h);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "line 1: the host has no call named \"nothing\"");
}

TEST(ScriptParse, TheApplicationsStepsTakeTheirWords) {
  const auto script = Script::parse("home\nreturn\norientation 4\nshake\ninterrupt\n");
  ASSERT_TRUE(script) << script.error();
  const auto& s = script->steps();
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].kind, ScriptStep::Kind::Home);
  EXPECT_EQ(s[1].kind, ScriptStep::Kind::Return);
  EXPECT_EQ(s[2].kind, ScriptStep::Kind::Orientation);
  // The whole number is kept as written. The mistakes above refuse 0, 7 and 2.5.
  EXPECT_EQ(s[2].orientation, 4);
  EXPECT_EQ(s[3].kind, ScriptStep::Kind::Shake);
  EXPECT_EQ(s[4].kind, ScriptStep::Kind::Interrupt);
}

// The application's moves as a script makes them: home and back in the platform's order, each
// refused where it does not fit; the device turned; a shake at the key window; an interruption
// handed to the host; the host's settling before every shot.
class ScriptRunnerApplication : public ScriptRunnerTest {
 protected:
  void SetUp() override {
    ScriptRunnerTest::SetUp();
    // The orientation is shared by the whole process, so it is reset before and after each test.
    media::DeviceOrientation::resetForTesting();
    const char* names[] = {ui::kApplicationWillResignActiveNotification, ui::kApplicationDidEnterBackgroundNotification,
                           ui::kApplicationWillEnterForegroundNotification,
                           ui::kApplicationDidBecomeActiveNotification};
    // The notifications go into the same reports as the button's action, so the step that causes
    // them prints them after its arrow, in the order they were posted.
    for (const char* name : names)
      tokens.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
          name, nullptr, [this](const foundation::Notification& n) { reports.push_back(n.name); }));
  }
  void TearDown() override {
    media::DeviceOrientation::resetForTesting();
    ScriptRunnerTest::TearDown();
  }

  // Held as long as the fixture, whose reports the observers write to.
  std::vector<foundation::ObserverToken> tokens;
};

TEST_F(ScriptRunnerApplication, HomeAndReturnMoveTheApplicationInThePlatformsOrder) {
  // Nothing has been launched yet, so the application is not active and home is refused.
  const auto early = play("home\n");
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "line 1: home needs the application active");

  ASSERT_TRUE(ui::Application::shared().launch(std::make_shared<ui::ApplicationDelegate>()));
  // Drops what the launch itself posted, which would otherwise be printed on the home line.
  reports.clear();
  ASSERT_TRUE(play("home\nreturn\n"));
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(printed[0],
            "1 0.000 home -> UIApplicationWillResignActiveNotification, UIApplicationDidEnterBackgroundNotification");
  EXPECT_EQ(printed[1],
            "2 0.000 return -> UIApplicationWillEnterForegroundNotification, UIApplicationDidBecomeActiveNotification");
  EXPECT_EQ(ui::Application::shared().state(), ui::ApplicationState::Active);

  const auto twice = play("home\nhome\n");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "line 2: home needs the application active");
  // Starts from the background state that the script before left: the first return succeeds, the
  // second finds the application active.
  const auto back = play("return\nreturn\n");
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error(), "line 2: return needs the application in the background");
}

TEST_F(ScriptRunnerApplication, OrientationShakeAndInterruptReachTheirReceivers) {
  // The device posts its change while generation is on, so it is switched on before the step and
  // off again after it.
  media::DeviceOrientation::beginGeneratingNotifications();
  auto turned = foundation::NotificationCenter::defaultCenter().addObserver(
      media::kDeviceOrientationDidChangeNotification, nullptr,
      [this](const foundation::Notification&) { reports.push_back("turned"); });
  ASSERT_TRUE(play("orientation 4\n"));
  EXPECT_EQ(media::DeviceOrientation::current(), 4);
  EXPECT_EQ(printed.back(), "1 0.000 orientation 4 -> turned");
  media::DeviceOrientation::endGeneratingNotifications();

  ASSERT_TRUE(play("shake\n")) << "the window takes the motion";
  // The fixture's pointer is what keeps the window alive. Once it is dropped there is no key
  // window left to receive the motion.
  window.reset();
  const auto noWindow = play("shake\n");
  ASSERT_FALSE(noWindow);
  EXPECT_EQ(noWindow.error(), "line 1: no key window to shake");

  // The plain host has no interrupt hook, which gives the runner's own message. Further down a
  // hook that fails gives its own text instead.
  const auto noSession = play("interrupt\n");
  ASSERT_FALSE(noSession);
  EXPECT_EQ(noSession.error(), "line 1: this screen has no capture session to interrupt");
  int interrupted = 0;
  ScriptHost h = host();
  h.interrupt = [&interrupted] {
    ++interrupted;
    return foundation::Status::success();
  };
  ASSERT_TRUE(play("interrupt\n", h));
  EXPECT_EQ(interrupted, 1);
  h.interrupt = [] { return foundation::Status::failure("no capture session"); };
  const auto refused = play("interrupt\n", h);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "line 1: no capture session");
}

TEST_F(ScriptRunnerApplication, TheHostSettlesBeforeEveryShotSoThePictureHoldsWhatIsDue) {
  ScriptHost h = host();
  // What the host draws when it settles: the area turns green.
  h.settle = [this] { area->setBackgroundColor(ui::Color::rgba(0, 1, 0)); };
  ASSERT_TRUE(play("shot settled\n", h));
  const auto picture = ui::Image::imageWithContentsOfFile(home.file("shots/settled.png"));
  ASSERT_NE(picture, nullptr);
  // This pixel lies inside the area at one pixel per point and also at two.
  const uint8_t* pixel = picture->at(150, 150);
  EXPECT_EQ(pixel[0], 0);
  EXPECT_EQ(pixel[1], 255);
}

}  // namespace
