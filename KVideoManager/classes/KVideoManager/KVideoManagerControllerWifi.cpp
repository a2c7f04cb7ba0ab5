/*
 * Runs the Wi-Fi sharing panel of the library screen. A tap leads either to the address panel or,
 * without Wi-Fi, to a hint panel from which the user can retry. Opening the address panel slides
 * its card in, starts a ticker in the label and asks the backup server to start; the server's
 * answer stops the ticker and puts the address or a failure text in its place. Closing goes
 * through one path that stops the server, cancels the delayed calls and lets the device sleep
 * again. Delayed calls are keyed by the screen and a name, so scheduling and cancelling have to
 * use the same pair.
 */
#include <filesystem>

#include "KVideoDataModel/KVideoDataModel.h"
#include "KVideoManagerController.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringFormat.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"

// The library's Wi-Fi backup panel: while it shows the address, the recorded movies are served to
// a browser on the same network; closing it, leaving the foreground or closing the library stops
// the server.

namespace {

constexpr const char* kCapturedMoviesFolderName = "captured_movies";
constexpr const char* kPleaseWait = "Please wait";
constexpr const char* kAddressFormat = "http://%@";
constexpr const char* kWifiFailed = "Wifi sync failed, please try later.";
// The delayed calls of the panel, by name, so that each can be cancelled.
constexpr const char* kTickName = "updateAddressLabel";
constexpr const char* kCloseName = "onWifiBackground";

}  // namespace

// Shifts a card left by the full width assumed for the idiom, 1024 on a tablet and 480 otherwise,
// on top of the perspective set in m34. Slide-ins start from this transform and slide-outs end on
// it.
ui::Transform3D KVideoManagerController::wifiSlideOutTransform() {
  ui::Transform3D transform;
  transform.m34 = -1.0f / 350.0f;
  const float width = foundation::Device::idiom() == foundation::Idiom::Tablet ? 1024.0f : 480.0f;
  return ui::Transform3D::translate(transform, -width, 0, 0);
}

// The card is what slides; its superview is the panel that gets shown and hidden. Null when the
// label is not connected.
std::shared_ptr<ui::View> KVideoManagerController::wifiAddressCard() const {
  return ui_labelWifiAddress ? ui_labelWifiAddress->superview() : nullptr;
}

std::shared_ptr<ui::View> KVideoManagerController::wifiHintCard() const {
  const auto image = ui_imgviewNoWifiAlert.lock();
  return image ? image->superview() : nullptr;
}

std::string KVideoManagerController::applicationDocumentsDirectory() { return foundation::AppHome::documentsPath(); }

// Creates the folder on every call, which is harmless when it already exists. A failure is only
// logged and the path is returned all the same, so a returned path does not prove that the folder
// is there.
std::string KVideoManagerController::getTempCapturedVideoFolderPath() {
  const std::string folder = applicationDocumentsDirectory() + "/" + kCapturedMoviesFolderName;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) KLOG("cannot make %s: %s", folder.c_str(), error.message().c_str());
  return folder;
}

void KVideoManagerController::onShowWifiSupportPage(ui::Responder*) {
  if (!acceptAction()) return;
  if (KNSWifiBackupAPI::IsWIFIConnection()) {
    showWifiSupportAddress();
    return;
  }
  const auto card = wifiHintCard();
  const auto panel = card ? card->superview() : nullptr;
  if (!panel) return;
  panel->setHidden(false);
  // Set outside the animation, so the card jumps to its start position and only the way back to
  // the identity is animated.
  card->layer()->setTransform(wifiSlideOutTransform());
  ui::View::animateWithDuration(kWifiPanelSeconds, [card] { card->layer()->setTransform(ui::Transform3D()); });
}

void KVideoManagerController::showWifiSupportAddress() {
  const auto card = wifiAddressCard();
  const auto panel = card ? card->superview() : nullptr;
  if (!panel) return;
  panel->setHidden(false);
  card->layer()->setTransform(wifiSlideOutTransform());
  ui::View::animateWithDuration(
      kWifiPanelSeconds,
      [card, panel] {
        card->layer()->setTransform(ui::Transform3D());
        panel->layer()->setOpacity(1);
      },
      [card](bool) {
        // Closed again before the card was in: the device may sleep.
        if (card->layer()->transform() == ui::Transform3D()) ui::Application::shared().setIdleTimerDisabled(true);
      });

  const std::string folder = getTempCapturedVideoFolderPath();
  // The ticker recognises its own texts, so the label has to hold exactly this one before the
  // first tick.
  ui_labelWifiAddress->setText(kPleaseWait);
  updateAddressLabel();
  const std::weak_ptr<KVideoManagerController> weak = self();
  KNSWifiBackupAPI::shareObject()->startWifiBackupWithPath(
      folder, kWifiBackupTypeVideo, std::weak_ptr<KNSWifiBackupAPIDataSource>(self()),
      [weak](bool ok, const std::optional<std::string>& address, const std::optional<std::string>&) {
        const auto screen = weak.lock();
        if (!screen) return;
        // The ticker re-arms itself whatever the label says, so it has to be cancelled before the
        // final text goes in.
        foundation::RunLoop::main().cancelPrevious(screen.get(), kTickName);
        // A success without an address is treated as a failure.
        if (ok && address) {
          screen->ui_labelWifiAddress->setText(foundation::stringWithFormat(kAddressFormat, *address));
          return;
        }
        screen->ui_labelWifiAddress->setText(kWifiFailed);
        foundation::RunLoop::main().after(
            kWifiFailedCloseSeconds,
            [weak] {
              if (const auto s = weak.lock()) s->onWifiBackground(nullptr);
            },
            screen.get(), kCloseName);
      });
}

