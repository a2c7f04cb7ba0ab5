/*
 * Connects the capture session to the delegates and to the movie recorder. create makes the object
 * and then runs start, which makes the recorder; the session is built by the first
 * setupAndStartCaptureSessionWithPreset and again after a teardown. Samples enter through
 * captureOutput, go to the display side, and go on to the recorder while m_bMainQueueRecording_ is
 * set and photo mode is off. The recorder reaches back through the weak links of recorderLinks,
 * one of which queues the change of that flag. Preset changes are applied on the background queue
 * behind the gate m_bCanSetPreset_.
 */
#include "KNSVideoProcessor.h"

#include <cstdlib>
#include <utility>

#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "classes/KOGLProcessor/KOGLRenderModel.h"
#include "classes/KOGLProcessor/ZToolLib.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/DeviceOrientation.h"
#include "platform/media/SessionPresets.h"

namespace {

// Units per second. 600 divides evenly by 10, 15 and 20, so the limits below are exact whole
// numbers.
constexpr std::int32_t kFrameDurationTimescale = 600;

// Takes a long so that the stored value is checked before it is narrowed to int.
bool isCameraPosition(long position) {
  return position == media::kCaptureDevicePositionBack || position == media::kCaptureDevicePositionFront;
}

}  // namespace

// ---- Tables -----------------------------------------------------------------------------------

std::optional<KNSVideoProcessor::FrameDurationLimits> KNSVideoProcessor::frameDurationLimits(foundation::Idiom idiom,
                                                                                             int deviceMode) {
  // With no limits, buildSession leaves the connection's frame durations untouched.
  if (idiom != foundation::Idiom::Phone) return std::nullopt;
  // The older phone (code 2) records at 10 to 15 frames a second, every other at 15 to 20.
  if (deviceMode == ZDeviceModeiPhone4) {
    // Durations are the inverse of rates, so the longest one sets the slowest rate: 60/600 s is 10
    // frames a second, 40/600 s is 15.
    return FrameDurationLimits{media::MediaTime(60, kFrameDurationTimescale),
                               media::MediaTime(40, kFrameDurationTimescale)};
  }
  // 40/600 s is 15 frames a second, 30/600 s is 20.
  return FrameDurationLimits{media::MediaTime(40, kFrameDurationTimescale),
                             media::MediaTime(30, kFrameDurationTimescale)};
}

// ---- Start-up ---------------------------------------------------------------------------------

KNSVideoProcessor::KNSVideoProcessor(foundation::DispatchQueue::Drain videoQueueDrain)
    : movieWritingQueue_(std::make_shared<foundation::DispatchQueue>(kMovieWritingQueueLabel)),
      m_videoProcessingQueue_(std::make_shared<foundation::DispatchQueue>(kVideoProcessingQueueLabel, videoQueueDrain)),
      m_audioProcessingQueue_(std::make_shared<foundation::DispatchQueue>(kAudioProcessingQueueLabel)) {}

std::shared_ptr<KNSVideoProcessor> KNSVideoProcessor::create(foundation::DispatchQueue::Drain videoQueueDrain) {
  // start can't be part of the constructor: it takes weak_from_this for the recorder's links, and
  // that is empty until a shared_ptr owns the object.
  std::shared_ptr<KNSVideoProcessor> processor(new KNSVideoProcessor(videoQueueDrain));
  processor->start();
  return processor;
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
  recorder_ = KNSMovieRecorder::create(movieWritingQueue_, recorderLinks());
}

KNSVideoProcessor::~KNSVideoProcessor() {
  // The session goes first, because its outputs deliver their samples on the queues stopped next.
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
  // Observers and outputs get a weak pointer, so the session's parts don't keep this object alive.
  std::weak_ptr<KNSVideoProcessor> weak = weak_from_this();
  orientationObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
      media::kDeviceOrientationDidChangeNotification, nullptr, [weak](const foundation::Notification&) {
        if (auto self = weak.lock()) self->resetReferenceOrientation2();
      });
  // Paired with endGeneratingNotifications in the teardown, which uses the active observer token
  // as the sign that this call was made.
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
  // Asked for after the output has been offered to the session, since the session is what links an
  // output to an input. It may be null, so its users check it.
  videoConnection_ = videoDataOutput_->connectionWithMediaType(media::MediaType::Video);

  if (auto limits = frameDurationLimits(foundation::Device::idiom(), ZToolLib::currentDeviceMode());
      limits && videoConnection_) {
    videoConnection_->setVideoMaxFrameDuration(limits->longest);
    videoConnection_->setVideoMinFrameDuration(limits->shortest);
  }

  // The observer reports only later changes, so the orientation at build time is worked out here.
  resetReferenceOrientation2();

  // The teardown leaves this field set. Without the reset, a session rebuilt with no microphone
  // would offer the old session's input again.
  audioDeviceInput_ = nullptr;
  if (auto microphone = media::CaptureDevice::defaultDeviceWithMediaType(media::MediaType::Audio)) {
    audioDeviceInput_ = media::CaptureDeviceInput::deviceInputWithDevice(microphone, &error);
    if (!audioDeviceInput_) KLOG("no microphone input: %s", error.localizedFailureReason.c_str());
  }
  // An input the session refuses stays in audioDeviceInput_, which is why startRecording looks for
  // it among the session's inputs.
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
  // Both observers are tied to the current session object, so this must run after the session is
  // built and again for each new one.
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
  // The result is ignored: with a change already in flight the session starts anyway and that
  // change stands. An accepted preset is applied on the background queue, so the session may
  // already be running when it lands.
  setSessionPreset(refusedByCamera ? std::string(media::kSessionPresetHigh) : preset);
  observeSession();
  if (!captureSession_->isRunning()) captureSession_->startRunning();
  return true;
}

