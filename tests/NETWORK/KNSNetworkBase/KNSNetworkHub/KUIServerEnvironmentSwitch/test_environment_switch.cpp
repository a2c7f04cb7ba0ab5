// The server-environment screen against fake service nodes: its rows in the file's order with
// the current environment in dark red on both idioms, taps ignored while the hub is busy, and a
// switch that shows "Connecting ..." for its lookup, registers the device anew in the chosen
// environment and announces the change while that registration still runs.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "NETWORK/KNSNetworkBase/KNSNetworkHub/HubTestSupport.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KUIServerEnvironmentSwitch/KUIServerEnvironmentSwitch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TouchScript.h"
#include "platform/ui/Window.h"

namespace foundation {
inline void PrintTo(Idiom idiom, std::ostream* out) { *out << (idiom == Idiom::Tablet ? "Tablet" : "Phone"); }
}  // namespace foundation

namespace {

using foundation::Idiom;

constexpr ui::Color kDarkRed = ui::Color::rgba(0.7f, 0, 0, 1);

// The first request on a path waits until the test releases it.
fakeservice::RouteScript holdOnce() {
  fakeservice::RouteScript script;
  script.hold = true;
  script.times = 1;
  return script;
}

// What the screen announced, and the hub's state at that moment.
struct Announcement {
  const void* sender = nullptr;
  foundation::Value userInfo;
  bool signingInAtPost = false;
};

class EnvironmentScreenTest : public hubtest::HubTest {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    ui::Application::shared().resetForTesting();
    ASSERT_TRUE(other_.start());
    // Neither sorted nor in any container's order: rows must follow the file.
    writeList({{"test_web", "Test", other_.lookupBaseUrls()},
               {"real_web", "Live", service_.lookupBaseUrls()},
               {"beta_web", "Beta", {}}});
  }

  void TearDown() override {
    announcer_.reset();
    announced_.reset();
    if (screen_) screen_->view()->removeFromSuperview();
    screen_.reset();
    window_.reset();
    other_.stop();
    ui::Application::shared().resetForTesting();
    HubTest::TearDown();
  }

  struct Entry {
    std::string name;
    std::string displayName;
    std::vector<std::string> urls;
  };
  // The list as XML text, so that its key order is exactly the one written here.
  void writeList(const std::vector<Entry>& entries) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto& entry : entries) {
      xml += "<key>" + entry.name + "</key>\n<dict>\n<key>look_up_base_urls</key>\n<array>\n";
      for (const auto& url : entry.urls) xml += "<string>" + url + "</string>\n";
      xml += "</array>\n<key>name_cn</key>\n<string>" + entry.displayName + "</string>\n</dict>\n";
    }
    xml += "</dict>\n</plist>\n";
    home_.writeFile("bundle/lookup_base_url_list.plist", xml);
  }

  // The screen in a window of its own, with the model started (current environment "real_web").
  KUIServerEnvironmentSwitch& open() {
    model();
    window_ = std::make_shared<ui::Window>();
    window_->makeKeyAndVisible();
    screen_ = KUIServerEnvironmentSwitch::create();
    window_->addSubview(screen_->view());
    window_->layoutIfNeeded();
    announced_ = std::make_shared<std::vector<Announcement>>();
    announcer_ = foundation::NotificationCenter::defaultCenter().addObserver(
        KUIServerEnvironmentSwitch::kNotificationDidChangeServerEnvironment, nullptr,
        [list = announced_, this](const foundation::Notification& note) {
          list->push_back({note.sender, note.userInfo, model()->m_bDeviceSigning.load()});
        });
    return *screen_;
  }

  std::shared_ptr<ui::Label> rowLabel(int row) {
    screen_->view()->layoutIfNeeded();
    auto cell = screen_->ui_tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(row));
    return cell ? cell->textLabel() : nullptr;
  }
  std::vector<std::string> rowTexts() {
    std::vector<std::string> texts;
    for (int row = 0; row < screen_->ui_tableView->numberOfRowsInSection(0); ++row) {
      auto label = rowLabel(row);
      texts.push_back(label ? label->text() : "(no cell)");
    }
    return texts;
  }
  // The rows drawn in dark red.
  std::vector<int> redRows() {
    std::vector<int> rows;
    for (int row = 0; row < screen_->ui_tableView->numberOfRowsInSection(0); ++row) {
      auto label = rowLabel(row);
      if (label && label->textColor() == kDarkRed) rows.push_back(row);
    }
    return rows;
  }
  // A finger on the middle of a row, as the user taps it.
  void tapRow(int row) {
    auto& table = *screen_->ui_tableView;
    ui::TouchScript().tap(ui::TouchScript::in(table, table.rectForRowAtIndexPath(ui::IndexPath::forRow(row)).center()));
  }
  bool connecting() const { return !screen_->ui_labelTitle->isHidden(); }

  std::size_t registrations(fakeservice::FakeNode& us) {
    std::size_t count = 0;
    for (const auto& request : us.requests())
      if (request.path.rfind(fakeservice::FakeService::kRegisterPath, 0) == 0) ++count;
    return count;
  }

  fakeservice::FakeService other_{1};
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<KUIServerEnvironmentSwitch> screen_;
  std::shared_ptr<std::vector<Announcement>> announced_;
  foundation::ObserverToken announcer_;
};