// Moves the label one step through the four texts and schedules itself again: "Please wait ..." is
// index 3, and (3 + 1) % 4 leads back to 0. Any other text is left alone.
void KVideoManagerController::updateAddressLabel() {
  if (!ui_labelWifiAddress) return;
  static const std::string kDots[] = {kPleaseWait, std::string(kPleaseWait) + " .", std::string(kPleaseWait) + " ..",
                                      std::string(kPleaseWait) + " ..."};
  const std::string text = ui_labelWifiAddress->text();
  for (int i = 0; i < 4; ++i) {
    if (text == kDots[i]) {
      ui_labelWifiAddress->setText(kDots[(i + 1) % 4]);
      break;
    }
  }
  // The weak pointer keeps a pending tick from holding the screen alive; the raw pointer passed
  // below is only the key for cancelling.
  const std::weak_ptr<KVideoManagerController> weak = self();
  foundation::RunLoop::main().after(
      kWifiTickSeconds,
      [weak] {
        if (const auto screen = weak.lock()) screen->updateAddressLabel();
      },
      this, kTickName);
}

void KVideoManagerController::onWifiBackground(ui::Responder*) {
  // Closing by hand may come before the delayed close that follows a failure; cancelling it here
  // keeps it from closing a panel opened again in the meantime.
  foundation::RunLoop::main().cancelPrevious(this, kCloseName);
  if (const auto card = wifiAddressCard()) {
    const auto panel = card->superview();
    ui::View::animateWithDuration(
        kWifiPanelSeconds, [card] { card->layer()->setTransform(wifiSlideOutTransform()); },
        [panel](bool) {
          if (panel) panel->setHidden(true);
        });
  }
  // Runs even when there is no card to slide, so the server stops in any case.
  onDisableWifi(nullptr);
  ui::Application::shared().setIdleTimerDisabled(false);
}

void KVideoManagerController::onDisableWifi(ui::Responder*) { CancelWifiSupport(); }

void KVideoManagerController::CancelWifiSupport() {
  // A start still waiting for its answer ends with the stop: its ticker goes too.
  foundation::RunLoop::main().cancelPrevious(this, kTickName);
  KNSWifiBackupAPI::shareObject()->stopWifiBackupWithCompletionHandler(nullptr);
}

// Retry from the hint panel: without Wi-Fi nothing changes and the hint stays. Otherwise the
// address panel opens while the hint slides away.
void KVideoManagerController::onRefreshWifiSupport(ui::Responder*) {
  if (!KNSWifiBackupAPI::IsWIFIConnection()) return;
  if (const auto card = wifiAddressCard()) card->setHidden(false);
  showWifiSupportAddress();
  onBackFromNoWifi(nullptr);
}

void KVideoManagerController::onBackFromNoWifi(ui::Responder*) {
  const auto card = wifiHintCard();
  if (!card) return;
  const auto panel = card->superview();
  // The panel is hidden only once the slide is over; hiding it at once would hide the movement
  // too.
  ui::View::animateWithDuration(
      kWifiPanelSeconds, [card] { card->layer()->setTransform(wifiSlideOutTransform()); },
      [panel](bool) {
        if (panel) panel->setHidden(true);
      });
}

void KVideoManagerController::stopSharingThroughWifi() { onWifiBackground(nullptr); }

// Generates the thumbnail only when its file is missing or cannot be checked. The path is returned
// without looking at the outcome, so the caller has to cope with a file that is not there.
std::string KVideoManagerController::thumbnailPathWithVideoFileName(const std::string& fileName) {
  const std::string url = KVideoDataModel::fileURLWithPath(getTempCapturedVideoFolderPath() + "/" + fileName);
  const std::string thumbnail = KVideoDataModel::getMovieThumbPath(url);
  std::error_code error;
  if (!std::filesystem::exists(thumbnail, error)) KVideoDataModel::sharedObject()->generateVideoThumbWithURL(url);
  return thumbnail;
}
