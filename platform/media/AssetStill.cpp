/*
 * Opens movies through FFmpeg to get their first picture, their duration or a summary of their
 * packets, and turns RGB pictures into JPEG and back. The movie functions begin with openMovie and
 * own the opened context for the length of one call, so nothing carries over between calls. A
 * still is decoded, sized, scaled and turned in that order: its size is worked out as shown, but
 * the pixels are scaled as stored and only the scaled result is turned. The JPEG functions wrap
 * two helpers that report through a bool and a message buffer, which the wrappers make into a
 * Result.
 */
#include "platform/media/AssetStill.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/media/FfmpegHandles.h"
#include "platform/media/FfmpegLog.h"

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace media {

using foundation::Result;

namespace {

using ff::avError;
using ff::CodecFreer;
using ff::FormatCloser;
using ff::FrameFreer;
using ff::PacketFreer;
using ff::ScalerFreer;

// Enough packets to reach the first picture of any sane movie; a file that yields none by then
// is treated as having none.
constexpr int kMaxPacketsForFirstPicture = 2000;
// Pictures larger than this many pixels are refused by the JPEG reader.
constexpr std::uint64_t kMaxJpegPixels = 64ull << 20;

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

// FormatPtr takes over only once avformat_open_input succeeds, because FFmpeg frees its own
// context when opening fails. From then on an early return closes it.
Result<FormatPtr> openMovie(const std::string& path) {
  AVFormatContext* raw = nullptr;
  routeFfmpegLog();
  const int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  if (rc < 0) return Result<FormatPtr>::failure(fmt::format("cannot open {}: {}", path, avError(rc)));
  FormatPtr format(raw);
  const int info = avformat_find_stream_info(format.get(), nullptr);
  if (info < 0) return Result<FormatPtr>::failure(fmt::format("cannot read {}: {}", path, avError(info)));
  return format;
}

// The quarter turn or mirroring nearest to a display matrix, as the signs of its 2x2 part: a point
// (x, y) of the stored picture goes to (a x + c y, b x + d y), moved back into the picture.
struct Turn {
  int a = 1, b = 0, c = 0, d = 1;
  bool quarter() const { return a == 0; }
};

// Weighs the diagonal against the other two entries and keeps only the signs, so scale and small
// angles drop out: a = 60000, b = 20000, c = -20000, d = 60000 compares 120000 with 40000 and
// gives the identity. A tie, as with a matrix of zeros, goes to the unturned branch.
Turn turnOf(const std::int32_t m[9]) {
  auto sign = [](double v) { return v < 0 ? -1 : 1; };
  const double a = m[0], b = m[1], c = m[3], d = m[4];
  Turn t;
  if (std::fabs(a) + std::fabs(d) >= std::fabs(b) + std::fabs(c)) {
    t = Turn{sign(a), 0, 0, sign(d)};
  } else {
    t = Turn{0, sign(b), sign(c), 0};
  }
  return t;
}

// The duration the container states, else the first a track states.
std::optional<double> statedDuration(const AVFormatContext* format) {
  // Zero is a stated duration; AV_NOPTS_VALUE or a negative one is not. The container counts in
  // microseconds, so 2500000 gives 2.5 s.
  if (format->duration != AV_NOPTS_VALUE && format->duration >= 0) {
    return static_cast<double>(format->duration) / AV_TIME_BASE;
  }
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration >= 0) {
      // A track counts in its own time base: 900 ticks of 1/600 s give 1.5 s. The first track that
      // states a duration wins, whatever its kind, even if another is longer.
      return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    }
  }
  return std::nullopt;
}

}  // namespace

PixelSize AssetStill::fitInBox(PixelSize size, PixelSize box) {
  if (size.width <= 0 || size.height <= 0) return size;
  // Starting at 1 rules out enlarging, since each limited side can only lower it. For 1920x1080 in
  // a 640x640 box the width asks for 0.333 and the height for 0.593; the smaller wins and gives
  // 640x360.
  double scale = 1.0;
  if (box.width > 0) scale = std::min(scale, static_cast<double>(box.width) / size.width);
  if (box.height > 0) scale = std::min(scale, static_cast<double>(box.height) / size.height);
  if (scale >= 1.0) return size;
  auto side = [&](int n) { return std::max(1, static_cast<int>(std::lround(n * scale))); };
  return {side(size.width), side(size.height)};
}

