/*
 * Turns a camera and a microphone into timed sample buffers and hands them to delegates on the
 * queues given with them. Each production step copies the session's state under mutex_, brings the
 * open sources up to that copy, then makes and delivers whichever frame or sound buffer is due
 * first. A pump thread repeats such steps and sleeps in between, or the caller drives them under
 * manual pacing. productionMutex_ is held through the steps, and where both locks are needed it is
 * taken before mutex_. Changes bump a generation counter, which ends the pump's sleep.
 */
#include "platform/media/CaptureSession.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

namespace media {

namespace {

// Slack in seconds, so that a sample due at exactly the present time is not missed through
// floating-point rounding.
constexpr double kDueTolerance = 1e-9;
constexpr std::int32_t kVideoTimescale = 600;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Once known, 1 for manual pacing and 0 for clock pacing.
std::atomic<int> g_defaultPacing{-1};  // -1: not read from the environment yet

// The first tick of `timescale` at or after `seconds`, so a source started now never stamps a
// frame before the present.
MediaTime ceilTime(double seconds, std::int32_t timescale) {
  // The 1e-6 is a small part of a tick: a product that rounding has pushed to 60.0000000001 still
  // gives tick 60, where a bare ceil would give 61. A real 60.5 gives 61.
  return MediaTime(static_cast<std::int64_t>(std::ceil(seconds * timescale - 1e-6)), timescale);
}

}  // namespace

// ---- CaptureConnection ------------------------------------------------------------------------

MediaTime CaptureConnection::videoMinFrameDuration() const {
  std::lock_guard lock(mutex_);
  return minFrameDuration_;
}

MediaTime CaptureConnection::videoMaxFrameDuration() const {
  std::lock_guard lock(mutex_);
  return maxFrameDuration_;
}

// An invalid duration passes the check and so clears the limit; a refused one leaves the old limit
// in place. Each production step reads the value again, so a change applies to a running session
// without a restart.
void CaptureConnection::setVideoMinFrameDuration(MediaTime duration) {
  if (type_ != MediaType::Video || (duration.isValid() && duration <= MediaTime::zero())) {
    FOUNDATION_LOG("capture: minimum frame duration %s refused", duration.description().c_str());
    return;
  }
  std::lock_guard lock(mutex_);
  minFrameDuration_ = duration;
}

void CaptureConnection::setVideoMaxFrameDuration(MediaTime duration) {
  if (type_ != MediaType::Video || (duration.isValid() && duration <= MediaTime::zero())) {
    FOUNDATION_LOG("capture: maximum frame duration %s refused", duration.description().c_str());
    return;
  }
  std::lock_guard lock(mutex_);
  maxFrameDuration_ = duration;
}

// ---- CaptureOutput ----------------------------------------------------------------------------

std::shared_ptr<CaptureConnection> CaptureOutput::connectionWithMediaType(MediaType type) const {
  // The connection lives as long as the output, so its settings outlast removal from one session
  // and still hold in the next.
  return attached_.load() && type == type_ ? connection_ : nullptr;
}

void CaptureOutput::setSampleBufferDelegate(std::weak_ptr<CaptureOutputSampleBufferDelegate> delegate,
                                            std::shared_ptr<foundation::DispatchQueue> queue) {
  std::lock_guard lock(delegateMutex_);
  delegate_ = std::move(delegate);
  queue_ = std::move(queue);
}

void CaptureOutput::deliver(const SampleBufferRef& sample, bool discardIfBusy, bool wait) {
  std::weak_ptr<CaptureOutputSampleBufferDelegate> delegate;
  std::shared_ptr<foundation::DispatchQueue> queue;
  {
    // Copied out so that posting and waiting happen without the lock; the delegate can then call
    // setSampleBufferDelegate from its callback even while a caller waits below.
    std::lock_guard lock(delegateMutex_);
    delegate = delegate_;
    queue = queue_;
  }
  if (!queue || delegate.expired()) return;
  // The exchange tests and claims the flag in one step: if it was already set, this frame is
  // dropped and counted; if not, the flag now belongs to this frame until its block has run.
  if (discardIfBusy && inFlight_.exchange(true)) {
    ++dropped_;
    return;
  }
  if (!discardIfBusy) inFlight_.store(true);
  // The block holds the output strongly, so the flag and counters outlive a removal, but the
  // delegate only weakly. If the delegate is gone when the block runs, the sample is not counted
  // as delivered, yet the flag is still cleared.
  auto self = shared_from_this();
  auto connection = connection_;
  const bool posted = queue->async([self, delegate, sample, connection] {
    if (auto target = delegate.lock()) {
      target->captureOutput(*self, sample, *connection);
      ++self->delivered_;
    }
    self->inFlight_.store(false);
  });
  // The block that would clear the flag was not taken, so it is cleared here; left set, it would
  // make every later discardable frame count as late.
  if (!posted) {
    inFlight_.store(false);
    return;
  }
  // On a serial queue this empty block runs after the sample's block, so sync returns once the
  // delegate has finished.
  if (wait) queue->sync([] {});
}

std::shared_ptr<CaptureVideoDataOutput> CaptureVideoDataOutput::create() {
  // The constructor is private, which std::make_shared could not reach.
  return std::shared_ptr<CaptureVideoDataOutput>(new CaptureVideoDataOutput());
}

bool CaptureVideoDataOutput::setVideoSettings(std::uint32_t pixelFormat) {
  if (pixelFormat == kPixelFormat32BGRA) return true;
  FOUNDATION_LOG("capture: pixel format %08x is not offered; frames stay 32-bit BGRA", pixelFormat);
  return false;
}

std::shared_ptr<CaptureAudioDataOutput> CaptureAudioDataOutput::create() {
  return std::shared_ptr<CaptureAudioDataOutput>(new CaptureAudioDataOutput());
}

// ---- CaptureSession ---------------------------------------------------------------------------

namespace {

// Falls back from the asked preset to the camera's own high preset, and to 640x480 if it has
// neither, so a camera just switched to still yields a usable size.
FrameSize frameSizeFor(const CaptureDevice& camera, const std::string& preset) {
  if (auto size = camera.frameSizeForPreset(preset)) return *size;
  return camera.frameSizeForPreset(kSessionPresetHigh).value_or(FrameSize{640, 480});
}

}  // namespace

// What one production step works from: the session's state as it stood under its lock.
struct CaptureSession::Configuration {
  std::shared_ptr<foundation::Clock> clock;
  CaptureDeviceRef camera;
  CaptureDeviceRef microphone;
  std::shared_ptr<CaptureOutput> videoOutput;
  std::shared_ptr<CaptureOutput> audioOutput;
  std::string preset;
  std::uint64_t sourcesGeneration = 0;
  double sourcesAnchor = 0.0;  // clock time at which sources built for this generation start
};

namespace {

// When the next camera frame is and when the next sound buffer ends, as the sources stand.
struct NextSamples {
  MediaTime videoTime = MediaTime::invalid();
  MediaTime audioEnd = MediaTime::invalid();
  bool devicePaced = false;  // the camera says when a frame is ready; it is asked again soon

