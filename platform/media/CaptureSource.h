#pragma once

#include <cstdint>
#include <memory>

#include "platform/foundation/Value.h"
#include "platform/media/MediaTime.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SessionPresets.h"

// What stands behind a capture device: something that makes pictures or sound when the capture
// session asks. The session owns the pacing and the time stamps; a source only says when its
// next frame falls and fills buffers.

namespace media {

// What the session knows about the frame it asks for.
struct VideoFrameRequest {
  FrameSize size;                // the buffer's size, from the session preset and the camera
  std::int64_t frameNumber = 0;  // frames delivered since the source opened
  bool torchOn = false;          // the device's torch is lit
};

class VideoFrameSource {
 public:
  virtual ~VideoFrameSource() = default;

  virtual foundation::Status open() = 0;
  virtual void close() = 0;

  // The time of the next frame, from the moment capture started, no sooner than
  // `minimumInterval` after the previous one (an invalid interval sets no limit). Invalid when
  // the source can't go on (the reason is in lastError()).
  virtual MediaTime nextFrameTime(MediaTime minimumInterval) = 0;
  // Draws the frame of nextFrameTime() into `buffer` (already the requested size) and moves on.
  // Every pixel is drawn: the session reuses buffers, so one may still hold an earlier picture.
  virtual foundation::Status readFrame(PixelBuffer& buffer, const VideoFrameRequest& request) = 0;
  virtual foundation::Status lastError() const { return foundation::Status::success(); }

  // A source fed by hardware delivers at its own pace: the session waits for it in
  // waitForFrame() and stamps its frames with the time they came, instead of asking
  // nextFrameTime().
  virtual bool isPacedByDevice() const { return false; }
  // Waits up to `timeoutSeconds` of real time for a frame; true when one is ready to read.
  virtual bool waitForFrame(double /*timeoutSeconds*/) { return false; }
};

class AudioSampleSource {
 public:
  virtual ~AudioSampleSource() = default;

  virtual foundation::Status open() = 0;
  virtual void close() = 0;

  virtual int sampleRate() const = 0;
  virtual int channels() const = 0;
  // Fills `frames` frames of interleaved signed 16-bit samples, the next ones of the stream.
  virtual foundation::Status read(std::int16_t* interleaved, int frames) = 0;
};

}  // namespace media
