/*
 * Lends GL texture names to camera frames and takes them back. A name comes from the free list or
 * glGenTextures, is filled by an upload and stays with a live texture until release. It then
 * returns to the free list or goes to the context for deletion. Flushing has to come before
 * release, since it walks only the live textures.
 */
#include "KCameraTextureCache.h"

#include <algorithm>

#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "classes/KOGLProcessor/KOGLRender.h"
#include "platform/gl/Context.h"

namespace {

// Names kept for reuse. A frame holds one texture at a time, so a couple covers any overlap.
constexpr std::size_t kMaxFreeNames = 2;

}  // namespace

std::unique_ptr<KCameraTextureCache> KCameraTextureCache::create(std::shared_ptr<gl::Context> context) {
  if (!context) return nullptr;
  return std::unique_ptr<KCameraTextureCache>(new KCameraTextureCache(std::move(context)));
}

// A name is either free or held by a live texture, so the two loops delete none twice.
KCameraTextureCache::~KCameraTextureCache() {
  for (GLuint name : freeNames_) context_->deleteObject(gl::ObjectKind::Texture, name);
  for (const auto& texture : live_) context_->deleteObject(gl::ObjectKind::Texture, texture->name_);
}

GLuint KCameraTextureCache::takeName() {
  if (!freeNames_.empty()) {
    const GLuint name = freeNames_.back();
    freeNames_.pop_back();
    return name;
  }
  GLuint name = 0;
  glGenTextures(1, &name);
  return name;
}

// With two names already kept, a third is deleted.
void KCameraTextureCache::giveBack(GLuint name) {
  if (freeNames_.size() < kMaxFreeNames) {
    freeNames_.push_back(name);
  } else {
    context_->deleteObject(gl::ObjectKind::Texture, name);
  }
}

std::shared_ptr<KCameraTexture> KCameraTextureCache::createTextureFromImage(KOGLRender& renderer,
                                                                            const media::PixelBufferRef& pixelBuffer) {
  if (!pixelBuffer || pixelBuffer->pixelFormat() != media::kPixelFormat32BGRA) return nullptr;
  const GLuint name = takeName();
  if (!name) return nullptr;
  if (!renderer.uploadCameraFrame(name, pixelBuffer->baseAddress(), pixelBuffer->width(), pixelBuffer->height(),
                                  pixelBuffer->bytesPerRow())) {
    giveBack(name);
    return nullptr;
  }
  ++uploads_;
  std::shared_ptr<KCameraTexture> texture(new KCameraTexture(name, pixelBuffer));
  // This shared reference keeps the texture live even if the caller drops its own.
  live_.push_back(texture);
  return texture;
}

bool KCameraTextureCache::flush(KOGLRender& renderer) {
  bool allWritten = true;
  for (const auto& texture : live_) {
    if (!texture->drawnInto_) continue;
    // Cleared before the read-back, so a failed one is not retried by the next flush.
    texture->drawnInto_ = false;
    media::PixelBuffer& buffer = *texture->pixelBuffer_;
    if (renderer.readFrameTexture(texture->name_, buffer.baseAddress(), buffer.width(), buffer.height(),
                                  buffer.bytesPerRow())) {
      ++writeBacks_;
    } else {
      KLOG("the drawn frame could not be written back into its %dx%d pixel buffer", buffer.width(), buffer.height());
      allWritten = false;
    }
  }
  return allWritten;
}

void KCameraTextureCache::releaseTexture(const std::shared_ptr<KCameraTexture>& texture) {
  if (!texture) return;
  const auto it = std::find(live_.begin(), live_.end(), texture);
  // A second release stops here; otherwise one name could enter the free list twice and serve two
  // frames at once.
  if (it == live_.end()) return;
  live_.erase(it);
  giveBack(texture->name_);
  texture->name_ = 0;  // the name may already stand for the next frame
}
