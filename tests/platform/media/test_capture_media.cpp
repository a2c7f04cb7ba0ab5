// Media time, pixel buffers and sample buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/media/MediaTime.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"

namespace {

using media::MediaTime;

// The first case works over the common timescale of 600 and 44100, which is 88200: 40/600 is 5880
// and 1024/44100 is 2048, so the sum is 7928 and the difference 3832.
TEST(CaptureMediaTime, ArithmeticIsExactAcrossTimescales) {
  struct Case {
    MediaTime a, b, sum, difference;
  } cases[] = {
      {MediaTime(40, 600), MediaTime(1024, 44100), MediaTime(40 * 147 + 1024 * 2, 88200),
       MediaTime(40 * 147 - 1024 * 2, 88200)},
      {MediaTime(1, 3), MediaTime(1, 6), MediaTime(1, 2), MediaTime(1, 6)},
      {MediaTime(5, 1), MediaTime(-3, 1), MediaTime(2, 1), MediaTime(8, 1)},
      // lcm beyond 32 bits: the larger timescale, rounded
      {MediaTime(1, 1000003), MediaTime(1, 999983), MediaTime(2, 1000003), MediaTime(0, 1000003)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.description() + " and " + c.b.description());
    // Equality goes by the moment and not by the fraction, so these checks do not fix which
    // timescale a result carries.
    EXPECT_EQ(c.a + c.b, c.sum);
    EXPECT_EQ(c.a - c.b, c.difference);
  }
  // Thirty frames of 20/600 make exactly one second; no drift from repeated sums.
  MediaTime t = MediaTime::zero();
  // An hour of frames: 108000 additions of 20/600 must land on exactly 3600 s, where a sum of
  // doubles could drift.
  for (int i = 0; i < 30 * 3600; ++i) t += MediaTime(20, 600);
  EXPECT_EQ(t, MediaTime(3600, 1));
  EXPECT_EQ(MediaTime(20, 600) * 45, MediaTime(900, 600));
}

TEST(CaptureMediaTime, ComparisonSecondsRoundingAndInvalidTimes) {
  EXPECT_EQ(MediaTime(1, 2), MediaTime(300, 600));
  EXPECT_LT(MediaTime(299, 600), MediaTime(1, 2));
  EXPECT_GT(MediaTime(44101, 44100), MediaTime(1, 1));
  EXPECT_DOUBLE_EQ(MediaTime(40, 600).seconds(), 1.0 / 15);
  // 1/15 has no exact binary form, so the value has to be rounded to the nearest tick, 40, and not
  // cut off.
  EXPECT_EQ(MediaTime::withSeconds(1.0 / 15, 600), MediaTime(40, 600));
  EXPECT_EQ(MediaTime(1, 3).convertScale(600), MediaTime(200, 600));
  EXPECT_EQ(MediaTime(-1, 1200).convertScale(600).value(), -1) << "halves round away from zero";

  // A default time is invalid, as is one with timescale 0, and arithmetic with an invalid operand
  // stays invalid. Unlike a NaN, it equals itself and has a place in the order.
  const MediaTime invalid;
  EXPECT_FALSE(invalid.isValid());
  EXPECT_FALSE(MediaTime(5, 0).isValid());
  EXPECT_FALSE((invalid + MediaTime(1, 1)).isValid());
  EXPECT_FALSE((MediaTime(1, 1) - invalid).isValid());
  EXPECT_FALSE(MediaTime::withSeconds(std::numeric_limits<double>::infinity(), 600).isValid());
  EXPECT_EQ(invalid, MediaTime::invalid());
  EXPECT_LT(invalid, MediaTime(-1000, 1)) << "no time sorts before every time";
  // Seconds alone cannot tell an invalid time from zero; isValid has to be asked first.
  EXPECT_EQ(invalid.seconds(), 0.0);
  EXPECT_EQ(invalid.description(), "invalid");
}

TEST(CapturePixelBuffer, RowsArePaddedAndSizesChecked) {
  auto buffer = media::PixelBuffer::create(193, 2);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->bytesPerRow(), 832) << "193 * 4 = 772, padded to 64";
  EXPECT_EQ(buffer->dataSize(), 832u * 2);
  EXPECT_EQ(buffer->pixelFormat(), media::kPixelFormat32BGRA);
  buffer->fill(1, 2, 3);
  // The last pixel of the last row is read, so a wrong row stride in fill or pixel would show.
  EXPECT_EQ(buffer->pixel(192, 1)[2], 3);
  EXPECT_EQ(buffer->pixel(192, 1)[3], 255);
  auto copy = buffer->copy();
  // Compares only the 772 bytes of pixels in the row, since the padding after them is not part of
  // the picture.
  EXPECT_EQ(0, std::memcmp(copy->row(1), buffer->row(1), 193 * 4));
  copy->pixel(0, 0)[0] = 99;
  EXPECT_EQ(buffer->pixel(0, 0)[0], 1) << "a copy owns its pixels";

  EXPECT_FALSE(media::PixelBuffer::create(0, 10));
  EXPECT_FALSE(media::PixelBuffer::create(10, -1));
  EXPECT_FALSE(media::PixelBuffer::create(20000, 10));
  // A row of 10 pixels needs 40 bytes, so 39 is refused. A given row length of 40 is kept as it
  // is, without the padding that create adds.
  EXPECT_FALSE(media::PixelBuffer::createWithBytesPerRow(10, 10, 39));
  EXPECT_EQ(media::PixelBuffer::createWithBytesPerRow(10, 10, 40)->bytesPerRow(), 40);
}

// A picture's format must be a video format of the buffer's own size; sound must fill whole frames
// of its channel count. A mismatch yields an empty result.
TEST(CaptureSampleBuffer, FramesAndSoundBuffersCheckTheirFormat) {
  auto pixels = media::PixelBuffer::create(64, 48);
  auto format = media::FormatDescription::video(64, 48);
  auto frame = media::SampleBuffer::videoFrame(pixels, format, MediaTime(40, 600));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->mediaType(), media::MediaType::Video);
  EXPECT_EQ(frame->imageBuffer(), pixels) << "the frame shares the buffer, it does not copy it";
  EXPECT_EQ(frame->numSamples(), 1);
  EXPECT_FALSE(media::SampleBuffer::videoFrame(pixels, media::FormatDescription::video(32, 48), MediaTime()));
  EXPECT_FALSE(media::SampleBuffer::videoFrame(nullptr, format, MediaTime()));
  EXPECT_FALSE(media::SampleBuffer::videoFrame(pixels, media::FormatDescription::audio(44100, 1), MediaTime()));

  auto stereo = media::FormatDescription::audio(48000, 2);
  EXPECT_EQ(stereo->bytesPerFrame(), 4);
  // Six values in two channels are three frames: 12 bytes at two bytes a value, lasting 3/48000 s.
  // Samples are counted in frames, not in single values.
  auto sound = media::SampleBuffer::audioSamples({1, 2, 3, 4, 5, 6}, stereo, MediaTime(7, 1));
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->numSamples(), 3);
  EXPECT_EQ(sound->dataLength(), 12u);
  EXPECT_EQ(sound->duration(), MediaTime(3, 48000));
  EXPECT_EQ(sound->imageBuffer(), nullptr);
  EXPECT_FALSE(media::SampleBuffer::audioSamples({1, 2, 3}, stereo, MediaTime())) << "half a frame";
  EXPECT_FALSE(media::FormatDescription::audio(0, 1));
  EXPECT_FALSE(media::FormatDescription::video(0, 10));
}

}  // namespace