  bool videoDue(double now) const { return videoTime.isValid() && videoTime.seconds() <= now + kDueTolerance; }
  bool audioDue(double now) const { return audioEnd.isValid() && audioEnd.seconds() <= now + kDueTolerance; }
  // Each goes when it is complete: a frame at its time, a sound buffer at its end; the earlier
  // one first.
  bool videoFirst(double now) const { return videoDue(now) && (!audioDue(now) || videoTime <= audioEnd); }
  // When to look again when nothing is due now.
  double nextLook(double now) const {
    // Stays infinite when there is neither a camera nor a microphone: the pump then sleeps until a
    // change wakes it. A camera that sets its own pace is asked again within 5 ms.
    double next = kInfinity;
    if (videoTime.isValid()) next = videoTime.seconds();
    if (devicePaced) next = std::min(next, now + 0.005);
    if (audioEnd.isValid()) next = std::min(next, audioEnd.seconds());
    return next;
  }
};

// A device's failure, as the runtime error names it.
std::string deviceError(const CaptureDevice& device, const std::string& why) {
  return "\"" + device.localizedName() + "\": " + why;
}

}  // namespace

// The running sources, touched only with productionMutex_ held. A method that fails leaves the
// sources open; the caller closes them all.
struct CaptureSession::Production {
  // Marks that no sources are open. The session's counter climbs from 0 and does not reach this
  // value in practice.
  static constexpr std::uint64_t kNotBuilt = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t generation = kNotBuilt;

