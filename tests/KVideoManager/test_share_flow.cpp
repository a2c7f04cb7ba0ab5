// The library's share flow over the real share kit, against the fake gallery, sign-in site and
// upload site on 127.0.0.1: the site-list refresh and its guards, the choosers, authorisation, the
// upload form, the progress panel and the result alert. The screen is presented in a window on
// the virtual clock; HTTP is waited for on the run loop, with a bound.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../ShareKit/ShareTestSupport.h"
#include "KVideoManager/classes/KVideoManager/KVideoDataModel/KVideoDataModel.h"
#include "KVideoManager/classes/KVideoManager/KVideoManagerController.h"
#include "NETWORK/KNSNetworkBase/KNSImageLoader/KNSImageShowupDelegate.h"
#include "ShareScreensSupport.h"
#include "classes/QDCameraController/KUIMessageBands.h"
#include "platform/foundation/Device.h"
#include "platform/media/writer_test_support.h"
#include "platform/net/CookieStorage.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tools/fakeservice/FakeSignInSite.h"

namespace {

namespace fs = std::filesystem;
using foundation::Idiom;
using foundation::Value;
using sharetest::json;

// This id ties three places together: the ready status in siteEntry, the upload template given to
// the fake site, and the share_setting_ids checked in the recorded job. They must agree for the
// whole-road test to hold.
constexpr const char* kYouTubeSettingId = "yt-1";

// A site record as the gallery lists it; an authorised one carries the user's ready status.
Value siteEntry(const std::string& enname, bool authorised) {
  // An unauthorised record has no user_refer_status key at all, rather than one with a different
  // status.
  Value site = json(R"({"share_site_name":"", "support_media":["video"]})");
  site.set("share_site_enname", enname);
  if (authorised) {
    Value status = Value::dictionary();
    status.set("share_status", "ready_for_share");
    // Every name but "Facebook" takes the YouTube id, so in the "youtube" and "Twitter" list both
    // records carry yt-1. The comparison here is case-sensitive.
    status.set("share_setting_id", enname == "Facebook" ? "fb-1" : kYouTubeSettingId);
    site.set("user_refer_status", status);
  }
  return site;
}

// Wraps the records in the gallery's success envelope, keeping their order. The result is meant
// for setReply and takes effect at the next refresh, so a test that needs another list sets it
// before open() or before the tap that refreshes.
Value siteList(const std::vector<Value>& sites) {
  Value data = Value::array();
  for (const auto& site : sites) data.push(site);
  Value reply = Value::dictionary();
  reply.set("rst", "ok");
  reply.set("data", data);
  return reply;
}

// Binary mode keeps the bytes exact for the comparison with the upload. A file that cannot be
// opened gives an empty string, not an error.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes a result with exactly one entry. A nullopt status is an entry that lacks a status, which
// is a different case from a KNSShareResult with no entries; the result test covers both.
KNSShareResult resultWithStatus(std::optional<std::string> status) {
  KNSShareResult result;
  result.share_result.push_back({nullptr, std::move(status)});
  return result;
}

// Serves both as the root controller that presents the screen and as the screen's delegate. It
// overrides nothing, so delegate calls get the interface's own behaviour.
class Opener : public ui::ViewController, public KVideoManagerControllerDelegate {};

// A test sets the gallery's replies, calls open(), then drives the presented screen and reads its
// state through the helpers. Two kinds of waiting must not be mixed up: pass() lets a fixed time
// go by for animations and the debounce, while runUntil() turns the loop until a condition that
// hangs on an HTTP reply holds.
class ShareFlowTest : public sharetest::ShareKitTest {
 protected:
  void SetUp() override {
    // The base goes first because the steps below use home_ and the fake gallery. The shared
    // objects are reset before setIdiom builds a window, so that nothing from an earlier test is
    // carried into it.
    ShareKitTest::SetUp();
    foundation::RunLoop::setMainThread(std::this_thread::get_id());
    sharescreens::linkResourceFolders(home_.file("bundle"));
    fs::copy_file(std::string(KAPP_DEFAULT_RESOURCES) + "/KVideoDataModel.json",
                  home_.file("bundle/KVideoDataModel.json"));
    KVideoDataModel::resetSharedObjectForTesting();
    ui::Application::shared().resetForTesting();
    useVirtualClock();
    setIdiom(Idiom::Phone);
    // The default list has two sites, which is what hasShareList() needs for a tap to open the
    // chooser: YouTube goes straight to the form, Facebook would first need signing in.
    setReply("share_support_site_list", siteList({siteEntry("Youtube", true), siteEntry("Facebook", false)}));
  }
  void TearDown() override {
    for (const auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
    // The condition never holds, so the loop runs for its whole 0.5 s. Work still queued by the
    // dismissed alerts or the screen gets its turn while screen_ and window_ exist; they are
    // released only afterwards.
    foundation::RunLoop::main().runUntil([] { return false; }, 0.5);
    screen_.reset();
    window_.reset();
    KVideoDataModel::resetSharedObjectForTesting();
    ui::Application::shared().resetForTesting();
    // The cookie storage is shared by the process, so cookies left by a sign-in would otherwise be
    // sent in later tests.
    const auto cookies = net::CookieStorage::shared();
    for (const auto& cookie : cookies->cookies()) cookies->deleteCookie(cookie);
    // nullopt takes back the idiom forced by setIdiom.
    foundation::Device::setIdiom(std::nullopt);
    ShareKitTest::TearDown();
  }

  void setIdiom(Idiom idiom) {
    foundation::Device::setIdiom(idiom);
    // The window is rebuilt after the idiom is set, so its bounds are read under the new idiom.
    // screen_ still points to the earlier screen until open() is called again, so a test that
    // switches idiom must reopen.
    window_ = std::make_shared<ui::Window>(ui::Screen::bounds());
    opener_ = std::make_shared<Opener>();
    window_->setRootViewController(opener_);
    window_->makeKeyAndVisible();
  }

  // A short movie from the movie writer, entered in the library store.
  std::shared_ptr<MovieItem> recordMovie(const std::string& name) {
    const std::string path = home_.file("Documents/captured_movies/" + name);
    fs::create_directories(fs::path(path).parent_path());
    writertest::RigOptions options;
    options.width = 160;
    options.height = 120;
    writertest::Rig rig = writertest::Rig::make(path, options);
    // An ASSERT macro returns without a value and cannot be used in a function that returns one,
    // hence EXPECT followed by the explicit check.
    EXPECT_TRUE(rig.writer);
    if (rig.writer) {
      rig.record(0.5, 10);
      EXPECT_TRUE(rig.writer->finishWriting());
    }
    // The movie is entered only once finishWriting has run, so the store meets a complete file.
    // The returned item is the store's own entry, looked up by the same path.
    KVideoDataModel::sharedObject()->addMovieItemWithFilePath(path);
    return KVideoDataModel::sharedObject()->getMovieItemWithFilePath(path);
  }

  // Presents the screen as the camera screen does and waits for the refresh its loading starts.
  void open(std::vector<std::shared_ptr<MovieItem>> items) {
    // Delegate and items are set before presenting, because presenting loads the screen and
    // loading starts the refresh. The extra second afterwards lets the presentation settle. An
    // empty list is enough for tests that drive only the progress panel.
    screen_ = KVideoManagerController::create();
    screen_->setM_delegate(opener_);
    screen_->setM_marrData(std::make_shared<KVideoManagerController::Items>(std::move(items)));
    opener_->presentViewController(screen_, false);
    runUntil([&] { return !screen_->isUpdatingShareList(); });
    pass(1.0);
  }
  // Virtual time passes with nothing awaited.
  void pass(double seconds) { foundation::RunLoop::main().runFor(seconds); }
  // A user's tap on the share button, clear of the debounce.
  void tapShare() {
    // Waiting 0.1 s more than the interval means the tap counts however recently the previous
    // action came.
    pass(KVideoManagerController::kActionInterval + 0.1);
    ASSERT_TRUE(screen_->ui_btShare);
    screen_->ui_btShare->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  }
  // The chooser's button of that site (phone action sheet or tablet popover), tapped.
  void choose(const std::string& name) {
    const auto button = std::dynamic_pointer_cast<ui::Button>(screen_->viewNamed(name));
    ASSERT_TRUE(button) << name;
    // The phone has an action sheet and the tablet has none, so the sheet's presence picks the
    // branch. In the sheet YouTube is button 0 and Facebook button 1; the check on the next lines
    // proves that the named button and the indexed one are the same object.
    if (const auto sheet = screen_->shareActionSheet()) {
      const int index = name == "uploadToYouTube" ? 0 : 1;
      EXPECT_EQ(sheet->buttonAtIndex(index), button);
      sheet->tapButtonAtIndex(index);
      pass(ui::ActionSheet::kDismissDuration + 0.1);
    } else {
      button->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
      pass(0.5);
    }
  }
  // Counts all refresh requests the gallery has received in this test. It never falls, so tests
  // compare it with an earlier count.
  size_t refreshes() { return envelopesOf("share_support_site_list").size(); }
  std::shared_ptr<ui::View> named(std::string_view name) { return screen_->viewNamed(name); }
  std::string progressText() {
    // The outlets are weak, so a missing label gives a text that no expectation uses: the check
    // fails with a readable message instead of dereferencing null. barWidth() returns -1 for the
    // same reason.
    const auto label = screen_->ui_labelProgressValue.lock();
    return label ? label->text() : "<no label>";
  }
  float barWidth() {
    const auto bar = screen_->ui_viewProgressBarCon.lock();
    return bar ? bar->frame().size.width : -1;
  }
  bool panelShown() {
    const auto panel = screen_->progressPanel();
    return panel && !panel->isHidden();
  }
  static std::string topAlertTitle() {
    const auto alert = ui::AlertView::topAlert();
    return alert ? alert->title() : "<no alert>";
  }
  static bool idleTimerDisabled() { return ui::Application::shared().isIdleTimerDisabled(); }
  std::shared_ptr<KVideoShareInfoView> form() {
    // Finds the form by climbing from its submit button to the enclosing KVideoShareInfoView. With
    // no such button on the screen the loop does not run and the result is null, which is how
    // tests tell that no form is shown.
    const auto submit = named("ui_btSubmit");
    for (auto view = submit; view; view = view->superview()) {
      if (auto found = std::dynamic_pointer_cast<KVideoShareInfoView>(view)) return found;
    }
    return nullptr;
  }
  std::string formLogo() {
    const auto form = this->form();
    const auto logo = form ? form->ui_imgviewLogo.lock() : nullptr;
    return logo && logo->image() ? logo->image()->name() : "<no logo>";
  }

  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<Opener> opener_;
  std::shared_ptr<KVideoManagerController> screen_;
};

TEST_F(ShareFlowTest, WithFewerThanTwoSitesEachTapRefreshesInsteadOfChoosing) {
  // Replaces the two-site default before open(), so the refresh at loading already gets the short
  // list.
  setReply("share_support_site_list", siteList({siteEntry("Youtube", true)}));
  open({recordMovie("1.MOV")});
  EXPECT_EQ(refreshes(), 1u) << "the screen's loading refreshes the list";
  EXPECT_FALSE(screen_->hasShareList());

  for (int tap = 0; tap < 2; ++tap) {
    tapShare();
    EXPECT_FALSE(screen_->shareActionSheet()) << "no chooser without two sites";
    EXPECT_TRUE(screen_->isUpdatingShareList());
    EXPECT_FALSE(screen_->ui_btShare->isEnabled()) << "the button waits for the refresh";
    EXPECT_TRUE(screen_->ui_btShare->viewWithTag(kKNSIndicatorTag)) << "with a spinner on it";
    // A refresh asked for while one runs is ignored.
    screen_->updateShareSiteListAndBeginToShare(false);
    runUntil([&] { return !screen_->isUpdatingShareList(); });
    // Loading made the first request and each tap adds one, so the count is 2 after the first tap
    // and 3 after the second. The extra call made during the refresh must not show up here.
    EXPECT_EQ(refreshes(), 2u + tap);
    EXPECT_TRUE(screen_->ui_btShare->isEnabled());
    EXPECT_FALSE(screen_->ui_btShare->viewWithTag(kKNSIndicatorTag));
  }

  // Two sites: the next tap refreshes once more, and the one after opens the chooser.
  setReply("share_support_site_list", siteList({siteEntry("Youtube", true), siteEntry("Facebook", false)}));
  // The screen still holds the one-site list at this tap, so it can only refresh; the new reply
  // reaches it through that request. The next tap finds two sites and sends nothing, leaving the
  // count at 4.
  tapShare();
  runUntil([&] { return !screen_->isUpdatingShareList(); });
  EXPECT_TRUE(screen_->hasShareList());
  tapShare();
  ASSERT_TRUE(screen_->shareActionSheet());
  EXPECT_EQ(refreshes(), 4u);
  EXPECT_EQ(screen_->shareActionSheet()->buttonTitleAtIndex(0), "Upload to YouTube");
  EXPECT_EQ(screen_->shareActionSheet()->buttonTitleAtIndex(1), "Upload to Facebook");
  EXPECT_EQ(screen_->shareActionSheet()->buttonTitleAtIndex(2), "Cancel");
}

TEST_F(ShareFlowTest, ATapWithinTheDebounceOfAnotherActionDoesNothing) {
  open({recordMovie("1.MOV")});
  ASSERT_TRUE(screen_->hasShareList());
  pass(1.0);
  screen_->removeItem();  // the delete question
  ASSERT_EQ(topAlertTitle(), "Delete?");
  pass(KVideoManagerController::kActionInterval - 0.1);
  // 0.1 s before the interval ends, counted from removeItem(), the tap is dropped.
  screen_->ui_btShare->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  EXPECT_FALSE(screen_->shareActionSheet());
  ui::AlertView::topAlert()->tapButtonAtIndex(0);
  // This moves the clock to 0.1 s past the interval since removeItem(). The next tap works
  // although the alert was answered only 0.2 s before, so neither that answer nor the dropped tap
  // starts a new interval.
  pass(0.2);
  screen_->ui_btShare->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  EXPECT_TRUE(screen_->shareActionSheet()) << "0.6 s after the delete tap";
}

TEST_F(ShareFlowTest, TheChoosersFindTheSiteByNameIgnoringCase) {
  // The gallery spells the site its own way; "Upload to YouTube" still finds it.
  setReply("share_support_site_list", siteList({siteEntry("youtube", true), siteEntry("Twitter", true)}));
  struct Case {
    Idiom idiom;
    // The expected logo also names the recorded movie, which gives the two rounds separate files.
    const char* logo;
  };
  for (const Case& c : {Case{Idiom::Phone, "icon_snssharing_youtube.png"}, Case{Idiom::Tablet, "shared_youtube.png"}}) {
    SCOPED_TRACE(c.logo);
    setIdiom(c.idiom);
    open({recordMovie(std::string(c.logo) + ".MOV")});
    ASSERT_TRUE(screen_->hasShareList());

    // Facebook is not in the list: the phone's chooser refreshes, the tablet's does nothing.
    const size_t before = refreshes();
    tapShare();
    pass(0.5);
    sharescreens::writeShot(*window_, c.idiom == Idiom::Tablet ? "flow_chooser_tablet" : "flow_chooser_phone");
    if (c.idiom == Idiom::Tablet) {
      const auto popover = screen_->m_popViewController();
      ASSERT_TRUE(popover && popover->isPopoverVisible());
      // The height follows from the two buttons checked below: 41 for the first, a gap of 10 up to
      // y 51, and 41 for the second make 92.
      EXPECT_EQ(popover->popoverContentSize(), (ui::Size{271, 92}));
      EXPECT_EQ(popover->popoverArrowDirection(), ui::PopoverArrowDirection::Down);
      const auto youtube = std::dynamic_pointer_cast<ui::Button>(named("uploadToYouTube"));
      const auto facebook = std::dynamic_pointer_cast<ui::Button>(named("uploadToFacebook"));
      ASSERT_TRUE(youtube && facebook);
      EXPECT_EQ(youtube->frame(), (ui::Rect{0, 0, 271, 41}));
      EXPECT_EQ(facebook->frame(), (ui::Rect{0, 51, 271, 41}));
      EXPECT_EQ(youtube->titleForState(ui::ControlState::Normal), "Upload to YouTube");
      EXPECT_EQ(facebook->titleForState(ui::ControlState::Highlighted), "Upload to Facebook");
    }
    choose("uploadToFacebook");
    // On the tablet no refresh is running, so this returns at once and the count must be
    // unchanged. On the phone it waits for the one extra request.
    runUntil([&] { return !screen_->isUpdatingShareList(); });
    EXPECT_EQ(refreshes(), before + (c.idiom == Idiom::Phone ? 1 : 0));
    EXPECT_FALSE(form());
    if (c.idiom == Idiom::Tablet) {
      EXPECT_FALSE(screen_->m_popViewController()->isPopoverVisible());
    }

    tapShare();
    choose("uploadToYouTube");
    ASSERT_TRUE(screen_->m_curShareSite());
    // The site keeps the gallery's spelling; ignoring case applies to the lookup, not to the
    // stored name.
    EXPECT_EQ(screen_->m_curShareSite()->m_share_site_enname(), "youtube");
    ASSERT_TRUE(form()) << "an authorised site goes straight to the form";
    EXPECT_EQ(formLogo(), c.logo);
    if (c.idiom == Idiom::Tablet) {
      EXPECT_FALSE(screen_->m_popViewController()->isPopoverVisible());
    }
    EXPECT_EQ(form()->alpha(), 1);
    EXPECT_TRUE(form()->layer()->transform().isIdentity());
    // The form is closed and given time to leave before the next round replaces the window and the
    // screen.
    form()->onCancel(nullptr);
    pass(0.5);
  }
}

TEST_F(ShareFlowTest, AnUnauthorisedSiteIsSignedInOnTheKitsPageThenTheFormFollows) {
  fakeservice::FakeSignInSite signIn;
  ASSERT_TRUE(signIn.start());
  Value page = json(R"({"rst":"ok","data":[{}]})");
  Value first = Value::dictionary();
  // The kit's page reply is made to point at the local sign-in site, so the web view opens a page
  // this test controls.
  first.set("auth_url", signIn.startUrl());
  Value data = Value::array();
  data.push(first);
  page.set("data", data);
  setReply("share_add_site_with_auth", page);
  setReply("share_support_site_list", siteList({siteEntry("Youtube", false), siteEntry("Facebook", false)}));
  open({recordMovie("1.MOV")});

  tapShare();
  choose("uploadToYouTube");
  EXPECT_TRUE(screen_->view()->viewWithTag(kLoadingBandTag)) << "\"Processing...\" while the kit prepares the page";
  runUntil([&] { return named("ui_webview") != nullptr; });
  const auto webview = std::dynamic_pointer_cast<ui::WebView>(named("ui_webview"));
  ASSERT_TRUE(webview);
  // Both conditions are needed: the page has to finish loading and the loading band has to go
  // before the sheet's growth is timed and the title is read.
  runUntil([&] { return !webview->isLoading() && !screen_->view()->viewWithTag(kLoadingBandTag); });
  pass(KVideoManagerController::kShareSheetSeconds);
  EXPECT_TRUE(webview->superview()->layer()->transform().isIdentity()) << "grown from 0.7 to full size";
  for (auto view = webview->superview(); view; view = view->superview()) {
    if (std::dynamic_pointer_cast<KUIVideoShareView>(view)) {
      EXPECT_EQ(view->alpha(), 1);
    }
  }
  ASSERT_EQ(webview->pageTitle(), fakeservice::FakeSignInSite::kStartTitle);
  EXPECT_NE(webview->request()->url.find("?auth_id="), std::string::npos);
  EXPECT_FALSE(form());

  // The site's sign-in ends at the kit's final address; its refresh then finds the site authorised.
  setReply("share_support_site_list", siteList({siteEntry("Youtube", true), siteEntry("Facebook", false)}));
  // The authorised list was put in place before this link is followed, because the end of the
  // sign-in sets off the refresh that reads it. With the old list the site would still be
  // unauthorised and no form would appear.
  ASSERT_TRUE(webview->followLink("Sign in"));
  runUntil([&] { return form() != nullptr; });
  EXPECT_TRUE(screen_->m_curShareSite()->m_authorization());
  EXPECT_EQ(formLogo(), "icon_snssharing_youtube.png");
  signIn.stop();
}

TEST_F(ShareFlowTest, AnAuthorisationPageTheKitCannotPrepareShowsTheErrorBand) {
  setReply("share_add_site_with_auth", sharetest::json(R"({"rst":"fail","error_code":"500","err_msg":"no"})"));
  setReply("share_support_site_list", siteList({siteEntry("Youtube", false), siteEntry("Facebook", false)}));
  open({recordMovie("1.MOV")});
  tapShare();
  choose("uploadToYouTube");
  runUntil([&] { return !screen_->view()->viewWithTag(kLoadingBandTag); }, 5);
  EXPECT_FALSE(named("ui_webview"));
  bool band = false;
  // The lambda calls itself for the subviews, so it needs a std::function it can capture by
  // reference. It walks the whole view tree, since the band is known here only by its label's
  // text.
  std::function<void(const std::shared_ptr<ui::View>&)> find = [&](const std::shared_ptr<ui::View>& view) {
    if (const auto label = std::dynamic_pointer_cast<ui::Label>(view))
      band = band || label->text() == "An error occured, please try later.";
    for (const auto& sub : view->subviews()) find(sub);
  };
  find(screen_->view());
  EXPECT_TRUE(band);
}

TEST_F(ShareFlowTest, TheProgressPanelShowsEachReportOnTheIdiomsBar) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float progress;
    const char* text;  // none: the report changes nothing
    float phoneWidth;
  };
  // Reports of 1.0 and above and NaN are ignored: full progress is shown by shareDidEnd on
  // success, not by a report. Accepted ratios are rounded to one decimal, so 0.4256 reads 42.6%,
  // with a phone width of about 82.57.
  const Case cases[] = {
      {0.5f, "50.0%", 97},
      {0.4256f, "42.6%", 0.4256f * 194},
      {1.0f, nullptr, 0},
      {1.5f, nullptr, 0},
      {nan, nullptr, 0},
      // A raw ratio below 0 shows 0, never a negative percentage or width.
      {-0.25f, "0.0%", 0},
  };
  for (const Idiom idiom : {Idiom::Phone, Idiom::Tablet}) {
    setIdiom(idiom);
    const float full = idiom == Idiom::Tablet ? 388 : 194;
    EXPECT_EQ(KVideoManagerController::progressBarFullWidth(), full);
    open({});
    screen_->showProgressView();
    EXPECT_TRUE(panelShown());
    EXPECT_EQ(progressText(), "0.0%");
    // The bar starts at a sliver of 0.01, not at zero width.
    EXPECT_FLOAT_EQ(barWidth(), 0.01f);
    EXPECT_EQ(screen_->ui_labelProgressTitle.lock()->text(), "Uploading...");
    EXPECT_EQ(screen_->ui_viewProgressBarCon.lock()->layer()->cornerRadius(), idiom == Idiom::Tablet ? 15 : 8);
    pass(0.6);
    EXPECT_EQ(screen_->progressPanel()->alpha(), 1);
    EXPECT_TRUE(screen_->ui_viewProgressCon.lock()->layer()->transform().isIdentity()) << "the card has settled";
    for (const Case& c : cases) {
      SCOPED_TRACE(c.progress);
      // Each case starts from a known 0.3, so an ignored report is recognised by the panel still
      // showing 30.0% and three tenths of the bar.
      screen_->eachProgress(0.3f, nullptr);
      screen_->eachProgress(c.progress, nullptr);
      EXPECT_EQ(progressText(), c.text ? c.text : "30.0%");
      // Widths in the table are for the phone's bar of 194 and are scaled to the idiom: 97 becomes
      // 97 * 388 / 194 = 194 on the tablet.
      const float width = c.text ? c.phoneWidth * full / 194 : 0.3f * full;
      EXPECT_NEAR(barWidth(), width, 0.001);
    }
    screen_->eachProgress(0.5f, nullptr);
    sharescreens::writeShot(*window_, idiom == Idiom::Tablet ? "flow_progress_50_tablet" : "flow_progress_50_phone");
  }
}

