// The synthetic camera's scene and frame counter, and the synthetic microphone's tone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "platform/media/CaptureDevice.h"
#include "platform/media/FfmpegHandles.h"
#include "platform/media/SessionPresets.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/SyntheticMicrophone.h"

namespace {

using media::FrameCounterCode;
using media::PixelBuffer;
using media::PixelBufferRef;
using media::SyntheticCameraSource;
namespace ff = media::ff;

// Checks the synthetic devices directly, without a session: pictures are drawn by the scene helper
// from a frame number and a time, and the number is read back from the blocks in the picture. It
// must read back at each preset size and after a trip through H.264, and give nothing when the
// blocks are absent or damaged. The remaining tests compare whole pictures with each other, step
// the camera source through its frame times, and measure the microphone's tone from its samples.
PixelBufferRef scene(int width, int height, int position, std::int64_t frame, double seconds, bool torch) {
  auto buffer = PixelBuffer::create(width, height);
  SyntheticCameraSource::drawScene(*buffer, position, frame, seconds, torch);
  return buffer;
}

// Averages the brightness of the rows from y0 down, with the usual weights for blue, green and red
// in the BGRA byte order. y0 must be less than the height, or the division is 0 by 0.
double meanLuma(const PixelBuffer& b, int y0) {
  double sum = 0;
  long n = 0;
  for (int y = y0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x, ++n)
      sum += 0.114 * b.pixel(x, y)[0] + 0.587 * b.pixel(x, y)[1] + 0.299 * b.pixel(x, y)[2];
  return sum / n;
}

TEST(CaptureSynthetic, FrameCounterReadsBackAtEveryPresetSize) {
  // 0 and 65535 set none or all of the 16 bits; 0x5555 and 0xAAAA alternate them in both phases,
  // so that each data cell is tried in both colours beside opposite neighbours.
  const std::uint32_t numbers[] = {0, 1, 59, 105, 0x5555, 0xAAAA, 65535};
  for (const media::SessionPresetSize& entry : media::kSessionPresetSizes) {
    for (const media::FrameSize size : {entry.main, entry.front}) {
      if (size.width == 0) continue;
      for (std::uint32_t n : numbers) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " #" + std::to_string(n));
        auto frame = scene(size.width, size.height, media::kCaptureDevicePositionBack, n, n / 30.0, false);
        EXPECT_EQ(FrameCounterCode::read(*frame), std::optional<std::uint32_t>(n));
      }
    }
  }
  // Only the low 16 bits are drawn: 65543 is 65536 + 7 and reads as 7.
  EXPECT_EQ(FrameCounterCode::read(*scene(640, 480, 1, 65536 + 7, 0, false)), std::optional<std::uint32_t>(7))
      << "the count wraps at 16 bits";
}

TEST(CaptureSynthetic, PicturesWithoutTheBlocksReadAsNothing) {
  auto black = PixelBuffer::create(640, 480);
  black->fill(0, 0, 0);
  EXPECT_EQ(FrameCounterCode::read(*black), std::nullopt) << "no white start cell";
  auto white = PixelBuffer::create(640, 480);
  white->fill(255, 255, 255);
  EXPECT_EQ(FrameCounterCode::read(*white), std::nullopt) << "no black end cell";
  auto flipped = scene(640, 480, media::kCaptureDevicePositionBack, 6, 0, false);
  const int cell = FrameCounterCode::cellSize(640);
  // Frame 6 is 110 in binary, so its last data cell is black. Painted white, the cells spell 7
  // while the parity cell still belongs to 6, and the reader must reject the picture rather than
  // return a wrong number.
  for (int y = cell; y < 2 * cell; ++y)  // turn bit 0 (the last data cell) from black to white
    for (int x = 17 * cell; x < 18 * cell; ++x) std::memset(flipped->pixel(x, y), 255, 4);
  EXPECT_EQ(FrameCounterCode::read(*flipped), std::nullopt) << "one wrong cell fails the parity";
  auto tiny = PixelBuffer::create(40, 8);
  EXPECT_EQ(FrameCounterCode::read(*tiny), std::nullopt) << "too small to hold the blocks";
  FrameCounterCode::draw(*tiny, 3);  // drawing where it doesn't fit changes nothing
  // A drawn pixel would be opaque, so an alpha still at 0 shows that the new buffer was left
  // untouched.
  EXPECT_EQ(tiny->pixel(5, 5)[3], 0);
}

