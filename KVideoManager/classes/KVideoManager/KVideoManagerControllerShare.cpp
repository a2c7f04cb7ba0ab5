/*
 * Takes the library's current movie from the share button to a finished upload. Control runs from
 * onShare through chooseSite and checkNeedAuth, by way of the web sheet when the site is not yet
 * authorised, to the upload form, then shareThroughCurrentSiteWithPath and shareDidEnd. The steps
 * are joined by the chosen site's record and its name: the kit can replace its records on a
 * refresh, so later steps look the record up again by the stored name. The form's title and
 * description must be stored before the share starts, because they are read at that moment.
 */
#include <cmath>

#include "KVideoManagerController.h"
#include "NETWORK/KNSNetworkBase/KNSImageLoader/KNSImageShowupDelegate.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetBasicModel.h"
#include "ShareKit/ShareKit/business/KNSConfigAPI.h"
#include "ShareKit/ShareKit/business/KNSShareAPI.h"
#include "ShareKit/ShareKit/model/QDShareSite.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "classes/QDCameraController/KUIMessageBands.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/StringFormat.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceFile.h"

// The library's share flow: the chooser, the site's authorisation, the upload form, the progress
// panel and the result alert, around the share kit's site list and video share.

namespace {

using foundation::localizedString;

constexpr const char* kUploadToYouTube = "Upload to YouTube";
constexpr const char* kUploadToFacebook = "Upload to Facebook";
constexpr const char* kCancel = "Cancel";
constexpr const char* kOK = "OK";
constexpr const char* kNoNetwork = "Check that you have a working internet connection!";
constexpr const char* kProcessing = "Processing...";
constexpr const char* kAuthPrepareFailed = "An error occured, please try later.";
constexpr const char* kUploading = "Uploading...";
// One decimal and a literal percent sign: a fraction of 0.4567, multiplied by 100 by the caller,
// shows as "45.7%".
constexpr const char* kProgressFormat = "%.1f%%";
constexpr const char* kShareSucceeded = "Video sharing succeeded!";
constexpr const char* kShareFailed = "Video sharing failed!";
constexpr const char* kUploadNormalImage = "bt_upload_normal.png";
constexpr const char* kUploadSelectImage = "bt_upload_select.png";
constexpr int kWhiteIndicatorStyle = 1;
// These two numbers serve both choosers: they are the tags of the popover's buttons and the button
// indexes of the action sheet. The order of the titles in onShare has to agree with them.
constexpr int kYouTubeChoice = 0;
constexpr int kFacebookChoice = 1;
constexpr float kChooserWidth = 271;
constexpr float kChooserHeight = 92;
constexpr float kChooserButtonHeight = 41;
// The first button ends at 41, so 51 leaves a gap of 10, and 51 + 41 gives the chooser's height of
// 92. Changing one of the three means changing the others.
constexpr float kChooserSecondButtonY = 51;
constexpr float kChooserFontSize = 20;
constexpr float kSheetStartScale = 0.7f;
constexpr float kCardDrop = 140;
constexpr double kPanelFadeInSeconds = 0.15;
constexpr double kCardRiseSeconds = 0.35;
constexpr double kCardSettleSeconds = 0.07;
constexpr double kCardDropSeconds = 0.1;
constexpr double kPanelFadeOutSeconds = 0.25;
// The width a newly shown panel starts with. The first report replaces it, and a report of 0 sets
// the width to exactly 0.
constexpr float kInitialBarWidth = 0.01f;

// Ties the names used in the interface file to the members and actions of the share flow. The
// strings are matched at run time, so renaming a member does not require a new string, but
// changing a string breaks the connection to the interface file.
const auto kShareInterface = ui::InterfaceClass<KVideoManagerController>()
                                 .outlet("ui_btShare", &KVideoManagerController::ui_btShare)
                                 .outlet("ui_viewProgressCon", &KVideoManagerController::ui_viewProgressCon)
                                 .outlet("ui_labelProgressTitle", &KVideoManagerController::ui_labelProgressTitle)
                                 .outlet("ui_labelProgressValue", &KVideoManagerController::ui_labelProgressValue)
                                 .outlet("ui_viewProgressBarCon", &KVideoManagerController::ui_viewProgressBarCon)
                                 .outlet("ui_imgviewProgressShadow", &KVideoManagerController::ui_imgviewProgressShadow)
                                 .outlet("ui_btProgressCancel", &KVideoManagerController::ui_btProgressCancel)
                                 .action("shareImage", &KVideoManagerController::shareImage)
                                 .action("onProgressCancel", &KVideoManagerController::onProgressCancel);

// The block alert of the flow: a title, no message, "OK", nothing to do on dismissal.
void showAlert(const char* title) {
  ui::AlertView::showAlert(localizedString(title), "", localizedString(kOK), {}, [](int) {});
}

}  // namespace

