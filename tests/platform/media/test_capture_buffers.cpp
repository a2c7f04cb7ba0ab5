// The pixel buffers of capture: the pool that hands a buffer out again once its last user has let
// it go, and the session's frames, drawn into such buffers without ever touching one still held.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "capture_test_support.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"
#include "platform/media/SessionPresets.h"

namespace {

using media::PixelBuffer;
using media::PixelBufferPool;
using media::PixelBufferRef;

TEST(CaptureBufferPool, HandsABufferOutAgainOnlyOnceItsLastUserHasLetItGo) {
  PixelBufferPool pool;
  PixelBufferRef first = pool.buffer(64, 48);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width(), 64);
  EXPECT_EQ(first->height(), 48);
  EXPECT_EQ(first->bytesPerRow(), PixelBuffer::create(64, 48)->bytesPerRow()) << "rows padded as a fresh buffer's";
  PixelBuffer* const address = first.get();

  // Held twice, as a frame is by the frame callback and by a sample on its way to the writer.
  auto sample =
      media::SampleBuffer::videoFrame(first, media::FormatDescription::video(64, 48), media::MediaTime(1, 30));
  ASSERT_TRUE(sample);
  first.reset();
  PixelBufferRef second = pool.buffer(64, 48);
  EXPECT_NE(second.get(), address) << "still held by the sample";
  EXPECT_EQ(pool.freeCount(), 0u);

  sample.reset();
  EXPECT_EQ(pool.freeCount(), 1u);
  PixelBufferRef third = pool.buffer(64, 48);
  EXPECT_EQ(third.get(), address) << "let go by all, it comes back";
  EXPECT_EQ(pool.madeCount(), 2u);

  // Let go on another thread, as the writing queue lets frames go.
  foundation::DispatchQueue writer("Movie Writing Queue");
  writer.sync([held = std::move(third)] {});
  EXPECT_EQ(pool.freeCount(), 1u);
}

TEST(CaptureBufferPool, KeepsAFewBuffersOfTheSizeLastAskedFor) {
  PixelBufferPool pool(2);
  std::vector<PixelBufferRef> held;
  for (int i = 0; i < 4; ++i) held.push_back(pool.buffer(32, 32));
  held.clear();
  EXPECT_EQ(pool.freeCount(), 2u) << "the others are freed";

  // A new size (a preset change): the buffers of the old one are no use any more.
  PixelBufferRef old = pool.buffer(32, 32);
  PixelBufferRef wide = pool.buffer(48, 32);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->width(), 48);
  EXPECT_EQ(pool.freeCount(), 0u);
  old.reset();
  EXPECT_EQ(pool.freeCount(), 0u) << "a buffer of the old size is not kept";
  wide.reset();
  EXPECT_EQ(pool.freeCount(), 1u);

  for (auto [width, height] : {std::pair{0, 10}, {10, 0}, {-1, 10}, {16385, 10}, {10, 16385}})
    EXPECT_FALSE(pool.buffer(width, height)) << width << "x" << height;
}

TEST(CaptureBufferPool, ABufferMayOutliveItsPool) {
  PixelBufferRef kept;
  {
    PixelBufferPool pool;
    kept = pool.buffer(16, 16);
  }
  ASSERT_TRUE(kept);
  kept->fill(1, 2, 3);
  EXPECT_EQ(kept->pixel(15, 15)[2], 3);
  kept.reset();  // freed, with no pool to go back to
}

class CaptureBuffers : public capturetest::CaptureTest {};

// Frames kept downstream (by the writer's queue, say) keep their own pictures while the camera
// goes on; the frames that come meanwhile take buffers that were let go, or new ones.
TEST_F(CaptureBuffers, FramesHeldDownstreamKeepTheirPicturesWhileLaterFramesReuseTheOthers) {
  buildSession(media::kCaptureDevicePositionBack, false);
  ASSERT_TRUE(session->setSessionPreset(media::kSessionPresetLow));
  session->startRunning();
  ASSERT_EQ(step(0.0), 1u);
  for (int i = 1; i < 4; ++i) ASSERT_EQ(step(1.0 / 30 + 1e-6), 1u) << i;
  auto first = videoRecorder->video();
  ASSERT_EQ(first.size(), 4u);
  std::set<const PixelBuffer*> letGo = {first[0].sample->imageBuffer().get(), first[3].sample->imageBuffer().get()};
  std::vector<media::SampleBufferRef> kept = {first[1].sample, first[2].sample};
  first.clear();
  videoRecorder->clear();

  for (int i = 4; i < 8; ++i) ASSERT_EQ(step(1.0 / 30 + 1e-6), 1u) << i;
  const auto later = videoRecorder->video();
  ASSERT_EQ(later.size(), 4u);
  int reused = 0;
  for (size_t i = 0; i < later.size(); ++i) {
    const PixelBuffer* buffer = later[i].sample->imageBuffer().get();
    EXPECT_EQ(later[i].counter, std::optional<std::uint32_t>(4 + i));
    for (const auto& k : kept) EXPECT_NE(buffer, k->imageBuffer().get()) << "frame " << 4 + i << " in a held buffer";
    reused += static_cast<int>(letGo.count(buffer));
  }
  EXPECT_EQ(reused, 2) << "the two frames let go are drawn over, the other two are new";
  EXPECT_EQ(media::FrameCounterCode::read(*kept[0]->imageBuffer()), std::optional<std::uint32_t>(1));
  EXPECT_EQ(media::FrameCounterCode::read(*kept[1]->imageBuffer()), std::optional<std::uint32_t>(2));
}

}  // namespace
