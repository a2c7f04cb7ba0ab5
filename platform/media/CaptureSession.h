#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/MediaTime.h"
#include "platform/media/SampleBuffer.h"
#include "platform/media/SessionPresets.h"

// The capture session: inputs (a camera, a microphone) feeding data outputs that deliver sample
// buffers to a delegate on a dispatch queue of the caller's choice.
//
// Pacing. Frames and sound buffers fall due on the clock (foundation::Clock::current() when the
// session starts): a camera frame at each of its source's frame times, no closer together than
// the video connection's minimum frame duration; a sound buffer of 1024 frames each time that
// much sound has been "recorded". With CapturePacing::Clock a thread of the session waits for
// each and delivers it. With CapturePacing::Manual nothing happens until deliverDueSamples() is
// called, which delivers what has fallen due by the clock's present time: a test advances a
// VirtualClock by one frame duration and delivers exactly one frame, without sleeping. The
// pacing is a platform setting: KAPP_CAPTURE_PACING=manual, or setDefaultPacing().
//
// Delivery. A video data output that discards late frames (the default) never has two frames
// in flight: a frame that falls due while the delegate still works on the previous one is
// dropped and counted. Sound buffers are never dropped.
//
// Notifications go to the default notification centre with the session as sender, on the thread
// where the event happens (the caller's for start and stop, the session's thread for a failing
// device); never while the session holds its lock.
//
// Inputs, outputs, presets and running state may be changed from any thread; changes made
// between beginConfiguration() and commitConfiguration() take effect together at the commit,
// and no sample is delivered in between.

namespace media {

inline constexpr const char* kCaptureSessionDidStartRunningNotification = "AVCaptureSessionDidStartRunningNotification";
inline constexpr const char* kCaptureSessionDidStopRunningNotification = "AVCaptureSessionDidStopRunningNotification";
inline constexpr const char* kCaptureSessionWasInterruptedNotification = "AVCaptureSessionWasInterruptedNotification";
inline constexpr const char* kCaptureSessionRuntimeErrorNotification = "AVCaptureSessionRuntimeErrorNotification";
// The runtime error's user info: {"AVCaptureSessionErrorKey": the error's description}.
inline constexpr const char* kCaptureSessionErrorKey = "AVCaptureSessionErrorKey";

enum class CapturePacing { Clock, Manual };

class CaptureSession;
class CaptureOutput;

// The link between a session's input and an output, for one media type.
class CaptureConnection {
 public:
  explicit CaptureConnection(MediaType type) : type_(type) {}

  MediaType mediaType() const { return type_; }
  bool isEnabled() const { return enabled_.load(); }
  void setEnabled(bool enabled) { enabled_.store(enabled); }

  // Frame-duration limits (video only): frames come no closer together than the minimum; the
  // maximum is the longest a camera may take in the dark, which the stand-in cameras never need.
  // Invalid: the camera's own rate. A limit that is not positive is refused and logged.
  bool isVideoMinFrameDurationSupported() const { return type_ == MediaType::Video; }
  bool isVideoMaxFrameDurationSupported() const { return type_ == MediaType::Video; }
  MediaTime videoMinFrameDuration() const;
  MediaTime videoMaxFrameDuration() const;
  void setVideoMinFrameDuration(MediaTime duration);
  void setVideoMaxFrameDuration(MediaTime duration);

 private:
  const MediaType type_;
  std::atomic<bool> enabled_{true};
  mutable std::mutex mutex_;
  MediaTime minFrameDuration_;
  MediaTime maxFrameDuration_;
};

class CaptureOutputSampleBufferDelegate {
 public:
  virtual ~CaptureOutputSampleBufferDelegate() = default;
  // Runs on the queue given with the delegate, one sample at a time.
  virtual void captureOutput(CaptureOutput& output, const SampleBufferRef& sampleBuffer,
                             CaptureConnection& connection) = 0;
};

class CaptureOutput : public std::enable_shared_from_this<CaptureOutput> {
 public:
  virtual ~CaptureOutput() = default;
  CaptureOutput(const CaptureOutput&) = delete;
  CaptureOutput& operator=(const CaptureOutput&) = delete;

  MediaType mediaType() const { return type_; }
  // The output's connection for `type` while the output is in a session; null otherwise.
  std::shared_ptr<CaptureConnection> connectionWithMediaType(MediaType type) const;

  // The delegate is held weakly; samples go to it on `queue`. Null for either stops delivery.
  void setSampleBufferDelegate(std::weak_ptr<CaptureOutputSampleBufferDelegate> delegate,
                               std::shared_ptr<foundation::DispatchQueue> queue);

  // Samples handed to the delegate, and frames dropped because the previous one was in flight.
  std::uint64_t deliveredCount() const { return delivered_.load(); }
  std::uint64_t droppedCount() const { return dropped_.load(); }

 protected:
  explicit CaptureOutput(MediaType type) : type_(type), connection_(std::make_shared<CaptureConnection>(type)) {}

 private:
  friend class CaptureSession;
  // Hands `sample` to the delegate's queue; with `wait`, returns once the delegate is done.
  void deliver(const SampleBufferRef& sample, bool discardIfBusy, bool wait);

  const MediaType type_;
  const std::shared_ptr<CaptureConnection> connection_;
  std::atomic<bool> attached_{false};
  std::atomic<bool> inFlight_{false};
  std::atomic<std::uint64_t> delivered_{0};
  std::atomic<std::uint64_t> dropped_{0};
  mutable std::mutex delegateMutex_;
  std::weak_ptr<CaptureOutputSampleBufferDelegate> delegate_;
  std::shared_ptr<foundation::DispatchQueue> queue_;
};

class CaptureVideoDataOutput final : public CaptureOutput {
 public:
  static std::shared_ptr<CaptureVideoDataOutput> create();

