#pragma once

// The movie writer's parts, shared by its files and by nothing else: the settings it takes, the
// state behind a writer (the file and the muxer), and the tracks (one encoder and one stream
// each). AssetWriter.h is the interface.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/FfmpegHandles.h"

namespace media {

namespace writer {

// Video times are kept in 1/90000 s: exact for the capture timescale (1/600) and every common
// frame rate.
constexpr AVRational kVideoTimeBase{1, 90000};
// The rate the encoder assumes where it needs one; its rate control follows the frames' times.
constexpr AVRational kNominalFrameRate{30, 1};
constexpr int kDefaultKeyFrameInterval = 30;
// Sound that starts this close to where the previous buffer ended is joined to it: capture
// clocks stamp buffers with a little jitter, and a click of silence or a lost sample is worse.
constexpr double kAudioJoinSeconds = 0.005;
// A longer silence than this between two buffers is taken as a broken timestamp.
constexpr double kMaxAudioGapSeconds = 60.0;

using CodecPtr = std::unique_ptr<AVCodecContext, ff::CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, ff::FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, ff::PacketFreer>;

// Takes the failure a test asked for at `point`, once (AssetWriter::injectFailure).
bool takeInjectedFailure(AssetWriter::FailurePoint point);

MediaError writerError(int code, std::string description, std::string reason);
MediaError recordingError(int code, std::string reason);
// Write errors that mean there is no room for the movie: the disk (or the user's quota) is
// full, or the file has reached the largest size the system allows.
bool isDiskFull(int code);
MediaError diskFullError(int code, const std::string& path);

// ---- Settings (AssetWriterSettings.cpp) ----

struct VideoSettings {
  int width = 0;
  int height = 0;
  std::int64_t bitRate = 0;  // 0: the encoder's own quality
  int keyFrameInterval = kDefaultKeyFrameInterval;
};

struct AudioSettings {
  int sampleRate = 0;
  int channels = 0;
  std::int64_t bitRate = 0;
};

foundation::Result<VideoSettings> parseVideoSettings(const foundation::Value& settings);
foundation::Result<AudioSettings> parseAudioSettings(const foundation::Value& settings);

class Track;

}  // namespace writer

// ---- The writer's shared state: the output file and the muxer (AssetWriterFile.cpp) ----

struct AssetWriterCore {
  std::string path;
  MediaTime fragmentInterval;
  std::atomic<AssetWriterStatus> status{AssetWriterStatus::Unknown};
  std::optional<MediaError> failure;
  std::optional<MediaError> lastRefusal;
  MediaTime sessionStart;

  AVFormatContext* format = nullptr;
  int fd = -1;  // a claimed file is open from the writer's creation on
  // The file is this writer's (made by it, or claimed by the caller for it) and goes when it
  // holds no movie: writing never started, failed to start or was cancelled. `fileId` tells it
  // from a file that has since taken its name.
  bool ownsFile = false;
  std::pair<dev_t, ino_t> fileId{};
  std::vector<std::unique_ptr<writer::Track>> tracks;  // in the order of the writer's inputs

  ~AssetWriterCore();

  bool writing() const { return status.load() == AssetWriterStatus::Writing; }
  bool sessionStarted() const { return sessionStart.isValid(); }
  bool fragmented() const { return fragmentInterval.isValid() && fragmentInterval > MediaTime::zero(); }

  // Marks the writer failed. The encoders and the file stay open (this may be called from inside
  // a track) until releaseIfFailed() at the end of the public call.
  bool fail(MediaError error);
  bool failFfmpeg(int code, const std::string& what);
  // A failure to put the movie into its file; a full disk is told as such.
  bool failOutput(int code, const std::string& what);
  // A sample refused while the movie goes on; error() reports it until the writer fails.
  bool refuse(std::string reason);

  // Writes one encoded packet, its times in `from`; a muxer or file error fails the writer.
  bool write(AVPacket* packet, AVStream* stream, AVRational from);

  // Creates the file (or takes the claimed one) and gives the muxer its output.
  bool openOutput();
  // Frees the muxer and closes the file; removes the file when asked and it is the writer's.
  // The file of a writer that failed is cut back to its last complete fragment.
  void closeOutput(bool removeFile);
  // Closes the file of a writer that failed; returns `result` for the caller's convenience.
  bool releaseIfFailed(bool result) {
    if (status.load() == AssetWriterStatus::Failed) closeOutput(false);
    return result;
  }