void KNSVideoProcessor::stopAndTearDownCaptureSession() {
  // The token guards the end call, so a second teardown doesn't end the notifications twice.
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
  // Closed before the work is queued. Each path from here reopens it: the main queue block when
  // the change has landed, or the failure branch below.
  m_bCanSetPreset_ = false;
  std::weak_ptr<KNSVideoProcessor> weak = weak_from_this();
  // The block holds the session itself, so a teardown in the meantime doesn't free it while the
  // preset is being applied.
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
            // Corrects the stored preset only if this session is still the current one; a late
            // change to a torn-down session must not overwrite what was stored for its successor.
            if (landed != preset && self->captureSession_ == session)
              foundation::UserDefaults::standard()->setString(kResolutionString, landed);
            // Reopened before the completion runs, so the completion can ask for the next change
            // itself.
            self->m_bCanSetPreset_ = true;
          }
          // Runs even when the processor is gone by then.
          if (completion) completion();
        });
      });
  // Nothing was queued, so the gate is reopened here; nothing is stored and the completion doesn't
  // run.
  if (!queued) {
    m_bCanSetPreset_ = true;
    return false;
  }
  // For a caller on the main thread this store comes before any correction, because the correcting
  // block has to wait for the main queue. The preset that really landed therefore wins.
  foundation::UserDefaults::standard()->setString(kResolutionString, preset);
  return true;
}

void KNSVideoProcessor::enableAudioConnection(bool enabled) {
  if (audioConnection_) audioConnection_->setEnabled(enabled);
}

KNSVideoProcessor::VideoDimensions KNSVideoProcessor::m_videoDimensions() const {
  // One load gives both halves, so width and height come from the same frame. For 1280 by 720 the
  // high half holds 1280 and the low half 720; before the first frame both are 0.
  const std::uint64_t packed = m_videoDimensions_.load();
  return VideoDimensions{static_cast<std::int32_t>(packed >> 32), static_cast<std::int32_t>(packed & 0xFFFFFFFFu)};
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
  // The casts through uint32 stop a sign bit from spreading into the other half.
  m_videoDimensions_ = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(format->width())) << 32) |
                       static_cast<std::uint32_t>(format->height());
  // Both flags are read once per frame, so what the delegate is told and whether the frame is
  // handed off rest on the same values. In photo mode the delegate's flag is true, yet nothing
  // goes to the recorder.
  const bool photoMode = m_bCapturePicMode_;
  const bool recording = m_bMainQueueRecording_;  // only this queue changes it
  if (auto delegate = m_delegate_.load().lock())
    delegate->processingPixelBuffer(sampleBuffer->imageBuffer(), photoMode || recording);
  if (recording && !photoMode) recorder_->handOff(sampleBuffer, media::MediaType::Video);
}

namespace {

// The sample of largest magnitude (the first of equals; 0 for no samples), reading as many
// signed 16-bit samples as the buffer has frames.
std::int16_t peakSample(const media::SampleBuffer& sample) {
  if (sample.formatDescription()->sampleFormat() != media::AudioSampleFormat::S16) return 0;
  const auto& data = sample.audioData();
  // A negative sample count is raised to 0 first; cast directly to size_t it would become a huge
  // number.
  const size_t count = std::min(data.size(), static_cast<size_t>(std::max(0, sample.numSamples())));
  std::int16_t peak = 0;
  for (size_t i = 0; i < count; ++i)
    if (std::abs(static_cast<int>(data[i])) > std::abs(static_cast<int>(peak))) peak = data[i];
  return peak;
}

}  // namespace

