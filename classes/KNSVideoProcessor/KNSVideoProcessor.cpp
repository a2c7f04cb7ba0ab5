#include "KNSVideoProcessor.h"

#include <cstdlib>
#include <vector>

#include "KNSGlobalLog.h"
#include "KOGLRenderModel.h"
#include "ZToolLib.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/DeviceOrientation.h"
#include "platform/media/SessionPresets.h"

namespace {

constexpr std::int32_t kFrameDurationTimescale = 600;
// How long a frame may wait for the writer before it is dropped.
constexpr double kMaxWriterLagSeconds = 0.5;

bool isCameraPosition(long position) {
  return position == media::kCaptureDevicePositionBack || position == media::kCaptureDevicePositionFront;
}

}  // namespace

// ---- Tables -----------------------------------------------------------------------------------

std::optional<KNSVideoProcessor::FrameDurationLimits> KNSVideoProcessor::frameDurationLimits(foundation::Idiom idiom,
                                                                                             int deviceMode) {
  if (idiom != foundation::Idiom::Phone) return std::nullopt;
  // The older phone (code 2) records at 10 to 15 frames a second, every other at 15 to 20.
  if (deviceMode == ZDeviceModeiPhone4) {
    return FrameDurationLimits{media::MediaTime(60, kFrameDurationTimescale),
                               media::MediaTime(40, kFrameDurationTimescale)};
  }
  return FrameDurationLimits{media::MediaTime(40, kFrameDurationTimescale),
                             media::MediaTime(30, kFrameDurationTimescale)};
}

KNSVideoProcessor::Orientations KNSVideoProcessor::orientationsFor(int cameraPosition, int deviceOrientation) {
  // Rows: the back camera delivers landscape right (3), the front one landscape left (4), and
  // the front camera's picture is mirrored, so its portrait and landscape cells swap.
  struct Row {
    int video;
    int byDevice[4];  // device portrait, upside down, landscape left, landscape right
  };
  static constexpr Row kBack = {3, {1, 2, 3, 4}};
  static constexpr Row kFront = {4, {2, 1, 4, 3}};
  const Row& row = cameraPosition == media::kCaptureDevicePositionFront ? kFront : kBack;
  const bool known = deviceOrientation >= media::kDeviceOrientationPortrait &&
                     deviceOrientation <= media::kDeviceOrientationLandscapeRight;
  return Orientations{known ? row.byDevice[deviceOrientation - 1] : row.video, row.video};
}

// ---- Start-up ---------------------------------------------------------------------------------

KNSVideoProcessor::KNSVideoProcessor()
    : movieWritingQueue_(std::make_shared<foundation::DispatchQueue>(kMovieWritingQueueLabel)),
      m_videoProcessingQueue_(std::make_shared<foundation::DispatchQueue>(kVideoProcessingQueueLabel)),
      m_audioProcessingQueue_(std::make_shared<foundation::DispatchQueue>(kAudioProcessingQueueLabel)) {}

std::shared_ptr<KNSVideoProcessor> KNSVideoProcessor::create() {
  std::shared_ptr<KNSVideoProcessor> processor(new KNSVideoProcessor());
  processor->start();
  return processor;
}

void KNSVideoProcessor::installAsRenderModelFactory() {
  KOGLRenderModel::setVideoProcessorFactory([] { return create(); });
}

void KNSVideoProcessor::start() {
  referenceOrientation_ = 3;
  m_bRecordSound_ = true;
  auto defaults = foundation::UserDefaults::standard();
  const long stored =
      defaults->hasObject(kAVCaptureDevicePosition) ? defaults->integerForKey(kAVCaptureDevicePosition) : 0;
  if (isCameraPosition(stored)) {
    m_AVCaptureDevicePosition_ = static_cast<int>(stored);
  } else {
    // Nothing stored, or something that names no camera: start on the back camera.
    m_AVCaptureDevicePosition_ = media::kCaptureDevicePositionBack;
    defaults->setInteger(kAVCaptureDevicePosition, media::kCaptureDevicePositionBack);
  }
  m_bCanSetPreset_ = true;
}