// Moves pixels without resampling, so the buffer keeps its size. The matrix's translation is not
// used; the shifts are worked out from the signs instead. The image must hold width * height * 3
// bytes.
RgbImage AssetStill::applyDisplayMatrix(const RgbImage& image, const std::int32_t matrix[9]) {
  const Turn t = turnOf(matrix);
  if (t.a == 1 && t.d == 1) return image;
  RgbImage out;
  out.width = t.quarter() ? image.height : image.width;
  out.height = t.quarter() ? image.width : image.height;
  out.pixels.resize(image.pixels.size());
  // A negative factor sends a side of n pixels to 0 down to -(n - 1), so n - 1 is added to bring
  // it back. With a = 0, b = 1, c = -1, d = 0 a 4x2 picture becomes 2x4, shiftX is 1, and pixel
  // (3, 0) lands at (1, 3): a clockwise quarter turn.
  const int shiftX = (t.a < 0 || t.c < 0) ? out.width - 1 : 0;
  const int shiftY = (t.b < 0 || t.d < 0) ? out.height - 1 : 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const int ox = t.a * x + t.c * y + shiftX;
      const int oy = t.b * x + t.d * y + shiftY;
      const std::uint8_t* from = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
      std::uint8_t* to = &out.pixels[(static_cast<std::size_t>(oy) * out.width + ox) * 3];
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
  }
  return out;
}

Result<RgbImage> AssetStill::imageAtTimeZero(const std::string& moviePath, PixelSize box) {
  using Failed = Result<RgbImage>;
  auto opened = openMovie(moviePath);
  if (!opened) return Failed::failure(opened.error());
  FormatPtr format = opened.take();

  const AVCodec* codec = nullptr;
  const int streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (streamIndex < 0 || !codec) return Failed::failure(fmt::format("{} has no video track it can decode", moviePath));
  AVStream* stream = format->streams[streamIndex];

  std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
  if (!decoder) return Failed::failure("out of memory");
  if (avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) {
    return Failed::failure(fmt::format("{}: bad video parameters", moviePath));
  }
  // One thread: the first picture comes out of the first packets, not after a pipeline fills.
  decoder->thread_count = 1;
  if (const int rc = avcodec_open2(decoder.get(), codec, nullptr); rc < 0) {
    return Failed::failure(fmt::format("{}: cannot start the decoder: {}", moviePath, avError(rc)));
  }

  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  if (!packet || !frame) return Failed::failure("out of memory");
  bool got = false;
  bool flushed = false;
  // Each packet sent is followed at once by a request for a picture, so the decoder's output does
  // not pile up and block the next send. Packets of other tracks count towards the limit too.
  for (int packets = 0; !got && !flushed && packets < kMaxPacketsForFirstPicture; ++packets) {
    const int read = av_read_frame(format.get(), packet.get());
    // A read error is handled like the end of the file. A codec that delays its pictures may still
    // hold the first one, and gives it up only after the null packet.
    if (read < 0) {
      avcodec_send_packet(decoder.get(), nullptr);  // drain what the decoder holds
      flushed = true;
    } else if (packet->stream_index != streamIndex) {
      av_packet_unref(packet.get());
      continue;
    } else {
      avcodec_send_packet(decoder.get(), packet.get());  // a damaged packet is skipped
      av_packet_unref(packet.get());
    }
    got = avcodec_receive_frame(decoder.get(), frame.get()) == 0;
  }
  if (!got) return Failed::failure(fmt::format("{} gave no picture", moviePath));
  // Checked on the decoded frame, whose size can differ from what the container states, and before
  // a buffer is sized from it. The cap also keeps int products such as target.width * 3 from
  // overflowing.
  if (frame->width <= 0 || frame->height <= 0 || frame->width > kMaxSide || frame->height > kMaxSide) {
    return Failed::failure(fmt::format("{}: picture of {}x{} refused", moviePath, frame->width, frame->height));
  }

  // Used when the track carries no matrix. Entries are 16.16 fixed point, where 0x10000 is 1,
  // except the last, which has 30 fraction bits, so 0x40000000 is 1.
  std::int32_t identity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
  const std::int32_t* matrix = identity;
  std::size_t sideSize = 0;
  const std::uint8_t* side = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &sideSize);
  std::int32_t stored[9];
  if (side && sideSize >= sizeof stored) {
    std::memcpy(stored, side, sizeof stored);
    matrix = stored;
  }
  const bool quarter = turnOf(matrix).quarter();

  // Shown size: pixels may not be square.
  PixelSize shown{frame->width, frame->height};
  const AVRational sar = frame->sample_aspect_ratio;
  if (sar.num > 0 && sar.den > 0 && sar.num != sar.den) {
    // Only the width is corrected: 1440x1080 with a 4:3 pixel ratio is shown as 1920x1080. A ratio
    // with a 0 in it is unknown and counts as square.
    const double w = static_cast<double>(frame->width) * sar.num / sar.den;
    shown.width = std::clamp(static_cast<int>(std::lround(w)), 1, kMaxSide);
  }
  // The box applies to the turned picture, so the sides are swapped for the fit and swapped back
  // afterwards. A stored 1920x1080 with a quarter turn is shown as 1080x1920; a 540x960 box halves
  // it, the scaler makes 960x540, and the turn gives 540x960.
  if (quarter) std::swap(shown.width, shown.height);
  PixelSize target = fitInBox(shown, box);
  if (quarter) std::swap(target.width, target.height);  // scale the stored picture, then turn it

  std::unique_ptr<SwsContext, ScalerFreer> scaler(
      sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), target.width,
                     target.height, AV_PIX_FMT_RGB24, SWS_AREA, nullptr, nullptr, nullptr));
  if (!scaler) return Failed::failure(fmt::format("{}: cannot convert its pictures", moviePath));
  RgbImage image;
  image.width = target.width;
  image.height = target.height;
  image.pixels.resize(static_cast<std::size_t>(target.width) * target.height * 3);
  std::uint8_t* planes[4] = {image.pixels.data(), nullptr, nullptr, nullptr};
  int strides[4] = {target.width * 3, 0, 0, 0};
  const int rows = sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
  if (rows != target.height) return Failed::failure(fmt::format("{}: scaling failed", moviePath));
  return applyDisplayMatrix(image, matrix);
}