// ---- the site list ----

void KVideoManagerController::updateShareSiteListAndBeginToShare(bool beginToShare) {
  // A call during a running refresh is dropped together with its beginToShare wish. Without a
  // network the method also returns early, leaving the button and the last known list state
  // untouched.
  if (m_bUpdatingShareList || !KNSNetBasicModel::isNetworkAvailable()) return;
  if (ui_btShare) {
    ui_btShare->setEnabled(false);
    showIndicator(ui_btShare, kWhiteIndicatorStyle);
  }
  // Set before the request is handed over, so that a completion running at once would still find
  // it set and clear it.
  m_bUpdatingShareList = true;
  // The refresh does not hold the screen: the kit keeps the list in its store either way, and a
  // library closed meanwhile has no button to give back.
  KNSConfigAPI::shareObject()->supportShareSitesWithType(
      kShareSiteKind, [weak = std::weak_ptr<KVideoManagerController>(self()), beginToShare](
                          bool failed, const std::optional<std::string>& errorText, const KNSConfigAPI::SiteList& sites,
                          KNSConfigAPI&) {
        const auto screen = weak.lock();
        if (!screen) return;
        // A failed refresh also discards an earlier good result, so the next press of the share
        // button asks the kit again instead of opening the chooser. A missing error text is shown
        // as an empty message.
        if (failed) {
          showMsg(errorText.value_or(""), 0, *screen->view());
          screen->m_bHasShareList = false;
        } else {
          // The chooser offers two sites, so a list with one entry counts as no list and the next
          // press refreshes again.
          screen->m_bHasShareList = sites.size() >= 2;
        }
        // Must be cleared before onShare below: when the list is still unusable, onShare starts
        // another refresh, which the guard at the top would otherwise drop.
        screen->m_bUpdatingShareList = false;
        if (screen->ui_btShare) {
          screen->ui_btShare->setEnabled(true);
          hideIndicator(screen->ui_btShare);
        }
        // This goes through the debounce like a press, so it is ignored within half a second of
        // the last accepted action. A refresh started from onShare passes false, which keeps
        // repeated failures from looping.
        if (beginToShare) screen->onShare(nullptr);
      });
}

// Searches the kit's list as it is now, skipping null entries. A record returned earlier may no
// longer be in the list after a refresh, which is why callers keep the name and ask again.
std::shared_ptr<QDShareSite> KVideoManagerController::siteNamed(const std::string& enname) {
  for (const auto& site : KNSConfigAPI::shareObject()->m_SiteList()) {
    if (site && sharetext::equalsIgnoringCase(site->m_share_site_enname(), enname)) return site;
  }
  return nullptr;
}

// ---- the chooser ----