KNSVideoProcessor::~KNSVideoProcessor() {
  stopAndTearDownCaptureSession();
  stopQueues();
}

void KNSVideoProcessor::stopQueues() {
  movieWritingQueue_->stop();
  m_videoProcessingQueue_->stop();
  m_audioProcessingQueue_->stop();
}

// ---- Session ----------------------------------------------------------------------------------

void KNSVideoProcessor::buildSession() {
  std::weak_ptr<KNSVideoProcessor> weak = weak_from_this();
  orientationObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
      media::kDeviceOrientationDidChangeNotification, nullptr, [weak](const foundation::Notification&) {
        if (auto self = weak.lock()) self->resetReferenceOrientation2();
      });
  media::DeviceOrientation::beginGeneratingNotifications();

  captureSession_ = media::CaptureSession::create();

  // The camera of the stored position; a missing or failing camera leaves the session without.
  media::MediaError error;
  videoDeviceInput_ =
      media::CaptureDeviceInput::deviceInputWithDevice(cameraWithPosition(m_AVCaptureDevicePosition_), &error);
  if (!videoDeviceInput_) KLOG("no camera input: %s", error.localizedFailureReason.c_str());
  if (videoDeviceInput_ && captureSession_->canAddInput(videoDeviceInput_))
    captureSession_->addInput(videoDeviceInput_);

  videoDataOutput_ = media::CaptureVideoDataOutput::create();
  videoDataOutput_->setAlwaysDiscardsLateVideoFrames(true);
  videoDataOutput_->setVideoSettings(media::kPixelFormat32BGRA);
  videoDataOutput_->setSampleBufferDelegate(weak, m_videoProcessingQueue_);
  if (captureSession_->canAddOutput(videoDataOutput_)) captureSession_->addOutput(videoDataOutput_);
  videoConnection_ = videoDataOutput_->connectionWithMediaType(media::MediaType::Video);

  if (auto limits = frameDurationLimits(foundation::Device::idiom(), ZToolLib::currentDeviceMode());
      limits && videoConnection_) {
    videoConnection_->setVideoMaxFrameDuration(limits->longest);
    videoConnection_->setVideoMinFrameDuration(limits->shortest);
  }

  resetReferenceOrientation2();

  audioDeviceInput_ = nullptr;
  if (auto microphone = media::CaptureDevice::defaultDeviceWithMediaType(media::MediaType::Audio)) {
    audioDeviceInput_ = media::CaptureDeviceInput::deviceInputWithDevice(microphone, &error);
    if (!audioDeviceInput_) KLOG("no microphone input: %s", error.localizedFailureReason.c_str());
  }
  if (audioDeviceInput_ && captureSession_->canAddInput(audioDeviceInput_))
    captureSession_->addInput(audioDeviceInput_);

  audioDataOutput_ = media::CaptureAudioDataOutput::create();
  audioDataOutput_->setSampleBufferDelegate(weak, m_audioProcessingQueue_);
  if (captureSession_->canAddOutput(audioDataOutput_)) captureSession_->addOutput(audioDataOutput_);
  audioConnection_ = audioDataOutput_->connectionWithMediaType(media::MediaType::Audio);
  if (audioConnection_) audioConnection_->setEnabled(true);

  setFocusMode(media::kFocusModeContinuousAutoFocus);
}