Result<double> AssetStill::durationSeconds(const std::string& moviePath) {
  auto opened = openMovie(moviePath);
  if (!opened) return Result<double>::failure(opened.error());
  if (auto seconds = statedDuration(opened.value().get())) return *seconds;
  return Result<double>::failure(fmt::format("{} states no duration", moviePath));
}

Result<MovieSamples> AssetStill::movieSamples(const std::string& moviePath) {
  auto opened = openMovie(moviePath);
  if (!opened) return Result<MovieSamples>::failure(opened.error());
  AVFormatContext* format = opened.value().get();
  MovieSamples samples;
  // The QuickTime / MPEG-4 family is one reader in FFmpeg: "mov,mp4,m4a,3gp,3g2,mj2".
  samples.quickTime = std::string_view(format->iformat->name).find("mov") != std::string_view::npos;
  samples.duration = statedDuration(format);
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  if (!packet) return Result<MovieSamples>::failure("out of memory");
  int read = 0;
  while (!samples.videoSample && (read = av_read_frame(format, packet.get())) >= 0) {
    samples.anySample = true;
    samples.videoSample = format->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    av_packet_unref(packet.get());
  }
  // Both parts are needed: a movie with only sound also ends in AVERROR_EOF, and a damaged one may
  // stop with another error before it gives a packet.
  samples.noSampleToTheEnd = !samples.anySample && read == AVERROR_EOF;
  return samples;
}

int AssetStill::videoPacketCount(const std::string& moviePath) {
  auto opened = openMovie(moviePath);
  if (!opened) return 0;
  AVFormatContext* format = opened.value().get();
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video < 0) return 0;
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  int frames = 0;
  while (packet && av_read_frame(format, packet.get()) >= 0) {
    frames += packet->stream_index == video;
    av_packet_unref(packet.get());
  }
  return frames;
}

// ---- JPEG ----
//
// libjpeg reports fatal errors through error_exit, which by default ends the process. Ours jumps
// back to the function that started the work. Those functions keep no C++ object with a destructor
// between setjmp and the jump (the jump would skip it), only plain data and libjpeg's own structs.