void KVideoManagerController::onShare(ui::Responder*) {
  // The debounce comes first, so a press that ends in the network alert or in a mere refresh also
  // uses up the interval.
  if (!acceptAction()) return;
  if (!KNSNetBasicModel::isNetworkAvailable()) {
    showAlert(kNoNetwork);
    return;
  }
  // This press only fetches the list. Passing false means the chooser does not open by itself when
  // the list arrives; the user presses again.
  if (!m_bHasShareList) {
    updateShareSiteListAndBeginToShare(false);
    return;
  }
  if (!carousel || carousel->numberOfItems() == 0) return;
  if (foundation::Device::isTablet()) {
    auto content = std::make_shared<ui::ViewController>();
    auto chooser = std::make_shared<ui::View>(ui::Rect{0, 0, kChooserWidth, kChooserHeight});
    chooser->setBackgroundColor(ui::Color::clear());
    // Counts through the two buttons: tag 0 is placed at y 0 and tag 1 at y 51. The position is
    // worked out before setTag advances the counter.
    int tag = kYouTubeChoice;
    for (const char* title : {kUploadToYouTube, kUploadToFacebook}) {
      const float y = tag == kYouTubeChoice ? 0 : kChooserSecondButtonY;
      auto button = std::make_shared<ui::Button>(ui::Rect{0, y, kChooserWidth, kChooserButtonHeight});
      for (unsigned state : {ui::ControlState::Normal, ui::ControlState::Highlighted}) {
        button->setTitle(localizedString(title), state);
      }
      button->setTitleColor(ui::Color::black(), ui::ControlState::Normal);
      button->setTitleColor(ui::Color::white(1), ui::ControlState::Highlighted);
      button->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(kChooserFontSize));
      button->setBackgroundImage(ui::Image::imageNamed(kUploadNormalImage), ui::ControlState::Normal);
      button->setBackgroundImage(ui::Image::imageNamed(kUploadSelectImage), ui::ControlState::Highlighted);
      button->setTag(tag++);
      // The screen owns the popover that shows this button, so a strong pointer in the handler
      // could close a ring of ownership and keep the screen alive.
      button->addTarget(
          this,
          [weak = std::weak_ptr<KVideoManagerController>(self())](ui::Control& sender, const ui::Event*) {
            if (const auto screen = weak.lock()) screen->shareImage(&sender);
          },
          ui::ControlEvent::TouchUpInside);
      chooser->addSubview(button);
    }
    content->setView(chooser);
    m_popViewController_ = std::make_shared<ui::PopoverController>(content);
    m_popViewController_->setPopoverContentSize({kChooserWidth, kChooserHeight}, true);
    const auto parent = ui_btShare ? ui_btShare->superview() : nullptr;
    // A frame is given in the coordinates of the button's parent, while the popover is presented
    // in the screen's view, so it is converted first. Without a share button the anchor is an
    // empty rectangle at the origin.
    const ui::Rect anchor =
        ui_btShare ? (parent ? parent->convertRectToView(ui_btShare->frame(), view().get()) : ui_btShare->frame())
                   : ui::Rect{};
    m_popViewController_->presentPopoverFromRect(anchor, view(), ui::PopoverArrowDirection::Down, true);
    return;
  }
  auto sheet =
      ui::ActionSheet::create(std::nullopt, std::weak_ptr<ui::ActionSheetDelegate>(self()), localizedString(kCancel),
                              std::nullopt, {localizedString(kUploadToYouTube), localizedString(kUploadToFacebook)});
  sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
  // Held weakly: the flow needs the sheet only to name its buttons, and the pointer becomes empty
  // once the sheet is released.
  shareSheet_ = sheet;
  sheet->showInView(view());
}

// Stores the record for immediate use and the name for later lookups; both must be set before
// checkNeedAuth, since the form finds its site by the name. When the site is not in the list, an
// earlier choice stays in place.
void KVideoManagerController::chooseSite(const char* name, bool refreshWhenMissing) {
  if (auto site = siteNamed(name)) {
    m_curShareSite_ = std::move(site);
    m_strCurrentSiteName = name;
    checkNeedAuth();
  } else if (refreshWhenMissing) {
    updateShareSiteListAndBeginToShare(false);
  }
}

void KVideoManagerController::shareImage(ui::Responder* sender) {
  // The popover goes on every choice, not only when the site is missing: it would otherwise stay
  // over the sheet or the form.
  if (m_popViewController_) m_popViewController_->dismissPopoverAnimated(true);
  // A null sender, or one that is not a view, gives null here, so such a call closes the popover
  // and chooses nothing.
  const auto* button = dynamic_cast<ui::View*>(sender);
  if (!button) return;
  if (button->tag() == kYouTubeChoice) chooseSite(kYouTube, false);
  if (button->tag() == kFacebookChoice) chooseSite(kFacebook, false);
}

// Cancelling brings an index that matches neither choice, so nothing happens. Unlike the popover's
// handler, this one refreshes the list when the chosen site is missing from it.
void KVideoManagerController::actionSheetDidDismissWithButtonIndex(ui::ActionSheet&, int buttonIndex) {
  if (buttonIndex == kYouTubeChoice) chooseSite(kYouTube, true);
  if (buttonIndex == kFacebookChoice) chooseSite(kFacebook, true);
}

