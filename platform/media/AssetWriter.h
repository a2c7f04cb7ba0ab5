#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"

// The movie writer: camera frames and microphone sound in, one QuickTime movie out, encoded with
// FFmpeg (H.264 through libx264, AAC through FFmpeg's own encoder).
//
// Use, all from one thread (the recording queue); status() may be read from any thread:
//   1. AssetWriter::create(path, QuickTimeMovie, &error): refuses a path that is taken (a movie
//      is never overwritten) or whose folder is missing. Or, where the caller claims the movie's
//      name itself by creating the file (open with O_CREAT | O_EXCL, the next name on EEXIST, so
//      that no two recordings get one file), AssetWriter::createForClaimedFile(path, ...) for
//      that empty file: the writer writes into it, and removes it as create()'s writers remove
//      the file they made (below).
//   2. An AssetWriterInput per media type, made from an output-settings dictionary (keys below),
//      checked first with canApplyOutputSettings(); a PixelBufferAdaptor over the video input;
//      addInput() for each. Inputs are fixed once writing starts.
//   3. startWriting() creates the file and writes the header; startSessionAtSourceTime(t) makes
//      t the movie's time 0.
//   4. Append samples while isReadyForMoreMediaData(): frames through the adaptor (or as sample
//      buffers), sound as sample buffers. Each is encoded at once, on the calling thread.
//   5. finishWriting() flushes both encoders and writes the trailer, synchronously.
// A writer removes its file when it holds no movie: writing never started (the writer went
// away before), startWriting() failed, or cancelWriting() was called. Otherwise the file is
// kept, also when writing fails part-way.
//
// Timestamps are used as given, less the session's start: a frame at start + 1.5 s is shown at
// 1.5 s. Frames must come in strictly increasing time; one that does not, a frame of another
// size, or a sample before the session is refused (append returns false, the movie goes on).
// Both tracks begin at the session's start, since readers move a track's late first sample to
// 0 and the tracks would play apart: the first picture is shown from the start whenever it came,
// and sound that begins later is preceded by silence.
// Sound is kept contiguous: a buffer that starts within a few milliseconds of where the last one
// ended is joined to it, a later one is preceded by silence, and one that overlaps is cut to the
// part not yet written; a buffer with nothing new (a repeat, an older one) is refused. The AAC
// encoder's priming packet is not written (the edit list that would hide it does not survive
// fragmented movies in common readers), so sound keeps its times and the track fades in over
// its first 1024 samples.
//
// With a movie fragment interval set, the file is cut into fragments of about that length as it
// is written (FFmpeg's frag_duration, in microseconds): a recording that ends without its
// trailer keeps every fragment written before. The movie header goes out first, holding no
// samples, and each fragment carries its own: a header that held the first fragment could only
// be written once every track had a sample, so a silent sound track would hold all the pictures
// back until the end.
//
// Errors are values: the writer's status turns Failed and error() says what and why. Nothing
// here throws or ends the process on bad input. When the disk is full (or the file reaches the
// largest size allowed) the writer fails with an error that says so, and a fragmented movie is
// cut back to its last complete fragment, so what was written before plays to its end.

