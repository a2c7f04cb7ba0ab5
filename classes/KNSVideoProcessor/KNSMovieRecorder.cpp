// The recording states: the entry points that callers use, the start (and the start given up),
// the stop, and the routing of each handed-off sample until the movie has begun. Everything but
// the entry points runs on "Movie Writing Queue".
#include "KNSMovieRecorder.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "KNSMediaFiles.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/foundation/Clock.h"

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
const MediaTime kMovieFragmentInterval(1, 1);
// Frames kept while the writer waits for its sound input: the sound that completes the pair may
// have begun before them.
constexpr std::size_t kMaxHeldFrames = 2;
// How long a frame may wait for the writer before it is dropped.
constexpr double kMaxWriterLagSeconds = 0.5;

media::MediaError startTimedOutError(bool framesCame) {
  return media::MediaError{
      "recording", ETIMEDOUT, kRecordingFailedTitle,
      framesCame ? "The recording could not be set up for the camera's pictures." : "No picture came from the camera."};
}

}  // namespace

KNSMovieRecorder::KNSMovieRecorder(std::shared_ptr<foundation::DispatchQueue> movieWritingQueue, Links links)
    : movieWritingQueue_(std::move(movieWritingQueue)), links_(std::move(links)) {}

std::shared_ptr<KNSMovieRecorder> KNSMovieRecorder::create(std::shared_ptr<foundation::DispatchQueue> movieWritingQueue,
                                                           Links links) {
  return std::shared_ptr<KNSMovieRecorder>(new KNSMovieRecorder(std::move(movieWritingQueue), std::move(links)));
}

// ---- Entry points (callers' threads) ----------------------------------------------------------

void KNSMovieRecorder::startRecording(bool hasMicrophone, std::shared_ptr<media::CaptureConnection> audioConnection) {
  stopRequested_ = false;
  std::weak_ptr<KNSMovieRecorder> weak = weak_from_this();
  movieWritingQueue_->async([weak, hasMicrophone, audio = std::move(audioConnection)] {
    if (auto self = weak.lock()) self->startOnQueue(hasMicrophone, audio);
  });
}

bool KNSMovieRecorder::pauseRecording(bool paused) {
  if (!recording_ || !m_bEnablePause_) return false;
  pauseRequested_ = paused;
  std::weak_ptr<KNSMovieRecorder> weak = weak_from_this();
  return movieWritingQueue_->async([weak, paused] {
    auto self = weak.lock();
    // A request that reaches the queue after its recording has stopped changes nothing.
    if (self && self->recording_) self->m_bPauseRecording_ = paused;
  });
}

bool KNSMovieRecorder::pauseRecording() { return pauseRecording(!pauseRequested_); }

void KNSMovieRecorder::stopRecording() {
  stopRequested_ = true;
  std::weak_ptr<KNSMovieRecorder> weak = weak_from_this();
  movieWritingQueue_->async([weak] {
    if (auto self = weak.lock()) self->stopOnQueue();
  });
}

void KNSMovieRecorder::handOff(const media::SampleBufferRef& sample, MediaType type) {
  // The writer takes frames in real time: a frame that has waited too long for it (the encoder
  // fell behind) is dropped unwritten, so a slow encoder costs frames, not memory and a late stop.
  // The wait is measured on the clock, so a test on a virtual clock sees no lag. Sound is small
  // and never dropped.
  const double handedOff = foundation::Clock::current()->now();
  std::weak_ptr<KNSMovieRecorder> weak = weak_from_this();
  movieWritingQueue_->async([weak, sample, type, handedOff] {
    auto self = weak.lock();
    if (!self) return;
    if (self->hooks_.writeSampleBuffer) self->hooks_.writeSampleBuffer(sample, type);
    if (type == MediaType::Video && foundation::Clock::current()->now() - handedOff > kMaxWriterLagSeconds) {
      KLOG("the writer is behind: a frame is dropped");
      if (self->hooks_.frameDroppedBehind) self->hooks_.frameDroppedBehind(sample);
      return;
    }
    self->handleSample(sample, type);
  });
}

void KNSMovieRecorder::setHooks(Hooks hooks) {
  std::weak_ptr<KNSMovieRecorder> weak = weak_from_this();
  movieWritingQueue_->async([weak, hooks = std::move(hooks)]() mutable {
    if (auto self = weak.lock()) self->hooks_ = std::move(hooks);
  });
}

// ---- The movie file ---------------------------------------------------------------------------

std::string KNSMovieRecorder::m_strCurrentVideoFile() const {
  const auto path = m_strCurrentVideoFile_.load();
  return path ? *path : std::string();
}

bool KNSMovieRecorder::updateNewVideoFilePath(media::MediaError* error) {
  const std::optional<std::string> path = KNSMediaFiles::claimNewMovieFile(error);
  if (!path) return false;
  m_strCurrentVideoFile_.store(std::make_shared<const std::string>(*path));
  return true;
}

// ---- Start and stop ---------------------------------------------------------------------------

