#include "MoviePlayerController.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "AssetStill.h"
#include "FfmpegHandles.h"
#include "FfmpegLog.h"
#include "SoundOutput.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace media {

namespace {

using ff::avError;
using ff::CodecFreer;
using ff::FormatCloser;
using ff::FrameFreer;
using ff::PacketFreer;
using ff::ResamplerFreer;
using ff::ScalerFreer;

// Pictures are shown on a screen of at most this many pixels a side: larger movies are scaled
// down as they are decoded, so that the pictures waiting ahead stay small.
constexpr PixelSize kPictureBox{1280, 1280};
// Packets read in one pass of the decoder before it looks at the position again.
constexpr int kPacketsPerPass = 64;
// Sound kept after the position has passed it.
constexpr double kSoundKeptSeconds = 0.25;
constexpr int kSoundChannels = 2;
constexpr double kSoundAhead = 0.2;
// The longest a tick on a virtual clock waits for the decoder (real seconds).
constexpr double kVirtualClockWaitSeconds = 5;
// A picture whose time is this close to the position counts as due: a position reached in
// steps of the clock meets the pictures' times despite rounding.
constexpr double kDueTolerance = 1e-6;

struct Picture {
  double time = 0;
  int64_t number = 0;
  std::shared_ptr<const ui::Image> image;
};

}  // namespace

std::shared_ptr<ui::Image> imageOfRgb(const RgbImage& picture) {
  if (picture.empty()) return nullptr;
  auto image = std::make_shared<ui::Image>(picture.width, picture.height);
  auto& pixels = image->pixels();
  for (std::size_t i = 0, n = static_cast<std::size_t>(picture.width) * picture.height; i < n; ++i) {
    pixels[i * 4] = picture.pixels[i * 3];
    pixels[i * 4 + 1] = picture.pixels[i * 3 + 1];
    pixels[i * 4 + 2] = picture.pixels[i * 3 + 2];
    pixels[i * 4 + 3] = 255;
  }
  return image;
}

struct MoviePlayerController::Decoder {
  explicit Decoder(std::string moviePath) : path(std::move(moviePath)), queue("Movie Decoding") {}

  const std::string path;
  foundation::DispatchQueue queue;

  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by `mutex`: what the main thread asks for and what the decoder has.
  double position = 0;
  uint64_t generation = 0;  // a seek starts a new one
  bool fillPending = false;
  bool quit = false;
  bool opened = false;
  std::string error;
  double duration = 0;
  int width = 0;
  int height = 0;
  bool sound = false;
  bool endOfFile = false;
  bool soundEnded = false;
  std::deque<Picture> pictures;
  std::deque<SoundChunk> soundChunks;

  // The decoding queue's own.
  uint64_t decodedGeneration = 0;
  std::unique_ptr<AVFormatContext, FormatCloser> format;
  std::unique_ptr<AVCodecContext, CodecFreer> video;
  std::unique_ptr<AVCodecContext, CodecFreer> audio;
  std::unique_ptr<SwsContext, ScalerFreer> scaler;
  std::unique_ptr<SwrContext, ResamplerFreer> resampler;
  std::unique_ptr<AVPacket, PacketFreer> packet;
  std::unique_ptr<AVFrame, FrameFreer> frame;
  int videoStream = -1;
  int audioStream = -1;
  double frameRate = 30;
  int32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
  double startSeconds = 0;
  // The sound is read through a demuxer of its own: a movie written in fragments holds each
  // fragment's pictures before its sound, further than the pictures waiting ahead reach.
  std::unique_ptr<AVFormatContext, FormatCloser> soundFormat;
  double seekTarget = 0;  // pictures before it are dropped after a seek
  bool draining = false;
  bool soundDraining = false;
  bool anyPicture = false;
  uint64_t decodingGeneration = 0;  // of the pass running now