void KNSVideoProcessor::observeSession() {
  std::weak_ptr<KNSVideoProcessor> weak = weak_from_this();
  auto& center = foundation::NotificationCenter::defaultCenter();
  // Observed afresh on every start; replacing the tokens keeps one observer of each.
  stoppedObserver_ = center.addObserver(media::kCaptureSessionDidStopRunningNotification, captureSession_.get(),
                                        [weak](const foundation::Notification& n) {
                                          if (auto self = weak.lock())
                                            self->captureSessionStoppedRunningNotification(n);
                                        });
  errorObserver_ = center.addObserver(media::kCaptureSessionRuntimeErrorNotification, captureSession_.get(),
                                      [weak](const foundation::Notification& n) {
                                        if (auto self = weak.lock()) self->captureSessionRunTimeErrorNotification(n);
                                      });
}

bool KNSVideoProcessor::setupAndStartCaptureSessionWithPreset(const std::string& preset) {
  if (!captureSession_) buildSession();
  // A session built on the front camera with an HD preset kept from the back camera starts at
  // the high preset, which every camera takes, rather than at a preset its camera refuses.
  const bool refusedByCamera = media::isKnownSessionPreset(preset) && !captureSession_->canSetSessionPreset(preset);
  setSessionPreset(refusedByCamera ? std::string(media::kSessionPresetHigh) : preset);
  observeSession();
  if (!captureSession_->isRunning()) captureSession_->startRunning();
  return true;
}

void KNSVideoProcessor::stopAndTearDownCaptureSession() {
  if (orientationObserver_.isActive()) {
    orientationObserver_.reset();
    media::DeviceOrientation::endGeneratingNotifications();
  }
  if (!captureSession_) return;
  // Stopped while still observed, so that a recording running under it is finished.
  captureSession_->stopRunning();
  stoppedObserver_.reset();
  errorObserver_.reset();
  captureSession_.reset();
}

bool KNSVideoProcessor::setSessionPreset(const std::string& preset) { return setSessionPreset(preset, nullptr); }

bool KNSVideoProcessor::setSessionPreset(const std::string& preset, std::function<void()> completion) {
  if (!captureSession_ || !captureSession_->canSetSessionPreset(preset)) return false;
  if (!m_bCanSetPreset_) return false;  // a change is in flight
  m_bCanSetPreset_ = false;
  std::weak_ptr<KNSVideoProcessor> weak = weak_from_this();
  const bool queued = foundation::DispatchQueue::global().async(
      [weak, session = captureSession_, preset, completion = std::move(completion)] {
        // The camera may have changed since the change was accepted: a preset it refuses gives way to
        // the high preset, and the stored preset follows what the session really took.
        if (!session->setSessionPreset(preset)) {
          KLOG("the camera in use refuses \"%s\"; the session takes \"%s\"", preset.c_str(), media::kSessionPresetHigh);
          session->setSessionPreset(media::kSessionPresetHigh);
        }
        const std::string landed = session->sessionPreset();
        foundation::DispatchQueue::mainQueue().async([weak, session, preset, landed, completion] {
          if (auto self = weak.lock()) {
            if (landed != preset && self->captureSession_ == session)
              foundation::UserDefaults::standard()->setString(kResolutionString, landed);
            self->m_bCanSetPreset_ = true;
          }
          if (completion) completion();
        });
      });
  if (!queued) {
    m_bCanSetPreset_ = true;
    return false;
  }
  foundation::UserDefaults::standard()->setString(kResolutionString, preset);
  return true;
}

void KNSVideoProcessor::enableAudioConnection(bool enabled) {
  if (audioConnection_) audioConnection_->setEnabled(enabled);
}

KNSVideoProcessor::VideoDimensions KNSVideoProcessor::m_videoDimensions() const {
  const std::uint64_t packed = m_videoDimensions_.load();
  return VideoDimensions{static_cast<std::int32_t>(packed >> 32), static_cast<std::int32_t>(packed & 0xFFFFFFFFu)};
}

// ---- Orientation ------------------------------------------------------------------------------

void KNSVideoProcessor::resetReferenceOrientation2() {
  const Orientations o = orientationsFor(m_AVCaptureDevicePosition_, media::DeviceOrientation::current());
  videoOrientation_ = o.video;
  referenceOrientation_ = o.reference;
}

