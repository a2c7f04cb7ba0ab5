#pragma once

#include <GLES2/gl2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/PixelBuffer.h"

namespace gl {
class Context;
}

class KOGLRender;

// One camera frame as a GL texture of the render context, from the cache's
// createTextureFromImage() until its releaseTexture().
class KCameraTexture {
 public:
  GLuint name() const { return name_; }
  const media::PixelBufferRef& pixelBuffer() const { return pixelBuffer_; }
  // The renderer has drawn into the texture (a recorded frame): the next flush writes the
  // picture back into the pixel buffer.
  void setDrawnInto() { drawnInto_ = true; }
  bool drawnInto() const { return drawnInto_; }

 private:
  friend class KCameraTextureCache;
  KCameraTexture(GLuint name, media::PixelBufferRef pixelBuffer) : name_(name), pixelBuffer_(std::move(pixelBuffer)) {}

  GLuint name_;
  media::PixelBufferRef pixelBuffer_;
  bool drawnInto_ = false;
};

// The camera texture cache: turns each camera pixel buffer into a GL texture with one upload,
// and, for a frame the renderer has drawn back into (a recorded frame), reads the texture back
// into the same pixel buffer before the buffer goes on to the movie writer. These are the only
// copies a frame's pixels make on their way.
//
// The layout of a frame texture (rows, format, alpha) and the way back out of it belong to the
// renderer, which defines them once for the whole frame road (KOGLRender::uploadCameraFrame and
// readFrameTexture); the cache moves the bytes through those two and keeps the GL names, which
// it reuses from frame to frame.
//
// Threads: every call runs where the cache's context is current ("Video Processing Queue").
// The cache may be destroyed elsewhere; its names then go back to the context for deletion.
class KCameraTextureCache {
 public:
  // A cache for textures of `context`; null (nothing made) without a context.
  static std::unique_ptr<KCameraTextureCache> create(std::shared_ptr<gl::Context> context);
  ~KCameraTextureCache();
  KCameraTextureCache(const KCameraTextureCache&) = delete;
  KCameraTextureCache& operator=(const KCameraTextureCache&) = delete;

  // A texture holding the buffer's picture (GL_TEXTURE_2D, LINEAR, CLAMP_TO_EDGE), uploaded now
  // through `renderer`. Null, with nothing to release, for a missing buffer, a pixel format
  // other than 32-bit BGRA, or an upload the renderer refuses.
  std::shared_ptr<KCameraTexture> createTextureFromImage(KOGLRender& renderer,
                                                         const media::PixelBufferRef& pixelBuffer);
  // Writes every texture made since its last flush and marked drawn-into back into its pixel
  // buffer, through `renderer`. False when a read-back failed; that buffer keeps what it held.
  bool flush(KOGLRender& renderer);
  // The frame is done with `texture`; its name goes back to the cache for the next frame.
  // A texture drawn into but not flushed is not written back.
  void releaseTexture(const std::shared_ptr<KCameraTexture>& texture);

  // For inspection: textures handed out and not yet released, uploads and write-backs made.
  std::size_t liveTextureCount() const { return live_.size(); }
  std::uint64_t uploadCount() const { return uploads_; }
  std::uint64_t writeBackCount() const { return writeBacks_; }

 private:
  explicit KCameraTextureCache(std::shared_ptr<gl::Context> context) : context_(std::move(context)) {}
  GLuint takeName();
  void giveBack(GLuint name);

  std::shared_ptr<gl::Context> context_;
  std::vector<GLuint> freeNames_;
  std::vector<std::shared_ptr<KCameraTexture>> live_;
  std::uint64_t uploads_ = 0;
  std::uint64_t writeBacks_ = 0;
};
