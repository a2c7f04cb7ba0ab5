#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/media/CaptureSource.h"

namespace media {

// A real camera through Video4Linux2, where the build has its headers: memory-mapped streaming
// of YUYV pictures, converted to BGRA at the session's size (cropped about the centre). The
// hardware sets the pace; frames are stamped with the time they arrive.
class V4L2CameraSource final : public VideoFrameSource {
 public:
  // Whether this build can talk to V4L2 at all, and which device nodes the machine has.
  static bool isBuilt();
  static std::vector<std::string> deviceNodes();

  explicit V4L2CameraSource(std::string path);
  ~V4L2CameraSource() override;

  foundation::Status open() override;
  void close() override;
  MediaTime nextFrameTime(MediaTime) override { return MediaTime::invalid(); }
  foundation::Status readFrame(PixelBuffer& buffer, const VideoFrameRequest& request) override;
  foundation::Status lastError() const override { return error_; }
  bool isPacedByDevice() const override { return true; }
  bool waitForFrame(double timeoutSeconds) override;

  // The size the driver agreed to deliver.
  FrameSize deviceSize() const;

 private:
  struct Device;
  std::string path_;
  std::unique_ptr<Device> device_;
  foundation::Status error_;
};

}  // namespace media