// ---- Camera controls --------------------------------------------------------------------------

media::CaptureDeviceRef KNSVideoProcessor::cameraWithPosition(int position) const {
  for (const auto& camera : media::CaptureDevice::devicesWithMediaType(media::MediaType::Video))
    if (camera->position() == position) return camera;
  return nullptr;
}

media::CaptureDeviceRef KNSVideoProcessor::currentCamera() const {
  return videoDeviceInput_ ? videoDeviceInput_->device() : nullptr;
}

bool KNSVideoProcessor::hasMultipleCameras() const {
  return media::CaptureDevice::devicesWithMediaType(media::MediaType::Video).size() > 1;
}

bool KNSVideoProcessor::cameraToggle() {
  const int to = m_AVCaptureDevicePosition_ == media::kCaptureDevicePositionBack ? media::kCaptureDevicePositionFront
                                                                                 : media::kCaptureDevicePositionBack;
  media::CaptureDeviceRef camera = cameraWithPosition(to);
  if (!camera) {
    KLOG("no camera at position %d; the camera stays", to);
    return false;
  }
  if (captureSession_) {
    // The preset a change in flight lands may be one the front camera refuses (an HD one), and
    // the high preset could not be asked for in its place: the switch waits for no change.
    if (to == media::kCaptureDevicePositionFront && !m_bCanSetPreset_) {
      KLOG("a preset change is in flight; the camera stays");
      return false;
    }
    media::MediaError error;
    media::CaptureDeviceInputRef input = media::CaptureDeviceInput::deviceInputWithDevice(camera, &error);
    if (!input) {
      KLOG("camera switch failed: %s", error.localizedFailureReason.c_str());
      return false;
    }
    const std::string preset = captureSession_->sessionPreset();
    const bool needsHigh = (to == media::kCaptureDevicePositionFront &&
                            (preset == media::kSessionPreset1280x720 || preset == media::kSessionPreset1920x1080)) ||
                           !camera->supportsSessionPreset(preset);
    if (needsHigh && !m_bCanSetPreset_) {
      KLOG("the camera refuses \"%s\" and a preset change is in flight; the camera stays", preset.c_str());
      return false;
    }
    captureSession_->beginConfiguration();
    if (videoDeviceInput_) captureSession_->removeInput(videoDeviceInput_);
    if (!captureSession_->canAddInput(input)) {
      // The old camera goes back in; the switch did not happen.
      if (videoDeviceInput_) captureSession_->addInput(videoDeviceInput_);
      captureSession_->commitConfiguration();
      KLOG("the session refused \"%s\"; the camera stays", camera->localizedName().c_str());
      return false;
    }
    captureSession_->addInput(input);
    videoDeviceInput_ = input;
    captureSession_->commitConfiguration();
    // The front camera has no HD sizes; until the high preset lands it delivers its own best.
    if (needsHigh) setSessionPreset(media::kSessionPresetHigh);
  }
  m_AVCaptureDevicePosition_ = to;
  resetReferenceOrientation2();
  foundation::UserDefaults::standard()->setInteger(kAVCaptureDevicePosition, to);
  return true;
}

bool KNSVideoProcessor::lockCamera(const media::CaptureDeviceRef& camera) {
  media::MediaError error;
  if (camera->lockForConfiguration(&error)) return true;
  if (auto delegate = m_delegate_.load().lock()) delegate->acquiringDeviceLockFailedWithError(error);
  return false;
}

bool KNSVideoProcessor::hasTorch() const {
  auto camera = currentCamera();
  return camera && camera->hasTorch();
}

int KNSVideoProcessor::torchMode() const {
  auto camera = currentCamera();
  return camera ? camera->torchMode() : media::kTorchModeOff;
}

