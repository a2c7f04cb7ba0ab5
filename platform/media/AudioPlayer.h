#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"
#include "platform/media/SoundOutput.h"

// A player of one sound file, with level meters.
//
// The player keeps its play position on the clock (as a device would by consuming samples), and
// the meters measure the decoded samples at that position, so what a level display shows is what
// a listener would hear at that moment. The sound goes to a null sink, or, while the machine's
// SoundOutput is on when the player is made, also to a voice of it that follows the position.
//
// The file is decoded once, when the player is made (FFmpeg, any format it reads), and kept only
// as a level summary per channel in 10 ms blocks: enough for the meters at any position, small
// for a song of any length. A file that does not decode to at least one sample is not playable
// and makes no player.
//
// Time is Clock::current() as it is when the player is made (or the clock given), so tests on a
// virtual clock move the position exactly. A player belongs to one thread at a time (the main
// thread in the application); it starts no thread of its own and nothing in it throws.

namespace media {

class AudioPlayer {
 public:
  // The level of silence, and the floor of every meter, in decibels of full scale.
  static constexpr float kSilenceDecibels = -160.0f;
  // How much sound before the play position a meter reading covers.
  static constexpr double kMeterWindowSeconds = 0.1;
  // Longer files are refused rather than decoded.
  static constexpr double kMaxDurationSeconds = 4 * 3600.0;

  // Decodes the file at `path`. The failure says what could not be read and why.
  static foundation::Result<std::shared_ptr<AudioPlayer>> playerWithContentsOfFile(
      const std::string& path, std::shared_ptr<foundation::Clock> clock = nullptr);

  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  const std::string& path() const { return path_; }
  double duration() const { return duration_; }
  int numberOfChannels() const { return channels_; }
  int sampleRate() const { return sampleRate_; }

  // Readies the output; play() does it too. Always succeeds, since the file is decoded already.
  bool prepareToPlay();
  bool isPrepared() const { return prepared_; }

  // Starts or resumes at the current position.
  bool play();
  // Holds the position.
  void pause();
  // Like pause(), and undoes prepareToPlay(). The position is kept: a caller that wants the
  // beginning rewinds with setCurrentTime(0).
  void stop();
  // False once the last pass has ended: the player then stands at 0.
  bool isPlaying() const;

  // Seconds into the file, 0 to duration(). Setting it moves within the current pass, playing
  // or not; values outside the file are clamped.
  double currentTime() const;
  void setCurrentTime(double seconds);

  // How many times the player goes back to the start on reaching the end: 0 plays once, a
  // negative number repeats without end. Counted from when it is set.
  int numberOfLoops() const { return numberOfLoops_; }
  void setNumberOfLoops(int loops);

  // 0 to 1 (clamped). With no device it changes nothing audible; the meters read the decoded
  // samples, before the volume.
  float volume() const { return volume_; }
  void setVolume(float volume);

  // The meters: updateMeters() measures the kMeterWindowSeconds of sound up to and including the
  // play position (across the loop point when the player has come round), and the two readings
  // give the result per channel in dB of full scale, -160 to 0. While metering is off, while not
  // playing, and for a channel the file does not have, they read -160.
  bool isMeteringEnabled() const { return meteringEnabled_; }
  void setMeteringEnabled(bool enabled);
  void updateMeters();
  float peakPowerForChannel(int channel) const;
  float averagePowerForChannel(int channel) const;

 private:
  struct Block {
    float peak = 0.0f;        // largest magnitude, 0 to 1 (and a little beyond for lossy codecs)
    double sumSquares = 0.0;  // of the samples of the block
  };

  AudioPlayer() = default;
  // Reads the whole file into the level summary.
  foundation::Status decode();
  void addFrames(const float* interleaved, int frames);

  double now() const { return clock_->now(); }
  // Seconds played since the start of the first pass (passes one after the other).
  double played() const;
  // End of the last pass on the same scale; infinite when looping without end.
  double playedLimit() const;
  // Applies an end that has come: not playing, back at 0.
  void settle();
  // Tells the voice, if there is one, where the player is now.
  void syncVoice();
  void resetMeters();
  // The block holding `seconds` into the file.
  long blockAt(double seconds) const;

  std::string path_;
  std::shared_ptr<foundation::Clock> clock_;
  int channels_ = 0;
  int sampleRate_ = 0;
  int blockFrames_ = 0;
  long blockCount_ = 0;
  std::int64_t frames_ = 0;
  double duration_ = 0.0;
  std::vector<Block> blocks_;   // blockCount_ x channels_, block after block
  int framesInLastBlock_ = 0;   // while decoding
  std::vector<float> samples_;  // while decoding, for the voice
  std::unique_ptr<SoundOutput::Voice> voice_;

  bool prepared_ = false;
  bool playing_ = false;
  double anchorPlayed_ = 0.0;  // played() when the player last started or was moved
  double anchorClock_ = 0.0;   // the clock's time then
  int numberOfLoops_ = 0;
  float volume_ = 1.0f;

  bool meteringEnabled_ = false;
  std::vector<float> peakDecibels_;
  std::vector<float> averageDecibels_;
};

}  // namespace media