class EnvironmentScreenIdiomTest : public EnvironmentScreenTest, public ::testing::WithParamInterface<Idiom> {
 protected:
  void SetUp() override {
    foundation::Device::setIdiom(GetParam());
    EnvironmentScreenTest::SetUp();
  }
  void TearDown() override {
    EnvironmentScreenTest::TearDown();
    foundation::Device::setIdiom(std::nullopt);
  }
};

TEST_P(EnvironmentScreenIdiomTest, RowsFollowTheFileWithTheCurrentOneInDarkRedAndTapsHitTheirRow) {
  auto& screen = open();
  const ui::Rect bounds = ui::Screen::bounds();
  EXPECT_EQ(screen.ui_tableView->frame(), (ui::Rect{0, 45, bounds.size.width, bounds.size.height - 45}));
  EXPECT_EQ(screen.ui_labelTitle->frame().center().x, bounds.size.width / 2);
  EXPECT_FALSE(connecting());

  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"Test", "Live", "Beta"}));
  EXPECT_EQ(redRows(), std::vector<int>{1});
  for (int row = 0; row < 3; ++row) {
    auto label = rowLabel(row);
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->font().isBold()) << row;
    EXPECT_EQ(label->font().pointSize(), 12) << row;
    EXPECT_EQ(screen.ui_tableView->rectForRowAtIndexPath(ui::IndexPath::forRow(row)).size.height, 42) << row;
    if (row != 1) {
      EXPECT_EQ(label->textColor(), ui::Color::black()) << row;
    }
  }

  // The row under the finger is the environment that row shows.
  tapRow(2);
  EXPECT_EQ(model()->m_strCurrentServerEnvironment(), "beta_web");
  EXPECT_EQ(redRows(), std::vector<int>{2});
  EXPECT_FALSE(screen.ui_tableView->indexPathForSelectedRow());
  // "beta_web" has no lookup servers: its lookup ends at once, and so does the connecting label.
  runUntil([&] { return !model()->m_bDeviceSigning; });
  EXPECT_FALSE(connecting());
}

INSTANTIATE_TEST_SUITE_P(BothIdioms, EnvironmentScreenIdiomTest, ::testing::Values(Idiom::Phone, Idiom::Tablet));

TEST_F(EnvironmentScreenTest, WithoutTheListThereAreNoRows) {
  std::filesystem::remove(home_.file("bundle/lookup_base_url_list.plist"));
  auto& screen = open();
  EXPECT_TRUE(screen.m_dicData.isNull());
  EXPECT_EQ(screen.ui_tableView->numberOfRowsInSection(0), 0);
}

// What keeps the hub busy while the user taps.
enum class Busy { LookupOfAServiceCall, Registration, SignIn };
const char* busyName(Busy busy) {
  switch (busy) {
    case Busy::LookupOfAServiceCall:
      return "LookupOfAServiceCall";
    case Busy::Registration:
      return "Registration";
    case Busy::SignIn:
      break;
  }
  return "SignIn";
}
void PrintTo(Busy busy, std::ostream* out) { *out << busyName(busy); }

class EnvironmentScreenBusyTest : public EnvironmentScreenTest, public ::testing::WithParamInterface<Busy> {};

