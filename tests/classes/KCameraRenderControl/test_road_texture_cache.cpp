// The camera texture cache on its own: one upload per frame, a write-back into the pixel buffer
// only for a texture the renderer drew into, rows that keep the buffer's own row length, and
// names reused from frame to frame.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "classes/KCameraRenderControl/KCameraTextureCache.h"
#include "classes/KOGLProcessor/KOGLRender.h"
#include "platform/media/PixelBuffer.h"
#include "support/GlTestFixture.h"

namespace {

constexpr int kWidth = 100;  // 400 bytes a row, padded to 448
constexpr int kHeight = 10;
constexpr uint8_t kPadding = 0xAB;

// A picture with a different colour in every pixel, and the padding after each row marked.
media::PixelBufferRef picture(int seed) {
  auto buffer = media::PixelBuffer::create(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    std::memset(buffer->row(y), kPadding, static_cast<size_t>(buffer->bytesPerRow()));
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = buffer->pixel(x, y);
      p[0] = static_cast<uint8_t>(x * 2 + seed);
      p[1] = static_cast<uint8_t>(y * 20 + seed);
      p[2] = static_cast<uint8_t>(x + y + seed);
      p[3] = 255;
    }
  }
  return buffer;
}

// Every byte of a buffer, its row padding included.
std::vector<uint8_t> bytesOf(const media::PixelBuffer& buffer) {
  return std::vector<uint8_t>(buffer.baseAddress(), buffer.baseAddress() + buffer.dataSize());
}

class CameraTextureCache : public testsupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_GT(picture(0)->bytesPerRow(), kWidth * 4) << "the rows must be padded for this test";
    render = std::make_unique<KOGLRender>();
    render->updateBackingSize(kWidth, kHeight);
    cache = KCameraTextureCache::create(sharedContext());
    ASSERT_NE(cache, nullptr);
  }
  void TearDown() override {
    cache.reset();
    render.reset();
    GlTest::TearDown();
  }

  std::unique_ptr<KOGLRender> render;
  std::unique_ptr<KCameraTextureCache> cache;
};

TEST_F(CameraTextureCache, AFrameIsWrittenBackOnlyOnceItWasDrawnInto) {
  const media::PixelBufferRef buffer = picture(0);
  const std::vector<uint8_t> original = bytesOf(*buffer);
  const media::PixelBufferRef drawn = picture(90);  // what the renderer leaves in the texture

  const auto texture = cache->createTextureFromImage(*render, buffer);
  ASSERT_NE(texture, nullptr);
  EXPECT_TRUE(glIsTexture(texture->name()));
  EXPECT_EQ(texture->pixelBuffer(), buffer);
  EXPECT_EQ(cache->uploadCount(), 1u);
  ASSERT_TRUE(render->uploadCameraFrame(texture->name(), drawn->baseAddress(), kWidth, kHeight, drawn->bytesPerRow()));

  // A frame that was only shown goes on untouched.
  EXPECT_TRUE(cache->flush(*render));
  EXPECT_EQ(bytesOf(*buffer), original);
  EXPECT_EQ(cache->writeBackCount(), 0u);

  // Drawn into: the picture comes back row by row into the buffer's own rows, the padding
  // between them left as it was.
  texture->setDrawnInto();
  EXPECT_TRUE(cache->flush(*render));
  EXPECT_EQ(bytesOf(*buffer), bytesOf(*drawn));
  EXPECT_EQ(cache->writeBackCount(), 1u);
  EXPECT_TRUE(cache->flush(*render));
  EXPECT_EQ(cache->writeBackCount(), 1u) << "written back twice";

  cache->releaseTexture(texture);
  EXPECT_EQ(cache->liveTextureCount(), 0u);
}

TEST_F(CameraTextureCache, NamesAreReusedAndAReleasedTextureIsNotWrittenBack) {
  const media::PixelBufferRef first = picture(0);
  auto texture = cache->createTextureFromImage(*render, first);
  ASSERT_NE(texture, nullptr);
  const GLuint name = texture->name();
  texture->setDrawnInto();
  cache->releaseTexture(texture);
  EXPECT_EQ(texture->name(), 0u);

  const media::PixelBufferRef second = picture(40);
  const std::vector<uint8_t> secondAsGiven = bytesOf(*second);
  auto next = cache->createTextureFromImage(*render, second);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->name(), name);
  EXPECT_EQ(cache->liveTextureCount(), 1u);
  const std::vector<uint8_t> firstAsGiven = bytesOf(*first);
  EXPECT_TRUE(cache->flush(*render));
  EXPECT_EQ(bytesOf(*first), firstAsGiven);
  EXPECT_EQ(bytesOf(*second), secondAsGiven);
  EXPECT_EQ(cache->writeBackCount(), 0u);
  cache->releaseTexture(next);
}

TEST_F(CameraTextureCache, WhatMakesNoPictureGivesNoTexture) {
  EXPECT_EQ(cache->createTextureFromImage(*render, nullptr), nullptr);
  EXPECT_EQ(cache->liveTextureCount(), 0u);
  EXPECT_EQ(cache->uploadCount(), 0u);
  EXPECT_EQ(KCameraTextureCache::create(nullptr), nullptr);

  // A renderer that has no backing size yet cannot read a frame back: the buffer keeps its
  // picture and the flush says so.
  KOGLRender unsized;
  const media::PixelBufferRef buffer = picture(7);
  const std::vector<uint8_t> asGiven = bytesOf(*buffer);
  auto texture = cache->createTextureFromImage(unsized, buffer);
  ASSERT_NE(texture, nullptr);
  texture->setDrawnInto();
  EXPECT_FALSE(cache->flush(unsized));
  EXPECT_EQ(bytesOf(*buffer), asGiven);
  cache->releaseTexture(texture);
}

}  // namespace
