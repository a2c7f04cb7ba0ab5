// The recording half of KNSVideoProcessor: the movie writer and the recording states. Everything
// here runs on "Movie Writing Queue" except the small entry points that callers use, which only
// read atomics and queue work.
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "KNSGlobalLog.h"
#include "KNSVideoProcessor.h"
#include "platform/foundation/RunLoop.h"

namespace {

using media::MediaTime;
using media::MediaType;

// A microphone that has sent nothing this long after the first frame is taken as absent, and the
// movie is recorded without sound rather than not at all.
const MediaTime kSoundWait(1, 1);
// A start whose inputs are not both ready this long after it was accepted (clock time) is given
// up: a camera that sends nothing would otherwise hold the start pending and refuse every later
// one.
constexpr double kStartTimeoutSeconds = 5.0;
constexpr int kMaxKeyFrameInterval = 30;
constexpr std::int64_t kAudioBitRatePerChannel = 64000;
const MediaTime kMovieFragmentInterval(1, 1);
constexpr double kPi = 3.14159265358979323846;

double captureOrientationAngle(int orientation) {
  switch (orientation) {
    case 2:
      return kPi;
    case 3:
      return -kPi / 2;
    case 4:
      return kPi / 2;
    default:
      return 0.0;
  }
}

media::MediaError unknownWriterError() {
  return media::MediaError{"writer", -1, kRecordingFailedTitle, "The movie writer failed"};
}

media::MediaError startTimedOutError(bool framesCame) {
  return media::MediaError{
      "recording", ETIMEDOUT, kRecordingFailedTitle,
      framesCame ? "The recording could not be set up for the camera's pictures." : "No picture came from the camera."};
}

}  // namespace

// ---- Tables -----------------------------------------------------------------------------------

std::int64_t KNSVideoProcessor::averageBitRateForDimensions(int width, int height) {
  const float pixels = static_cast<float>(width) * static_cast<float>(height);
  const float bitsPerPixel = pixels >= 640.0f * 480.0f ? 4.5f : 2.5f;
  return static_cast<std::int64_t>(pixels * bitsPerPixel);
}

media::AffineTransform KNSVideoProcessor::transformForOrientations(int referenceOrientation, int videoOrientation) {
  return media::AffineTransform::rotation(captureOrientationAngle(referenceOrientation) -
                                          captureOrientationAngle(videoOrientation));
}

// ---- Entry points (callers' threads) ----------------------------------------------------------

void KNSVideoProcessor::startRecording() {
  // The session's parts belong to the caller's thread; what the writer needs of them is taken
  // here and handed over.
  bool hasMicrophone = false;
  if (captureSession_ && audioDeviceInput_) {
    for (const auto& input : captureSession_->inputs()) hasMicrophone = hasMicrophone || input == audioDeviceInput_;
  }
  std::weak_ptr<KNSVideoProcessor> weak = weak_from_this();
  movieWritingQueue_->async([weak, hasMicrophone, audio = audioConnection_] {
    if (auto self = weak.lock()) self->startRecordingOnWritingQueue(hasMicrophone, audio);
  });
}

bool KNSVideoProcessor::pauseRecording(bool paused) {
  if (!recording_ || !m_bEnablePause_) return false;
  pauseRequested_ = paused;
  std::weak_ptr<KNSVideoProcessor> weak = weak_from_this();
  return movieWritingQueue_->async([weak, paused] {
    auto self = weak.lock();
    // A request that reaches the queue after its recording has stopped changes nothing.
    if (self && self->recording_) self->m_bPauseRecording_ = paused;
  });
}

bool KNSVideoProcessor::pauseRecording() { return pauseRecording(!pauseRequested_); }

void KNSVideoProcessor::stopRecording() {
  std::weak_ptr<KNSVideoProcessor> weak = weak_from_this();
  movieWritingQueue_->async([weak] {
    if (auto self = weak.lock()) self->stopRecordingOnWritingQueue();
  });
}

