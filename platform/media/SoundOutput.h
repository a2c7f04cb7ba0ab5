#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The machine's sound output through SDL2, for the players that play aloud (the music player,
// the movie player). Off unless the program starts it (the application does with its window);
// while it is off, or where the machine has no output device, players stay on their null sink
// and nothing else changes.
//
// A player hands its decoded sound to a Voice and tells it, on every change of its own state,
// where it is, whether it plays, how many more passes follow and how loud it is; the voices are
// mixed on SDL's audio thread at the device's rate (44.1 kHz stereo, 16-bit). Voices are made and
// controlled from any one thread; the mixing takes a lock per callback.

namespace media {

class SoundOutput {
 public:
  static constexpr int kRate = 44100;

  class Voice {
   public:
    ~Voice();
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // Where the sound is (seconds into it), whether it plays, how many passes follow the current
    // one (negative: without end) and its volume from 0 to 1.
    void set(double seconds, bool playing, int passesAfter, float volume);
    bool isPlaying() const;

    // What the mixer reads; defined with it.
    struct State;

   private:
    friend class SoundOutput;
    explicit Voice(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  // Opens the default output device; false (with the reason logged) where there is none. Safe to
  // call again.
  static bool start();
  // Closes the device; the voices go quiet.
  static void stop();
  static bool isOn();

  // A voice for `frames` frames of interleaved samples of `channels` channels at `rate`; null
  // while the output is off.
  static std::unique_ptr<Voice> makeVoice(std::vector<float> samples, int channels, int rate);
};

}  // namespace media
