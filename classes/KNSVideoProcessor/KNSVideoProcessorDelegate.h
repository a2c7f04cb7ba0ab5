#pragma once

#include "platform/media/MediaError.h"
#include "platform/media/PixelBuffer.h"

// The two protocols of the capture and recording object. Both are held weakly by it.

// Implemented by the render control. Optional methods have empty bodies; sending one to a
// receiver that doesn't override it does nothing, which is what not sending it would do.
class KNSVideoProcessorDelegate {
 public:
  virtual ~KNSVideoProcessorDelegate() = default;

  // Every camera frame (32-bit BGRA), synchronously on "Video Processing Queue", before the
  // frame goes to the writer. When it returns the frame has been drawn and, for a recorded
  // frame, the filtered picture written back into `pixelBuffer`.
  virtual void processingPixelBuffer(const media::PixelBufferRef& /*pixelBuffer*/, bool /*forRecord*/) {}

  // The recording's progress, on "Movie Writing Queue".
  virtual void recordingWillStart() = 0;
  virtual void recordingDidStart() = 0;
  virtual void recordingWillStop() = 0;
  virtual void recordingDidStop() = 0;
  virtual void timeElipsedSinceRecord(float /*seconds*/) {}
  virtual void diskSpaceAvailable(float /*megabytes*/) {}

  // A camera control could not lock the device, on the caller's thread.
  virtual void acquiringDeviceLockFailedWithError(const media::MediaError& /*error*/) {}
};

// Implemented by the camera screen: the microphone level, on the main queue, once per sound
// buffer while the microphone is on; between about -1.00003 and 1.
class KNSVideoProcessorAudioDelegate {
 public:
  virtual ~KNSVideoProcessorAudioDelegate() = default;
  virtual void addX(double level) = 0;
};
