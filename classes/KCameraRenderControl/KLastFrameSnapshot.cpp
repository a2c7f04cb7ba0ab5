#include "KLastFrameSnapshot.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "KRenderControlScreen.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "classes/KOGLProcessor/KOGLRender.h"
#include "classes/KOGLProcessor/KOGLView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/gl/Context.h"

namespace {

// The picture read from the view (w x h) scaled to w2 x h2 by averaging the block of read pixels
// that each scaled pixel covers, every channel on its own.
gl::Image scaleDown(const gl::Image& read, int w2, int h2) {
  gl::Image out(w2, h2);
  for (int y2 = 0; y2 < h2; ++y2) {
    const int y0 = static_cast<int>(static_cast<long>(y2) * read.height / h2);
    const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long>(y2 + 1) * read.height / h2));
    for (int x2 = 0; x2 < w2; ++x2) {
      const int x0 = static_cast<int>(static_cast<long>(x2) * read.width / w2);
      const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<long>(x2 + 1) * read.width / w2));
      unsigned sums[4] = {0, 0, 0, 0};
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
          for (int c = 0; c < 4; ++c) sums[c] += read.at(x, y)[c];
      const unsigned count = static_cast<unsigned>((y1 - y0) * (x1 - x0));
      for (int c = 0; c < 4; ++c) out.at(x2, y2)[c] = static_cast<std::uint8_t>((sums[c] + count / 2) / count);
    }
  }
  return out;
}

// PNG bytes of the picture's colour (its fourth byte is not kept); empty when it can't be made.
std::vector<std::uint8_t> encodePngRGB(const gl::Image& picture) {
  std::vector<std::uint8_t> rgb(static_cast<size_t>(picture.width) * picture.height * 3);
  for (size_t i = 0, n = static_cast<size_t>(picture.width) * picture.height; i < n; ++i)
    std::copy_n(&picture.pixels[i * 4], 3, &rgb[i * 3]);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  const png_int_32 stride = picture.width * 3;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), stride, nullptr)) {
    KLOG("last frame: %s", image.message);
    return {};
  }
  std::vector<std::uint8_t> png(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), stride, nullptr)) {
    KLOG("last frame: %s", image.message);
    return {};
  }
  png.resize(size);
  return png;
}

}  // namespace

// ---- the request ("Video Processing Queue") ---------------------------------------------------

void KLastFrameSnapshot::requestAtStop(KOGLRender* render) {
  if (!render || render->m_backForWindow) return;
  render->m_bGetScreenSnap = true;
  requestedByStop_ = true;
}

std::optional<KLastFrameSnapshot::Reading> KLastFrameSnapshot::answer(const std::shared_ptr<KOGLView>& view) {
  requestedByStop_ = false;
  if (!view) return std::nullopt;
  return read(*view);
}

std::optional<KLastFrameSnapshot::Reading> KLastFrameSnapshot::endRequest(KOGLRender* render,
                                                                          const std::shared_ptr<KOGLView>& view,
                                                                          gl::Context* context) {
  if (!std::exchange(requestedByStop_, false)) return std::nullopt;
  // Taken back from the renderer, so that no later frame answers this stop.
  if (!render || !render->m_bGetScreenSnap.exchange(false)) return std::nullopt;
  if (!view || !mainViewShowsRecording_) {
    KLOG("the recording drew no frame into the preview: no last-frame image");
    return std::nullopt;
  }
  // The stop was quicker than the next frame: the preview still shows the last recorded frame.
  if (!context || (!context->isCurrent() && !context->makeCurrent())) {
    KLOG("m_oglContext failed.");
    return std::nullopt;
  }
  return read(*view);
}

std::optional<KLastFrameSnapshot::Reading> KLastFrameSnapshot::read(KOGLView& view) {
  if (view.m_viewFramebuffer() == 0) return std::nullopt;
  const float scale = view.contentScaleFactor();
  const KOGLSize bounds = view.publishedBoundsSize();
  const int width = std::min(static_cast<int>(bounds.width * scale), view.m_viewWidth());
  const int height = std::min(static_cast<int>(bounds.height * scale), view.m_viewHeight());
  if (width <= 0 || height <= 0) return std::nullopt;
  glBindFramebuffer(GL_FRAMEBUFFER, view.m_viewFramebuffer());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gl::Image pixels = gl::readPixelsRGBA(0, 0, width, height);
  if (pixels.width != width || pixels.height != height) {
    KLOG("the last frame could not be read");
    return std::nullopt;
  }
  return Reading{std::move(pixels), scale};
}

// ---- the picture (main thread) ----------------------------------------------------------------

void KLastFrameSnapshot::deliver(const Reading& reading, KRenderControlScreen* screen,
                                 foundation::DispatchQueue& writingQueue) {
  // Back to the view's size in points. The first row read (the drawable's bottom row) stays the
  // first row of the picture: the screen shows its GL views upside down, so this is the picture
  // upright as the user saw it.
  const gl::Image& read = reading.pixels;
  const int w2 = std::max(1, static_cast<int>(static_cast<float>(read.width) / reading.scale));
  const int h2 = std::max(1, static_cast<int>(static_cast<float>(read.height) / reading.scale));
  gl::Image picture = (w2 == read.width && h2 == read.height) ? read : scaleDown(read, w2, h2);
  for (size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;  // no alpha
  std::vector<std::uint8_t> png = encodePngRGB(picture);
  if (png.empty()) return;
  auto image = std::make_shared<ui::Image>(w2, h2);
  image->pixels() = std::move(picture.pixels);
  if (screen) screen->showRecordingSavedAnimation(image);
  if (!writingQueue.async([png = std::move(png)] {
        if (!KNSVideoProcessor::saveTempLastFrame(png)) KLOG("the last frame could not be saved");
      }))
    KLOG("\"%s\" has stopped: the last frame is not saved", kMovieWritingQueueLabel);
}