void KNSMovieRecorder::resetRecordingState() {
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
  heldFrames_.clear();
  m_bPauseRecording_ = false;
  pauseRequested_ = false;
  m_bEnablePause_ = false;
}

void KNSMovieRecorder::startOnQueue(bool hasMicrophone, const std::shared_ptr<media::CaptureConnection>& audio) {
  if (recordingWillBeStarted_ || recording_) return;  // a start is pending or a recording runs
  recordingWillBeStarted_ = true;
  if (audio) audio->setEnabled(true);
  resetRecordingState();
  hasMicrophone_ = hasMicrophone;
  const std::uint64_t startNumber = ++startNumber_;
  if (auto receiver = delegate()) receiver->recordingWillStart();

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
  links_.setRecordFlagLater(true);
  std::weak_ptr<KNSMovieRecorder> weak = weak_from_this();
  movieWritingQueue_->after(kStartTimeoutSeconds, [weak, startNumber] {
    if (auto self = weak.lock()) self->startTimedOut(startNumber);
  });
}

void KNSMovieRecorder::startTimedOut(std::uint64_t startNumber) {
  if (startNumber != startNumber_ || !recordingWillBeStarted_ || recording_) return;  // started, or another start
  KLOG("the recording did not start within %.0f s: given up", kStartTimeoutSeconds);
  abandonStart(startTimedOutError(firstFrameTime_.isValid()));
}

void KNSMovieRecorder::abandonStart(const std::optional<media::MediaError>& error) {
  // Nothing of this start is kept: no movie, and the delegate gets the stop callbacks without a
  // recordingDidStart, so the interface goes back to rest. The next start works.
  if (error) showError(*error);
  if (auto receiver = delegate()) receiver->recordingWillStop();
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
  if (auto receiver = delegate()) receiver->recordingDidStop();
  links_.setRecordFlagLater(false);
}

void KNSMovieRecorder::stopOnQueue() {
  if (hooks_.stopRecording) hooks_.stopRecording();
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

void KNSMovieRecorder::finishRecording() {
  recordingWillBeStopped_ = true;
  m_bPauseRecording_ = false;
  pauseRequested_ = false;
  if (auto receiver = delegate()) receiver->recordingWillStop();

  if (!assetWriter_->finishWriting() && !writerFailureShown_) writerFailed();

  resetRecordingState();
  recordingWillBeStarted_ = false;
  recording_ = false;
  if (auto receiver = delegate()) receiver->recordingDidStop();
  links_.setRecordFlagLater(false);
}

// ---- Samples ----------------------------------------------------------------------------------

void KNSMovieRecorder::handleSample(const media::SampleBufferRef& sample, MediaType type) {
  if (!assetWriter_ || !sample) return;
  const bool readyBefore = inputsReady();
  prepareInput(*sample, type);
  if (!inputsReady()) {
    if (type == MediaType::Video && readyToRecordVideo_) holdFrame(sample);
    return;
  }
  if (!readyBefore && !beginMovie(*sample)) return;
  if (type == MediaType::Video) {
    writeSampleBuffer(sample, MediaType::Video);
  } else if (readyToRecordAudio_) {
    writeSampleBuffer(sample, MediaType::Audio);
  }
  if (!readyBefore) writeHeldFrames();
  // A writer that can't go on: the movie ends here rather than leaving a recording that writes
  // nothing.
  if (recording_ && !recordingWillBeStopped_ && writerFailureShown_) finishRecording();
}

void KNSMovieRecorder::prepareInput(const media::SampleBuffer& sample, MediaType type) {
  const media::FormatDescription& format = *sample.formatDescription();
  if (type == MediaType::Video) {
    const MediaTime t = sample.presentationTimeStamp();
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
}

void KNSMovieRecorder::holdFrame(const media::SampleBufferRef& sample) {
  if (heldFrames_.size() == kMaxHeldFrames) heldFrames_.pop_front();
  heldFrames_.push_back(sample);
}

void KNSMovieRecorder::writeHeldFrames() {
  // A microphone buffer is handed over once it is full, so the sound that starts the movie can
  // reach this queue after a frame taken while it was being recorded: that frame belongs to the
  // movie, right after the sound that completed the pair. Older ones lie before its start.
  std::deque<media::SampleBufferRef> held = std::move(heldFrames_);
  heldFrames_.clear();
  for (const auto& frame : held) {
    if (!recording_ || recordingWillBeStopped_ || writerFailureShown_) return;
    if (frame->presentationTimeStamp() >= m_movieStartTime_) writeSampleBuffer(frame, MediaType::Video);
  }
}

bool KNSMovieRecorder::beginMovie(const media::SampleBuffer& sample) {
  // The pair is complete: the movie starts with this sample. A writer that cannot start has
  // written nothing, so the start is given up rather than reported as a recording.
  media::MediaError error;
  if (!startWriter(sample.presentationTimeStamp(), &error)) {
    abandonStart(error);
    return false;
  }
  recordingWillBeStarted_ = false;
  recording_ = true;
  claimedMovieFile_.clear();  // a movie now, kept whatever follows
  if (auto receiver = delegate()) receiver->recordingDidStart();
  return true;
}