// ---- Start and stop ---------------------------------------------------------------------------

void KNSVideoProcessor::resetRecordingState() {
  assetWriter_.reset();
  assetWriterVideoIn_.reset();
  assetWriterAudioIn_.reset();
  m_VideoInputAdaptor_.reset();
  readyToRecordVideo_ = false;
  readyToRecordAudio_ = false;
  recordingWithoutSound_ = false;
  recordingWillBeStopped_ = false;
  writerFailureShown_ = false;
  firstFrameTime_ = MediaTime::invalid();
  m_movieStartTime_ = MediaTime::invalid();
  m_emptyVideoTimeLength_ = MediaTime::zero();
  m_lastAbsVideoPresentationTime_ = MediaTime::invalid();
  // The elapsed time is reported from this recording's frames only.
  m_curVideoPresentationTime_ = MediaTime::invalid();
  m_bPauseRecording_ = false;
  pauseRequested_ = false;
  m_bEnablePause_ = false;
}

void KNSVideoProcessor::startRecordingOnWritingQueue(bool hasMicrophone,
                                                     const std::shared_ptr<media::CaptureConnection>& audio) {
  if (recordingWillBeStarted_ || recording_) return;  // a start is pending or a recording runs
  recordingWillBeStarted_ = true;
  if (audio) audio->setEnabled(true);
  resetRecordingState();
  hasMicrophone_ = hasMicrophone;
  const std::uint64_t startNumber = ++startNumber_;
  if (auto delegate = m_delegate_.load().lock()) delegate->recordingWillStart();

  movieBeforeStart_ = m_strCurrentVideoFile();
  media::MediaError error;
  if (!updateNewVideoFilePath(&error)) {
    abandonStart(error);
    return;
  }
  // The file is this start's until the recording has started: given up, it goes.
  claimedMovieFile_ = m_strCurrentVideoFile();
  assetWriter_ =
      media::AssetWriter::createForClaimedFile(claimedMovieFile_, media::MovieFileType::QuickTimeMovie, &error);
  if (!assetWriter_) {
    abandonStart(error);
    return;
  }
  assetWriter_->setMovieFragmentInterval(kMovieFragmentInterval);
  // Queued from here, so it lands on the video queue after the clearing of any stop before it.
  setMainQueueRecordingLater(true);
  std::weak_ptr<KNSVideoProcessor> weak = weak_from_this();
  movieWritingQueue_->after(kStartTimeoutSeconds, [weak, startNumber] {
    if (auto self = weak.lock()) self->startTimedOut(startNumber);
  });
}

void KNSVideoProcessor::startTimedOut(std::uint64_t startNumber) {
  if (startNumber != startNumber_ || !recordingWillBeStarted_ || recording_) return;  // started, or another start
  KLOG("the recording did not start within %.0f s: given up", kStartTimeoutSeconds);
  abandonStart(startTimedOutError(firstFrameTime_.isValid()));
}

void KNSVideoProcessor::abandonStart(const std::optional<media::MediaError>& error) {
  // Nothing of this start is kept: no movie, and the delegate gets the stop callbacks without a
  // recordingDidStart, so the interface goes back to rest. The next start works.
  if (error) showError(*error);
  if (auto delegate = m_delegate_.load().lock()) delegate->recordingWillStop();
  if (!claimedMovieFile_.empty()) {
    if (assetWriter_) {
      // The writer was given the file and removes it; once the name is free again it may be
      // claimed by another recording, so it is not touched here after that.
      assetWriter_->cancelWriting();
    } else {
      // Claimed by this start and taken by no writer: no one else's.
      std::error_code ec;
      std::filesystem::remove(claimedMovieFile_, ec);
      if (ec) KLOG("cannot remove %s: %s", claimedMovieFile_.c_str(), ec.message().c_str());
    }
    m_strCurrentVideoFile_.store(std::make_shared<const std::string>(movieBeforeStart_));
  }
  claimedMovieFile_.clear();
  resetRecordingState();
  recordingWillBeStarted_ = false;
  if (auto delegate = m_delegate_.load().lock()) delegate->recordingDidStop();
  setMainQueueRecordingLater(false);
}