TEST_F(ShareFlowTest, TheResultDecidesTheAlertAndAlwaysEndsThePanelAndTheIdleTimer) {
  struct Case {
    // The outer nullopt means the kit gave no result at all. It has to end the panel just as an
    // empty result or an entry without a status does.
    std::optional<KNSShareResult> result;
    const char* alert;
  };
  const Case cases[] = {
      {resultWithStatus("finish"), "Video sharing succeeded!"},
      {resultWithStatus("pending"), "Video sharing succeeded!"},
      {resultWithStatus("error"), "Video sharing failed!"},
      {resultWithStatus(std::nullopt), "Video sharing failed!"},
      {KNSShareResult{}, "Video sharing failed!"},
      {std::nullopt, "Video sharing failed!"},
  };
  for (const Idiom idiom : {Idiom::Phone, Idiom::Tablet}) {
    setIdiom(idiom);
    open({});
    for (const Case& c : cases) {
      SCOPED_TRACE(c.alert);
      // The panel is opened directly here, without a real share, so the test sets the idle timer
      // itself to see shareDidEnd clear it.
      ui::Application::shared().setIdleTimerDisabled(true);
      screen_->showProgressView();
      screen_->eachProgress(0.25f, nullptr);
      pass(0.6);
      screen_->shareDidEnd(c.result);
      EXPECT_EQ(topAlertTitle(), c.alert);
      const bool succeeded = std::string(c.alert) == "Video sharing succeeded!";
      // Success fills the bar before the panel goes, while a failure leaves it at the last report:
      // 25.0%, a width of 48.5 on the phone and 97 on the tablet.
      EXPECT_EQ(progressText(), succeeded ? "100.0%" : "25.0%");
      EXPECT_FLOAT_EQ(barWidth(), (succeeded ? 1.0f : 0.25f) * KVideoManagerController::progressBarFullWidth());
      EXPECT_FALSE(idleTimerDisabled());
      pass(0.4);
      EXPECT_FALSE(panelShown());
      // The alert has to go before the next case, or topAlertTitle() could read the old one.
      ui::AlertView::topAlert()->tapButtonAtIndex(0);
      pass(0.3);
    }
  }
}

