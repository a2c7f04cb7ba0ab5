// The movie writer's interface: the writer, its inputs and the pixel-buffer adaptor. The
// settings, the file and the two tracks have files of their own (AssetWriterInternal.h).
#include "platform/media/AssetWriter.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/media/AssetWriterInternal.h"
#include "platform/media/FfmpegLog.h"

namespace media {

using foundation::Status;
using foundation::Value;
using writer::AudioTrack;
using writer::recordingError;
using writer::takeInjectedFailure;
using writer::Track;
using writer::VideoTrack;

namespace {

// Streams may run this far apart before the muxer writes what it holds: keeps fragments coming
// when one input gets no samples (a microphone that is off).
constexpr std::int64_t kMaxInterleaveDelta = 2 * AV_TIME_BASE;

// At most one failure is armed for the whole process; arming another replaces it.
std::atomic<AssetWriter::FailurePoint> gInjectedFailure{AssetWriter::FailurePoint::None};

}  // namespace

// Succeeds for the point that is armed and disarms it in the same atomic step, so one
// injectFailure() fails one operation even if several threads get there together. Asking about a
// different point leaves the armed one in place.
bool writer::takeInjectedFailure(AssetWriter::FailurePoint point) {
  auto expected = point;
  return gInjectedFailure.compare_exchange_strong(expected, AssetWriter::FailurePoint::None);
}

// ---- AffineTransform ----

AffineTransform AffineTransform::rotation(double radians) {
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  // A quarter turn (pi / 2) comes out as about {0, 1, -1, 0, 0, 0}: the stored point (x, y) goes
  // to (-y, x), which is clockwise when y runs down. The translation stays 0, so the turned
  // picture is not moved back to the origin.
  return {c, s, -s, c, 0, 0};
}

void AffineTransform::toDisplayMatrix(std::int32_t m[9]) const {
  // Fixed point with the given number of fraction bits: at 16 bits 1.0 becomes 65536 and a
  // translation of 1080 becomes 70778880. The clamp comes before the cast because converting a
  // double outside the range of int32 is undefined; it holds a translation to just under 32768.
  auto fixed = [](double v, int bits) {
    const double scaled = std::round(v * static_cast<double>(1 << bits));
    return static_cast<std::int32_t>(
        std::clamp(scaled, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
  };
  m[0] = fixed(a, 16);
  m[1] = fixed(b, 16);
  m[2] = 0;
  m[3] = fixed(c, 16);
  m[4] = fixed(d, 16);
  m[5] = 0;
  m[6] = fixed(tx, 16);
  m[7] = fixed(ty, 16);
  m[8] = 1 << 30;
}

const char* assetWriterStatusName(AssetWriterStatus status) {
  switch (status) {
    case AssetWriterStatus::Unknown:
      return "unknown";
    case AssetWriterStatus::Writing:
      return "writing";
    case AssetWriterStatus::Completed:
      return "completed";
    case AssetWriterStatus::Failed:
      return "failed";
    case AssetWriterStatus::Cancelled:
      return "cancelled";
  }
  // Reached only by a value outside the enumeration. With no default case, a compiler can warn
  // about an enumerator left out above.
  return "?";
}

// ---- AssetWriterInput ----

struct AssetWriterInput::State {
  MediaType type = MediaType::Video;
  Value settings;
  writer::VideoSettings video;
  writer::AudioSettings audio;
  bool realTime = false;
  AffineTransform transform;
  std::atomic<bool> heldBack{false};
  bool finished = false;
  bool hasAdaptor = false;
  std::weak_ptr<AssetWriterCore> writer;  // set when added
  // Position in the writer's tracks: the number of inputs added before this one. start() makes the
  // tracks in the same order, which is what keeps it right.
  std::size_t trackIndex = 0;

  // The writer and this input's track, when the input may take a sample now.
  std::pair<std::shared_ptr<AssetWriterCore>, Track*> ready() const {
    // Locking turns the weak link into a share, returned with the track so that the raw pointer
    // stays usable for the whole append. A started session is required because sample times are
    // counted from its start. An index with no track behind it reads as not ready.
    auto core = writer.lock();
    if (!core || finished || heldBack.load() || !core->writing() || !core->sessionStarted()) return {};
    if (trackIndex >= core->tracks.size()) return {};
    return {core, core->tracks[trackIndex].get()};
  }
};

AssetWriterInput::AssetWriterInput(std::unique_ptr<State> state) : state_(std::move(state)) {}
AssetWriterInput::~AssetWriterInput() = default;

std::shared_ptr<AssetWriterInput> AssetWriterInput::create(MediaType mediaType, const Value& outputSettings) {
  // The settings are parsed before the input exists, so bad ones give null and a log line, and
  // start() can use the parsed form without checking it again.
  auto state = std::make_unique<State>();
  state->type = mediaType;
  state->settings = outputSettings.copy();
  if (mediaType == MediaType::Video) {
    auto parsed = writer::parseVideoSettings(outputSettings);
    if (!parsed) {
      FOUNDATION_LOG("video writer input refused: %s", parsed.error().c_str());
      return nullptr;
    }
    state->video = parsed.value();
  } else {
    auto parsed = writer::parseAudioSettings(outputSettings);
    if (!parsed) {
      FOUNDATION_LOG("sound writer input refused: %s", parsed.error().c_str());
      return nullptr;
    }
    state->audio = parsed.value();
  }
  return std::shared_ptr<AssetWriterInput>(new AssetWriterInput(std::move(state)));
}

MediaType AssetWriterInput::mediaType() const { return state_->type; }
const Value& AssetWriterInput::outputSettings() const { return state_->settings; }
void AssetWriterInput::setExpectsMediaDataInRealTime(bool realTime) { state_->realTime = realTime; }
bool AssetWriterInput::expectsMediaDataInRealTime() const { return state_->realTime; }
const AffineTransform& AssetWriterInput::transform() const { return state_->transform; }
// Nothing here clears the flag, so ready() turns down later samples for good. The track itself is
// finished in AssetWriter::finish().
void AssetWriterInput::markAsFinished() { state_->finished = true; }
void AssetWriterInput::setHeldBack(bool heldBack) { state_->heldBack.store(heldBack); }

void AssetWriterInput::setTransform(const AffineTransform& transform) {
  // start() hands the transform to the video track, so a later change would not reach the movie.
  // An input without a living writer can still be changed.
  auto core = state_->writer.lock();
  if (core && core->status.load() != AssetWriterStatus::Unknown) {
    FOUNDATION_LOG("the display transform cannot change once writing has started");
    return;
  }
  state_->transform = transform;
}

bool AssetWriterInput::isReadyForMoreMediaData() const { return state_->ready().second != nullptr; }

bool AssetWriterInput::appendSampleBuffer(const SampleBufferRef& sample) {
  if (state_->type == MediaType::Video) {
    // A missing or wrong sample goes on as a null picture, so appendFrame() answers for both ways
    // in: plain false when the input is not ready, a refusal when it is.
    const bool isFrame = sample && sample->mediaType() == MediaType::Video;
    return appendFrame(isFrame ? sample->imageBuffer().get() : nullptr,
                       sample ? sample->presentationTimeStamp() : MediaTime::invalid());
  }
  auto [core, track] = state_->ready();
  if (!track) return false;
  // Taken only after the ready check, so a sample that would be turned away anyway does not use up
  // the armed failure.
  if (takeInjectedFailure(AssetWriter::FailurePoint::Append)) {
    return core->releaseIfFailed(core->fail(recordingError(AVERROR(EIO), "an injected failure while adding sound")));
  }
  if (!sample || sample->mediaType() != MediaType::Audio) return core->refuse("not a sound buffer");
  auto* audio = static_cast<AudioTrack*>(track);
  const FormatDescriptionRef& format = sample->formatDescription();
  // Nothing is resampled or remixed here. The buffer has to match the track, whose sample rate
  // also serves as the unit of the position below.
  if (format->sampleRate() != audio->sampleRate() || format->channels() != audio->channels()) {
    return core->refuse(fmt::format("a sound buffer of {} Hz, {} channels for a track of {} Hz, {} channels",
                                    format->sampleRate(), format->channels(), audio->sampleRate(), audio->channels()));
  }
  const MediaTime fromStart = sample->presentationTimeStamp() - core->sessionStart;
  if (!fromStart.isValid()) return core->refuse("a sound buffer without a time");
  // The position in samples from the session's start: 0.5 s in at 48000 Hz is 24000. Sound from
  // before the start is not refused here, unlike a picture, so this may be negative.
  const std::int64_t start = fromStart.convertScale(audio->sampleRate()).value();
  return core->releaseIfFailed(audio->append(*core, sample->audioData().data(), sample->numSamples(), start));
}

bool AssetWriterInput::appendFrame(const PixelBuffer* pixels, MediaTime presentationTime) {
  if (state_->type != MediaType::Video) return false;
  auto [core, track] = state_->ready();
  if (!track) return false;
  if (takeInjectedFailure(AssetWriter::FailurePoint::Append)) {
    return core->releaseIfFailed(
        core->fail(recordingError(AVERROR(EIO), "an injected failure while adding a picture")));
  }
  if (!pixels) return core->refuse("not a picture");
  if (pixels->pixelFormat() != kPixelFormat32BGRA) return core->refuse("a picture that is not BGRA");
  const MediaTime fromStart = presentationTime - core->sessionStart;
  if (!fromStart.isValid()) return core->refuse("a picture without a time");
  if (fromStart < MediaTime::zero()) return core->refuse("a picture from before the session's start");
  // Ticks from the session's start, not on the caller's clock: with a session that starts at 10 s,
  // a picture at 10.5 s gets half of den. A picture exactly at the start is taken and gets 0.
  const std::int64_t pts = fromStart.convertScale(writer::kVideoTimeBase.den).value();
  return core->releaseIfFailed(static_cast<VideoTrack*>(track)->append(*core, *pixels, pts));
}

// ---- PixelBufferAdaptor ----

std::shared_ptr<PixelBufferAdaptor> PixelBufferAdaptor::create(std::shared_ptr<AssetWriterInput> input,
                                                               const Value& sourcePixelBufferAttributes) {
  auto refuse = [](const char* why) {
    FOUNDATION_LOG("pixel buffer adaptor refused: %s", why);
    return nullptr;
  };
  if (!input || input->mediaType() != MediaType::Video) return refuse("not a video input");
  AssetWriterInput::State& state = *input->state_;
  if (state.hasAdaptor) return refuse("the input has an adaptor already");
  auto core = state.writer.lock();
  if (core && core->status.load() != AssetWriterStatus::Unknown) return refuse("the writer has started");
  const Value& attributes = sourcePixelBufferAttributes;
  const Value format = attributes.get(kPixelBufferPixelFormatTypeKey);
  if (!format.isNull() && format.integerValue() != static_cast<std::int64_t>(kPixelFormat32BGRA)) {
    return refuse("the pixel format is not BGRA");
  }
  const Value width = attributes.get(kPixelBufferWidthKey);
  const Value height = attributes.get(kPixelBufferHeightKey);
  if ((!width.isNull() && width.integerValue() != state.video.width) ||
      (!height.isNull() && height.integerValue() != state.video.height)) {
    return refuse("the picture size differs from the input's");
  }
  // Set last, so a refused attempt leaves the input free for another. Nothing here clears it, so a
  // second adaptor is refused even after the first is gone.
  state.hasAdaptor = true;
  return std::shared_ptr<PixelBufferAdaptor>(new PixelBufferAdaptor(std::move(input), attributes.copy()));
}

bool PixelBufferAdaptor::appendPixelBuffer(const PixelBufferRef& pixelBuffer, MediaTime presentationTime) {
  return input_->appendFrame(pixelBuffer.get(), presentationTime);
}

// ---- AssetWriter ----

void AssetWriter::injectFailure(FailurePoint point) { gInjectedFailure.store(point); }

namespace {

std::nullptr_t refuseWriter(const std::string& path, std::string reason, MediaError* error,
                            int code = AVERROR(EINVAL)) {
  // Logged before the reason is moved into the error. Returning std::nullptr_t lets a create
  // function log, fill in the error and return an empty pointer in one statement.
  FOUNDATION_LOG("movie writer for %s refused: %s", path.c_str(), reason.c_str());
  if (error) *error = recordingError(code, std::move(reason));
  return nullptr;
}

// Why no writer of either kind may be made for `path`; empty when one may.
std::string commonRefusal(const std::string& path, MovieFileType fileType) {
  if (fileType != MovieFileType::QuickTimeMovie) return "unknown file type";
  if (path.empty()) return "no file name";
  // Tested last, so a call with a bad type or an empty name leaves the armed failure for a later
  // one.
  if (takeInjectedFailure(AssetWriter::FailurePoint::Create)) return "an injected failure";
  return {};
}

}  // namespace

std::shared_ptr<AssetWriter> AssetWriter::create(const std::string& path, MovieFileType fileType, MediaError* error) {
  if (std::string why = commonRefusal(path, fileType); !why.empty()) return refuseWriter(path, std::move(why), error);
  std::error_code ec;
  const std::filesystem::path file(path);
  // symlink_status looks at the name itself, so a link that leads nowhere counts as existing. Only
  // a definite not_found goes on; a lookup that fails for another reason is refused too.
  if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found) {
    return refuseWriter(path, fmt::format("{} exists already", path), error);
  }
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  if (!std::filesystem::is_directory(folder, ec)) {
    return refuseWriter(path, fmt::format("{} is not a folder", folder.string()), error);
  }
  auto core = std::make_shared<AssetWriterCore>();
  core->path = path;
  return std::shared_ptr<AssetWriter>(new AssetWriter(std::move(core)));
}

std::shared_ptr<AssetWriter> AssetWriter::createForClaimedFile(const std::string& path, MovieFileType fileType,
                                                               MediaError* error) {
  if (std::string why = commonRefusal(path, fileType); !why.empty()) return refuseWriter(path, std::move(why), error);
  // Opened now, never through a link, so the file written is the one checked here whatever
  // happens to the name meanwhile.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, because logging or formatting the message may change errno. ELOOP is what
    // O_NOFOLLOW gives when the last part of the path is a link.
    const int err = errno;
    return refuseWriter(path,
                        err == ELOOP ? fmt::format("{} is a link, not a file claimed for the movie", path)
                                     : fmt::format("cannot open {}: {}", path, std::strerror(err)),
                        error, AVERROR(err));
  }
  struct stat info {};
  std::string why;
  if (::fstat(fd, &info) != 0) {
    why = fmt::format("cannot read {}: {}", path, std::strerror(errno));
  } else if (!S_ISREG(info.st_mode)) {
    why = fmt::format("{} is not a plain file", path);
  } else if (info.st_size != 0) {
    why = fmt::format("{} is not empty (it may hold a movie)", path);
  }
  // The checks above only collect a reason and share this exit, because the descriptor is open by
  // now and a refusal has to close it.
  if (!why.empty()) {
    ::close(fd);
    return refuseWriter(path, std::move(why), error);
  }
  auto core = std::make_shared<AssetWriterCore>();
  core->path = path;
  core->fd = fd;
  core->ownsFile = true;
  core->fileId = {info.st_dev, info.st_ino};
  return std::shared_ptr<AssetWriter>(new AssetWriter(std::move(core)));
}

AssetWriter::AssetWriter(std::shared_ptr<AssetWriterCore> core) : core_(std::move(core)) {}
AssetWriter::~AssetWriter() = default;

const std::string& AssetWriter::outputPath() const { return core_->path; }

void AssetWriter::setMovieFragmentInterval(MediaTime interval) {
  if (core_->status.load() != AssetWriterStatus::Unknown) {
    FOUNDATION_LOG("the movie fragment interval cannot change once writing has started");
    return;
  }
  core_->fragmentInterval = interval;
}

MediaTime AssetWriter::movieFragmentInterval() const { return core_->fragmentInterval; }
AssetWriterStatus AssetWriter::status() const { return core_->status.load(); }

std::optional<MediaError> AssetWriter::error() const { return core_->failure ? core_->failure : core_->lastRefusal; }

MediaTime AssetWriter::sessionStartTime() const { return core_->sessionStart; }

bool AssetWriter::canApplyOutputSettings(const Value& settings, MediaType mediaType) const {
  return mediaType == MediaType::Video ? writer::parseVideoSettings(settings).ok()
                                       : writer::parseAudioSettings(settings).ok();
}

bool AssetWriter::canAddInput(const std::shared_ptr<AssetWriterInput>& input) const {
  if (!input || core_->status.load() != AssetWriterStatus::Unknown) return false;
  // expired() is true for an input that was never added and for one whose writer is gone, so the
  // latter may be added again. The test below keeps a movie to one input of each media type.
  if (!input->state_->writer.expired()) return false;
  return std::none_of(inputs_.begin(), inputs_.end(),
                      [&](const auto& added) { return added->mediaType() == input->mediaType(); });
}

bool AssetWriter::addInput(const std::shared_ptr<AssetWriterInput>& input) {
  if (!canAddInput(input)) return false;
  input->state_->writer = core_;
  input->state_->trackIndex = inputs_.size();
  inputs_.push_back(input);
  return true;
}

bool AssetWriter::startWriting() {
  AssetWriterCore& core = *core_;
  if (core.status.load() != AssetWriterStatus::Unknown || inputs_.empty()) return false;
  const bool started = start();
  if (!started) core.closeOutput(true);  // a file without a header holds nothing
  return started;
}

bool AssetWriter::start() {
  AssetWriterCore& core = *core_;
  if (takeInjectedFailure(FailurePoint::StartWriting)) {
    return core.fail(recordingError(AVERROR(EIO), "an injected failure at the start"));
  }
  routeFfmpegLog();
  if (int rc = avformat_alloc_output_context2(&core.format, nullptr, "mov", nullptr); rc < 0 || !core.format) {
    return core.failFfmpeg(rc < 0 ? rc : AVERROR(ENOMEM), "cannot make a QuickTime movie");
  }
  core.format->max_interleave_delta = kMaxInterleaveDelta;
  for (const auto& input : inputs_) {
    const AssetWriterInput::State& state = *input->state_;
    std::unique_ptr<Track> track;
    if (state.type == MediaType::Video) {
      track = std::make_unique<VideoTrack>(state.video, state.transform);
    } else {
      track = std::make_unique<AudioTrack>(state.audio);
    }
    if (Status opened = track->open(core.format); !opened) {
      return core.fail(recordingError(AVERROR(EINVAL), opened.error()));
    }
    core.tracks.push_back(std::move(track));
  }
  // Comes after the tracks, so that one that cannot open stops the start before the output is
  // opened, and before the header, which is the first thing written to it.
  if (!core.openOutput()) return false;
  AVDictionary* options = nullptr;
  // No edit lists: common readers drop or misplace the samples of a fragmented movie that has
  // one. Times are never shifted either (the sound's priming packet is dropped instead, see
  // AudioTrack), so every sample stays where it was given; only each track's start is made the
  // session's start (see the tracks), as nothing else could say where a track begins.
  av_dict_set(&options, "use_editlist", "0", 0);
  core.format->avoid_negative_ts = AVFMT_AVOID_NEG_TS_MAKE_NON_NEGATIVE;
  if (core.fragmented()) {
    // frag_duration is in microseconds, so an interval of 2 s is 2000000. The floor of 1 keeps a
    // very short interval from rounding to 0, which would switch the option off.
    const std::int64_t microseconds = core.fragmentInterval.convertScale(1000000).value();
    av_dict_set_int(&options, "frag_duration", std::max<std::int64_t>(1, microseconds), 0);
    av_dict_set(&options, "movflags", "+empty_moov", 0);  // see the header: fragments from the start
  }
  const int rc = avformat_write_header(core.format, &options);
  // FFmpeg leaves the options it did not use in the dictionary, so it is freed before rc is looked
  // at, on success and failure alike.
  av_dict_free(&options);
  if (rc < 0) return core.failOutput(rc, "cannot write the movie's header");
  core.status.store(AssetWriterStatus::Writing);
  return true;
}

void AssetWriter::startSessionAtSourceTime(MediaTime startTime) {
  // Only the first valid start after startWriting() counts. Moving it later would shift new
  // samples against those already written.
  if (!core_->writing() || core_->sessionStarted() || !startTime.isValid()) {
    FOUNDATION_LOG("movie session start at %s ignored (%s)", startTime.description().c_str(),
                   assetWriterStatusName(status()));
    return;
  }
  core_->sessionStart = startTime;
}

bool AssetWriter::finishWriting() {
  AssetWriterCore& core = *core_;
  // A repeated call after success still gives true; before the start, or after a failure or a
  // cancel, the answer is false.
  if (!core.writing()) return core.status.load() == AssetWriterStatus::Completed;
  return core.releaseIfFailed(finish());
}

bool AssetWriter::finish() {
  AssetWriterCore& core = *core_;
  if (takeInjectedFailure(FailurePoint::Finish)) {
    return core.fail(recordingError(AVERROR(EIO), "an injected failure at the end"));
  }
  // Tracks go first, since whatever they still hold has to be written before the trailer closes
  // the movie.
  for (auto& track : core.tracks) {
    if (!track->finish(core)) return false;
  }
  if (const int rc = av_write_trailer(core.format); rc < 0) return core.failOutput(rc, "cannot finish the movie");
  // A buffered write can fail without a return code of its own, so the buffer is pushed out and
  // the error kept in pb is read.
  avio_flush(core.format->pb);
  if (core.format->pb->error < 0) return core.failOutput(core.format->pb->error, "cannot finish the movie");
  // The flush only hands the bytes to the system; fsync asks for them to reach storage. Completed
  // is set after that, so the status is not reached when one of these steps reports an error.
  if (::fsync(core.fd) != 0) return core.failOutput(AVERROR(errno), fmt::format("cannot save {}", core.path));
  core.closeOutput(false);
  core.status.store(AssetWriterStatus::Completed);
  return true;
}

void AssetWriter::finishWritingWithCompletionHandler(const std::function<void()>& completion) {
  // Finishes on the calling thread and then calls back there, whether or not it worked; completion
  // has to read status() or error() to tell.
  finishWriting();
  if (completion) completion();
}

void AssetWriter::cancelWriting() {
  const AssetWriterStatus now = core_->status.load();
  // A failed writer can still be cancelled and then reads as cancelled. Cancelling before the
  // start is allowed too, and startWriting() then returns false.
  if (now == AssetWriterStatus::Completed || now == AssetWriterStatus::Cancelled) return;
  core_->closeOutput(true);
  core_->status.store(AssetWriterStatus::Cancelled);
}

}  // namespace media