void KNSVideoProcessor::stopRecordingOnWritingQueue() {
  if (recordingHooks_.stopRecording) recordingHooks_.stopRecording();
  if (recordingWillBeStopped_) return;
  if (!recording_) {
    // Stopped before it began: the user (or the session) cancelled the start.
    if (recordingWillBeStarted_) {
      KLOG("stop while the recording waits for its inputs: the start is given up");
      abandonStart(std::nullopt);
    }
    return;
  }
  finishRecording();
}

void KNSVideoProcessor::finishRecording() {
  recordingWillBeStopped_ = true;
  m_bPauseRecording_ = false;
  pauseRequested_ = false;
  if (auto delegate = m_delegate_.load().lock()) delegate->recordingWillStop();

  if (!assetWriter_->finishWriting() && !writerFailureShown_)
    showError(assetWriter_->error().value_or(unknownWriterError()));

  resetRecordingState();
  recordingWillBeStarted_ = false;
  recording_ = false;
  if (auto delegate = m_delegate_.load().lock()) delegate->recordingDidStop();
  setMainQueueRecordingLater(false);
}

void KNSVideoProcessor::setMainQueueRecordingLater(bool recording) {
  std::weak_ptr<KNSVideoProcessor> weak = weak_from_this();
  m_videoProcessingQueue_->async([weak, recording] {
    if (auto self = weak.lock()) self->setM_bMainQueueRecording(recording);
  });
}

// ---- Samples ----------------------------------------------------------------------------------

void KNSVideoProcessor::handleSampleOnWritingQueue(const media::SampleBufferRef& sample, MediaType type) {
  if (!assetWriter_ || !sample) return;
  const bool readyBefore = inputsReady();
  const media::FormatDescription& format = *sample->formatDescription();
  if (type == MediaType::Video) {
    const MediaTime t = sample->presentationTimeStamp();
    if (!firstFrameTime_.isValid()) firstFrameTime_ = t;
    if (!readyToRecordVideo_) readyToRecordVideo_ = setupAssetWriterVideoInput(format);
    if (readyToRecordVideo_ && !readyToRecordAudio_ && !recordingWithoutSound_ &&
        (!hasMicrophone_ || t - firstFrameTime_ >= kSoundWait)) {
      // Waiting longer would stall the recording; the movie goes on without sound.
      recordingWithoutSound_ = true;
      KLOG("%s: recording pictures only", hasMicrophone_ ? "no sound from the microphone" : "no microphone");
    }
  } else if (!readyToRecordAudio_ && !recordingWithoutSound_) {
    readyToRecordAudio_ = setupAssetWriterAudioInput(format);
  }
  if (!inputsReady()) return;
  if (!readyBefore) {
    // The pair is complete: the movie starts with this sample. A writer that cannot start has
    // written nothing, so the start is given up rather than reported as a recording.
    media::MediaError error;
    if (!startWriter(sample->presentationTimeStamp(), &error)) {
      abandonStart(error);
      return;
    }
    recordingWillBeStarted_ = false;
    recording_ = true;
    claimedMovieFile_.clear();  // a movie now, kept whatever follows
    if (auto delegate = m_delegate_.load().lock()) delegate->recordingDidStart();
  }
  if (type == MediaType::Video) {
    writeSampleBuffer(sample, MediaType::Video);
  } else if (readyToRecordAudio_) {
    writeSampleBuffer(sample, MediaType::Audio);
  }
  // A writer that can't go on: the movie ends here rather than leaving a recording that writes
  // nothing.
  if (recording_ && !recordingWillBeStopped_ && writerFailureShown_) finishRecording();
}

