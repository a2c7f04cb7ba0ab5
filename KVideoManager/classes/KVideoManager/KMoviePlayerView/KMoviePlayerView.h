#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/MoviePlayerController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

class KVideoManagerController;

// The base of a movie item of the library's carousel: the movie's thumbnail, and full-screen
// playback presented by the library screen.
//
// Entering a superview (the carousel) hides the status bar and shows the thumbnail: the file the
// library keeps for the movie when it reads as an image; otherwise a spinner turns while a
// background queue takes the movie's first picture, which then shows and becomes that file. The
// background work keeps the view, the URL and the path alive until it has handed its picture to
// the main queue.
//
// The inline player (a player view inside the cell) is kept thin: nothing in the application
// starts it.
class KMoviePlayerView : public ui::View {
 public:
  KMoviePlayerView();
  explicit KMoviePlayerView(const ui::Rect& frame);
  ~KMoviePlayerView() override;

  // File URL of the movie the view stands for.
  const std::string& m_movieURL() const { return m_movieURL_; }
  void setM_movieURL(std::string url) { m_movieURL_ = std::move(url); }
  std::shared_ptr<KVideoManagerController> m_KVideoManagerController() const {
    return m_KVideoManagerController_.lock();
  }
  void setM_KVideoManagerController(std::weak_ptr<KVideoManagerController> screen) {
    m_KVideoManagerController_ = std::move(screen);
  }
  // The player of the last full-screen presentation (not owned).
  std::shared_ptr<media::MoviePlayerController> m_moviePlayerController() const {
    return m_moviePlayerController_.lock();
  }
  bool m_bPlayMovieStream() const { return m_bPlayMovieStream_; }
  void setM_bPlayMovieStream(bool stream) { m_bPlayMovieStream_ = stream; }
  bool m_bPreparedToPlay() const { return m_bPreparedToPlay_; }

  std::shared_ptr<ui::ImageView> ui_imgviewThumb;

  void willMoveToSuperview(ui::View* newSuperview) override;

  // Shows the cached thumbnail of the movie, or makes it.
  void setMoveThumbWithFileURL(const std::string& movieURL);
  // Plays the movie full screen, presented by the library screen.
  void showMoviePlayer();
  // Removes the movie's thumbnail file when there is one; a failure is only logged.
  static void deleteThumbAtPath(const std::string& movieURL);

  // Pauses the last player and dismisses what the library screen presents.
  void pausePlaying();
  void resumePlaying() {}
  // An alert "Error" with the description; nothing sends it.
  void displayError(const std::optional<std::string>& description);

  // The inline player.
  void configurePlayer();
  void configureMovieFile(const std::string& movieURL);
  void configureMovieStream(const std::string& movieURL);
  void createAndConfigurePlayerWithURL(const std::string& movieURL, bool stream);
  void applyUserSettingsToMoviePlayer();
  void installMovieNotificationObservers();
  void removeMovieNotificationHandlers();
  void deletePlayerAndNotificationObservers();
  void removeMovieViewFromViewHierarchy();
  void startMonitorPlayback();
  void monitorPlaybackTime();
  const std::shared_ptr<media::MoviePlayerController>& inlinePlayer() const { return inlinePlayer_; }

 private:
  std::string m_movieURL_;
  std::weak_ptr<KVideoManagerController> m_KVideoManagerController_;
  std::weak_ptr<media::MoviePlayerController> m_moviePlayerController_;
  bool m_bPlayMovieStream_ = false;
  bool m_bPreparedToPlay_ = false;
  std::shared_ptr<foundation::Timer> m_timer;
  std::shared_ptr<media::MoviePlayerController> inlinePlayer_;
  foundation::ObserverToken resignObserver_;
};