// ---- authorisation ----

void KVideoManagerController::checkNeedAuth() {
  // The branch point of the flow: an authorised site goes straight to the upload form, while
  // another first needs a page address from the kit.
  if (!m_curShareSite_) return;
  if (m_curShareSite_->m_authorization()) {
    showUploadInfoPage();
    return;
  }
  showLoading(localizedString(kProcessing), *view(), kWhiteIndicatorStyle);
  // Unlike the list refresh, this completion holds the screen strongly, so the view it reports on
  // still exists when the kit answers.
  KNSConfigAPI::shareObject()->addAuthSiteWithShareSite(
      m_curShareSite_, [screen = self()](bool success, const std::optional<std::string>&,
                                         const std::optional<std::string>& errorText, KNSConfigAPI& config) {
        const auto url = config.m_tokenAuthRquestUrl();
        // A success without a usable address is treated like a failure, because there would be no
        // page to load.
        if (success && url && !url->empty()) {
          screen->presentWebviewWithURL(*url);
        } else {
          KLOG("no authorisation page: %s", errorText.value_or("").c_str());
          showMsg(localizedString(kAuthPrepareFailed), 0, *screen->view());
        }
        // Runs after both outcomes, pairing with showLoading above; a return added to either
        // branch would leave the loading indicator up.
        hideLoading(*screen->view());
      });
}

void KVideoManagerController::presentWebviewWithURL(const std::string& url) {
  auto sheet = KUIVideoShareView::loadFromInterfaceFile(self());
  if (!sheet) return;
  sheet->setM_urlRequest(url);
  sheet->setM_KVideoManagerController(self());
  shareView_ = sheet;
  view()->addSubview(sheet);
  // Start state of the entrance: fully transparent, with the web view's container at 70 percent of
  // its size. The animation then brings both to normal. If the web view has no parent, the sheet
  // merely fades in.
  sheet->setAlpha(0);
  const auto webview = sheet->ui_webview;
  const auto container = webview ? webview->superview() : nullptr;
  if (container)
    container->layer()->setTransform(ui::Transform3D::makeScale(kSheetStartScale, kSheetStartScale, kSheetStartScale));
  ui::View::animateWithDuration(kShareSheetSeconds, [sheet, container] {
    sheet->setAlpha(1);
    if (container) container->layer()->setTransform(ui::Transform3D::identity());
  });
}

void KVideoManagerController::webviewAuthSucceeded() {
  // The kit refreshed its list before it answered: the authorised state is the new record's.
  if (auto site = siteNamed(m_strCurrentSiteName)) m_curShareSite_ = std::move(site);
  // If the name is no longer in the list, the old record stays and its own flag decides. Without
  // authorisation no form opens, and the user has to choose a site again.
  if (m_curShareSite_ && m_curShareSite_->m_authorization()) showUploadInfoPage();
}

// A failed authorisation changes no state here. The site stays chosen but unauthorised, and
// choosing it again starts from checkNeedAuth.
void KVideoManagerController::webviewAuthfailed() {}

// ---- the upload form ----

void KVideoManagerController::showUploadInfoPage() {
  // Looked up again by name, so the form works with the record now in the kit's list. If the site
  // has gone from the list, no form appears.
  auto site = siteNamed(m_strCurrentSiteName);
  if (!site) return;
  m_curShareSite_ = std::move(site);
  auto form = KVideoShareInfoView::loadFromInterfaceFile(self());
  if (!form) return;
  form->setM_KVideoManagerController(self());
  shareInfoView_ = form;
  view()->addSubview(form);
  // A two-way choice: whatever is not YouTube gets the Facebook logo. A third site would need its
  // own case here.
  const bool youtube = sharetext::equalsIgnoringCase(m_curShareSite_->m_share_site_enname(), kYouTube);
  const char* logo = foundation::Device::isTablet()
                         ? (youtube ? "shared_youtube.png" : "shared_facebook.png")
                         : (youtube ? "icon_snssharing_youtube.png" : "icon_snssharing_facebook.png");
  if (const auto logoView = form->ui_imgviewLogo.lock()) logoView->setImage(ui::Image::imageNamed(logo));
  form->setAlpha(0);
  form->layer()->setTransform(ui::Transform3D::makeScale(kSheetStartScale, kSheetStartScale, kSheetStartScale));
  ui::View::animateWithDuration(kShareSheetSeconds, [form] {
    form->setAlpha(1);
    form->layer()->setTransform(ui::Transform3D::identity());
  });
}

