#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AssetStill.h"

namespace ui {
class Image;
class ImageView;
class View;
}  // namespace ui

// A player of one movie file, shown in a view of the interface layer.
//
// FFmpeg opens and decodes the movie on a queue of the player's own, a few pictures ahead of the
// play position (never more than kFramesAhead), each turned upright by the video track's rotation.
// A timer of the main run loop shows, at every tick, the newest decoded picture whose time has
// come at the clock's position. The sound track is decoded too and timed against the same
// position (soundPosition()); it is heard only where the program has an audio output.
//
// The position is Clock time: play() starts counting from the clock's now, pause() holds it, and a
// seek moves it; so on a virtual clock the test that turns the main loop decides what is shown.
// On a virtual clock every tick first waits for the decoder to have the picture of its position,
// since that clock runs as fast as the loop turns.
// The player belongs to the main thread; the decoding queue never touches the interface.
//
// When the movie ends, or it can't be opened or decoded, the player stops and calls the finish
// handler once for that play, on the main thread.

namespace media {

// A decoded picture as an opaque image of the interface layer.
std::shared_ptr<ui::Image> imageOfRgb(const RgbImage& picture);

class MoviePlayerController : public std::enable_shared_from_this<MoviePlayerController> {
 public:
  // The platform's numbering.
  enum class PlaybackState { Stopped = 0, Playing = 1, Paused = 2, Interrupted = 3 };
  enum class FinishReason { PlaybackEnded = 0, PlaybackError = 1, UserExited = 2 };
  using FinishHandler = std::function<void(FinishReason reason, const std::string& error)>;
  // Decoded sound: interleaved 32-bit float samples starting `time` seconds into the movie.
  struct SoundChunk {
    double time = 0;
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples;
    double seconds() const {
      return channels > 0 && sampleRate > 0 ? static_cast<double>(samples.size()) / channels / sampleRate : 0;
    }
  };
  // Where the sound goes, each chunk once, on the main thread as the position reaches it.
  using SoundOutput = std::function<void(const SoundChunk& chunk)>;

  // How many decoded pictures may wait ahead of the one shown.
  static constexpr int kFramesAhead = 4;
  // How often the main loop's timer looks for the picture to show.
  static constexpr double kTickSeconds = 1.0 / 60;

  // A player of the file at `path`, on `clock` (Clock::current() when null). Nothing is read
  // until prepareToPlay() or play().
  static std::shared_ptr<MoviePlayerController> create(std::string path,
                                                       std::shared_ptr<foundation::Clock> clock = nullptr);
  ~MoviePlayerController();
  MoviePlayerController(const MoviePlayerController&) = delete;
  MoviePlayerController& operator=(const MoviePlayerController&) = delete;

  const std::string& contentPath() const { return path_; }
  // The view the pictures are shown in, made on first use.
  std::shared_ptr<ui::View> view();

  // Opens the movie on the decoding queue and starts decoding from the position.
  void prepareToPlay();
  // True once the movie was opened (on the main thread, after the decoding queue reported).
  bool isPreparedToPlay() const { return prepared_; }
  void play();
  void pause();
  // Holds the position at the start and lets the decoder go.
  void stop();
  PlaybackState playbackState() const { return state_; }

  // Seconds into the movie. Setting it moves the position (clamped to the movie) and the decoder.
  double currentPlaybackTime() const;
  void setCurrentPlaybackTime(double seconds);
  // The movie's length in seconds; 0 until it was opened.
  double duration() const { return duration_; }
  // The size of the upright pictures in pixels; 0 x 0 until the movie was opened.
  int naturalWidth() const { return naturalWidth_; }
  int naturalHeight() const { return naturalHeight_; }

  bool allowsAirPlay() const { return allowsAirPlay_; }
  void setAllowsAirPlay(bool allows) { allowsAirPlay_ = allows; }
  bool shouldAutoplay() const { return shouldAutoplay_; }
  void setShouldAutoplay(bool autoplay) { shouldAutoplay_ = autoplay; }

  // The picture shown now and its frame number in the movie (-1 before the first).
  std::shared_ptr<const ui::Image> displayedImage() const { return displayed_; }
  int64_t displayedFrameNumber() const { return displayedFrame_; }
  // The sound track: whether there is one, and the time in seconds of the sound decoded up to the
  // position (what an output would play now); nullopt without a sound track.
  bool hasSound() const { return hasSound_; }
  std::optional<double> soundPosition() const;

  void setSoundOutput(SoundOutput output) { soundOutput_ = std::move(output); }

  // Shows the picture for the position now (the main loop's timer does it at every tick) and
  // reports the end or a failure.
  void updateDisplay();
  // Waits, for at most `realTimeoutSeconds` of real time, until the decoder has what the
  // position needs (the picture for it and the next one, or the movie's end, or a failure);
  // false on the timeout. For tests and tools that turn the clock themselves.
  bool waitForDecoder(double realTimeoutSeconds = 10);
  // Ends playback as the player's Done does: stopped, and the finish handler told UserExited.
  void endPlayback();

  // Why the movie could not be played ("" while nothing failed).
  const std::string& error() const { return error_; }

  void setFinishHandler(FinishHandler handler) { onFinish_ = std::move(handler); }

  struct Decoder;  // the decoding queue's side, shared with its work

 private:
  MoviePlayerController(std::string path, std::shared_ptr<foundation::Clock> clock);
  void ensureDecoder();
  void startTimer();
  void finish(FinishReason reason);
  double clockNow() const;

  const std::string path_;
  std::shared_ptr<foundation::Clock> clock_;
  std::shared_ptr<Decoder> decoder_;
  std::shared_ptr<ui::ImageView> view_;
  std::shared_ptr<foundation::Timer> timer_;
  PlaybackState state_ = PlaybackState::Stopped;
  bool prepared_ = false;
  bool finished_ = false;
  bool allowsAirPlay_ = false;
  bool shouldAutoplay_ = true;
  bool hasSound_ = false;
  double duration_ = 0;
  int naturalWidth_ = 0;
  int naturalHeight_ = 0;
  // The position: `positionBase_` seconds at clock time `clockBase_` while playing.
  double positionBase_ = 0;
  double clockBase_ = 0;
  std::shared_ptr<const ui::Image> displayed_;
  int64_t displayedFrame_ = -1;
  std::optional<double> soundPosition_;
  std::optional<double> soundDelivered_;  // the time of the last chunk handed to the output
  std::string error_;
  FinishHandler onFinish_;
  SoundOutput soundOutput_;
};

}  // namespace media