TEST_F(ShareFlowTest, CancelHidesThePanelAtOnceAndTheLaterCompletionShowsItsAlert) {
  open({});
  ui::Application::shared().setIdleTimerDisabled(true);
  screen_->showProgressView();
  pass(0.6);
  ASSERT_TRUE(named("ui_btProgressCancel"));
  std::dynamic_pointer_cast<ui::Button>(named("ui_btProgressCancel"))
      ->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  pass(0.4);
  EXPECT_FALSE(panelShown()) << "gone before the kit answers";
  EXPECT_TRUE(idleTimerDisabled()) << "until the kit answers";
  EXPECT_FALSE(ui::AlertView::topAlert());
  // Stands in for the kit's late answer to the cancelled share. The alert and the release of the
  // idle timer come from this call, not from the cancel button.
  screen_->shareDidEnd(resultWithStatus("error"));
  EXPECT_EQ(topAlertTitle(), "Video sharing failed!");
  EXPECT_FALSE(idleTimerDisabled());
}

// The whole road: chooser, form, upload to the fake site with progress, the result alert; and a
// second share cancelled while its upload is held.
TEST_F(ShareFlowTest, TheCurrentMovieReachesTheSiteWithTheFormsTitle) {
  const auto movie = recordMovie("1.MOV");
  const std::string path = fs::canonical(movie->filePath()).string();
  Value templates = Value::array();
  // The template pairs the setting id of the authorised site with the movie's canonical path, so
  // the job reply describes the very upload this test expects.
  templates.push(atomSite_.uploadTemplate(kYouTubeSettingId, path));
  Value job = Value::dictionary();
  job.set("rst", "ok");
  job.set("data", templates);
  setReply("share_video_add_p3p", job);
  open({movie});

  tapShare();
  choose("uploadToYouTube");
  ASSERT_TRUE(form());
  const auto title = form()->ui_textFieldTitle.lock();
  ASSERT_TRUE(title);
  title->setText("My trip");
  std::dynamic_pointer_cast<ui::Button>(named("ui_btSubmit"))
      ->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  EXPECT_EQ(screen_->m_strShareTitle(), "My trip");
  EXPECT_TRUE(panelShown());
  EXPECT_TRUE(idleTimerDisabled()) << "the device stays awake while the movie uploads";
  // The upload is real HTTP to the fake site, so the wait is on the alert that ends the share,
  // with a bound of 60.
  runUntil([&] { return ui::AlertView::topAlert() != nullptr; }, 60);
  EXPECT_EQ(topAlertTitle(), "Video sharing succeeded!");
  EXPECT_EQ(progressText(), "100.0%");
  EXPECT_FALSE(idleTimerDisabled());
  pass(0.4);
  EXPECT_FALSE(panelShown());
  const auto received = atomSite_.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].title, "My trip");
  // Comparing inside EXPECT_TRUE keeps the movie's bytes out of the failure message, which
  // EXPECT_EQ would print.
  EXPECT_TRUE(received[0].movie == fileBytes(path)) << "the site holds the movie's bytes";
  const auto jobs = envelopesOf("share_video_add_p3p");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].get("params").at(0).get("share_setting_ids").at(0).stringValue(), kYouTubeSettingId);
  // The second half waits for topAlert() to become non-null again, so this alert has to be
  // dismissed first.
  ui::AlertView::topAlert()->tapButtonAtIndex(0);

  // Held at the site, then cancelled: the panel goes, and the kit's failure still comes.
  fakeservice::RouteScript hold;
  hold.hold = true;
  atomSite_.script(fakeservice::FakeAtomVideoSite::kUploadPath, hold);
  tapShare();
  choose("uploadToYouTube");
  ASSERT_TRUE(form());
  form()->onSubmit(nullptr);
  // Cancelling only after the site holds the request makes sure the upload is under way, not still
  // being prepared.
  ASSERT_TRUE(turnUntil([&] { return atomSite_.heldCount() == 1; }));
  screen_->onProgressCancel(nullptr);
  runUntil([&] { return ui::AlertView::topAlert() != nullptr; }, 30);
  EXPECT_EQ(topAlertTitle(), "Video sharing failed!");
  EXPECT_FALSE(idleTimerDisabled());
  pass(0.4);
  EXPECT_FALSE(panelShown());
  // Lets the held request go once the checks are done, so the site is not left holding it at
  // teardown.
  atomSite_.releaseAll();
}

}  // namespace