namespace media {

// ---- Output settings: foundation::Value dictionaries with these keys ----

// Video: codec (string), width and height (integers, even, 2 to 16384), and compression
// properties (a dictionary): average bit rate in bits per second, maximum key-frame interval in
// frames. Without a bit rate the encoder picks its quality; without an interval it is 30.
inline constexpr const char* kVideoCodecKey = "AVVideoCodecKey";
inline constexpr const char* kVideoCodecH264 = "avc1";
inline constexpr const char* kVideoWidthKey = "AVVideoWidthKey";
inline constexpr const char* kVideoHeightKey = "AVVideoHeightKey";
inline constexpr const char* kVideoCompressionPropertiesKey = "AVVideoCompressionPropertiesKey";
inline constexpr const char* kVideoAverageBitRateKey = "AVVideoAverageBitRateKey";
inline constexpr const char* kVideoMaxKeyFrameIntervalKey = "AVVideoMaxKeyFrameIntervalKey";

// Sound: format (the four-character code as an integer), sample rate, channels, bit rate per
// channel (64000 when absent) and channel layout (data). Only the default layout of the channel
// count is written, so the layout must be absent or empty. Sound buffers must come at the
// settings' rate and channel count, as signed 16-bit interleaved samples.
inline constexpr const char* kAudioFormatIDKey = "AVFormatIDKey";
inline constexpr std::uint32_t kAudioFormatMPEG4AAC = fourCharCode('a', 'a', 'c', ' ');
inline constexpr const char* kAudioSampleRateKey = "AVSampleRateKey";
inline constexpr const char* kAudioNumberOfChannelsKey = "AVNumberOfChannelsKey";
inline constexpr const char* kAudioEncoderBitRatePerChannelKey = "AVEncoderBitRatePerChannelKey";
inline constexpr const char* kAudioChannelLayoutKey = "AVChannelLayoutKey";

// Source attributes of a pixel-buffer adaptor: what the frames handed to it are. Frames are
// BGRA; a width or height given here must match the input's.
inline constexpr const char* kPixelBufferOpenGLCompatibilityKey = "OpenGLCompatibility";
inline constexpr const char* kPixelBufferWidthKey = "Width";
inline constexpr const char* kPixelBufferHeightKey = "Height";
inline constexpr const char* kPixelBufferPixelFormatTypeKey = "PixelFormatType";

// A 2-D affine transform as a display transform is given: a point (x, y) of the stored picture
// is shown at (a x + c y + tx, b x + d y + ty).
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static AffineTransform identity() { return {}; }
  // A rotation by `radians` (counter-clockwise in a y-up frame): a = cos, b = sin, c = -sin, d = cos.
  static AffineTransform rotation(double radians);
  // The nine numbers of a movie track's display matrix as FFmpeg keeps them: 16.16 fixed point,
  // except the third column (2.30).
  void toDisplayMatrix(std::int32_t matrix[9]) const;

  bool operator==(const AffineTransform&) const = default;
};

enum class MovieFileType { QuickTimeMovie };

enum class AssetWriterStatus { Unknown, Writing, Completed, Failed, Cancelled };

const char* assetWriterStatusName(AssetWriterStatus status);

class AssetWriterInput;
class PixelBufferAdaptor;
struct AssetWriterCore;

class AssetWriter {
 public:
  // Where a test can make the next writer fail, as a full disk or a broken file would.
  enum class FailurePoint { None, Create, StartWriting, Append, Finish };
  // The next writer (of any thread) that reaches `point` fails there, once. None disarms.
  static void injectFailure(FailurePoint point);

  // A writer for a new movie at `path`; null, with `error` set, when the path is taken, its
  // folder does not exist or is not a folder, or the file type is unknown.
  static std::shared_ptr<AssetWriter> create(const std::string& path, MovieFileType fileType,
                                             MediaError* error = nullptr);
  // A writer for the file at `path`, which the caller has just created (claimed) for this
  // movie; null, with `error` set, unless `path` names an existing, empty, regular file that is
  // not a link. Otherwise as create().
  static std::shared_ptr<AssetWriter> createForClaimedFile(const std::string& path, MovieFileType fileType,
                                                           MediaError* error = nullptr);
  ~AssetWriter();
  AssetWriter(const AssetWriter&) = delete;
  AssetWriter& operator=(const AssetWriter&) = delete;

  const std::string& outputPath() const;
  MovieFileType outputFileType() const { return MovieFileType::QuickTimeMovie; }

  // Before startWriting. Invalid or not positive: one unfragmented movie.
  void setMovieFragmentInterval(MediaTime interval);
  MediaTime movieFragmentInterval() const;

  AssetWriterStatus status() const;
  // The error that failed the writer; while it has not failed, the reason the last append was
  // refused (the status stays Writing); nullopt when nothing went wrong.
  std::optional<MediaError> error() const;

  // Whether an input of `mediaType` can encode with `settings` (see the keys above).
  bool canApplyOutputSettings(const foundation::Value& settings, MediaType mediaType) const;
  // Before startWriting, one input per media type, an input belongs to one writer.
  bool canAddInput(const std::shared_ptr<AssetWriterInput>& input) const;
  // Adds the input when canAddInput allows it; returns whether it did.
  bool addInput(const std::shared_ptr<AssetWriterInput>& input);
  const std::vector<std::shared_ptr<AssetWriterInput>>& inputs() const { return inputs_; }

