/*
 * Shows a movie full screen and closes itself when playback is over. loadView builds the view tree
 * and hooks both the button and the player to this object; the appearance callbacks then start and
 * pause the player. Done does not dismiss directly: it ends playback, the player answers through
 * its finish handler, and onFinish chooses between dismissing and an alert. Both ways lead to
 * dismissOnce, whose flag also keeps a closing screen from starting the movie again.
 */
#include "MoviePlayerViewController.h"

#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"

namespace media {

namespace {
constexpr ui::Rect kDoneFrame{10, 10, 70, 32};
}  // namespace

std::shared_ptr<MoviePlayerViewController> MoviePlayerViewController::create(const std::string& moviePath,
                                                                             std::shared_ptr<foundation::Clock> clock) {
  return std::make_shared<MoviePlayerViewController>(MoviePlayerController::create(moviePath, std::move(clock)));
}

MoviePlayerViewController::MoviePlayerViewController(std::shared_ptr<MoviePlayerController> player)
    : player_(std::move(player)) {
  setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
}

MoviePlayerViewController::~MoviePlayerViewController() {
  // The player is shared and may outlive this controller, so the handler set in loadView is taken
  // away here.
  if (player_) player_->setFinishHandler({});
}

void MoviePlayerViewController::loadView() {
  const ui::Rect bounds = ui::Screen::bounds();
  auto root = std::make_shared<ui::View>(bounds);
  root->setBackgroundColor(ui::Color::rgba(0, 0, 0));
  const auto movie = player_->view();
  // The origin is 0, 0 because the frame is in the root view's own coordinates.
  movie->setFrame(ui::Rect{0, 0, bounds.size.width, bounds.size.height});
  movie->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
  root->addSubview(movie);
  done_ = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
  done_->setFrame(kDoneFrame);
  done_->setTitle(std::string(kDoneTitle), ui::ControlState::Normal);
  // This object holds the button and the button holds the closure, so a strong reference in it
  // would be a cycle that keeps both alive.
  done_->addTarget(
      this,
      [weak = std::weak_ptr<ViewController>(sharedController())](ui::Control&, const ui::Event*) {
        if (const auto self = std::static_pointer_cast<MoviePlayerViewController>(weak.lock())) self->onDone();
      },
      ui::ControlEvent::TouchUpInside);
  root->addSubview(done_);
  setView(root);

  // Weak for the same reason as the button's closure. The locked reference also keeps the
  // controller alive until onFinish returns.
  player_->setFinishHandler([weak = std::weak_ptr<ViewController>(sharedController())](
                                MoviePlayerController::FinishReason reason, const std::string& error) {
    if (const auto self = std::static_pointer_cast<MoviePlayerViewController>(weak.lock()))
      self->onFinish(reason, error);
  });
}

void MoviePlayerViewController::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  if (player_->shouldAutoplay() && !dismissing_) player_->play();
}

void MoviePlayerViewController::viewWillDisappear(bool animated) {
  ui::ViewController::viewWillDisappear(animated);
  player_->pause();
}

bool MoviePlayerViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
  return orientation == ui::InterfaceOrientation::LandscapeRight ||
         orientation == ui::InterfaceOrientation::LandscapeLeft;
}

void MoviePlayerViewController::onDone() { player_->endPlayback(); }

void MoviePlayerViewController::onFinish(MoviePlayerController::FinishReason reason, const std::string& error) {
  // The movie's end and Done (UserExited) both close the screen without a message.
  if (reason != MoviePlayerController::FinishReason::PlaybackError) {
    dismissOnce();
    return;
  }
  (void)error;  // logged by the player; the user is told the movie can't be played
  ui::AlertView::showAlert(kErrorAlertTitle, "", std::string(kErrorAlertButton), {},
                           [weak = std::weak_ptr<ViewController>(sharedController())](int) {
                             if (const auto self = std::static_pointer_cast<MoviePlayerViewController>(weak.lock())) {
                               self->dismissOnce();
                             }
                           });
}

void MoviePlayerViewController::dismissOnce() {
  if (dismissing_) return;
  // Set before dismissing, so that a second request, such as Done pressed just as the movie ends,
  // returns above.
  dismissing_ = true;
  dismissViewControllerAnimated(true);
}

void presentMoviePlayerViewControllerAnimated(ui::ViewController& presenter,
                                              std::shared_ptr<MoviePlayerViewController> player) {
  player->setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
  presenter.presentViewController(std::move(player), true);
}

}  // namespace media