  CaptureDeviceRef videoDevice;
  std::unique_ptr<VideoFrameSource> video;
  MediaTime videoAnchor;
  // Survives a camera switch, so the new camera's times can be kept after it; closeAll clears it,
  // so a restarted session is not bound by it.
  MediaTime lastVideoTime;
  std::int64_t frameNumber = 0;  // frames taken from the cameras since the session started
  FormatDescriptionRef videoFormat;
  // Frames are drawn into buffers their last users have let go, not into a new one each.
  PixelBufferPool pixelPool;

  CaptureDeviceRef audioDevice;
  std::unique_ptr<AudioSampleSource> audio;
  MediaTime audioAnchor;
  // Sound frames read since audioAnchor. Times are derived from this count rather than by adding
  // up durations, so rounding does not build up.
  std::int64_t audioFrames = 0;
  FormatDescriptionRef audioFormat;

  // Resetting the generation makes the next follow() open both sources again. The pixel pool and
  // the video format are kept for reuse.
  void closeAll() {
    if (video) video->close();
    if (audio) audio->close();
    video.reset();
    audio.reset();
    videoDevice.reset();
    audioDevice.reset();
    generation = kNotBuilt;
    frameNumber = 0;
    lastVideoTime = MediaTime::invalid();
  }

  // Brings the sources up to the configuration's generation: a device that changed (or every
  // one, when nothing is built) is opened afresh from the generation's anchor.
  foundation::Status follow(const Configuration& c) {
    if (generation == c.sourcesGeneration) return foundation::Status::success();
    // Only a device that differs is reopened: a camera switch leaves the microphone's anchor and
    // frame count alone, so the sound runs on without a break.
    const bool rebuildAll = generation == kNotBuilt;
    if (rebuildAll || c.camera != videoDevice) {
      if (foundation::Status status = openCamera(c.camera, c.sourcesAnchor); !status) return status;
    }
    if (rebuildAll || c.microphone != audioDevice) {
      if (foundation::Status status = openMicrophone(c.microphone, c.sourcesAnchor); !status) return status;
    }
    // Recorded last, so a failed opening is not taken for an up-to-date set of sources.
    generation = c.sourcesGeneration;
    return foundation::Status::success();
  }

  // A new camera's frames start at `anchor`, never at or before the last frame delivered, and
  // are numbered on from the session's count.
  foundation::Status openCamera(const CaptureDeviceRef& camera, double anchor) {
    if (video) video->close();
    video.reset();
    videoDevice = camera;
    videoAnchor = ceilTime(anchor, kVideoTimescale);
    // With the last frame at 1200/600 and the new anchor also at 1200/600, the new camera starts
    // at 1201/600.
    if (lastVideoTime.isValid() && videoAnchor <= lastVideoTime)
      videoAnchor = lastVideoTime + MediaTime(1, kVideoTimescale);
    // Having no camera is a valid state, not a failure: video stays null and nextSamples then
    // offers sound alone.
    if (!camera) return foundation::Status::success();
    video = camera->makeVideoSource();
    foundation::Status status = video ? video->open() : foundation::Status::failure("no picture source");
    return status ? status : foundation::Status::failure(deviceError(*camera, status.error()));
  }

  // A new microphone's stream starts at `anchor`.
  foundation::Status openMicrophone(const CaptureDeviceRef& microphone, double anchor) {
    if (audio) audio->close();
    audio.reset();
    audioDevice = microphone;
    audioFrames = 0;
    if (!microphone) return foundation::Status::success();
    audio = microphone->makeAudioSource();
    foundation::Status status = audio ? audio->open() : foundation::Status::failure("no sound source");
    if (!status) return foundation::Status::failure(deviceError(*microphone, status.error()));
    // The rate is asked for only once the source has opened. An anchor on a tick of that rate
    // keeps every buffer's time on a whole sample.
    audioAnchor = ceilTime(anchor, audio->sampleRate());
    audioFormat = FormatDescription::audio(audio->sampleRate(), audio->channels());
    return status;
  }