bool KNSVideoProcessor::startWriter(MediaTime startTime, media::MediaError* error) {
  if (!assetWriter_->startWriting()) {
    *error = assetWriter_->error().value_or(unknownWriterError());
    return false;
  }
  m_movieStartTime_ = startTime;
  m_emptyVideoTimeLength_ = MediaTime::zero();
  assetWriter_->startSessionAtSourceTime(m_movieStartTime_);
  return true;
}

bool KNSVideoProcessor::setupAssetWriterVideoInput(const media::FormatDescription& format) {
  const int width = format.width();
  const int height = format.height();
  foundation::Value compression = foundation::Value::dictionary();
  compression.set(media::kVideoAverageBitRateKey, averageBitRateForDimensions(width, height));
  compression.set(media::kVideoMaxKeyFrameIntervalKey, kMaxKeyFrameInterval);
  foundation::Value settings = foundation::Value::dictionary();
  settings.set(media::kVideoCodecKey, media::kVideoCodecH264);
  settings.set(media::kVideoWidthKey, width);
  settings.set(media::kVideoHeightKey, height);
  settings.set(media::kVideoCompressionPropertiesKey, compression);
  if (!assetWriter_->canApplyOutputSettings(settings, MediaType::Video)) {
    KLOG("Couldn't apply video output settings.");
    return false;
  }
  auto input = media::AssetWriterInput::create(MediaType::Video, settings);
  if (!input) {
    KLOG("Couldn't apply video output settings.");
    return false;
  }
  input->setExpectsMediaDataInRealTime(true);
  // The orientation of the moment the input is made holds for the whole movie.
  input->setTransform(transformForOrientations(referenceOrientation_, videoOrientation_));

  foundation::Value attributes = foundation::Value::dictionary();
  attributes.set(media::kPixelBufferOpenGLCompatibilityKey, true);
  attributes.set(media::kPixelBufferWidthKey, width);
  attributes.set(media::kPixelBufferHeightKey, height);
  attributes.set(media::kPixelBufferPixelFormatTypeKey, static_cast<std::int64_t>(media::kPixelFormat32BGRA));
  auto adaptor = media::PixelBufferAdaptor::create(input, attributes);
  if (!adaptor || !assetWriter_->canAddInput(input) || !assetWriter_->addInput(input)) {
    KLOG("Couldn't add asset writer video input.");
    return false;
  }
  assetWriterVideoIn_ = std::move(input);
  m_VideoInputAdaptor_ = std::move(adaptor);
  return true;
}

bool KNSVideoProcessor::setupAssetWriterAudioInput(const media::FormatDescription& format) {
  foundation::Value settings = foundation::Value::dictionary();
  settings.set(media::kAudioFormatIDKey, static_cast<std::int64_t>(media::kAudioFormatMPEG4AAC));
  settings.set(media::kAudioSampleRateKey, format.sampleRate());
  settings.set(media::kAudioEncoderBitRatePerChannelKey, kAudioBitRatePerChannel);
  settings.set(media::kAudioNumberOfChannelsKey, format.channels());
  // The capture formats carry no channel layout: the default one of the channel count.
  settings.set(media::kAudioChannelLayoutKey, foundation::Value::data(nullptr, 0));
  auto input = assetWriter_->canApplyOutputSettings(settings, MediaType::Audio)
                   ? media::AssetWriterInput::create(MediaType::Audio, settings)
                   : nullptr;
  if (!input || !assetWriter_->canAddInput(input) || !assetWriter_->addInput(input)) {
    KLOG("Couldn't add asset writer audio input.");
    return false;
  }
  input->setExpectsMediaDataInRealTime(true);
  assetWriterAudioIn_ = std::move(input);
  return true;
}

