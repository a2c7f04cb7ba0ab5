#pragma once

#include <memory>
#include <string>

#include "platform/media/MoviePlayerController.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Button;
}

// The full-screen movie player: a player's view over the whole screen with a Done button. It
// plays as soon as it has appeared; the movie's end and Done dismiss it, and a movie that can't
// be played puts up an alert whose button dismisses it. Lives in the media layer with its player.

namespace media {

class MoviePlayerViewController : public ui::ViewController {
 public:
  static constexpr const char* kErrorAlertTitle = "Cannot Play Movie";
  static constexpr const char* kErrorAlertButton = "OK";
  static constexpr const char* kDoneTitle = "Done";

  static std::shared_ptr<MoviePlayerViewController> create(const std::string& moviePath,
                                                           std::shared_ptr<foundation::Clock> clock = nullptr);
  explicit MoviePlayerViewController(std::shared_ptr<MoviePlayerController> player);
  ~MoviePlayerViewController() override;

  MoviePlayerController& moviePlayer() { return *player_; }
  const std::shared_ptr<MoviePlayerController>& sharedMoviePlayer() const { return player_; }
  const std::shared_ptr<ui::Button>& doneButton() const { return done_; }

  void loadView() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  bool shouldAutorotateToInterfaceOrientation(int orientation) override;

  // Done: ends playback and dismisses.
  void onDone();

 private:
  void onFinish(MoviePlayerController::FinishReason reason, const std::string& error);
  void dismissOnce();

  std::shared_ptr<MoviePlayerController> player_;
  std::shared_ptr<ui::Button> done_;
  bool dismissing_ = false;
};

// The platform's movie-player presentation: modal, cross-dissolving, animated.
void presentMoviePlayerViewControllerAnimated(ui::ViewController& presenter,
                                              std::shared_ptr<MoviePlayerViewController> player);

}  // namespace media