  // Opens the encoders, creates the file (never replacing one; a claimed file is written into)
  // and writes the header. False, with the status Failed, the error set and the file removed,
  // when any of it fails; false without a change when the writer is not in its Unknown state or
  // has no input.
  bool startWriting();
  // The source time that becomes the movie's time 0; samples are accepted from then on. Once
  // per writer, after startWriting.
  void startSessionAtSourceTime(MediaTime startTime);
  MediaTime sessionStartTime() const;

  // Flushes the encoders, writes the trailer and closes the file; true when the status is
  // Completed. A writer that failed earlier stays Failed (and keeps its error and its file).
  bool finishWriting();
  // The same, then `completion` on the calling thread.
  void finishWritingWithCompletionHandler(const std::function<void()>& completion);
  // Stops writing and removes the file; the status becomes Cancelled.
  void cancelWriting();

 private:
  explicit AssetWriter(std::shared_ptr<AssetWriterCore> core);
  bool start();
  bool finish();
  std::shared_ptr<AssetWriterCore> core_;
  std::vector<std::shared_ptr<AssetWriterInput>> inputs_;
};

class AssetWriterInput {
 public:
  // An input for `mediaType` with `outputSettings`; null (logged) when the settings are not
  // ones the writer can encode.
  static std::shared_ptr<AssetWriterInput> create(MediaType mediaType, const foundation::Value& outputSettings);
  ~AssetWriterInput();
  AssetWriterInput(const AssetWriterInput&) = delete;
  AssetWriterInput& operator=(const AssetWriterInput&) = delete;

  MediaType mediaType() const;
  const foundation::Value& outputSettings() const;

  // Encoding is done as samples come, so a real-time source never waits; the flag is kept for
  // callers that read it back.
  void setExpectsMediaDataInRealTime(bool realTime);
  bool expectsMediaDataInRealTime() const;
  // The display transform of a video track, written into the movie; before writing starts.
  void setTransform(const AffineTransform& transform);
  const AffineTransform& transform() const;

  // True while the input can take a sample: its writer is writing, its session has started and
  // the input has not been marked finished (nor held back, below).
  bool isReadyForMoreMediaData() const;
  // Encodes one sample: a camera frame into a video input, a sound buffer into an audio input.
  // False when it is refused (see the file comment) or the writer fails on it.
  bool appendSampleBuffer(const SampleBufferRef& sample);
  // No more samples will come; later appends are refused.
  void markAsFinished();

  // For tests: holds the input "not ready" as a busy encoder would be, so callers' handling of
  // an input that cannot take a sample can be exercised.
  void setHeldBack(bool heldBack);

 private:
  struct State;
  friend class AssetWriter;
  friend class PixelBufferAdaptor;
  explicit AssetWriterInput(std::unique_ptr<State> state);
  bool appendFrame(const PixelBuffer* pixels, MediaTime presentationTime);
  std::unique_ptr<State> state_;
};

// Appends camera pictures to a video input.
class PixelBufferAdaptor {
 public:
  // Null (logged) when the input is not a video input, already has an adaptor or its writer
  // has started, or when the attributes name a pixel format other than BGRA or a size other
  // than the input's.
  static std::shared_ptr<PixelBufferAdaptor> create(std::shared_ptr<AssetWriterInput> input,
                                                    const foundation::Value& sourcePixelBufferAttributes);

  const std::shared_ptr<AssetWriterInput>& assetWriterInput() const { return input_; }
  const foundation::Value& sourcePixelBufferAttributes() const { return attributes_; }

  // Encodes the picture at `presentationTime`; false when refused (no buffer, another size, a
  // time not after the previous frame's or before the session) or the writer fails on it.
  bool appendPixelBuffer(const PixelBufferRef& pixelBuffer, MediaTime presentationTime);

 private:
  PixelBufferAdaptor(std::shared_ptr<AssetWriterInput> input, foundation::Value attributes)
      : input_(std::move(input)), attributes_(std::move(attributes)) {}
  std::shared_ptr<AssetWriterInput> input_;
  foundation::Value attributes_;
};

}  // namespace media
