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

constexpr double kDueTolerance = 1e-9;
constexpr std::int32_t kVideoTimescale = 600;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

std::atomic<int> g_defaultPacing{-1};  // -1: not read from the environment yet

// The first tick of `timescale` at or after `seconds`, so a source started now never stamps a
// frame before the present.
MediaTime ceilTime(double seconds, std::int32_t timescale) {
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
    std::lock_guard lock(delegateMutex_);
    delegate = delegate_;
    queue = queue_;
  }
  if (!queue || delegate.expired()) return;
  if (discardIfBusy && inFlight_.exchange(true)) {
    ++dropped_;
    return;
  }
  if (!discardIfBusy) inFlight_.store(true);
  auto self = shared_from_this();
  auto connection = connection_;
  const bool posted = queue->async([self, delegate, sample, connection] {
    if (auto target = delegate.lock()) {
      target->captureOutput(*self, sample, *connection);
      ++self->delivered_;
    }
    self->inFlight_.store(false);
  });
  if (!posted) {
    inFlight_.store(false);
    return;
  }
  if (wait) queue->sync([] {});
}

std::shared_ptr<CaptureVideoDataOutput> CaptureVideoDataOutput::create() {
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

// The running sources, touched only with productionMutex_ held.
struct CaptureSession::Production {
  static constexpr std::uint64_t kNotBuilt = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t generation = kNotBuilt;

  CaptureDeviceRef videoDevice;
  std::unique_ptr<VideoFrameSource> video;
  MediaTime videoAnchor;
  MediaTime lastVideoTime;
  std::int64_t frameNumber = 0;  // frames taken from the cameras since the session started
  FormatDescriptionRef videoFormat;

  CaptureDeviceRef audioDevice;
  std::unique_ptr<AudioSampleSource> audio;
  MediaTime audioAnchor;
  std::int64_t audioFrames = 0;
  FormatDescriptionRef audioFormat;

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
};

CaptureSession::CaptureSession()
    : pacing_(defaultPacing()), preset_(kSessionPresetHigh), production_(std::make_unique<Production>()) {}

std::shared_ptr<CaptureSession> CaptureSession::create() {
  return std::shared_ptr<CaptureSession>(new CaptureSession());
}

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
  if (value < 0) {
    const char* env = std::getenv("KAPP_CAPTURE_PACING");
    value = env && std::strcmp(env, "manual") == 0 ? 1 : 0;
    g_defaultPacing.store(value);
  }
  return value == 1 ? CapturePacing::Manual : CapturePacing::Clock;
}

void CaptureSession::setDefaultPacing(CapturePacing pacing) {
  g_defaultPacing.store(pacing == CapturePacing::Manual ? 1 : 0);
}

void CaptureSession::wakeLocked() {
  ++generation_;
  cv_.notify_all();
}

void CaptureSession::markSourcesDirtyLocked() {
  if (configurationDepth_ > 0) {
    changedDuringConfiguration_ = true;
    return;
  }
  ++sourcesGeneration_;
  sourcesAnchor_ = clock_ ? clock_->now() : 0.0;
  wakeLocked();
}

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

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const {
  return output && !output->attached_.load();
}

bool CaptureSession::addOutput(const std::shared_ptr<CaptureOutput>& output) {
  if (!output || output->attached_.exchange(true)) {
    FOUNDATION_LOG("capture: the session cannot take an output that is in a session already");
    return false;
  }
  std::lock_guard lock(mutex_);
  outputs_.push_back(output);
  wakeLocked();
  return true;
}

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

namespace {

FrameSize frameSizeFor(const CaptureDevice& camera, const std::string& preset) {
  if (auto size = camera.frameSizeForPreset(preset)) return *size;
  return camera.frameSizeForPreset(kSessionPresetHigh).value_or(FrameSize{640, 480});
}

}  // namespace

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
  if (--configurationDepth_ > 0) return;
  if (changedDuringConfiguration_) {
    changedDuringConfiguration_ = false;
    markSourcesDirtyLocked();
  }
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
    pumpThreadId_.store(std::thread::id());
  }
}

void CaptureSession::startRunning() {
  joinPumpThread();  // a pump that stopped itself after a device failure
  {
    std::lock_guard lock(mutex_);
    if (running_) return;
    running_ = true;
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
    clock_->waitUntil(lock, cv_, nextDue_, [&] { return stopRequested_ || generation_ != seen; });
    if (stopRequested_) return;
  }
}