void KNSVideoProcessor::writeSampleBuffer(const media::SampleBufferRef& sample, MediaType type) {
  if (assetWriter_->status() != media::AssetWriterStatus::Writing) return;
  if (type == MediaType::Video) {
    writeVideoFrame(sample);
  } else {
    writeSound(sample);
  }
}

void KNSVideoProcessor::writeVideoFrame(const media::SampleBufferRef& sample) {
  const MediaTime t = sample->presentationTimeStamp();
  if (m_VideoInputAdaptor_->assetWriterInput()->isReadyForMoreMediaData()) {
    m_bEnablePause_ = true;
    if (m_bPauseRecording_) {
      // Every paused frame moves the cut on by its distance from the one before, so the first
      // frame after the pause follows the last one written by one capture interval.
      if (m_lastAbsVideoPresentationTime_.isValid()) m_emptyVideoTimeLength_ += t - m_lastAbsVideoPresentationTime_;
      m_lastAbsVideoPresentationTime_ = t;
      return;  // dropped, and no progress while paused
    }
    m_lastAbsVideoPresentationTime_ = t;
    const MediaTime movieTime = t - m_emptyVideoTimeLength_;
    if (m_VideoInputAdaptor_->appendPixelBuffer(sample->imageBuffer(), movieTime)) {
      m_curVideoPresentationTime_ = movieTime;
    } else if (assetWriter_->status() == media::AssetWriterStatus::Failed) {
      writerFailed();
      return;
    } else {
      const auto error = assetWriter_->error();
      KLOG("This frame canot append: %s ", error ? error->localizedFailureReason.c_str() : "");
    }
  }
  reportProgress();
}

void KNSVideoProcessor::reportProgress() {
  // Nothing to tell before this recording's first written frame.
  if (!m_curVideoPresentationTime_.isValid()) return;
  auto delegate = m_delegate_.load().lock();
  if (!delegate) return;
  delegate->timeElipsedSinceRecord(static_cast<float>((m_curVideoPresentationTime_ - m_movieStartTime_).seconds()));
  delegate->diskSpaceAvailable(getFreeDiskSpaceInBytes() / 1000000.0f);
}

void KNSVideoProcessor::writeSound(const media::SampleBufferRef& sample) {
  if (!assetWriterAudioIn_->isReadyForMoreMediaData() || !m_bRecordSound_ || m_bPauseRecording_) return;
  // The sound moves with the same cut as the pictures, so the two stay together after any number
  // of pauses; the writer trims what overlaps and fills gaps with silence.
  media::SampleBufferRef shifted = sample;
  if (m_emptyVideoTimeLength_ != MediaTime::zero()) {
    shifted = media::SampleBuffer::audioSamples(sample->audioData(), sample->formatDescription(),
                                                sample->presentationTimeStamp() - m_emptyVideoTimeLength_);
    if (!shifted) return;
  }
  if (assetWriterAudioIn_->appendSampleBuffer(shifted)) return;
  if (assetWriter_->status() == media::AssetWriterStatus::Failed) {
    writerFailed();
  } else {
    // A buffer wholly before the movie's start or under sound already written: nothing lost.
    const auto error = assetWriter_->error();
    KLOG("sound buffer not added: %s", error ? error->localizedFailureReason.c_str() : "");
  }
}

void KNSVideoProcessor::writerFailed() {
  if (writerFailureShown_) return;
  writerFailureShown_ = true;
  showError(assetWriter_->error().value_or(unknownWriterError()));
}

// ---- Errors -----------------------------------------------------------------------------------

void KNSVideoProcessor::showError(const media::MediaError& error) {
  KLOG("recording error: %s: %s", error.localizedDescription.c_str(), error.localizedFailureReason.c_str());
  // On the main run loop, so that an error never holds up the writing queue; each error gets
  // its own alert.
  foundation::RunLoop::main().post([error] {
    KNSAlertView::create(error.localizedDescription, error.localizedFailureReason, {kAlertButtonOK})->show();
  });
}