  foundation::Result<NextSamples> nextSamples(double now, MediaTime minimumFrameDuration) {
    NextSamples next;
    // A buffer is due when its last frame has been recorded. At 44.1 kHz the first ends 1024/44100
    // s, about 23 ms, after the anchor, and the second 2048/44100 s after it.
    if (audio)
      next.audioEnd =
          audioAnchor + MediaTime(audioFrames + CaptureAudioDataOutput::kFramesPerBuffer, audio->sampleRate());
    if (!video) return next;
    next.devicePaced = video->isPacedByDevice();
    if (next.devicePaced) {
      if (video->waitForFrame(0.0)) next.videoTime = ceilTime(now, 90000);
      return next;
    }
    // The source counts from its own start, so the anchor is added to place the frame on the
    // clock. An invalid time means that no further frame will come, which ends the session as a
    // device failure, worded "stopped" if the source reports no error of its own.
    const MediaTime offset = video->nextFrameTime(minimumFrameDuration);
    if (!offset.isValid()) {
      const foundation::Status why = video->lastError();
      return foundation::Result<NextSamples>::failure(deviceError(*videoDevice, why ? "stopped" : why.error()));
    }
    next.videoTime = videoAnchor + offset;
    return next;
  }

  // The camera frame at `time`, at the preset's size.
  foundation::Result<SampleBufferRef> readFrame(const std::string& preset, MediaTime time) {
    // Worked out for each frame, so a new preset takes effect at the next frame without reopening
    // the camera.
    const FrameSize size = frameSizeFor(*videoDevice, preset);
    PixelBufferRef pixels = pixelPool.buffer(size.width, size.height);
    const VideoFrameRequest request{size, frameNumber, videoDevice->torchMode() == kTorchModeOn};
    const foundation::Status status =
        pixels ? video->readFrame(*pixels, request) : foundation::Status::failure("no memory for a frame");
    if (!status) return foundation::Result<SampleBufferRef>::failure(deviceError(*videoDevice, status.error()));
    // The count and the last time move on only after a successful read, so they describe frames
    // that were really made.
    ++frameNumber;
    lastVideoTime = time;
    // Frames of one size share a single format description; a new one is made only when the size
    // changes.
    if (!videoFormat || videoFormat->width() != size.width || videoFormat->height() != size.height)
      videoFormat = FormatDescription::video(size.width, size.height);
    return SampleBuffer::videoFrame(std::move(pixels), videoFormat, time);
  }

  // The next whole sound buffer of the microphone's stream.
  foundation::Result<SampleBufferRef> readSoundBuffer() {
    constexpr int kFrames = CaptureAudioDataOutput::kFramesPerBuffer;
    std::vector<std::int16_t> samples(static_cast<size_t>(kFrames) * audio->channels());
    const foundation::Status status = audio->read(samples.data(), kFrames);
    if (!status) return foundation::Result<SampleBufferRef>::failure(deviceError(*audioDevice, status.error()));
    // The stamp is the buffer's start, although it is delivered at its end: at 44.1 kHz the third
    // buffer is stamped 2048/44100 s after the anchor and falls due at 3072/44100 s.
    const MediaTime pts = audioAnchor + MediaTime(audioFrames, audio->sampleRate());
    audioFrames += kFrames;
    return SampleBuffer::audioSamples(std::move(samples), audioFormat, pts);
  }
};

CaptureSession::CaptureSession()
    : pacing_(defaultPacing()), preset_(kSessionPresetHigh), production_(std::make_unique<Production>()) {}

std::shared_ptr<CaptureSession> CaptureSession::create() {
  return std::shared_ptr<CaptureSession>(new CaptureSession());
}

// The pump is told to stop and joined before the sources are closed, since it works on them
// through this object. The outputs are released so that another session can take them. No stop
// notification is posted here.
CaptureSession::~CaptureSession() {
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    stopRequested_ = true;
    wakeLocked();
  }
  joinPumpThread();
  for (auto& output : outputs_) output->attached_.store(false);
  std::lock_guard production(productionMutex_);
  production_->closeAll();
}

CapturePacing CaptureSession::defaultPacing() {
  int value = g_defaultPacing.load();
  // The environment is consulted on first use only; an earlier setDefaultPacing call makes it
  // irrelevant.
  if (value < 0) {
    const char* env = std::getenv("KAPP_CAPTURE_PACING");
    value = env && std::strcmp(env, "manual") == 0 ? 1 : 0;
    g_defaultPacing.store(value);
  }
  return value == 1 ? CapturePacing::Manual : CapturePacing::Clock;
}

// Affects sessions created afterwards; an existing one keeps the pacing it was constructed with.
void CaptureSession::setDefaultPacing(CapturePacing pacing) {
  g_defaultPacing.store(pacing == CapturePacing::Manual ? 1 : 0);
}