TEST_P(EnvironmentScreenBusyTest, ATapWhileTheHubIsBusyChangesNothing) {
  auto& screen = open();
  auto lookupEnded = std::make_shared<bool>(false);
  std::atomic<bool>* flag = nullptr;
  switch (GetParam()) {
    case Busy::LookupOfAServiceCall:
      service_.lookup().script(fakeservice::FakeService::kLookupPath, holdOnce());
      model()->lookupBaseURLWithCompletionHandler([lookupEnded] { *lookupEnded = true; });
      ASSERT_TRUE(service_.lookup().waitForHeld(1, 10.0));
      break;
    case Busy::Registration:
      flag = &model()->m_bDeviceRegistering;
      break;
    case Busy::SignIn:
      flag = &model()->m_bDeviceSigning;
      break;
  }
  if (flag) *flag = true;
  clearSent();

  tapRow(0);
  settle(0.1);
  EXPECT_EQ(model()->m_strCurrentServerEnvironment(), "real_web");
  EXPECT_EQ(redRows(), std::vector<int>{1});
  EXPECT_FALSE(connecting());
  EXPECT_FALSE(screen.ui_tableView->indexPathForSelectedRow());
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(other_.lookup().requestCount(), 0u);
  EXPECT_TRUE(announced_->empty());

  if (flag) *flag = false;
  service_.lookup().releaseAll();
  if (GetParam() == Busy::LookupOfAServiceCall) runUntil([&] { return *lookupEnded; });
}

INSTANTIATE_TEST_SUITE_P(Cases, EnvironmentScreenBusyTest,
                         ::testing::Values(Busy::LookupOfAServiceCall, Busy::Registration, Busy::SignIn),
                         [](const auto& test) { return std::string(busyName(test.param)); });

// The environment the user taps: another one, or the current one again (which switches all the
// same, registration included).
class EnvironmentScreenSwitchTest : public EnvironmentScreenTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EnvironmentScreenSwitchTest, ASwitchConnectsRegistersAnewAndAnnouncesItBeforeTheSignInEnds) {
  const bool again = GetParam();
  const int row = again ? 1 : 0;
  const std::string name = again ? "real_web" : "test_web";
  fakeservice::FakeService& target = again ? service_ : other_;
  auto& screen = open();
  // Registered and signed in where the device is now.
  ASSERT_FALSE(signIn()->error);
  const std::size_t registeredBefore = registrations(target.us());
  const auto oldToken = model()->m_strAuthToken();

  target.lookup().script(fakeservice::FakeService::kLookupPath, holdOnce());
  target.us().script(fakeservice::FakeService::kRegisterPath, holdOnce());
  tapRow(row);
  EXPECT_TRUE(connecting());
  EXPECT_EQ(model()->m_strCurrentServerEnvironment(), name);
  EXPECT_EQ(redRows(), std::vector<int>{row});
  EXPECT_FALSE(screen.ui_tableView->indexPathForSelectedRow());

  // Connecting for as long as the lookup runs.
  ASSERT_TRUE(target.lookup().waitForHeld(1, 10.0));
  settle(0.1);
  EXPECT_TRUE(connecting());
  EXPECT_TRUE(announced_->empty());
  target.lookup().releaseAll();
  runUntil([&] { return !connecting(); });

  // Announced as the sign-in started, with the screen as sender and nothing else.
  ASSERT_EQ(announced_->size(), 1u);
  EXPECT_EQ(announced_->front().sender, screen_.get());
  EXPECT_TRUE(announced_->front().userInfo.isNull());
  EXPECT_TRUE(announced_->front().signingInAtPost);
  // The registration it asked for is still held at the chosen environment's "US" node.
  ASSERT_TRUE(target.us().waitForHeld(1, 10.0));
  EXPECT_TRUE(model()->m_bDeviceSigning);
  target.us().releaseAll();
  runUntil([&] { return !model()->m_bDeviceSigning; });

  EXPECT_EQ(registrations(target.us()), registeredBefore + 1);
  ASSERT_TRUE(model()->m_strAuthKey());
  EXPECT_EQ(*model()->m_strAuthKey(), target.apiKeyOf(hubtest::kDeviceId));
  ASSERT_TRUE(model()->m_strAuthToken());
  EXPECT_NE(model()->m_strAuthToken(), oldToken);
  EXPECT_EQ(*model()->m_strAuthToken(), target.issuedTokens().back());
  EXPECT_EQ(announced_->size(), 1u);
  EXPECT_FALSE(connecting());
}

INSTANTIATE_TEST_SUITE_P(OtherOrCurrent, EnvironmentScreenSwitchTest, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "TheCurrentOneAgain" : "AnotherOne"; });

}  // namespace
