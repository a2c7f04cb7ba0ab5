#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/CaptureSource.h"

// The machine's own microphone through SDL2's audio capture: mono, 44.1 kHz, signed 16-bit, the
// sound the movie writer takes. SDL fills a queue on its own thread; read() takes the next frames
// from it, waiting up to kReadTimeoutSeconds of real time for them, and gives silence for what
// has not come by then (a device that stalls makes a quiet stretch, not a stalled recording).
//
// The device is the setting's NAME (KAPP_MICROPHONE=device:NAME) or, without one, the system's
// default capture device. SDL's file-backed "disk" driver (SDL_AUDIODRIVER=disk, the file in
// SDL_DISKAUDIOFILEIN) stands in for a device where the machine has none.

namespace media {

class SdlMicrophoneSource final : public AudioSampleSource {
 public:
  static constexpr int kSampleRate = 44100;
  static constexpr double kReadTimeoutSeconds = 0.5;

  // The capture devices SDL's audio driver lists (empty when none, or SDL's audio does not start).
  static std::vector<std::string> deviceNames();

  explicit SdlMicrophoneSource(std::string deviceName = {});
  ~SdlMicrophoneSource() override;
  SdlMicrophoneSource(const SdlMicrophoneSource&) = delete;
  SdlMicrophoneSource& operator=(const SdlMicrophoneSource&) = delete;

  foundation::Status open() override;
  void close() override;
  int sampleRate() const override { return kSampleRate; }
  int channels() const override { return 1; }
  foundation::Status read(std::int16_t* interleaved, int frames) override;

 private:
  std::string name_;
  std::uint32_t device_ = 0;
  bool audioStarted_ = false;
};

}  // namespace media