 private:
  void keepCompleteFragments();
};

namespace writer {

// ---- Tracks: one encoder and one stream each (AssetWriterTrack.cpp and the two below) ----

class Track {
 public:
  virtual ~Track() = default;
  // Opens the encoder and adds the stream; before the header.
  virtual foundation::Status open(AVFormatContext* format) = 0;
  // Drains the encoder into the movie; before the trailer. False when the writer failed.
  virtual bool finish(AssetWriterCore& core) = 0;

 protected:
  // Sends `frame` (null: the end) and writes every packet that comes out.
  bool encode(AssetWriterCore& core, AVFrame* frame);
  // Writes (or holds) one packet that the encoder gave; the packet is left empty.
  virtual bool takePacket(AssetWriterCore& core, AVPacket* packet);
  // Opens `encoder` on codec_ and adds its stream; makes the packet and the frame the track
  // reuses.
  foundation::Status openCodec(AVFormatContext* format, const AVCodec* encoder, AVDictionary** options);
  // Gives the track's frame buffers of its own to fill (the encoder may still hold the last
  // ones); false, with the writer failed, when there is no memory.
  bool writableFrame(AssetWriterCore& core);

  CodecPtr codec_;
  AVStream* stream_ = nullptr;  // owned by the format context
  PacketPtr packet_;
  FramePtr frame_;  // one per track, filled afresh for every picture or sound frame
};

// AssetWriterVideoTrack.cpp: BGRA pictures to H.264 through libx264.
class VideoTrack final : public Track {
 public:
  VideoTrack(VideoSettings settings, AffineTransform transform) : settings_(settings), transform_(transform) {}

  foundation::Status open(AVFormatContext* format) override;
  // `pts` in kVideoTimeBase, from the session's start.
  bool append(AssetWriterCore& core, const PixelBuffer& pixels, std::int64_t pts);
  bool finish(AssetWriterCore& core) override;

 private:
  bool takePacket(AssetWriterCore& core, AVPacket* packet) override;
  bool writeHeld(AssetWriterCore& core, std::optional<std::int64_t> nextPts);

  // BGRA to 4:2:0 into frame_; an FFmpeg error code, or 0.
  int convert(const PixelBuffer& pixels);
  // Threads of the encoder, and of the conversion for pictures of `height` rows.
  static int encoderThreads();
  static int conversionThreads(int height);
  static constexpr unsigned kMaxWriterThreads = 4;

  VideoSettings settings_;
  AffineTransform transform_;
  std::unique_ptr<SwsContext, ff::ScalerFreer> scaler_;
  FramePtr source_;  // the picture being converted, lent to the scaler
  PacketPtr held_;
  std::int64_t lastPts_ = -1;
  std::int64_t lastInterval_ = 0;
};

// AssetWriterSoundTrack.cpp: signed 16-bit interleaved sound to AAC through FFmpeg's encoder.
class AudioTrack final : public Track {
 public:
  explicit AudioTrack(AudioSettings settings) : settings_(settings) {}

  foundation::Status open(AVFormatContext* format) override;
  int sampleRate() const { return settings_.sampleRate; }
  int channels() const { return settings_.channels; }
  // `start`: the buffer's first sample as a sample count from the session's start.
  bool append(AssetWriterCore& core, const std::int16_t* samples, int frames, std::int64_t start);
  bool finish(AssetWriterCore& core) override;

 private:
  bool addSamples(AssetWriterCore& core, const std::int16_t* samples, int frames);
  bool addSilence(AssetWriterCore& core, std::int64_t frames);
  bool encodeWholeFrames(AssetWriterCore& core);
  bool encodeFrame(AssetWriterCore& core, int frames);
  bool takePacket(AssetWriterCore& core, AVPacket* packet) override;

  AudioSettings settings_;
  std::unique_ptr<SwrContext, ff::ResamplerFreer> resampler_;
  std::unique_ptr<AVAudioFifo, ff::AudioFifoFreer> fifo_;
  std::vector<float> converted_;
  int frameSize_ = 1024;
  // Where the next buffer joins, in samples from the session's start. The track starts at the
  // session's start like the pictures (readers would move a later first sample to 0), so sound
  // that begins later is preceded by silence.
  std::int64_t next_ = 0;
  std::int64_t encoded_ = 0;  // samples handed to the encoder so far
};

}  // namespace writer

}  // namespace media