size_t CaptureSession::produceDue(bool waitForEach, std::string* failure) {
  std::lock_guard production(productionMutex_);
  Production& p = *production_;
  size_t produced = 0;
  for (;;) {
    std::shared_ptr<foundation::Clock> clock;
    CaptureDeviceRef camera, microphone;
    std::vector<std::shared_ptr<CaptureOutput>> outputs;
    std::string preset;
    std::uint64_t generation = 0;
    double anchor = 0.0;
    {
      std::lock_guard lock(mutex_);
      nextDue_ = kInfinity;
      nextDueGeneration_ = generation_;
      if (!running_ || stopRequested_ || configurationDepth_ > 0) break;
      clock = clock_;
      generation = sourcesGeneration_;
      anchor = sourcesAnchor_;
      for (const auto& input : inputs_) {
        if (input->mediaType() == MediaType::Video && !camera) camera = input->device();
        if (input->mediaType() == MediaType::Audio && !microphone) microphone = input->device();
      }
      outputs = outputs_;
      preset = preset_;
    }

    if (p.generation != generation) {
      if (camera != p.videoDevice || p.generation == Production::kNotBuilt) {
        if (p.video) p.video->close();
        p.video.reset();
        p.videoDevice = camera;
        p.videoAnchor = ceilTime(anchor, kVideoTimescale);
        if (p.lastVideoTime.isValid() && p.videoAnchor <= p.lastVideoTime)
          p.videoAnchor = p.lastVideoTime + MediaTime(1, kVideoTimescale);
        if (camera) {
          p.video = camera->makeVideoSource();
          foundation::Status status = p.video ? p.video->open() : foundation::Status::failure("no picture source");
          if (!status) {
            *failure = "\"" + camera->localizedName() + "\": " + status.error();
            p.closeAll();
            return produced;
          }
        }
      }
      if (microphone != p.audioDevice || p.generation == Production::kNotBuilt) {
        if (p.audio) p.audio->close();
        p.audio.reset();
        p.audioDevice = microphone;
        p.audioFrames = 0;
        if (microphone) {
          p.audio = microphone->makeAudioSource();
          foundation::Status status = p.audio ? p.audio->open() : foundation::Status::failure("no sound source");
          if (!status) {
            *failure = "\"" + microphone->localizedName() + "\": " + status.error();
            p.closeAll();
            return produced;
          }
          p.audioAnchor = ceilTime(anchor, p.audio->sampleRate());
          p.audioFormat = FormatDescription::audio(p.audio->sampleRate(), p.audio->channels());
        }
      }
      p.generation = generation;
    }

    std::shared_ptr<CaptureOutput> videoOutput, audioOutput;
    for (const auto& output : outputs) {
      if (output->mediaType() == MediaType::Video && !videoOutput) videoOutput = output;
      if (output->mediaType() == MediaType::Audio && !audioOutput) audioOutput = output;
    }
    const double now = clock->now();

    // The next camera frame and the next sound buffer; the earlier one goes first.
    MediaTime videoTime = MediaTime::invalid();
    bool devicePaced = false;
    if (p.video) {
      devicePaced = p.video->isPacedByDevice();
      if (devicePaced) {
        if (p.video->waitForFrame(0.0)) videoTime = ceilTime(now, 90000);
      } else {
        const MediaTime minimum = videoOutput ? videoOutput->connection_->videoMinFrameDuration() : MediaTime();
        const MediaTime offset = p.video->nextFrameTime(minimum);
        if (!offset.isValid()) {
          foundation::Status why = p.video->lastError();
          *failure = "\"" + p.videoDevice->localizedName() + "\": " + (why ? std::string("stopped") : why.error());
          p.closeAll();
          return produced;
        }
        videoTime = p.videoAnchor + offset;
      }
    }
    MediaTime audioEnd = MediaTime::invalid();
    if (p.audio) {
      audioEnd =
          p.audioAnchor + MediaTime(p.audioFrames + CaptureAudioDataOutput::kFramesPerBuffer, p.audio->sampleRate());
    }
    const bool videoDue = videoTime.isValid() && videoTime.seconds() <= now + kDueTolerance;
    const bool audioDue = audioEnd.isValid() && audioEnd.seconds() <= now + kDueTolerance;
    if (!videoDue && !audioDue) {
      double next = kInfinity;
      if (videoTime.isValid()) next = videoTime.seconds();
      if (devicePaced) next = std::min(next, now + 0.005);
      if (audioEnd.isValid()) next = std::min(next, audioEnd.seconds());
      std::lock_guard lock(mutex_);
      nextDue_ = next;
      break;
    }

    // Each goes when it is complete: a frame at its time, a sound buffer at its end.
    if (videoDue && (!audioDue || videoTime <= audioEnd)) {
      const FrameSize size = frameSizeFor(*p.videoDevice, preset);
      PixelBufferRef pixels = PixelBuffer::create(size.width, size.height);
      VideoFrameRequest request{size, p.frameNumber, p.videoDevice->torchMode() == kTorchModeOn};
      foundation::Status status =
          pixels ? p.video->readFrame(*pixels, request) : foundation::Status::failure("no memory for a frame");
      if (!status) {
        *failure = "\"" + p.videoDevice->localizedName() + "\": " + status.error();
        p.closeAll();
        return produced;
      }
      ++p.frameNumber;
      p.lastVideoTime = videoTime;
      if (!p.videoFormat || p.videoFormat->width() != size.width || p.videoFormat->height() != size.height)
        p.videoFormat = FormatDescription::video(size.width, size.height);
      SampleBufferRef sample = SampleBuffer::videoFrame(std::move(pixels), p.videoFormat, videoTime);
      if (videoOutput && videoOutput->connection_->isEnabled()) {
        auto* data = dynamic_cast<CaptureVideoDataOutput*>(videoOutput.get());
        videoOutput->deliver(sample, data && data->alwaysDiscardsLateVideoFrames(), waitForEach);
      }
    } else {
      const int channels = p.audio->channels();
      std::vector<std::int16_t> samples(static_cast<size_t>(CaptureAudioDataOutput::kFramesPerBuffer) * channels);
      foundation::Status status = p.audio->read(samples.data(), CaptureAudioDataOutput::kFramesPerBuffer);
      if (!status) {
        *failure = "\"" + p.audioDevice->localizedName() + "\": " + status.error();
        p.closeAll();
        return produced;
      }
      const MediaTime pts = p.audioAnchor + MediaTime(p.audioFrames, p.audio->sampleRate());
      p.audioFrames += CaptureAudioDataOutput::kFramesPerBuffer;
      SampleBufferRef sample = SampleBuffer::audioSamples(std::move(samples), p.audioFormat, pts);
      if (audioOutput && audioOutput->connection_->isEnabled()) audioOutput->deliver(sample, false, waitForEach);
    }
    ++produced;
  }
  return produced;
}

}  // namespace media
