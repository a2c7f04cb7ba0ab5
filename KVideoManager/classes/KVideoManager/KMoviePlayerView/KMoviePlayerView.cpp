/*
 * Shows a movie's thumbnail and plays the movie, either in a presented player screen or inline in
 * this view. Moving into a superview starts the thumbnail: a stored image is shown at once,
 * otherwise a still is made on a global queue, then shown and stored from the main run loop. Both
 * ways of playing put their player in m_moviePlayerController_, but only the inline one also sets
 * inlinePlayer_, which the teardown, the settings and the monitor work on.
 */
#include "KMoviePlayerView.h"

#include <filesystem>
#include <system_error>

#include "KVideoManager/classes/KVideoManager/KVideoDataModel/KVideoDataModel.h"
#include "KVideoManager/classes/KVideoManager/KVideoManagerController.h"
#include "NETWORK/KNSNetworkBase/KNSImageLoader/KNSImageShowupDelegate.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/media/AudioSessionCategory.h"
#include "platform/media/MoviePlayerViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceFile.h"

namespace {

namespace fs = std::filesystem;

// The spinner's style while a thumbnail is made: large white.
constexpr int kThumbSpinnerStyle = 0;
constexpr double kMonitorInterval = 1.0;
constexpr const char* kStreamExtension = ".m3u8";

const auto kInterface =
    ui::InterfaceClass<KMoviePlayerView>().outlet("ui_imgviewThumb", &KMoviePlayerView::ui_imgviewThumb);

}  // namespace

KMoviePlayerView::KMoviePlayerView() = default;

KMoviePlayerView::KMoviePlayerView(const ui::Rect& frame) : ui::View(frame) {}

KMoviePlayerView::~KMoviePlayerView() {
  // The repeating timer captures the view weakly, so it does not keep the view alive and is
  // stopped here when the view goes first.
  if (m_timer) m_timer->invalidate();
}

void KMoviePlayerView::willMoveToSuperview(ui::View* newSuperview) {
  ui::View::willMoveToSuperview(newSuperview);
  // A null superview means the view is being taken out, so no thumbnail is started.
  if (!newSuperview) return;
  ui::Application::shared().setStatusBarHidden(true);
  setMoveThumbWithFileURL(m_movieURL_);
}

void KMoviePlayerView::setMoveThumbWithFileURL(const std::string& movieURL) {
  const std::string thumbPath = KVideoDataModel::getMovieThumbPath(movieURL);
  // A file that does not read as an image counts as missing: a new one replaces it.
  if (auto cached = ui::Image::imageWithContentsOfFile(thumbPath)) {
    if (ui_imgviewThumb) ui_imgviewThumb->setImage(std::move(cached));
    return;
  }
  if (ui_imgviewThumb) showIndicator(ui_imgviewThumb, kThumbSpinnerStyle);
  // The strong reference keeps the view alive until the posted block has run, even if it leaves
  // the screen while the still is being made.
  auto self = std::static_pointer_cast<KMoviePlayerView>(sharedView());
  foundation::DispatchQueue::global().async([self, movieURL, thumbPath] {
    auto still = KVideoDataModel::movieThumbStill(movieURL);
    // Back to the main run loop, since the rest touches views.
    foundation::RunLoop::main().post([self, movieURL, thumbPath, still = std::move(still)] {
      // Hidden before the result is checked, so the spinner also stops when no still could be
      // made.
      if (self->ui_imgviewThumb) hideIndicator(self->ui_imgviewThumb);
      if (!still) {
        KLOG("no thumbnail for %s: %s", movieURL.c_str(), still.error().c_str());
        return;
      }
      // Shown before it is written: a failed write loses only the stored copy, and the next call
      // makes the still again.
      if (self->ui_imgviewThumb) self->ui_imgviewThumb->setImage(media::imageOfRgb(still.value()));
      if (foundation::Status written = KVideoDataModel::writeMovieThumb(movieURL, still.value()); !written) {
        KLOG("thumbnail %s: %s", thumbPath.c_str(), written.error().c_str());
      }
    });
  });
}

void KMoviePlayerView::showMoviePlayer() {
  auto& session = media::AudioSessionCategory::sharedInstance();
  (void)session.setCategory(media::kAudioSessionCategoryPlayback);
  (void)session.setActive(true);
  // When the URL gives no path, the string itself is handed to the player.
  const std::string path = KVideoDataModel::pathWithFileURL(m_movieURL_).value_or(m_movieURL_);
  auto player = media::MoviePlayerViewController::create(path);
  player->moviePlayer().setAllowsAirPlay(true);
  // Taken before the presentation below, which moves `player` away.
  m_moviePlayerController_ = player->sharedMoviePlayer();
  if (const auto screen = m_KVideoManagerController()) {
    media::presentMoviePlayerViewControllerAnimated(*screen, std::move(player));
  }
}

