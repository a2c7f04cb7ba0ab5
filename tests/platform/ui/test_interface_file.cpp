// Interface files: objects, properties per idiom, outlets on the owner and on objects of the
// file, actions wired to control events, the first object, and what a broken file gives.
#include <gtest/gtest.h>

#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TouchScript.h"
#include "platform/ui/UiTest.h"
#include "platform/ui/ViewController.h"

namespace foundation {
// Idioms print as their names in test listings.
inline void PrintTo(Idiom idiom, std::ostream* out) { *out << (idiom == Idiom::Tablet ? "Tablet" : "Phone"); }
}  // namespace foundation
#include "platform/ui/Window.h"
#include "support/TempHome.h"

namespace {

using foundation::Idiom;
using ui::Rect;
using ui::TouchScript;

// The first object of the fixture: a view class of the "system" with an outlet of its own.
class UITestPanelView : public ui::View {
 public:
  // Copies the outlet as it stands on waking. If objects were woken before their outlets were
  // connected, lock() would give null here and the test's comparison would fail.
  void awakeFromNib() override { iconWhenAwoken = ui_imageIcon.lock(); }
  std::weak_ptr<ui::ImageView> ui_imageIcon;
  // A strong reference, unlike the outlet, so from waking on the panel itself keeps the image view
  // alive.
  std::shared_ptr<ui::ImageView> iconWhenAwoken;
};

// The owner: a screen with outlets and actions, as the system's controllers declare them.
class UITestPanelController : public ui::ViewController {
 public:
  using ViewController::ViewController;
  // Handlers may take the sender or nothing, and action() accepts both forms. The senders are
  // stored as raw pointers because the test merely compares them.
  void onGo(ui::Responder* sender) { goSenders.push_back(sender); }
  void onZoomIn() { calls.push_back("zoomIn"); }
  void onStopZooming() { calls.push_back("stop"); }

  // One outlet is shared and the other weak, so both kinds of member are covered; the weak one
  // must be locked before use.
  std::shared_ptr<ui::Button> ui_btGo;
  std::weak_ptr<ui::Label> ui_labelTitle;
  std::vector<ui::Responder*> goSenders;
  // Names are appended as the handlers run, so the order of the events can be checked as well as
  // their number.
  std::vector<std::string> calls;
};

// Building this constant makes the class known to the loader by the name that interface files use.
// At namespace scope this happens during static initialisation, before a test loads a file.
const auto kPanelView =
    ui::InterfaceClass<UITestPanelView>("UITestPanelView").outlet("ui_imageIcon", &UITestPanelView::ui_imageIcon);
// No class name is given, since the tests make the owner themselves and the loader just connects
// it. The name ending in a colon belongs to the handler that takes the sender, as in Objective-C
// selectors.
const auto kPanelController = ui::InterfaceClass<UITestPanelController>()
                                  .outlet("ui_btGo", &UITestPanelController::ui_btGo)
                                  .outlet("ui_labelTitle", &UITestPanelController::ui_labelTitle)
                                  .action("onGo:", &UITestPanelController::onGo)
                                  .action("onZoomIn", &UITestPanelController::onZoomIn)
                                  .action("onStopZooming", &UITestPanelController::onStopZooming);

// Adds the idiom as a parameter to the UI fixture, so the test below runs once for the phone and
// once for the tablet.
class InterfaceFileTest : public ui::testing::UiTest, public ::testing::WithParamInterface<Idiom> {};

TEST_P(InterfaceFileTest, TheIdiomsFileWiresOutletsAndActions) {
  // Set before anything else, because interfaceNameForIdiom() depends on it: the tablet gets the
  // suffix _iPad, the phone the plain name.
  foundation::Device::setIdiom(GetParam());
  const bool tablet = GetParam() == Idiom::Tablet;
  const std::string name = ui::interfaceNameForIdiom("UITestPanel");
  EXPECT_EQ(name, tablet ? "UITestPanel_iPad" : "UITestPanel");

  auto window = std::make_shared<ui::Window>();
  auto owner = std::make_shared<UITestPanelController>(name);
  EXPECT_FALSE(owner->isViewLoaded());  // the view is made when first asked for
  // Showing the controller in a window asks for its view, which loads the file and fills the
  // owner's outlets. The outlet checks must therefore come after these two calls.
  window->setRootViewController(owner);
  window->makeKeyAndVisible();
  ASSERT_TRUE(owner->isViewLoaded());

  // The cast also proves that the class name in the file led to the registered class and not to a
  // plain view.
  auto panel = std::dynamic_pointer_cast<UITestPanelView>(owner->view());
  ASSERT_TRUE(panel) << "the view outlet holds the file's first object";
  EXPECT_EQ(panel->frame(), ui::Screen::bounds());
  EXPECT_EQ(panel->backgroundColor(), ui::Color::rgb255(0x20, 0x28, 0x30));
  EXPECT_EQ(panel->viewController(), owner);

  auto label = owner->ui_labelTitle.lock();
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), tablet ? "Tablet" : "Phone");
  EXPECT_EQ(label->font().pointSize(), tablet ? 20 : 12);
  EXPECT_EQ(label->font().fontName(), "Trebuchet MS");
  EXPECT_EQ(label->textColor(), ui::Color::rgb255(79, 79, 79));
  EXPECT_EQ(label->textAlignment(), ui::TextAlignment::Center);

  ASSERT_TRUE(owner->ui_btGo);
  EXPECT_EQ(owner->ui_btGo->frame(), tablet ? (Rect{800, 650, 160, 100}) : (Rect{200, 250, 80, 50}));
  EXPECT_EQ(owner->ui_btGo->tag(), 7);
  // The title for the selected state comes from the file, and currentTitle() follows the state, so
  // the button is selected first.
  owner->ui_btGo->setSelected(true);
  EXPECT_EQ(owner->ui_btGo->currentTitle(), "Stop");

  // The outlet of an object of the file, set before that object woke.
  ASSERT_TRUE(panel->ui_imageIcon.lock());
  EXPECT_EQ(panel->iconWhenAwoken, panel->ui_imageIcon.lock());
  EXPECT_EQ(panel->iconWhenAwoken->contentMode(), ui::ContentMode::ScaleAspectFill);

  // in() converts a point of the button's own space, so the same tap hits the button at either
  // idiom's frame.
  TouchScript().tap(TouchScript::in(*owner->ui_btGo, {10, 10}));
  ASSERT_EQ(owner->goSenders.size(), 1u);
  // The sender is the very button that was tapped, compared by address.
  EXPECT_EQ(owner->goSenders[0], owner->ui_btGo.get());

  auto zoom = panel->viewWithTag(8);
  TouchScript script;
  // Press and release are separate steps so that the test can look in between: the press alone
  // calls onZoomIn, and the release after the wait adds onStopZooming.
  script.down(1, TouchScript::in(*zoom, {5, 5}));
  EXPECT_EQ(owner->calls, std::vector<std::string>{"zoomIn"});
  script.wait(1).up(1);
  EXPECT_EQ(owner->calls, (std::vector<std::string>{"zoomIn", "stop"}));
}

