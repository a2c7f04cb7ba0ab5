#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/media/CaptureSource.h"

// Capture devices fed from a media file, decoded with FFmpeg and played in a loop: a camera that
// shows real pictures without hardware, and a microphone that plays the sound of a file.

namespace media {

// Any video file FFmpeg reads. Frames come at the file's own time stamps (each pass continues
// the time line of the one before, so a loop never goes back in time) and are scaled to the
// session's size, cropped about the centre to keep their proportions.
class FileCameraSource final : public VideoFrameSource {
 public:
  explicit FileCameraSource(std::string path);
  ~FileCameraSource() override;

  foundation::Status open() override;
  void close() override;
  MediaTime nextFrameTime(MediaTime minimumInterval) override;
  foundation::Status readFrame(PixelBuffer& buffer, const VideoFrameRequest& request) override;
  foundation::Status lastError() const override { return error_; }

  // How many times the file has started over.
  int loopCount() const;

 private:
  struct Decoder;
  std::string path_;
  std::unique_ptr<Decoder> decoder_;
  foundation::Status error_;
};

// The sound of a file (its best audio stream), as mono signed 16-bit at 44.1 kHz, looped.
class FileMicrophoneSource final : public AudioSampleSource {
 public:
  static constexpr int kSampleRate = 44100;

  explicit FileMicrophoneSource(std::string path);
  ~FileMicrophoneSource() override;

  foundation::Status open() override;
  void close() override;
  int sampleRate() const override { return kSampleRate; }
  int channels() const override { return 1; }
  foundation::Status read(std::int16_t* interleaved, int frames) override;

  int loopCount() const;

 private:
  struct Decoder;
  std::string path_;
  std::unique_ptr<Decoder> decoder_;
};

}  // namespace media