  // Whether the decoder has what the position needs: the picture for it and one after it (or
  // the end), or a full buffer ahead. Under `mutex`.
  bool readyLocked() const {
    if (!error.empty() || quit) return true;
    if (!opened) return false;
    return picturesReadyLocked() && soundReadyLocked();
  }
  bool picturesReadyLocked() const {
    const auto ahead = std::count_if(pictures.begin(), pictures.end(),
                                     [&](const Picture& p) { return p.time > position + kDueTolerance; });
    if (ahead >= kFramesAhead || endOfFile) return true;
    return ahead >= 1 && !pictures.empty() && pictures.front().time <= position + kDueTolerance;
  }
  // The sound is decoded kSoundAhead beyond the position, so that it is heard with the picture.
  bool soundReadyLocked() const {
    if (!sound || soundEnded) return true;
    return !soundChunks.empty() && soundChunks.back().time + soundChunks.back().seconds() >= position + kSoundAhead;
  }

  // Drops the pictures the position has passed, keeping the newest at or before it. Under `mutex`.
  void dropPassedLocked() {
    while (pictures.size() >= 2 && pictures[1].time <= position + kDueTolerance) pictures.pop_front();
    while (!soundChunks.empty() &&
           soundChunks.front().time + soundChunks.front().seconds() < position - kSoundKeptSeconds) {
      soundChunks.pop_front();
    }
  }