void KMoviePlayerView::deleteThumbAtPath(const std::string& movieURL) {
  const std::string thumbPath = KVideoDataModel::getMovieThumbPath(movieURL);
  std::error_code error;
  // A thumbnail that was never made is no error, so it returns without a log line.
  if (!fs::exists(thumbPath, error)) return;
  if (!fs::remove(thumbPath, error)) KLOG("can't remove %s: %s", thumbPath.c_str(), error.message().c_str());
}

void KMoviePlayerView::pausePlaying() {
  if (const auto player = m_moviePlayerController()) player->pause();
  if (const auto screen = m_KVideoManagerController()) {
    if (const auto presented = screen->presentedViewController()) presented->dismissViewControllerAnimated(true);
  }
}

void KMoviePlayerView::displayError(const std::optional<std::string>& description) {
  // No description means no alert; an empty string would still show one.
  if (!description) return;
  ui::AlertView::create("Error", *description, {}, std::string("OK"))->show();
}

// ---- the inline player ----

void KMoviePlayerView::configurePlayer() {
  if (m_bPlayMovieStream_) {
    configureMovieStream(m_movieURL_);
  } else {
    configureMovieFile(m_movieURL_);
  }
}

void KMoviePlayerView::configureMovieFile(const std::string& movieURL) {
  createAndConfigurePlayerWithURL(movieURL, false);
}

void KMoviePlayerView::configureMovieStream(const std::string& movieURL) {
  // Compares the last characters exactly, case included: "a.m3u8" matches, "a.m3u8?x=1" does not.
  const bool live =
      movieURL.size() >= std::string_view(kStreamExtension).size() && movieURL.ends_with(kStreamExtension);
  createAndConfigurePlayerWithURL(movieURL, live);
}

void KMoviePlayerView::createAndConfigurePlayerWithURL(const std::string& movieURL, bool stream) {
  (void)stream;  // a live stream plays through the same player here
  // The former player goes first; otherwise its view would stay in the hierarchy beneath the new
  // one.
  deletePlayerAndNotificationObservers();
  inlinePlayer_ = media::MoviePlayerController::create(KVideoDataModel::pathWithFileURL(movieURL).value_or(movieURL));
  m_moviePlayerController_ = inlinePlayer_;
  // Must come before prepareToPlay, so that autoplay is already off when the movie is ready.
  applyUserSettingsToMoviePlayer();
  const auto playerView = inlinePlayer_->view();
  playerView->setFrame(bounds());
  addSubview(playerView);
  installMovieNotificationObservers();
  inlinePlayer_->prepareToPlay();
  m_bPreparedToPlay_ = true;
}

void KMoviePlayerView::applyUserSettingsToMoviePlayer() {
  if (!inlinePlayer_) return;
  inlinePlayer_->setShouldAutoplay(false);
  inlinePlayer_->setAllowsAirPlay(true);
}

void KMoviePlayerView::installMovieNotificationObservers() {
  // The view owns the observer, so a strong capture in its block could keep the view alive through
  // its own member.
  std::weak_ptr<ui::View> weak = sharedView();
  resignObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
      ui::kApplicationWillResignActiveNotification, nullptr, [weak](const foundation::Notification&) {
        if (const auto self = std::static_pointer_cast<KMoviePlayerView>(weak.lock())) self->pausePlaying();
      });
}

void KMoviePlayerView::removeMovieNotificationHandlers() { resignObserver_.reset(); }

void KMoviePlayerView::deletePlayerAndNotificationObservers() {
  removeMovieNotificationHandlers();
  // Needs inlinePlayer_ to find the view, so it must run before the reset below.
  removeMovieViewFromViewHierarchy();
  if (m_timer) m_timer->invalidate();
  m_timer.reset();
  inlinePlayer_.reset();
  m_bPreparedToPlay_ = false;
}

void KMoviePlayerView::removeMovieViewFromViewHierarchy() {
  if (inlinePlayer_) inlinePlayer_->view()->removeFromSuperview();
}

void KMoviePlayerView::startMonitorPlayback() {
  // A second start replaces the running timer, so the time is not logged twice per interval.
  if (m_timer) m_timer->invalidate();
  std::weak_ptr<ui::View> weak = sharedView();
  m_timer = foundation::RunLoop::main().scheduleTimer(kMonitorInterval, true, [weak] {
    if (const auto self = std::static_pointer_cast<KMoviePlayerView>(weak.lock())) self->monitorPlaybackTime();
  });
}

void KMoviePlayerView::monitorPlaybackTime() {
  if (inlinePlayer_) KLOG("inline playback at %.1f s", inlinePlayer_->currentPlaybackTime());
}