// Call with mutex_ held. The counter matters as much as the notify: a pump that is not waiting yet
// misses the notify but sees that the number has changed.
void CaptureSession::wakeLocked() {
  ++generation_;
  cv_.notify_all();
}

// Call with mutex_ held. While a configuration is open the change is only noted, so several
// changes lead to one rebuild, anchored at the commit. Before the first start there is no clock;
// the 0.0 is replaced by startRunning.
void CaptureSession::markSourcesDirtyLocked() {
  if (configurationDepth_ > 0) {
    changedDuringConfiguration_ = true;
    return;
  }
  ++sourcesGeneration_;
  sourcesAnchor_ = clock_ ? clock_->now() : 0.0;
  wakeLocked();
}

// A second input of the same media type is refused, so switching cameras means removing the old
// input first.
bool CaptureSession::canAddInput(const CaptureDeviceInputRef& input) const {
  if (!input || input->device()->sessionRefusesForTesting()) return false;
  std::lock_guard lock(mutex_);
  for (const auto& existing : inputs_)
    if (existing == input || existing->mediaType() == input->mediaType()) return false;
  return true;
}

bool CaptureSession::addInput(const CaptureDeviceInputRef& input) {
  if (!canAddInput(input)) {
    FOUNDATION_LOG("capture: the session cannot take the input \"%s\"",
                   input ? input->device()->localizedName().c_str() : "(none)");
    return false;
  }
  std::lock_guard lock(mutex_);
  inputs_.push_back(input);
  markSourcesDirtyLocked();
  return true;
}

void CaptureSession::removeInput(const CaptureDeviceInputRef& input) {
  std::lock_guard lock(mutex_);
  auto it = std::find(inputs_.begin(), inputs_.end(), input);
  if (it == inputs_.end()) return;
  inputs_.erase(it);
  markSourcesDirtyLocked();
}

std::vector<CaptureDeviceInputRef> CaptureSession::inputs() const {
  std::lock_guard lock(mutex_);
  return inputs_;
}