  bool open(std::string& failure) {
    routeFfmpegLog();
    AVFormatContext* raw = nullptr;
    if (const int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr); rc < 0) {
      failure = fmt::format("cannot open {}: {}", path, avError(rc));
      return false;
    }
    format.reset(raw);
    if (const int rc = avformat_find_stream_info(format.get(), nullptr); rc < 0) {
      failure = fmt::format("cannot read {}: {}", path, avError(rc));
      return false;
    }
    const AVCodec* codec = nullptr;
    videoStream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (videoStream < 0 || !codec) {
      failure = fmt::format("{} has no video track it can decode", path);
      return false;
    }
    AVStream* stream = format->streams[videoStream];
    video.reset(avcodec_alloc_context3(codec));
    if (!video || avcodec_parameters_to_context(video.get(), stream->codecpar) < 0) {
      failure = fmt::format("{}: bad video parameters", path);
      return false;
    }
    video->thread_count = 1;
    if (const int rc = avcodec_open2(video.get(), codec, nullptr); rc < 0) {
      failure = fmt::format("{}: cannot start the decoder: {}", path, avError(rc));
      return false;
    }
    if (video->width <= 0 || video->height <= 0 || video->width > AssetStill::kMaxSide ||
        video->height > AssetStill::kMaxSide) {
      failure = fmt::format("{}: picture of {}x{} refused", path, video->width, video->height);
      return false;
    }
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) frameRate = av_q2d(rate);
    std::size_t sideSize = 0;
    if (const uint8_t* side = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &sideSize);
        side && sideSize >= sizeof matrix) {
      std::memcpy(matrix, side, sizeof matrix);
    }
    if (stream->start_time != AV_NOPTS_VALUE) startSeconds = stream->start_time * av_q2d(stream->time_base);

    const AVCodec* soundCodec = nullptr;
    audioStream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, videoStream, &soundCodec, 0);
    if (audioStream >= 0 && soundCodec) openSound(soundCodec);

    packet.reset(av_packet_alloc());
    frame.reset(av_frame_alloc());
    if (!packet || !frame) {
      failure = "out of memory";
      return false;
    }
    return true;
  }

  // A sound track that can't be decoded leaves the movie silent.
  void openSound(const AVCodec* codec) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
      audioStream = -1;
      return;
    }
    soundFormat.reset(raw);
    if (avformat_find_stream_info(soundFormat.get(), nullptr) < 0 ||
        audioStream >= static_cast<int>(soundFormat->nb_streams)) {
      audioStream = -1;
      return;
    }
    AVStream* stream = soundFormat->streams[audioStream];
    std::unique_ptr<AVCodecContext, CodecFreer> context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0 ||
        avcodec_open2(context.get(), codec, nullptr) < 0 || context->sample_rate <= 0) {
      audioStream = -1;
      return;
    }
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, context->sample_rate, &context->ch_layout,
                            context->sample_fmt, context->sample_rate, 0, nullptr) < 0 ||
        !swr || swr_init(swr) < 0) {
      swr_free(&swr);
      audioStream = -1;
      return;
    }
    resampler.reset(swr);
    audio = std::move(context);
  }

  std::pair<PixelSize, bool> shownSize() const {
    PixelSize shown{video->width, video->height};
    const bool quarter = std::abs(matrix[0]) + std::abs(matrix[4]) < std::abs(matrix[1]) + std::abs(matrix[3]);
    if (quarter) std::swap(shown.width, shown.height);
    return {AssetStill::fitInBox(shown, kPictureBox), quarter};
  }

  double secondsOf(int64_t pts, const AVStream* stream) const { return pts * av_q2d(stream->time_base) - startSeconds; }

  // The decoded picture upright, as an image of the interface layer; null when it can't be made.
  std::shared_ptr<const ui::Image> pictureOf(const AVFrame* decoded) {
    auto [target, quarter] = shownSize();
    if (quarter) std::swap(target.width, target.height);
    scaler.reset(sws_getCachedContext(scaler.release(), decoded->width, decoded->height,
                                      static_cast<AVPixelFormat>(decoded->format), target.width, target.height,
                                      AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler) return nullptr;
    RgbImage rgb;
    rgb.width = target.width;
    rgb.height = target.height;
    rgb.pixels.resize(static_cast<std::size_t>(target.width) * target.height * 3);
    uint8_t* planes[4] = {rgb.pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {target.width * 3, 0, 0, 0};
    if (sws_scale(scaler.get(), decoded->data, decoded->linesize, 0, decoded->height, planes, strides) !=
        target.height) {
      return nullptr;
    }
    return imageOfRgb(AssetStill::applyDisplayMatrix(rgb, matrix));
  }

  void seekTo(double seconds) {
    const AVStream* stream = format->streams[videoStream];
    const int64_t target = static_cast<int64_t>((seconds + startSeconds) / av_q2d(stream->time_base));
    av_seek_frame(format.get(), videoStream, target, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(video.get());
    if (audio) {
      const AVStream* soundStream = soundFormat->streams[audioStream];
      const int64_t soundTarget = static_cast<int64_t>((seconds + startSeconds) / av_q2d(soundStream->time_base));
      av_seek_frame(soundFormat.get(), audioStream, soundTarget, AVSEEK_FLAG_BACKWARD);
      avcodec_flush_buffers(audio.get());
    }
    seekTarget = seconds;
    draining = false;
    soundDraining = false;
  }

  void receivePictures() {
    const AVStream* stream = format->streams[videoStream];
    while (avcodec_receive_frame(video.get(), frame.get()) == 0) {
      const int64_t pts = frame->best_effort_timestamp;
      const double time = pts == AV_NOPTS_VALUE ? 0 : secondsOf(pts, stream);
      auto image = pictureOf(frame.get());
      av_frame_unref(frame.get());
      if (!image) continue;
      std::lock_guard lock(mutex);
      if (generation != decodingGeneration) return;  // a seek came while decoding
      anyPicture = true;
      // After a seek, the pictures before the target are only the way to it: the newest of
      // them stays for the position.
      if (time < seekTarget - 1e-6 && !pictures.empty() && pictures.back().time < seekTarget - 1e-6)
        pictures.pop_back();
      pictures.push_back({time, std::llround(time * frameRate), std::move(image)});
      dropPassedLocked();
      changed.notify_all();
    }
  }

  void receiveSound() {
    const AVStream* stream = soundFormat->streams[audioStream];
    while (avcodec_receive_frame(audio.get(), frame.get()) == 0) {
      const int64_t pts = frame->best_effort_timestamp;
      SoundChunk chunk;
      chunk.time = pts == AV_NOPTS_VALUE ? 0 : secondsOf(pts, stream);
      chunk.sampleRate = audio->sample_rate;
      chunk.channels = kSoundChannels;
      const int room = swr_get_out_samples(resampler.get(), frame->nb_samples);
      chunk.samples.resize(static_cast<std::size_t>(std::max(room, 0)) * kSoundChannels);
      uint8_t* out[1] = {reinterpret_cast<uint8_t*>(chunk.samples.data())};
      const int got =
          swr_convert(resampler.get(), out, room, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
      av_frame_unref(frame.get());
      if (got <= 0) continue;
      chunk.samples.resize(static_cast<std::size_t>(got) * kSoundChannels);
      std::lock_guard lock(mutex);
      if (generation != decodingGeneration) return;
      if (chunk.time + chunk.seconds() < seekTarget) continue;
      soundChunks.push_back(std::move(chunk));
    }
  }

  // One pass of the decoding queue: opens the movie the first time, follows a seek, and decodes
  // until enough pictures wait ahead of the position or the movie ends; then hands the rest to
  // a later pass, so that a seek or the player's end is seen between passes.
  void fill() {
    double seekPosition = 0;
    {
      std::lock_guard lock(mutex);
      if (quit || !error.empty()) {
        fillPending = false;
        changed.notify_all();
        return;
      }
      decodingGeneration = generation;
      seekPosition = position;
    }
    if (!format) {
      std::string failure;
      const bool ok = open(failure);
      std::lock_guard lock(mutex);
      if (!ok) {
        error = failure;
        fillPending = false;
        changed.notify_all();
        return;
      }
      opened = true;
      width = shownSize().first.width;
      height = shownSize().first.height;
      sound = audio != nullptr;
      duration = format->duration != AV_NOPTS_VALUE ? static_cast<double>(format->duration) / AV_TIME_BASE : 0;
      decodedGeneration = decodingGeneration;
      if (seekPosition > 0) seekTo(seekPosition);
    } else if (decodedGeneration != decodingGeneration) {
      decodedGeneration = decodingGeneration;
      seekTo(seekPosition);
    }
    bool ended = false;
    bool soundOver = !audio;
    for (int packets = 0; packets < kPacketsPerPass; ++packets) {
      bool wantPictures = false;
      bool wantSound = false;
      {
        std::lock_guard lock(mutex);
        if (quit || generation != decodingGeneration || readyLocked()) break;
        wantPictures = !ended && !picturesReadyLocked();
        wantSound = !soundOver && !soundReadyLocked();
      }
      if (!wantPictures && !wantSound) break;
      if (wantPictures && !step()) {
        ended = true;
        std::lock_guard lock(mutex);
        if (generation == decodingGeneration) endOfFile = true;
      }
      if (wantSound && !stepSound()) {
        soundOver = true;
        std::lock_guard lock(mutex);
        if (generation == decodingGeneration) soundEnded = true;
      }
    }
    bool more = false;
    {
      std::lock_guard lock(mutex);
      if (endOfFile && generation == decodingGeneration && !anyPicture) {
        error = fmt::format("{} gave no picture", path);
      }
      more = !quit && error.empty() && (generation != decodingGeneration || !readyLocked());
      fillPending = more;
      changed.notify_all();
    }
    if (more) {
      queue.async([keep = selfRef.lock()] {
        if (keep) keep->fill();
      });
    }
  }

  // Reads and decodes one picture packet; false at the end of the movie.
  bool step() {
    if (draining) return false;
    for (;;) {
      const int read = av_read_frame(format.get(), packet.get());
      if (read < 0) {
        // The end (or a read error, which ends the movie the same way): what the decoder holds.
        avcodec_send_packet(video.get(), nullptr);
        receivePictures();
        draining = true;
        return false;
      }
      const bool picture = packet->stream_index == videoStream;
      if (picture) avcodec_send_packet(video.get(), packet.get());  // a damaged packet is skipped
      av_packet_unref(packet.get());
      if (!picture) continue;
      receivePictures();
      return true;
    }
  }

  // Reads and decodes one sound packet; false at the end of the sound.
  bool stepSound() {
    if (soundDraining) return false;
    for (;;) {
      const int read = av_read_frame(soundFormat.get(), packet.get());
      if (read < 0) {
        avcodec_send_packet(audio.get(), nullptr);
        receiveSound();
        soundDraining = true;
        return false;
      }
      const bool sound = packet->stream_index == audioStream;
      if (sound) avcodec_send_packet(audio.get(), packet.get());
      av_packet_unref(packet.get());
      if (!sound) continue;
      receiveSound();
      return true;
    }
  }

  // Asks the queue for a pass unless one is pending.
  void requestFill() {
    {
      std::lock_guard lock(mutex);
      if (fillPending || quit) return;
      fillPending = true;
    }
    queue.async([keep = selfRef.lock()] {
      if (keep) keep->fill();
    });
  }

  std::weak_ptr<Decoder> selfRef;
};

std::shared_ptr<MoviePlayerController> MoviePlayerController::create(std::string path,
                                                                     std::shared_ptr<foundation::Clock> clock) {
  return std::shared_ptr<MoviePlayerController>(new MoviePlayerController(std::move(path), std::move(clock)));
}

MoviePlayerController::MoviePlayerController(std::string path, std::shared_ptr<foundation::Clock> clock)
    : path_(std::move(path)), clock_(clock ? std::move(clock) : foundation::Clock::current()) {
  // Where the machine's output device is open (the desktop window), each chunk of sound is heard
  // as the position reaches it; elsewhere the sound is only kept in step.
  if (::media::SoundOutput::isOn()) {
    auto voices = std::make_shared<std::vector<std::unique_ptr<::media::SoundOutput::Voice>>>();
    soundOutput_ = [voices](const SoundChunk& chunk) {
      std::erase_if(*voices, [](const auto& voice) { return !voice->isPlaying(); });
      if (auto voice = ::media::SoundOutput::makeVoice(chunk.samples, chunk.channels, chunk.sampleRate)) {
        voice->set(0, true, 0, 1);
        voices->push_back(std::move(voice));
      }
    };
  }
}

MoviePlayerController::~MoviePlayerController() {
  if (timer_) timer_->invalidate();
  if (decoder_) {
    {
      std::lock_guard lock(decoder_->mutex);
      decoder_->quit = true;
    }
    // The queue's pending pass sees `quit`; the decoder goes with the last pass that holds it.
    decoder_->queue.stop();
  }
}

double MoviePlayerController::clockNow() const { return clock_->now(); }

std::shared_ptr<ui::View> MoviePlayerController::view() {
  if (!view_) {
    view_ = std::make_shared<ui::ImageView>();
    view_->setContentMode(ui::ContentMode::ScaleAspectFit);
    view_->setBackgroundColor(ui::Color::rgba(0, 0, 0));
    if (displayed_) view_->setImage(displayed_);
  }
  return view_;
}

void MoviePlayerController::ensureDecoder() {
  if (decoder_) return;
  decoder_ = std::make_shared<Decoder>(path_);
  decoder_->selfRef = decoder_;
}

void MoviePlayerController::prepareToPlay() {
  ensureDecoder();
  {
    std::lock_guard lock(decoder_->mutex);
    decoder_->position = currentPlaybackTime();
  }
  decoder_->requestFill();
  startTimer();
}

void MoviePlayerController::play() {
  if (finished_ && state_ == PlaybackState::Stopped) finished_ = false;
  if (state_ == PlaybackState::Playing) return;
  positionBase_ = currentPlaybackTime();
  clockBase_ = clockNow();
  state_ = PlaybackState::Playing;
  prepareToPlay();
}

void MoviePlayerController::pause() {
  if (state_ != PlaybackState::Playing) return;
  positionBase_ = currentPlaybackTime();
  state_ = PlaybackState::Paused;
}

void MoviePlayerController::stop() {
  positionBase_ = 0;
  state_ = PlaybackState::Stopped;
  if (timer_) timer_->invalidate();
  timer_.reset();
}

double MoviePlayerController::currentPlaybackTime() const {
  double position = positionBase_;
  if (state_ == PlaybackState::Playing) position += clockNow() - clockBase_;
  if (duration_ > 0) position = std::min(position, duration_);
  return std::max(position, 0.0);
}

void MoviePlayerController::setCurrentPlaybackTime(double seconds) {
  if (!std::isfinite(seconds)) return;
  seconds = std::max(seconds, 0.0);
  if (duration_ > 0) seconds = std::min(seconds, duration_);
  positionBase_ = seconds;
  clockBase_ = clockNow();
  soundPosition_.reset();
  soundDelivered_.reset();
  if (!decoder_) return;
  {
    std::lock_guard lock(decoder_->mutex);
    decoder_->position = seconds;
    ++decoder_->generation;
    decoder_->pictures.clear();
    decoder_->soundChunks.clear();
    decoder_->endOfFile = false;
    decoder_->soundEnded = false;
  }
  decoder_->requestFill();
}

bool MoviePlayerController::waitForDecoder(double realTimeoutSeconds) {
  if (!decoder_) return false;
  {
    std::lock_guard lock(decoder_->mutex);
    decoder_->position = currentPlaybackTime();
    decoder_->dropPassedLocked();
  }
  decoder_->requestFill();
  std::unique_lock lock(decoder_->mutex);
  return decoder_->changed.wait_for(lock, std::chrono::duration<double>(realTimeoutSeconds), [&] {
    return decoder_->readyLocked() && !decoder_->fillPending;
  }) || decoder_->readyLocked();
}

void MoviePlayerController::startTimer() {
  if (timer_ && timer_->isValid()) return;
  timer_ = foundation::RunLoop::main().scheduleTimer(kTickSeconds, true, [weak = weak_from_this()] {
    if (const auto player = weak.lock()) player->updateDisplay();
  });
}

std::optional<double> MoviePlayerController::soundPosition() const { return soundPosition_; }

void MoviePlayerController::updateDisplay() {
  if (!decoder_ || finished_) return;
  // On a virtual clock time runs as fast as the program turns its loop, far ahead of any decoder:
  // each tick waits for the picture of its position, so that what is shown follows the clock.
  if (dynamic_cast<const foundation::VirtualClock*>(clock_.get())) waitForDecoder(kVirtualClockWaitSeconds);
  const double position = currentPlaybackTime();
  std::shared_ptr<const ui::Image> image;
  int64_t number = -1;
  std::vector<SoundChunk> due;
  std::string failure;
  bool opened = false;
  bool endOfFile = false;
  bool needMore = false;
  {
    std::lock_guard lock(decoder_->mutex);
    decoder_->position = position;
    decoder_->dropPassedLocked();
    failure = decoder_->error;
    opened = decoder_->opened;
    endOfFile = decoder_->endOfFile;
    if (opened && !prepared_) {
      duration_ = decoder_->duration;
      naturalWidth_ = decoder_->width;
      naturalHeight_ = decoder_->height;
      hasSound_ = decoder_->sound;
    }
    if (!decoder_->pictures.empty() && decoder_->pictures.front().time <= position + kDueTolerance) {
      image = decoder_->pictures.front().image;
      number = decoder_->pictures.front().number;
    } else if (!decoder_->pictures.empty() && displayedFrame_ < 0) {
      // Nothing is due yet (a movie whose first picture comes late): its first picture.
      image = decoder_->pictures.front().image;
      number = decoder_->pictures.front().number;
    }
    for (auto& chunk : decoder_->soundChunks) {
      if (chunk.time > position) break;
      if (soundDelivered_ && chunk.time <= *soundDelivered_ + 1e-9) continue;
      due.push_back(chunk);
      soundDelivered_ = chunk.time;
    }
    for (const auto& chunk : decoder_->soundChunks) {
      if (chunk.time <= position) soundPosition_ = std::min(position, chunk.time + chunk.seconds());
    }
    needMore = !decoder_->readyLocked();
  }
  if (opened && !prepared_) prepared_ = true;
  if (image && number != displayedFrame_) {
    displayed_ = image;
    displayedFrame_ = number;
    if (view_) view_->setImage(image);
  }
  if (soundOutput_) {
    for (const auto& chunk : due) soundOutput_(chunk);
  }
  if (!failure.empty()) {
    error_ = failure;
    foundation::log(__FILE__, __LINE__, "movie player: %s", failure.c_str());
    finish(FinishReason::PlaybackError);
    return;
  }
  // The end: the position has reached the movie's length and the decoder its last picture,
  // which is the one shown now.
  const bool atEnd = endOfFile && !needMore && (duration_ > 0 ? position >= duration_ - 1e-6 : position > 0);
  if (state_ == PlaybackState::Playing && opened && atEnd) {
    finish(FinishReason::PlaybackEnded);
    return;
  }
  if (needMore) decoder_->requestFill();
}

void MoviePlayerController::finish(FinishReason reason) {
  if (finished_) return;
  finished_ = true;
  if (reason == FinishReason::PlaybackEnded) positionBase_ = duration_;
  state_ = PlaybackState::Stopped;
  if (timer_) timer_->invalidate();
  timer_.reset();
  if (onFinish_) {
    // The handler may let go of the player.
    const auto keep = shared_from_this();
    const auto handler = onFinish_;
    handler(reason, error_);
  }
}

void MoviePlayerController::endPlayback() { finish(FinishReason::UserExited); }

}  // namespace media