INSTANTIATE_TEST_SUITE_P(BothIdioms, InterfaceFileTest, ::testing::Values(Idiom::Phone, Idiom::Tablet),
                         [](const ::testing::TestParamInfo<Idiom>& p) {
                           // Replaces the index that GoogleTest would otherwise put in the test's
                           // name.
                           return p.param == Idiom::Tablet ? "Tablet" : "Phone";
                         });

class InterfaceTextTest : public ui::testing::UiTest {
 protected:
  // Gives a test its own resources once it calls useOwnResources(). The tests that do not call it
  // read the ordinary ones, where UITestPanel is found.
  testsupport::TempHome home;
};

TEST_F(InterfaceTextTest, TopLevelObjectsComeInTheFilesOrderWithoutAnOwner) {
  const auto objects = ui::loadInterfaceFile("UITestPanel");
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_TRUE(std::dynamic_pointer_cast<UITestPanelView>(objects[0]));
  auto second = std::dynamic_pointer_cast<ui::Label>(objects[1]);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->text(), "second top-level object");
  EXPECT_EQ(second->superview(), nullptr);
  // Without an owner the owner's outlets and actions are left out, the file's own are not.
  auto panel = ui::loadFirstObject<UITestPanelView>("UITestPanel");
  ASSERT_TRUE(panel);
  EXPECT_TRUE(panel->ui_imageIcon.lock());
  // Tag 7 is the button that is wired to the owner when there is one; here its list of actions
  // must be empty. The cast is unchecked and relies on the file having a Button under that tag.
  EXPECT_EQ(std::static_pointer_cast<ui::Button>(panel->viewWithTag(7))->actionCount(ui::ControlEvent::AllEvents), 0u);
}