// The movie is the one current at this call, not the one that was current when the chooser opened.
void KVideoManagerController::shareCurrentMovie() {
  if (!carousel) return;
  const int current = carousel->currentItemIndex();
  // In photo mode the carousel's index counts photo URLs, not movie records, so it must not be
  // used on the movie array. The range check also covers an empty library and an index of -1.
  if (m_bPhotoGallery_ || current < 0 || current >= itemCount()) return;
  const auto& item = (*m_marrData_)[static_cast<std::size_t>(current)];
  if (item) shareThroughCurrentSiteWithPath(item->filePath());
}

// ---- the share ----

void KVideoManagerController::shareThroughCurrentSiteWithPath(const std::string& path) {
  // Checked again although onShare has done so, since the connection may have gone while the user
  // authorised the site or filled in the form.
  if (!KNSNetBasicModel::isNetworkAvailable()) {
    showAlert(kNoNetwork);
    return;
  }
  KNSVideoShareParams params;
  params.entries.set("sharekit_videopath", path);
  params.entries.set("share_src_obj_caption", m_strShareTitle_);
  params.entries.set("share_src_obj_desc", m_strShareDescription_);
  // Exactly one site is passed, which is why shareDidEnd can judge the whole share by the first
  // entry of the result.
  params.sites = {m_curShareSite_};
  // Keeps the device from locking itself while the upload runs. shareDidEnd turns this off again,
  // so each share started here depends on its completion being called.
  ui::Application::shared().setIdleTimerDisabled(true);
  // Shown before the kit starts, because it resets the bar and the percentage; doing it afterwards
  // could wipe out an early progress report.
  showProgressView();
  // The completion holds the screen until the kit has answered.
  KNSShareAPI::shareObject()->shareVideoWithType(
      std::string(kShareType), params, std::weak_ptr<KNSShareAPIDelegate>(self()),
      [screen = self()](bool, const std::optional<KNSShareResult>& result, const std::optional<std::string>&) {
        screen->shareDidEnd(result);
      });
}

void KVideoManagerController::shareThroughCurrentSite() {
  if (!m_curShareSite_) return;
  if (m_curShareSite_->m_authorization()) {
    const int current = carousel ? carousel->currentItemIndex() : -1;
    const bool valid =
        !m_bPhotoGallery_ && current >= 0 && current < itemCount() && (*m_marrData_)[static_cast<std::size_t>(current)];
    KLOG("share of %s to %s", valid ? (*m_marrData_)[static_cast<std::size_t>(current)]->filePath().c_str() : "",
         m_curShareSite_->m_share_site_enname().c_str());
    return;
  }
  // Asks for the page as checkNeedAuth does, but without the loading indicator and without a
  // message when no address comes.
  KNSConfigAPI::shareObject()->addAuthSiteWithShareSite(
      m_curShareSite_, [screen = self()](bool success, const std::optional<std::string>&,
                                         const std::optional<std::string>&, KNSConfigAPI& config) {
        const auto url = config.m_tokenAuthRquestUrl();
        if (success && url && !url->empty()) screen->presentWebviewWithURL(*url);
      });
}

void KVideoManagerController::shareDidEnd(const std::optional<KNSShareResult>& result) {
  // A missing result, an empty site list and a missing status all end as an empty status, which
  // falls into the failure branch. The pointer refers into the result and is valid just for this
  // call.
  const KNSShareSiteStatus* first = result && !result->share_result.empty() ? &result->share_result.front() : nullptr;
  const std::string status = first ? first->share_status.value_or("") : "";
  // "pending" counts as success too: the user is told that sharing succeeded although the site's
  // status is not yet "finish".
  if (status == "finish" || status == "pending") {
    // Progress reports of 1 or more are ignored, so the full bar and "100.0%" are set here, once
    // the result is known.
    if (const auto value = ui_labelProgressValue.lock())
      value->setText(foundation::stringWithFormat(kProgressFormat, 100.0));
    setProgressBarWidth(progressBarFullWidth());
    showAlert(kShareSucceeded);
  } else {
    showAlert(kShareFailed);
  }
  ui::Application::shared().setIdleTimerDisabled(false);
  hideProgressView();
}

