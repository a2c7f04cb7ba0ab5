#pragma once

#include <GLES2/gl2.h>

#include <array>
#include <cstddef>

// The renderer's seven offscreen targets, numbered 0 to 6: a framebuffer each, with one 8-bit
// RGBA (or, where the renderer asks, BGRA) texture as colour attachment 0 (linear,
// clamp-to-edge, no depth buffer). Passes take a target from here at the size they need and
// never make storage of their own. Both orders hold the same 8-bit values, so what is drawn and
// sampled is the same in either; the renderer picks the order of its frame textures, so that a
// target and a frame of one size copy into each other byte for byte.
//
// A bind specifies the texture's storage anew only when the size (or format) asked differs from
// what it holds: new storage costs an allocation, and the software renderer first waits for the
// draws that still read the old one. Every pass draws over the whole viewport of its target, so
// what the storage held before never shows.
class KOGLRenderTargetPool {
 public:
  static constexpr int kCount = 7;

  KOGLRenderTargetPool() = default;
  KOGLRenderTargetPool(const KOGLRenderTargetPool&) = delete;
  KOGLRenderTargetPool& operator=(const KOGLRenderTargetPool&) = delete;

  // Makes the seven anew at width x height in `format` (GL_RGBA or GL_BGRA_EXT), deleting the
  // earlier ones; an incomplete framebuffer is logged and the rest are made all the same. Leaves
  // framebuffer 0 bound.
  void create(GLsizei width, GLsizei height, GLenum format = GL_RGBA);
  void destroy();

  // Binds target `index` as the draw target at width x height: its framebuffer, its texture on the
  // active unit, the storage when the size changed, and the viewport. `clear` clears it with the
  // current clear colour. False, binding nothing, for an index out of range or before create().
  bool bind(int index, GLsizei width, GLsizei height, bool clear);

  GLuint texture(int index) const { return m_txtRender[static_cast<std::size_t>(index)]; }
  // The format of every target's storage.
  GLenum format() const { return format_; }
  // Whether target `index` has storage of width x height.
  bool holds(int index, GLsizei width, GLsizei height) const;

  // By the names the engine has always given them; 0 before create().
  std::array<GLuint, kCount> m_txtFramebuffer{};
  std::array<GLuint, kCount> m_txtRender{};

 private:
  struct Storage {
    GLsizei width = 0, height = 0;
    GLenum format = 0;
    bool operator==(const Storage&) const = default;
  };
  void specify(std::size_t index, const Storage& storage);

  std::array<Storage, kCount> storage_{};
  GLenum format_ = GL_RGBA;
};
