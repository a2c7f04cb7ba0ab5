/*
 * Generates a mono sine tone whose pitch follows the count of samples produced since open().
 */
#include "platform/media/SyntheticMicrophone.h"

#include <cmath>
#include <numbers>

namespace media {

foundation::Status SyntheticMicrophoneSource::open() {
  sampleIndex_ = 0;
  phase_ = 0.0;
  return foundation::Status::success();
}

foundation::Status SyntheticMicrophoneSource::read(std::int16_t* interleaved, int frames) {
  for (int i = 0; i < frames; ++i, ++sampleIndex_) {
    const double pitch = pitchAtSecond(sampleIndex_ / kSampleRate);
    interleaved[i] =
        static_cast<std::int16_t>(std::lround(kAmplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * phase_)));
    // Adding up the phase in cycles keeps the wave unbroken when the pitch changes.
    phase_ += pitch / kSampleRate;
    // Keeping only the fraction preserves precision in long recordings.
    phase_ -= std::floor(phase_);
  }
  return foundation::Status::success();
}

}  // namespace media
