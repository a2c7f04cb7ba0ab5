// The movie writer's side of the recorder: the writer inputs made from the first samples, the
// writing of each frame and sound buffer with paused spans cut out, the progress reports and the
// writer's errors. All of it runs on "Movie Writing Queue".
#include <cmath>

#include "KNSAlertView.h"
#include "KNSMediaFiles.h"
#include "KNSMovieRecorder.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/foundation/RunLoop.h"

namespace {

using media::MediaTime;
using media::MediaType;

constexpr int kMaxKeyFrameInterval = 30;
constexpr std::int64_t kAudioBitRatePerChannel = 64000;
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

}  // namespace

// ---- Tables -----------------------------------------------------------------------------------

std::int64_t KNSMovieRecorder::averageBitRateForDimensions(int width, int height) {
  const float pixels = static_cast<float>(width) * static_cast<float>(height);
  const float bitsPerPixel = pixels >= 640.0f * 480.0f ? 4.5f : 2.5f;
  return static_cast<std::int64_t>(pixels * bitsPerPixel);
}

media::AffineTransform KNSMovieRecorder::transformForOrientations(int referenceOrientation, int videoOrientation) {
  return media::AffineTransform::rotation(captureOrientationAngle(referenceOrientation) -
                                          captureOrientationAngle(videoOrientation));
}

// ---- Writer inputs ----------------------------------------------------------------------------

bool KNSMovieRecorder::startWriter(MediaTime startTime, media::MediaError* error) {
  if (!assetWriter_->startWriting()) {
    *error = assetWriter_->error().value_or(unknownWriterError());
    return false;
  }
  m_movieStartTime_ = startTime;
  m_emptyVideoTimeLength_ = MediaTime::zero();
  assetWriter_->startSessionAtSourceTime(m_movieStartTime_);
  return true;
}

bool KNSMovieRecorder::setupAssetWriterVideoInput(const media::FormatDescription& format) {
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
  const auto [reference, video] = links_.orientations();
  input->setTransform(transformForOrientations(reference, video));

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

bool KNSMovieRecorder::setupAssetWriterAudioInput(const media::FormatDescription& format) {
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

// ---- Writing ----------------------------------------------------------------------------------

void KNSMovieRecorder::writeSampleBuffer(const media::SampleBufferRef& sample, MediaType type) {
  if (assetWriter_->status() != media::AssetWriterStatus::Writing) return;
  if (type == MediaType::Video) {
    writeVideoFrame(sample);
  } else {
    writeSound(sample);
  }
}

void KNSMovieRecorder::writeVideoFrame(const media::SampleBufferRef& sample) {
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

void KNSMovieRecorder::reportProgress() {
  // Nothing to tell before this recording's first written frame.
  if (!m_curVideoPresentationTime_.isValid()) return;
  auto receiver = delegate();
  if (!receiver) return;
  receiver->timeElipsedSinceRecord(static_cast<float>((m_curVideoPresentationTime_ - m_movieStartTime_).seconds()));
  receiver->diskSpaceAvailable(KNSMediaFiles::freeDiskSpaceInBytes() / 1000000.0f);
}

void KNSMovieRecorder::writeSound(const media::SampleBufferRef& sample) {
  if (!assetWriterAudioIn_->isReadyForMoreMediaData() || !links_.recordsSound() || m_bPauseRecording_) return;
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

// ---- Errors -----------------------------------------------------------------------------------

void KNSMovieRecorder::writerFailed() {
  if (writerFailureShown_) return;
  writerFailureShown_ = true;
  showError(assetWriter_->error().value_or(unknownWriterError()));
}

void KNSMovieRecorder::showError(const media::MediaError& error) {
  KLOG("recording error: %s: %s", error.localizedDescription.c_str(), error.localizedFailureReason.c_str());
  // On the main run loop, so that an error never holds up the writing queue; each error gets
  // its own alert.
  foundation::RunLoop::main().post([error] {
    KNSAlertView::create(error.localizedDescription, error.localizedFailureReason, {kAlertButtonOK})->show();
  });
}