TEST_F(InterfaceTextTest, ValuesPerIdiomConnectionsAndTheBuiltinOutlets) {
  // One object serves as owner, data source and delegate, so both connections in the text can name
  // "owner".
  struct Source : ui::View, ui::TableViewDataSource, ui::TableViewDelegate {
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 3; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override {
      return std::make_shared<ui::TableViewCell>();
    }
  };
  auto owner = std::make_shared<Source>();
  // An object with "phone" and "tablet" may stand in place of a plain value, as it does here for a
  // rectangle and for a number; the remaining keys give one value for both idioms.
  const char* text = R"({"objects": [
    {"class": "TableView", "id": "table", "frame": {"phone": [0, 0, 100, 200], "tablet": [0, 0, 300, 600]},
     "rowHeight": {"phone": 50, "tablet": 100}, "connect": {"dataSource": "owner", "delegate": "owner"},
     "autoresizingMask": ["flexibleWidth", "flexibleHeight"], "showsVerticalScrollIndicator": false}
  ]})";
  for (Idiom idiom : {Idiom::Phone, Idiom::Tablet}) {
    // The idiom is set before the load, because the loader picks the value for it while it builds
    // the table.
    foundation::Device::setIdiom(idiom);
    // at() throws on an empty result, so a failed load ends the test instead of reading past the
    // end.
    auto table = std::dynamic_pointer_cast<ui::TableView>(ui::loadInterfaceFromText(text, owner).at(0));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->frame().size.width, idiom == Idiom::Tablet ? 300 : 100);
    EXPECT_EQ(table->rowHeight(), idiom == Idiom::Tablet ? 100 : 50);
    // Each base of the owner has its own address inside the object, so the pointer is converted to
    // the matching base before the comparison.
    EXPECT_EQ(table->dataSource().get(), static_cast<ui::TableViewDataSource*>(owner.get()));
    EXPECT_EQ(table->tableDelegate().get(), static_cast<ui::TableViewDelegate*>(owner.get()));
    EXPECT_EQ(table->autoresizingMask(), ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    EXPECT_FALSE(table->showsVerticalScrollIndicator());
    // The call goes through the connected data source, which answers 3.
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
  }
}

TEST_F(InterfaceTextTest, MistakesAreLoggedAndSkipped) {
  // Must exist before the load, or the messages would not be captured.
  foundation::LogCapture log;
  auto owner = std::make_shared<UITestPanelController>();
  // Holds one mistake of each kind looked for below, followed by a correct button, which shows
  // that loading goes on after a mistake.
  const char* text = R"({"objects": [
    {"class": "NoSuchClass", "frame": [0, 0, 10, 10], "colour": "red",
     "subviews": [{"class": "Button", "outlet": "ui_noSuchOutlet", "action": "onNoSuchAction",
                   "backgroundColor": "not a colour", "image": "no_such_image.png"},
                  {"class": "Button", "outlet": "ui_btGo"}]}
  ]})";
  const auto objects = ui::loadInterfaceFromText(text, owner, "Broken");
  ASSERT_EQ(objects.size(), 1u);
  // An object of unknown class becomes a plain view instead of being dropped, so its frame still
  // applies and its subviews are still built.
  auto plain = std::dynamic_pointer_cast<ui::View>(objects[0]);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->frame(), (Rect{0, 0, 10, 10}));
  EXPECT_TRUE(owner->ui_btGo);  // the good parts are still connected
  for (const char* expected : {"unknown class \"NoSuchClass\"", "unknown key \"colour\"",
                               "no outlet \"ui_noSuchOutlet\"", "no action \"onNoSuchAction\"",
                               "unreadable value of \"backgroundColor\"", "missing image \"no_such_image.png\""})
    EXPECT_TRUE(log.contains(expected)) << expected;
  // The third argument of the load is the name that the messages use for the text.
  EXPECT_TRUE(log.contains("Interface file Broken"));
}

TEST_F(InterfaceTextTest, MissingOrBrokenFilesGiveNothing) {
  foundation::LogCapture log;
  // Points the resource lookup at the folder the files below are written to, so it has to come
  // before the loads.
  const std::string bundle = home.useOwnResources();
  // Three degrees of damage: text that ends inside the array and is not JSON, valid JSON whose
  // "objects" is not an array, and a proper list whose object has values of the wrong type. The
  // first two give nothing, the third still gives its label.
  home.writeFile("bundle/Truncated.json", R"({"objects": [ {"class": "View")");
  home.writeFile("bundle/Wrong.json", R"({"objects": {"class": "View"}})");
  home.writeFile("bundle/Kinds.json", R"({"objects": [{"class": "Label", "text": 12, "frame": "wide"}]})");
  EXPECT_TRUE(ui::loadInterfaceFile("NoSuchFile").empty());
  EXPECT_FALSE(ui::interfaceFileExists("NoSuchFile"));
  EXPECT_TRUE(ui::loadInterfaceFile("Truncated").empty());
  EXPECT_TRUE(ui::loadInterfaceFile("Wrong").empty());
  EXPECT_EQ(ui::loadInterfaceFile("Kinds").size(), 1u);  // values of the wrong kind are skipped
  EXPECT_TRUE(log.contains("NoSuchFile not found"));
  EXPECT_TRUE(log.contains("not valid JSON"));
  // A controller whose file is missing still gets a view.
  auto controller = std::make_shared<ui::ViewController>("NoSuchFile");
  // view() falls back to a view of the screen's size when there is no file to load.
  EXPECT_EQ(controller->view()->frame(), ui::Screen::bounds());
}

}  // namespace