void KNSVideoProcessor::setTorchMode(int mode) {
  auto camera = currentCamera();
  if (!camera || !camera->isTorchModeSupported(mode) || camera->torchMode() == mode) return;
  if (!lockCamera(camera)) return;
  camera->setTorchMode(mode);
  camera->unlockForConfiguration();
}

int KNSVideoProcessor::focusMode() const {
  auto camera = currentCamera();
  return camera ? camera->focusMode() : media::kFocusModeLocked;
}

void KNSVideoProcessor::setFocusMode(int mode) {
  auto camera = currentCamera();
  if (!camera || !camera->isFocusModeSupported(mode) || camera->focusMode() == mode) return;
  if (!lockCamera(camera)) return;
  camera->setFocusMode(mode);
  camera->unlockForConfiguration();
}

int KNSVideoProcessor::exposureMode() const {
  auto camera = currentCamera();
  return camera ? camera->exposureMode() : media::kExposureModeLocked;
}

void KNSVideoProcessor::setExposureMode(int mode) {
  auto camera = currentCamera();
  if (!camera || camera->exposureMode() == mode) return;
  if (mode == media::kExposureModeAutoExpose) mode = media::kExposureModeContinuousAutoExposure;
  if (!camera->isExposureModeSupported(mode) || camera->exposureMode() == mode) return;
  if (!lockCamera(camera)) return;
  camera->setExposureMode(mode);
  camera->unlockForConfiguration();
}

void KNSVideoProcessor::focusAtPoint(media::Point point) {
  if (m_AVCaptureDevicePosition_ == media::kCaptureDevicePositionFront) point.y = 1.0f - point.y;
  auto camera = currentCamera();
  if (!camera || !camera->isFocusPointOfInterestSupported() ||
      !camera->isFocusModeSupported(media::kFocusModeAutoFocus))
    return;
  if (!lockCamera(camera)) return;
  camera->setFocusPointOfInterest(point);
  camera->setFocusMode(media::kFocusModeAutoFocus);
  camera->unlockForConfiguration();
}

void KNSVideoProcessor::exposureAtPoint(media::Point point) {
  if (m_AVCaptureDevicePosition_ == media::kCaptureDevicePositionFront) point.y = 1.0f - point.y;
  auto camera = currentCamera();
  if (!camera || !camera->isExposurePointOfInterestSupported() ||
      !camera->isExposureModeSupported(media::kExposureModeContinuousAutoExposure))
    return;
  if (!lockCamera(camera)) return;
  camera->setExposurePointOfInterest(point);
  camera->setExposureMode(media::kExposureModeContinuousAutoExposure);
  camera->unlockForConfiguration();
}

// ---- Sample callbacks -------------------------------------------------------------------------

void KNSVideoProcessor::captureOutput(media::CaptureOutput& output, const media::SampleBufferRef& sampleBuffer,
                                      media::CaptureConnection&) {
  if (!sampleBuffer) return;
  if (output.mediaType() == media::MediaType::Audio) {
    handleAudioSample(sampleBuffer);
    return;
  }
  const auto& format = sampleBuffer->formatDescription();
  m_videoDimensions_ = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(format->width())) << 32) |
                       static_cast<std::uint32_t>(format->height());
  const bool photoMode = m_bCapturePicMode_;
  const bool recording = m_bMainQueueRecording_;  // only this queue changes it
  if (auto delegate = m_delegate_.load().lock())
    delegate->processingPixelBuffer(sampleBuffer->imageBuffer(), photoMode ? true : recording);
  if (recording && !photoMode) handOffToWriter(sampleBuffer, media::MediaType::Video);
}

namespace {

// The sample of largest magnitude (the first of equals; 0 for no samples), reading as many
// signed 16-bit samples as the buffer has frames.
std::int16_t peakSample(const media::SampleBuffer& sample) {
  if (sample.formatDescription()->sampleFormat() != media::AudioSampleFormat::S16) return 0;
  const auto& data = sample.audioData();
  const size_t count = std::min(data.size(), static_cast<size_t>(std::max(0, sample.numSamples())));
  std::int16_t peak = 0;
  for (size_t i = 0; i < count; ++i)
    if (std::abs(static_cast<int>(data[i])) > std::abs(static_cast<int>(peak))) peak = data[i];
  return peak;
}

}  // namespace