namespace {

// manager has to stay the first member: libjpeg hands the callbacks a pointer to it, and they cast
// that back to the whole struct. truncated carries a warning from the middle of a read to its end.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool truncated;
};

// libjpeg requires that error_exit does not return. The text is made before the jump because the
// code it lands in destroys the struct the text is made from.
extern "C" void jpegErrorExit(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings are not printed. A picture that ends early is taken as damaged: libjpeg would fill
// the missing rows with grey and call it read.
extern "C" void jpegEmitMessage(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegErrors*>(info->err)->truncated = true;
}

// Has to run before the jpeg_create calls, which can already report errors through the slot.
// jpeg_std_error fills in the defaults, so the replacements come after it.
void installErrors(JpegErrors& errors, jpeg_error_mgr** slot) {
  *slot = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpegErrorExit;
  errors.manager.emit_message = jpegEmitMessage;
  errors.message[0] = '\0';
  errors.truncated = false;
}

// Compresses into a buffer that libjpeg allocates with malloc; the caller frees *out either way.
bool compressJpeg(const std::uint8_t* pixels, int width, int height, int quality, unsigned char** out,
                  unsigned long* outSize, char* message) {
  jpeg_compress_struct info;
  JpegErrors errors;
  installErrors(errors, &info.err);
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", errors.message);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, outSize);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Reads in_color_space, so that is set first, and picks a default quality, so jpeg_set_quality
  // comes after.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

// Reads the header, sizes the destination, then the pixels.
bool decompressJpeg(const unsigned char* bytes, unsigned long size, RgbImage* image, char* message) {
  jpeg_decompress_struct info;
  JpegErrors errors;
  installErrors(errors, &info.err);
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", errors.message);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes, size);
  jpeg_read_header(&info, TRUE);
  // Belongs between the header, which picks a default output colour space, and the start, which
  // fixes it. A picture libjpeg cannot convert to RGB ends in jpegErrorExit.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const std::uint64_t pixels = static_cast<std::uint64_t>(info.output_width) * info.output_height;
  if (info.output_components != 3 || pixels == 0 || pixels > kMaxJpegPixels) {
    jpeg_destroy_decompress(&info);
    std::snprintf(message, JMSG_LENGTH_MAX, "unsupported picture of %ux%u", info.output_width, info.output_height);
    return false;
  }
  image->width = static_cast<int>(info.output_width);
  image->height = static_cast<int>(info.output_height);
  image->pixels.resize(pixels * 3);
  const std::size_t stride = static_cast<std::size_t>(info.output_width) * 3;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image->pixels.data() + info.output_scanline * stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  // Looked at after the last row, because the warning does not stop the decoding. The image is
  // already filled by then; decodeJpeg drops it along with the failure.
  if (errors.truncated) {
    std::snprintf(message, JMSG_LENGTH_MAX, "the picture ends early");
    return false;
  }
  return true;
}

}  // namespace

Result<std::string> AssetStill::jpegData(const RgbImage& image, float quality) {
  // The compressor reads whole rows through a bare pointer, so a buffer shorter than the stated
  // size would be read past its end.
  if (image.empty() || image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 3) {
    return Result<std::string>::failure("no picture to write as JPEG");
  }
  // Infinity and NaN fall back to 0.8, which becomes 80; clamp alone would let NaN through. Below,
  // 0.004 would round to 0 and is raised to 1.
  const float q = std::isfinite(quality) ? std::clamp(quality, 0.0f, 1.0f) : 0.8f;
  const int libjpegQuality = std::max(1, static_cast<int>(std::lround(q * 100.0f)));
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX] = {};
  const bool ok = compressJpeg(image.pixels.data(), image.width, image.height, libjpegQuality, &buffer, &size, message);
  std::string bytes;
  if (ok && buffer) bytes.assign(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  if (!ok) return Result<std::string>::failure(fmt::format("JPEG writing failed: {}", message));
  return bytes;
}

Result<RgbImage> AssetStill::decodeJpeg(std::string_view bytes) {
  if (bytes.empty()) return Result<RgbImage>::failure("no JPEG data");
  RgbImage image;
  char message[JMSG_LENGTH_MAX] = {};
  if (!decompressJpeg(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()),
                      &image, message)) {
    return Result<RgbImage>::failure(fmt::format("JPEG reading failed: {}", message));
  }
  return image;
}

}  // namespace media