// Hides the panel at once instead of waiting for the kit. The idle timer is not restored here;
// that happens in shareDidEnd when the stopped share reports.
void KVideoManagerController::onProgressCancel(ui::Responder*) {
  hideProgressView();
  // Each cancelled upload ends as a failed one, so the share still reports and its alert comes.
  KNSShareAPI::shareObject()->stopVideoShareWithFilePaths(std::nullopt);
}

// ---- progress ----

float KVideoManagerController::progressBarFullWidth() {
  return foundation::Device::isTablet() ? kProgressBarWidthTablet : kProgressBarWidthPhone;
}

// Depends on the nesting in the interface file: card, its parent, then the panel. With the card
// missing or a level absent the result is null, and showing and hiding the panel then do nothing.
std::shared_ptr<ui::View> KVideoManagerController::progressPanel() const {
  const auto card = ui_viewProgressCon.lock();
  const auto parent = card ? card->superview() : nullptr;
  return parent ? parent->superview() : nullptr;
}

// Changes the width alone, so the bar keeps its left edge and height and grows to the right.
void KVideoManagerController::setProgressBarWidth(float width) {
  const auto bar = ui_viewProgressBarCon.lock();
  if (!bar) return;
  ui::Rect frame = bar->frame();
  frame.size.width = width;
  bar->setFrame(frame);
}

// Turns a fraction into text and bar width: 0.5 gives "50.0%" and a width of 194 on the tablet or
// 97 on the phone. The test for not-a-number is needed separately, because such a value is not >=
// 1 and would otherwise reach the label and the frame.
void KVideoManagerController::eachProgress(float progress, const std::shared_ptr<QDShareSite>&) {
  // A site may report its raw ratio: not a number changes nothing, below 0 counts as 0.
  if (std::isnan(progress) || progress >= 1) return;
  progress = std::max(progress, 0.0f);
  if (const auto value = ui_labelProgressValue.lock()) {
    value->setText(foundation::stringWithFormat(kProgressFormat, static_cast<double>(progress) * 100));
  }
  setProgressBarWidth(progress * progressBarFullWidth());
}

// The sum over the sites is only logged; the panel follows eachProgress.
void KVideoManagerController::totalProgress(float progress) { KLOG("total share progress %f", progress); }

void KVideoManagerController::showProgressView() {
  const auto panel = progressPanel();
  const auto card = ui_viewProgressCon.lock();
  if (!panel || !card) return;
  // The panel becomes visible here, but its alpha is set to 0 further down before the fade starts.
  // All parts are reset on each showing, since the last share may have left a full bar and a
  // lowered card.
  panel->setHidden(false);
  if (const auto bar = ui_viewProgressBarCon.lock()) {
    bar->layer()->setCornerRadius(foundation::Device::isTablet() ? 15 : 8);
    bar->layer()->setMasksToBounds(true);
  }
  if (const auto value = ui_labelProgressValue.lock())
    value->setText(foundation::stringWithFormat(kProgressFormat, 0.0));
  setProgressBarWidth(kInitialBarWidth);
  if (const auto title = ui_labelProgressTitle.lock()) title->setText(localizedString(kUploading));
  panel->setAlpha(0);
  const auto shadow = ui_imgviewProgressShadow.lock();
  if (shadow) shadow->setAlpha(0);
  // Puts the card 140 below its place, from where the second animation lifts it once the panel has
  // faded in.
  card->layer()->setTransform(ui::Transform3D::makeTranslation(0, kCardDrop, 0));
  // Three animations run one after another, each started by the completion of the one before: fade
  // 0.15 s, rise 0.35 s, settle 0.07 s, together 0.57 s. The closures hold the panel and the card
  // themselves, as the screen's outlets are weak.
  ui::View::animateWithDuration(
      kPanelFadeInSeconds, [panel] { panel->setAlpha(1); },
      [card](bool) {
        // The card overshoots upwards by 5 percent of its height while stretched by 5 percent: a
        // height of 200 gives a rise of -10. The settle step then takes it back to its place.
        const float rise = -0.05f * card->layer()->bounds().size.height;
        ui::View::animateWithDuration(
            kCardRiseSeconds,
            [card, rise] {
              card->layer()->setTransform(ui::Transform3D::concat(ui::Transform3D::makeScale(1, 1.05f, 1),
                                                                  ui::Transform3D::makeTranslation(0, rise, 0)));
            },
            [card](bool) {
              ui::View::animateWithDuration(kCardSettleSeconds,
                                            [card] { card->layer()->setTransform(ui::Transform3D::identity()); });
            });
      });
}