void KNSVideoProcessor::handleAudioSample(const media::SampleBufferRef& sample) {
  // Without a display delegate, or with sound switched off, the main queue gets no work. The
  // recording below doesn't depend on this test.
  if (!m_audioDisplayDelegate_.load().expired() && m_bRecordSound_) {
    std::weak_ptr<KNSVideoProcessor> weak = weak_from_this();
    foundation::DispatchQueue::mainQueue().async([weak, sample] {
      auto self = weak.lock();
      if (!self) return;
      // The scan runs on the main queue, not on the audio queue; the captured reference keeps the
      // sample alive until then.
      const std::int16_t peak = peakSample(*sample);
      self->lastAudioSample_ = peak;
      // The sign is kept, so the level runs from about -1 to 1: a peak of 16384 gives about 0.5,
      // and -32768 falls just below -1. The delegate is locked again because it may have gone
      // since the first test.
      if (auto delegate = self->m_audioDisplayDelegate_.load().lock()) delegate->addX(peak / 32767.0);
    });
  }
  if (m_bMainQueueRecording_ && !m_bCapturePicMode_) recorder_->handOff(sample, media::MediaType::Audio);
}

// ---- Recording --------------------------------------------------------------------------------

void KNSVideoProcessor::startRecording() {
  // The session's parts belong to the caller's thread; what the writer needs of them is taken
  // here and handed over.
  bool hasMicrophone = false;
  // Having an input object is not enough: it counts as a microphone only if the session took it.
  if (captureSession_ && audioDeviceInput_) {
    for (const auto& input : captureSession_->inputs()) hasMicrophone = hasMicrophone || input == audioDeviceInput_;
  }
  recorder_->startRecording(hasMicrophone, audioConnection_);
}

KNSMovieRecorder::Links KNSVideoProcessor::recorderLinks() {
  // The processor owns the recorder and the recorder holds these links, so a strong pointer here
  // would form a cycle and neither would be freed.
  std::weak_ptr<KNSVideoProcessor> weak = weak_from_this();
  KNSMovieRecorder::Links links;
  links.delegate = [weak]() -> std::shared_ptr<KNSVideoProcessorDelegate> {
    auto self = weak.lock();
    return self ? self->m_delegate_.load().lock() : nullptr;
  };
  links.orientations = [weak] {
    auto self = weak.lock();
    // Equal codes give a rotation of 0, so without the processor the movie is left unturned. With
    // reference 1 and video 3 the angle is 0 - (-pi/2), a quarter turn.
    return self ? std::pair(self->referenceOrientation_.load(), self->videoOrientation_.load()) : std::pair(3, 3);
  };
  links.recordsSound = [weak] {
    auto self = weak.lock();
    return self && self->m_bRecordSound_.load();
  };
  links.setRecordFlagLater = [weak](bool recording) {
    auto self = weak.lock();
    if (!self) return;
    // Queued behind the frames already waiting there, and needed because setM_bMainQueueRecording
    // refuses calls from other queues.
    self->m_videoProcessingQueue_->async([weak, recording] {
      if (auto processor = weak.lock()) processor->setM_bMainQueueRecording(recording);
    });
  };
  return links;
}

void KNSVideoProcessor::setM_bMainQueueRecording(bool recording) {
  // A call from elsewhere is dropped, not deferred; the caller has to queue it, as
  // setRecordFlagLater does.
  if (!m_videoProcessingQueue_->isCurrent()) {
    KLOG("m_bMainQueueRecording belongs to \"%s\"; change refused", kVideoProcessingQueueLabel);
    return;
  }
  m_bMainQueueRecording_ = recording;
}

// ---- Session notifications --------------------------------------------------------------------

void KNSVideoProcessor::captureSessionStoppedRunningNotification(const foundation::Notification&) {
  // A movie is finished whenever the session stops under it.
  stopRecording();
}

void KNSVideoProcessor::captureSessionRunTimeErrorNotification(const foundation::Notification& notification) {
  KLOG("capture session error: %s", notification.userInfo.get(media::kCaptureSessionErrorKey).stringValue().c_str());
  std::weak_ptr<KNSVideoProcessor> weak = weak_from_this();
  // The alert is put off to the main run loop, where m_alertView_ belongs. This handler leaves a
  // running recording alone; the notification that the session stopped is what finishes it.
  foundation::RunLoop::main().post([weak] {
    if (auto self = weak.lock()) self->showRuntimeErrorAlert();
  });
}

void KNSVideoProcessor::showRuntimeErrorAlert() {
  // Repeated errors replace the alert instead of stacking up.
  if (m_alertView_) m_alertView_->dismissWithClickedButtonIndex(0, false);
  m_alertView_ = KNSAlertView::create(kCouldNotLaunchCameraTitle, "", {kAlertButtonOK});
  m_alertView_->show();
}
