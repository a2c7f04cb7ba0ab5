#pragma once

#include <GLES2/gl2.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/gl/Pixels.h"

namespace gl {

// The OpenGL ES layer behind a GL view. The view's colour renderbuffer gets its storage here, at
// the layer's size in pixels, and presenting reads the drawn picture out into the surface's front
// buffer, from which the interface composes its window or screenshot and tests read it.
//
// The drawable side (storage, present) runs on the thread where the view's context is current.
// The front buffer may be read from any thread: a present replaces it whole.
class ViewSurface {
 public:
  ViewSurface() = default;
  ViewSurface(const ViewSurface&) = delete;
  ViewSurface& operator=(const ViewSurface&) = delete;

  // Gives the renderbuffer bound to GL_RENDERBUFFER RGBA8 storage of width x height pixels and
  // makes it this surface's drawable. False, with a log line, when no renderbuffer is bound, a
  // size is negative or GL refuses the storage (larger than the renderer allows, out of memory).
  // A 0 x 0 layer gets 0 x 0 storage, which no framebuffer accepts as complete.
  bool allocateStorage(int width, int height);
  // Forgets the drawable; its owner deletes the renderbuffer. The front buffer keeps its picture.
  void releaseDrawable();

  GLuint renderbuffer() const { return renderbuffer_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Reads the whole drawable through `framebuffer`, which has the drawable as colour attachment
  // 0, into the front buffer, and restores the framebuffer binding. False, with a log line and
  // the front buffer unchanged, when there is no drawable or the framebuffer does not show it.
  bool present(GLuint framebuffer);
  // Presents the renderbuffer bound to GL_RENDERBUFFER, which must be this surface's drawable
  // (as a context presents its bound renderbuffer on the phone). Reads through the bound
  // framebuffer when the drawable is attached there, else through a temporary one.
  bool presentRenderbuffer();

  // The last presented picture, TOP ROW FIRST: row 0 is the top of the screen, i.e. GL's highest
  // row (the reverse of Image's usual order), as the layer shows the drawable before any layer
  // transform of its view. Empty (0 x 0) before the first present. Any thread.
  Image frontImage() const;
  // The same picture without copying it; nullptr before the first present.
  std::shared_ptr<const Image> frontBuffer() const { return front_.load(std::memory_order_acquire); }
  // How many presents have replaced the front buffer, so a reader can tell a new picture.
  uint64_t presentCount() const { return presents_.load(std::memory_order_acquire); }

 private:
  bool readInto(GLuint framebuffer);

  GLuint renderbuffer_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::atomic<std::shared_ptr<const Image>> front_;
  std::atomic<uint64_t> presents_{0};
};

}  // namespace gl