void KVideoManagerController::hideProgressView() {
  const auto panel = progressPanel();
  const auto card = ui_viewProgressCon.lock();
  if (!panel || !card) return;
  // The entrance in reverse: the card drops within 0.1 s, then the panel fades for 0.25 s. Hiding
  // waits for the end of the fade, which would otherwise not be seen.
  ui::View::animateWithDuration(
      kCardDropSeconds, [card] { card->layer()->setTransform(ui::Transform3D::makeTranslation(0, kCardDrop, 0)); },
      [panel](bool) {
        ui::View::animateWithDuration(
            kPanelFadeOutSeconds, [panel] { panel->setAlpha(0); }, [panel](bool) { panel->setHidden(true); });
      });
}

// ---- names for scripts ----

std::shared_ptr<ui::View> KVideoManagerController::shareViewNamed(std::string_view name) const {
  if (name == "ui_btShare") return ui_btShare;
  if (name == "uploadToYouTube" || name == "uploadToFacebook" || name == "uploadCancel") {
    // "uploadCancel" also receives the Facebook number here, but it is not used: the sheet branch
    // takes the cancel index and the popover branch returns null first.
    const int choice = name == "uploadToYouTube" ? kYouTubeChoice : kFacebookChoice;
    // Visibility is tested as well as existence, because a dismissed sheet may still be held
    // somewhere and its buttons should no longer be found.
    if (const auto sheet = shareSheet_.lock(); sheet && sheet->isVisible()) {
      return sheet->buttonAtIndex(name == "uploadCancel" ? sheet->cancelButtonIndex() : choice);
    }
    // The popover has no cancel button, so that name finds nothing on the tablet.
    if (name == "uploadCancel" || !m_popViewController_ || !m_popViewController_->isPopoverVisible()) return nullptr;
    for (const auto& view : m_popViewController_->contentViewController()->view()->subviews()) {
      if (std::dynamic_pointer_cast<ui::Button>(view) && view->tag() == choice) return view;
    }
    return nullptr;
  }
  if (name == "ui_webview") {
    const auto sheet = shareView_.lock();
    return sheet ? sheet->ui_webview : nullptr;
  }
  // A closed form can outlive its removal from the screen, so its parts are offered only while it
  // has a parent view. Otherwise these names fall through to the null at the end.
  if (const auto form = shareInfoView_.lock(); form && form->superview()) {
    if (name == "ui_textFieldTitle") return form->ui_textFieldTitle.lock();
    if (name == "ui_textView") return form->ui_textView.lock();
    if (name == "ui_btHigh") return form->ui_btHigh.lock();
    if (name == "ui_btLow") return form->ui_btLow.lock();
    if (name == "ui_btCategory") return form->ui_btCategory.lock();
    if (name == "ui_tableviewCat") return form->ui_tableviewCat.lock();
    if (name == "ui_btSubmit") return form->ui_btSubmit.lock();
    if (name == "ui_btCancel") return form->ui_btCancel.lock();
  }
  if (name == "progressPanel") return progressPanel();
  if (name == "ui_viewProgressCon") return ui_viewProgressCon.lock();
  if (name == "ui_viewProgressBarCon") return ui_viewProgressBarCon.lock();
  if (name == "ui_labelProgressTitle") return ui_labelProgressTitle.lock();
  if (name == "ui_labelProgressValue") return ui_labelProgressValue.lock();
  if (name == "ui_btProgressCancel") return ui_btProgressCancel.lock();
  if (name == "alertOK") {
    const auto alert = ui::AlertView::topAlert();
    // Requiring a single button keeps this name from answering for a question with two buttons,
    // such as one with a yes and a no.
    return alert && alert->numberOfButtons() == 1 ? alert->buttonAtIndex(0) : nullptr;
  }
  return nullptr;
}