  bool alwaysDiscardsLateVideoFrames() const { return discardsLate_.load(); }
  void setAlwaysDiscardsLateVideoFrames(bool discards) { discardsLate_.store(discards); }
  // The pixel format of delivered frames. Only 32-bit BGRA is offered; any other is refused.
  bool setVideoSettings(std::uint32_t pixelFormat);
  std::uint32_t pixelFormat() const { return kPixelFormat32BGRA; }

 private:
  CaptureVideoDataOutput() : CaptureOutput(MediaType::Video) {}
  std::atomic<bool> discardsLate_{true};
};

class CaptureAudioDataOutput final : public CaptureOutput {
 public:
  static std::shared_ptr<CaptureAudioDataOutput> create();
  // Frames per delivered sound buffer (about 23 ms at 44.1 kHz).
  static constexpr int kFramesPerBuffer = 1024;

 private:
  CaptureAudioDataOutput() : CaptureOutput(MediaType::Audio) {}
};

class CaptureSession {
 public:
  static std::shared_ptr<CaptureSession> create();
  ~CaptureSession();
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  static CapturePacing defaultPacing();
  static void setDefaultPacing(CapturePacing pacing);
  CapturePacing pacing() const { return pacing_; }

  // One input per media type. An input whose device the session refuses is not taken.
  bool canAddInput(const CaptureDeviceInputRef& input) const;
  bool addInput(const CaptureDeviceInputRef& input);
  void removeInput(const CaptureDeviceInputRef& input);
  std::vector<CaptureDeviceInputRef> inputs() const;

  // An output belongs to one session at a time.
  bool canAddOutput(const std::shared_ptr<CaptureOutput>& output) const;
  bool addOutput(const std::shared_ptr<CaptureOutput>& output);
  void removeOutput(const std::shared_ptr<CaptureOutput>& output);
  std::vector<std::shared_ptr<CaptureOutput>> outputs() const;

  // A preset the current camera can take (any known preset while there is no camera).
  // Defaults to the high preset. A camera that can't take the session's preset (one just
  // switched to) delivers at its own high preset until the preset changes.
  bool canSetSessionPreset(std::string_view preset) const;
  bool setSessionPreset(const std::string& preset);
  std::string sessionPreset() const;
  // The size frames are delivered at now; zero without a camera.
  FrameSize currentFrameSize() const;

  void beginConfiguration();
  void commitConfiguration();

  // Synchronous, as the platform's are; each posts its notification when the state changes.
  void startRunning();
  void stopRunning();
  bool isRunning() const;

  // Manual pacing: delivers every sample due by now, in time order, and returns how many were
  // produced. With `waitForEach` each delivery is awaited before the next sample is made, so
  // none is dropped as late; without it, frames that find the delegate still busy are dropped.
  size_t deliverDueSamples(bool waitForEach = true);

  // Test hooks, for what hardware would do: an interruption (another client took the camera)
  // and a runtime error. Each posts its notification and stops the session.
  void simulateInterruption();
  void simulateRuntimeError(const std::string& description);

 private:
  struct Production;
  struct Configuration;
  CaptureSession();
  void markSourcesDirtyLocked();
  void wakeLocked();
  void joinPumpThread();
  void pumpLoop();
  // Produces and delivers what is due by the clock's present time, in time order; returns how
  // many samples, and an error text when a device failed (the session then stops).
  size_t produceDue(bool waitForEach, std::string* failure);
  // The session's state for one production step, under its lock; false when nothing may be
  // produced (stopped, or a configuration is open). Leaves nextDue_ at "never" until a step
  // says otherwise.
  bool readConfiguration(Configuration& into);
  // One step: the sources brought up to date, then the sample due first made and delivered.
  // False when nothing is due (nextDue_ then says when to look again).
  foundation::Result<bool> produceNext(Production& p, const Configuration& configuration, bool waitForEach);
  void setNextDue(double when);
  static MediaTime minimumFrameDuration(const CaptureOutput* videoOutput);
  // Hands a sample to an output whose connection is on; a video output that discards late
  // frames drops it while the previous one is in flight.
  static void deliverSample(const std::shared_ptr<CaptureOutput>& output, const SampleBufferRef& sample,
                            bool waitForEach);
  void failAndStop(const std::string& description);
  void postNotification(const char* name, foundation::Value userInfo = {});

  const CapturePacing pacing_;
  mutable std::mutex mutex_;  // the fields below; never held while calling out
  std::condition_variable cv_;
  std::vector<CaptureDeviceInputRef> inputs_;
  std::vector<std::shared_ptr<CaptureOutput>> outputs_;
  std::string preset_;
  int configurationDepth_ = 0;
  bool changedDuringConfiguration_ = false;
  bool running_ = false;
  bool stopRequested_ = false;
  std::uint64_t generation_ = 0;  // bumped on every change the pump must see
  std::uint64_t sourcesGeneration_ = 0;
  double sourcesAnchor_ = 0.0;           // clock time at which rebuilt sources start
  double nextDue_ = 0.0;                 // when the pump must next look, as the last production step saw it
  std::uint64_t nextDueGeneration_ = 0;  // the generation that step saw
  std::shared_ptr<foundation::Clock> clock_;

  std::mutex productionMutex_;              // held while sources are opened, read or closed
  std::unique_ptr<Production> production_;  // guarded by productionMutex_
  std::thread pumpThread_;
  std::atomic<std::thread::id> pumpThreadId_{};  // so the pump never waits for itself
  std::mutex pumpJoinMutex_;
};

}  // namespace media