void KNSVideoProcessor::handleAudioSample(const media::SampleBufferRef& sample) {
  if (!m_audioDisplayDelegate_.load().expired() && m_bRecordSound_) {
    std::weak_ptr<KNSVideoProcessor> weak = weak_from_this();
    foundation::DispatchQueue::mainQueue().async([weak, sample] {
      auto self = weak.lock();
      if (!self) return;
      const std::int16_t peak = peakSample(*sample);
      self->lastAudioSample_ = peak;
      if (auto delegate = self->m_audioDisplayDelegate_.load().lock()) delegate->addX(peak / 32767.0);
    });
  }
  if (m_bMainQueueRecording_ && !m_bCapturePicMode_) handOffToWriter(sample, media::MediaType::Audio);
}

void KNSVideoProcessor::handOffToWriter(const media::SampleBufferRef& sample, media::MediaType type) {
  // The writer takes frames in real time: a frame that has waited too long for it (the encoder
  // fell behind) is dropped unwritten, so a slow encoder costs frames, not memory and a late stop.
  // The wait is measured on the clock, so a test on a virtual clock sees no lag. Sound is small
  // and never dropped.
  const double handedOff = foundation::Clock::current()->now();
  std::weak_ptr<KNSVideoProcessor> weak = weak_from_this();
  movieWritingQueue_->async([weak, sample, type, handedOff] {
    auto self = weak.lock();
    if (!self) return;
    if (self->recordingHooks_.writeSampleBuffer) self->recordingHooks_.writeSampleBuffer(sample, type);
    if (type == media::MediaType::Video && foundation::Clock::current()->now() - handedOff > kMaxWriterLagSeconds) {
      KLOG("the writer is behind: a frame is dropped");
      return;
    }
    self->handleSampleOnWritingQueue(sample, type);
  });
}

// ---- Record flag and writer taps --------------------------------------------------------------

void KNSVideoProcessor::setM_bMainQueueRecording(bool recording) {
  if (!m_videoProcessingQueue_->isCurrent()) {
    KLOG("m_bMainQueueRecording belongs to \"%s\"; change refused", kVideoProcessingQueueLabel);
    return;
  }
  m_bMainQueueRecording_ = recording;
}

void KNSVideoProcessor::setRecordingHooks(RecordingHooks hooks) {
  std::weak_ptr<KNSVideoProcessor> weak = weak_from_this();
  movieWritingQueue_->async([weak, hooks = std::move(hooks)]() mutable {
    if (auto self = weak.lock()) self->recordingHooks_ = std::move(hooks);
  });
}

// ---- Session notifications --------------------------------------------------------------------

void KNSVideoProcessor::captureSessionStoppedRunningNotification(const foundation::Notification&) {
  // A movie is finished whenever the session stops under it.
  stopRecording();
}

void KNSVideoProcessor::captureSessionRunTimeErrorNotification(const foundation::Notification& notification) {
  KLOG("capture session error: %s", notification.userInfo.get(media::kCaptureSessionErrorKey).stringValue().c_str());
  std::weak_ptr<KNSVideoProcessor> weak = weak_from_this();
  foundation::RunLoop::main().post([weak] {
    if (auto self = weak.lock()) self->showRuntimeErrorAlert();
  });
}

void KNSVideoProcessor::showRuntimeErrorAlert() {
  if (m_alertView_) m_alertView_->dismissWithClickedButtonIndex(0, false);
  m_alertView_ = KNSAlertView::create(kCouldNotLaunchCameraTitle, "", {kAlertButtonOK});
  m_alertView_->show();
}