// Encodes the frames with H.264 at `bitRate` and decodes them again, as a movie would carry
// them; returns the counter read from each decoded picture's luminance.
std::vector<std::optional<std::uint32_t>> throughH264(const std::vector<PixelBufferRef>& frames, long bitRate) {
  const int w = frames[0]->width(), h = frames[0]->height();
  std::vector<std::optional<std::uint32_t>> read;
  av_log_set_level(AV_LOG_ERROR);
  const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
  const AVCodec* decoderCodec = avcodec_find_decoder(AV_CODEC_ID_H264);
  // A missing codec gives an empty result, which the caller notices because it compares the number
  // of results with the number of frames.
  if (!encoder || !decoderCodec) return read;
  std::unique_ptr<AVCodecContext, ff::CodecFreer> enc(avcodec_alloc_context3(encoder));
  enc->width = w;
  enc->height = h;
  enc->pix_fmt = AV_PIX_FMT_YUV420P;
  enc->time_base = {1, 15};
  enc->framerate = {15, 1};
  enc->bit_rate = bitRate;
  // With at most 30 frames in a group, the caller's 45 frames reach into a second one, so the
  // counter is read from predicted pictures as well as key frames.
  enc->gop_size = 30;
  av_opt_set(enc->priv_data, "preset", "veryfast", 0);
  std::unique_ptr<AVCodecContext, ff::CodecFreer> dec(avcodec_alloc_context3(decoderCodec));
  if (avcodec_open2(enc.get(), encoder, nullptr) < 0 || avcodec_open2(dec.get(), decoderCodec, nullptr) < 0)
    return read;
  std::unique_ptr<SwsContext, ff::ScalerFreer> toYuv(
      sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
  std::unique_ptr<AVFrame, ff::FrameFreer> in(av_frame_alloc());
  in->format = AV_PIX_FMT_YUV420P;
  in->width = w;
  in->height = h;
  av_frame_get_buffer(in.get(), 0);
  std::unique_ptr<AVFrame, ff::FrameFreer> out(av_frame_alloc());
  std::unique_ptr<AVPacket, ff::PacketFreer> packet(av_packet_alloc());
  // One frame in does not mean one packet out: the encoder may hold frames back and release
  // several later. Both loops therefore run until their codec has nothing ready, and each decoded
  // picture is read before its frame is reused.
  auto drain = [&] {
    while (avcodec_receive_packet(enc.get(), packet.get()) == 0) {
      avcodec_send_packet(dec.get(), packet.get());
      av_packet_unref(packet.get());
      while (avcodec_receive_frame(dec.get(), out.get()) == 0) {
        // Plane 0 of a YUV420P picture is the luminance. Its rows may be padded, so the line size
        // is passed along with the width.
        read.push_back(FrameCounterCode::readLuma(out->data[0], out->width, out->height, out->linesize[0]));
        av_frame_unref(out.get());
      }
    }
  };
  for (size_t i = 0; i < frames.size(); ++i) {
    // The encoder may still hold a reference to the previous picture's buffer. This call gives the
    // frame a buffer of its own in that case, so that the scaling below does not overwrite a
    // picture waiting to be encoded.
    av_frame_make_writable(in.get());
    const std::uint8_t* src[1] = {frames[i]->baseAddress()};
    const int srcStride[1] = {frames[i]->bytesPerRow()};
    sws_scale(toYuv.get(), src, srcStride, 0, h, in->data, in->linesize);
    in->pts = static_cast<std::int64_t>(i);
    avcodec_send_frame(enc.get(), in.get());
    drain();
  }
  // A null frame tells the encoder that no more will come and makes it give up the pictures it
  // held back; the null packet below does the same for the decoder. Without both, the last frames
  // would be missing from the result.
  avcodec_send_frame(enc.get(), nullptr);
  drain();
  avcodec_send_packet(dec.get(), nullptr);
  while (avcodec_receive_frame(dec.get(), out.get()) == 0) {
    read.push_back(FrameCounterCode::readLuma(out->data[0], out->width, out->height, out->linesize[0]));
    av_frame_unref(out.get());
  }
  return read;
}

TEST(CaptureSynthetic, FrameCounterSurvivesH264AtRecordingBitRates) {
  // Recording bit rates: 2.5 bits a pixel below 640x480, 4.5 from there on.
  const media::FrameSize sizes[] = {{192, 144}, {480, 360}, {1280, 720}};
  for (const media::FrameSize size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const long pixels = static_cast<long>(size.width) * size.height;
    // The threshold of 307200 is 640 times 480. For 192x144 this gives 27648 * 2.5 = 69120 bits a
    // second, for 1280x720 it gives 921600 * 4.5 = 4147200.
    const long bitRate = static_cast<long>(pixels * (pixels >= 307200 ? 4.5 : 2.5));
    std::vector<PixelBufferRef> frames;
    for (int i = 0; i < 45; ++i)
      frames.push_back(scene(size.width, size.height, media::kCaptureDevicePositionBack, 100 + i, i / 15.0, false));
    const auto read = throughH264(frames, bitRate);
    ASSERT_EQ(read.size(), frames.size()) << "libx264 and the H.264 decoder come with the FFmpeg libraries";
    for (size_t i = 0; i < read.size(); ++i)
      EXPECT_EQ(read[i], std::optional<std::uint32_t>(static_cast<std::uint32_t>(100 + i))) << "frame " << i;
  }
}

TEST(CaptureSynthetic, SceneMovesDiffersBetweenCamerasAndBrightensUnderTheTorch) {
  auto back0 = scene(640, 480, media::kCaptureDevicePositionBack, 0, 0.0, false);
  auto back1 = scene(640, 480, media::kCaptureDevicePositionBack, 1, 1.0 / 30, false);
  auto front0 = scene(640, 480, media::kCaptureDevicePositionFront, 0, 0.0, false);
  auto lit0 = scene(640, 480, media::kCaptureDevicePositionBack, 0, 0.0, true);
  auto differing = [](const PixelBuffer& a, const PixelBuffer& b, int fromRow) {
    long n = 0;
    for (int y = fromRow; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) n += std::memcmp(a.pixel(x, y), b.pixel(x, y), 4) != 0;
    return n;
  };
  // The counter blocks end above this row. Leaving them out keeps the changing number from passing
  // for a moving scene, and the unlit blocks from lowering the torch's brightness.
  const int belowCounter = 2 * FrameCounterCode::cellSize(640);
  EXPECT_GT(differing(*back0, *back1, belowCounter), 640 * 10) << "the scene moves from frame to frame";
  EXPECT_GT(differing(*back0, *front0, belowCounter), 640 * 480 / 2) << "front and back differ";
  EXPECT_GT(meanLuma(*lit0, belowCounter), meanLuma(*back0, belowCounter) + 40) << "the torch brightens";
  EXPECT_EQ(FrameCounterCode::read(*lit0), std::optional<std::uint32_t>(0)) << "but not the blocks";
  // Every pixel is opaque.
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; x += 7) ASSERT_EQ(front0->pixel(x, y)[3], 255);
}

