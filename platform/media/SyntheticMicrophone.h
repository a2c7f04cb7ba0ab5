#pragma once

#include <cstdint>

#include "platform/media/CaptureSource.h"

namespace media {

// The synthetic microphone: mono, 44.1 kHz, a sine tone whose pitch steps each second of the
// stream through four notes (so a listener, or a test, can tell where in the stream a buffer
// came from and whether stretches were cut out). The phase runs on across pitch changes, so the
// sound has no clicks.
class SyntheticMicrophoneSource final : public AudioSampleSource {
 public:
  static constexpr int kSampleRate = 44100;
  static constexpr double kAmplitude = 0.3;  // of full scale
  static constexpr double kPitches[4] = {440.0, 554.37, 659.25, 880.0};

  // The pitch of the tone during second `second` of the stream.
  static double pitchAtSecond(std::int64_t second) { return kPitches[second % 4]; }

  foundation::Status open() override;
  void close() override {}
  int sampleRate() const override { return kSampleRate; }
  int channels() const override { return 1; }
  foundation::Status read(std::int16_t* interleaved, int frames) override;

 private:
  std::int64_t sampleIndex_ = 0;
  double phase_ = 0.0;  // in cycles, kept in [0, 1)
};

}  // namespace media