std::vector<std::shared_ptr<CaptureOutput>> CaptureSession::outputs() const {
  std::lock_guard lock(mutex_);
  return outputs_;
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const {
  return output && !output->attached_.load();
}

bool CaptureSession::addOutput(const std::shared_ptr<CaptureOutput>& output) {
  // The exchange claims the output in one step, so two sessions adding it at the same moment
  // cannot both succeed.
  if (!output || output->attached_.exchange(true)) {
    FOUNDATION_LOG("capture: the session cannot take an output that is in a session already");
    return false;
  }
  std::lock_guard lock(mutex_);
  outputs_.push_back(output);
  wakeLocked();
  return true;
}

// The sources are not marked dirty: the camera or microphone runs on, and deliverSample discards
// what has no output to go to.
void CaptureSession::removeOutput(const std::shared_ptr<CaptureOutput>& output) {
  std::lock_guard lock(mutex_);
  auto it = std::find(outputs_.begin(), outputs_.end(), output);
  if (it == outputs_.end()) return;
  (*it)->attached_.store(false);
  outputs_.erase(it);
  wakeLocked();
}

bool CaptureSession::canSetSessionPreset(std::string_view preset) const {
  if (!isKnownSessionPreset(preset)) return false;
  std::lock_guard lock(mutex_);
  for (const auto& input : inputs_)
    if (input->mediaType() == MediaType::Video) return input->device()->supportsSessionPreset(preset);
  return true;
}

bool CaptureSession::setSessionPreset(const std::string& preset) {
  if (!canSetSessionPreset(preset)) {
    FOUNDATION_LOG("capture: the session cannot take the preset \"%s\"", preset.c_str());
    return false;
  }
  std::lock_guard lock(mutex_);
  preset_ = preset;
  wakeLocked();
  return true;
}

std::string CaptureSession::sessionPreset() const {
  std::lock_guard lock(mutex_);
  return preset_;
}

FrameSize CaptureSession::currentFrameSize() const {
  std::lock_guard lock(mutex_);
  for (const auto& input : inputs_)
    if (input->mediaType() == MediaType::Video) return frameSizeFor(*input->device(), preset_);
  return {};
}

void CaptureSession::beginConfiguration() {
  std::lock_guard lock(mutex_);
  ++configurationDepth_;
}

void CaptureSession::commitConfiguration() {
  std::lock_guard lock(mutex_);
  if (configurationDepth_ == 0) {
    FOUNDATION_LOG("capture: commitConfiguration without beginConfiguration");
    return;
  }
  // Calls nest, and only the outermost commit applies the changes. The depth must reach 0 before
  // markSourcesDirtyLocked is called, or it would merely note the change again.
  if (--configurationDepth_ > 0) return;
  if (changedDuringConfiguration_) {
    changedDuringConfiguration_ = false;
    markSourcesDirtyLocked();
  }
  // Needed even when no source changed: while a configuration is open the pump sleeps with no due
  // time.
  wakeLocked();
}

bool CaptureSession::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void CaptureSession::joinPumpThread() {
  // The pump stops the session itself when a device fails; it must neither join itself nor
  // wait for the lock of a thread that is joining it.
  if (pumpThreadId_.load() == std::this_thread::get_id()) return;
  std::lock_guard lock(pumpJoinMutex_);
  if (pumpThread_.joinable() && pumpThread_.get_id() != std::this_thread::get_id()) {
    pumpThread_.join();
    // The system may give a finished thread's id to a new one, which would then be mistaken for
    // the pump and skip the join.
    pumpThreadId_.store(std::thread::id());
  }
}

void CaptureSession::startRunning() {
  joinPumpThread();  // a pump that stopped itself after a device failure
  {
    std::lock_guard lock(mutex_);
    if (running_) return;
    running_ = true;
    // Cleared before the pump thread exists: left over from an earlier stop, it would make
    // pumpLoop return on its first pass.
    stopRequested_ = false;
    clock_ = foundation::Clock::current();
    // Every source starts afresh, now.
    ++sourcesGeneration_;
    sourcesAnchor_ = clock_->now();
    wakeLocked();
  }
  if (pacing_ == CapturePacing::Clock) {
    std::lock_guard lock(pumpJoinMutex_);
    if (pumpThread_.joinable()) pumpThread_.detach();  // cannot happen: joined above
    pumpThread_ = std::thread([this] {
      pumpThreadId_.store(std::this_thread::get_id());
      pthread_setname_np(pthread_self(), "Capture Session");
      pumpLoop();
    });
  }
  postNotification(kCaptureSessionDidStartRunningNotification);
}

// Only the call that finds the session running goes on, so one stop posts one notification. The
// locks are released before posting, so an observer can call back into the session.
void CaptureSession::stopRunning() {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    running_ = false;
    stopRequested_ = true;
    wakeLocked();
  }
  joinPumpThread();
  {
    std::lock_guard production(productionMutex_);
    production_->closeAll();
  }
  postNotification(kCaptureSessionDidStopRunningNotification);
}

// The error is posted before the session stops, so its observers hear of the cause before the stop
// notification. On a session already stopped the error is still posted, but no stop notification
// follows.
void CaptureSession::failAndStop(const std::string& description) {
  FOUNDATION_LOG("capture: runtime error: %s", description.c_str());
  foundation::Value info = foundation::Value::dictionary();
  info.set(kCaptureSessionErrorKey, description);
  postNotification(kCaptureSessionRuntimeErrorNotification, info);
  stopRunning();
}

void CaptureSession::simulateInterruption() {
  if (!isRunning()) return;
  postNotification(kCaptureSessionWasInterruptedNotification);
  stopRunning();
}

void CaptureSession::simulateRuntimeError(const std::string& description) { failAndStop(description); }

void CaptureSession::postNotification(const char* name, foundation::Value userInfo) {
  foundation::NotificationCenter::defaultCenter().post(name, this, std::move(userInfo));
}

size_t CaptureSession::deliverDueSamples(bool waitForEach) {
  if (pacing_ != CapturePacing::Manual) {
    FOUNDATION_LOG("capture: deliverDueSamples is for manual pacing; this session paces itself");
    return 0;
  }
  std::string failure;
  const size_t produced = produceDue(waitForEach, &failure);
  // Done after produceDue has returned, because stopRunning takes productionMutex_ itself. The
  // same order holds in pumpLoop.
  if (!failure.empty()) failAndStop(failure);
  return produced;
}

void CaptureSession::pumpLoop() {
  for (;;) {
    std::string failure;
    produceDue(false, &failure);
    if (!failure.empty()) {
      failAndStop(failure);
      return;
    }
    std::unique_lock lock(mutex_);
    if (stopRequested_) return;
    // produceDue leaves the next due time behind, with the state it was computed from: a change
    // since then (even one made before this wait began) ends the wait at once.
    const std::uint64_t seen = nextDueGeneration_;
    // An infinite due time leaves only a stop or a new generation to end the wait.
    clock_->waitUntil(lock, cv_, nextDue_, [&] { return stopRequested_ || generation_ != seen; });
    if (stopRequested_) return;
  }
}