TEST(CaptureSynthetic, CameraSourceStepsAtItsRateOrTheLongerLimit) {
  SyntheticCameraSource source(media::kCaptureDevicePositionBack);
  ASSERT_TRUE(source.open());
  auto buffer = PixelBuffer::create(192, 144);
  std::vector<media::MediaTime> times;
  const media::MediaTime limits[] = {media::MediaTime(), media::MediaTime(), media::MediaTime(40, 600),
                                     media::MediaTime(10, 600)};
  // The next time is the last frame's plus the longer of 20/600 s and the limit. The first frame
  // is at 0; then no limit gives 20, a limit of 40 gives 60, and the shorter limit of 10 is
  // ignored and gives 80. Only readFrame moves the source on.
  for (const media::MediaTime& limit : limits) {
    times.push_back(source.nextFrameTime(limit));
    ASSERT_TRUE(source.readFrame(*buffer, {{192, 144}, 0, false}));
  }
  EXPECT_EQ(times, (std::vector<media::MediaTime>{media::MediaTime(0, 600), media::MediaTime(20, 600),
                                                  media::MediaTime(60, 600), media::MediaTime(80, 600)}));
  EXPECT_EQ(source.nextFrameTime(media::MediaTime()), source.nextFrameTime(media::MediaTime()))
      << "asking again without reading does not move on";
}

TEST(CaptureSynthetic, MicrophoneToneChangesPitchEachSecondWithoutClicks) {
  media::SyntheticMicrophoneSource mic;
  ASSERT_TRUE(mic.open());
  EXPECT_EQ(mic.sampleRate(), 44100);
  EXPECT_EQ(mic.channels(), 1);
  const int seconds = 5;
  std::vector<std::int16_t> sound(44100 * seconds);
  // Blocks of 1000 samples don't line up with the 44100 of a second, so the pitch changes in the
  // middle of a read. The last block holds the remaining 500.
  for (size_t at = 0; at < sound.size(); at += 1000)
    ASSERT_TRUE(mic.read(sound.data() + at, static_cast<int>(std::min<size_t>(1000, sound.size() - at))));
  for (int s = 0; s < seconds; ++s) {
    SCOPED_TRACE(s);
    int crossings = 0;
    std::int16_t peak = 0;
    // Starting one past the second's first sample keeps i - 1 inside the array and leaves out the
    // pair that spans two pitches.
    for (int i = s * 44100 + 1; i < (s + 1) * 44100; ++i) {
      crossings += (sound[i - 1] < 0) != (sound[i] < 0);
      peak = std::max<std::int16_t>(peak, static_cast<std::int16_t>(std::abs(sound[i])));
    }
    const double pitch = media::SyntheticMicrophoneSource::pitchAtSecond(s);
    // A tone crosses zero twice in each cycle, so half the crossings in one second is its pitch in
    // Hz. The tolerance covers a cycle cut off at either end.
    EXPECT_NEAR(crossings / 2.0, pitch, 2.0);
    EXPECT_NEAR(peak, 0.3 * 32767, 30);
  }
  // No jump between neighbouring samples is larger than the steepest tone allows.
  const double steepest = 0.3 * 32767 * 2 * M_PI * 880.0 / 44100 + 2;
  // A sine's largest step is its amplitude times the phase step: 9830 * 2 * pi * 880 / 44100 is
  // about 1232, plus 2 for rounding. A phase that jumped when the pitch changed could exceed this
  // and would be heard as a click.
  for (size_t i = 1; i < sound.size(); ++i) ASSERT_LE(std::abs(sound[i] - sound[i - 1]), steepest) << i;
}

}  // namespace