size_t CaptureSession::produceDue(bool waitForEach, std::string* failure) {
  std::lock_guard production(productionMutex_);
  Production& p = *production_;
  size_t produced = 0;
  Configuration configuration;
  // State is read again before each sample, so a stop or a change takes hold between two samples.
  // With a 44.1 kHz microphone alone, started at clock time 0, a clock at 0.05 s yields two
  // buffers, ending at 0.0232 s and 0.0464 s; the third ends at 0.0697 s and must wait.
  while (readConfiguration(configuration)) {
    const foundation::Result<bool> step = produceNext(p, configuration, waitForEach);
    if (!step) {
      *failure = step.error();
      p.closeAll();
      break;
    }
    if (!*step) break;
    // Counts samples made, including those later dropped as late or left without an output.
    ++produced;
  }
  return produced;
}

foundation::Result<bool> CaptureSession::produceNext(Production& p, const Configuration& configuration,
                                                     bool waitForEach) {
  if (foundation::Status status = p.follow(configuration); !status)
    return foundation::Result<bool>::failure(status.error());
  const double now = configuration.clock->now();
  const auto next = p.nextSamples(now, minimumFrameDuration(configuration.videoOutput.get()));
  if (!next) return foundation::Result<bool>::failure(next.error());
  if (!next->videoDue(now) && !next->audioDue(now)) {
    // The generation was noted earlier, in readConfiguration, so a change made while this time was
    // being computed still ends the pump's wait.
    setNextDue(next->nextLook(now));
    return false;
  }
  const bool video = next->videoFirst(now);
  foundation::Result<SampleBufferRef> sample =
      video ? p.readFrame(configuration.preset, next->videoTime) : p.readSoundBuffer();
  if (!sample) return foundation::Result<bool>::failure(sample.error());
  deliverSample(video ? configuration.videoOutput : configuration.audioOutput, sample.value(), waitForEach);
  return true;
}

bool CaptureSession::readConfiguration(Configuration& into) {
  std::lock_guard lock(mutex_);
  nextDue_ = kInfinity;
  nextDueGeneration_ = generation_;
  if (!running_ || stopRequested_ || configurationDepth_ > 0) return false;
  // The caller reuses one object for all its steps; without this reset the tests below would keep
  // the devices and outputs of the step before.
  into = Configuration();
  into.clock = clock_;
  into.sourcesGeneration = sourcesGeneration_;
  into.sourcesAnchor = sourcesAnchor_;
  into.preset = preset_;
  for (const auto& input : inputs_) {
    if (input->mediaType() == MediaType::Video && !into.camera) into.camera = input->device();
    if (input->mediaType() == MediaType::Audio && !into.microphone) into.microphone = input->device();
  }
  // Several outputs of one media type may be attached, but only the first added of each type is
  // fed.
  for (const auto& output : outputs_) {
    if (output->mediaType() == MediaType::Video && !into.videoOutput) into.videoOutput = output;
    if (output->mediaType() == MediaType::Audio && !into.audioOutput) into.audioOutput = output;
  }
  return true;
}

void CaptureSession::setNextDue(double when) {
  std::lock_guard lock(mutex_);
  nextDue_ = when;
}

// Without a video output the result is a default MediaTime, the same value a connection holds
// until a limit is set.
MediaTime CaptureSession::minimumFrameDuration(const CaptureOutput* videoOutput) {
  return videoOutput ? videoOutput->connection_->videoMinFrameDuration() : MediaTime();
}

void CaptureSession::deliverSample(const std::shared_ptr<CaptureOutput>& output, const SampleBufferRef& sample,
                                   bool waitForEach) {
  // The sample is simply let go here and does not count as dropped; its source has already moved
  // on, so later samples keep their times.
  if (!output || !output->connection_->isEnabled()) return;
  // The cast gives null for a sound output, so sound is queued even while the delegate is busy.
  const auto* data = dynamic_cast<const CaptureVideoDataOutput*>(output.get());
  output->deliver(sample, data && data->alwaysDiscardsLateVideoFrames(), waitForEach);
}

}  // namespace media
