#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <vector>

// How a camera frame enters the engine and its recorded picture leaves it: the upload into the
// frame texture, the IO framebuffer through which a recorded picture is written back into that
// texture, and the read-back for the movie writer. Owns the IO framebuffer and its own texture,
// never the frame texture.
//
// Orientation, decided here for the whole road. A camera frame is BGRA with its top row first
// in memory. It is uploaded as it lies: memory row 0 becomes texture row 0 (t = 0), which the
// quad puts at the bottom of every viewport, so in GL's own terms the picture stands upside
// down, and every pass keeps it so (m_bFlipView mirrors it top to bottom about the centre, as
// it would any picture). Reading back returns GL row 0 first into memory row 0: the frame the
// writer gets, like the last-frame snapshot read from the view, is top row first and upright,
// and nothing on the road flips it. A view's layer shows GL's top row at the top
// (gl::ViewSurface::frontImage), which is the picture's bottom row: the camera screen turns
// its views' layers upside down, and that one flip makes the preview upright. Whatever shows a
// view's picture on its own (render-still, a screenshot of the view alone) applies the same
// flip, and only that one.
class KOGLFrameIO {
 public:
  KOGLFrameIO() = default;
  KOGLFrameIO(const KOGLFrameIO&) = delete;
  KOGLFrameIO& operator=(const KOGLFrameIO&) = delete;

  // Asks the context what it can do with BGRA: upload it, draw into it, read it back. Needs the
  // context current.
  void init();
  // The IO framebuffer anew, with a texture of its own at width x height so that its
  // completeness can be tested (an incomplete one is logged). Leaves framebuffer 0 bound.
  void create(GLsizei width, GLsizei height);
  // Deletes everything, the framebuffer of the uploads too.
  void destroy();

  // Uploads a camera frame into `texture` (made by the caller; any earlier content is replaced)
  // at width x height, with LINEAR filtering and CLAMP_TO_EDGE, and makes every pixel's alpha
  // 255 whatever the buffer held there (an XRGB camera leaves it undefined, and once the film
  // overlay has switched blending on, a transparent frame would vanish from the plain picture).
  // Rows are `bytesPerRow` apart, at least width * 4. False, with nothing uploaded, for a size
  // or row length that makes no picture. The storage it gives the texture is drawable and of
  // frameFormat(), so the next write-back at that size draws or copies into it as it is.
  bool upload(GLuint texture, const uint8_t* bgra, int width, int height, int bytesPerRow);
  // Reads `texture` into a BGRA buffer of width x height with rows `bytesPerRow` apart, top row
  // first as uploaded. Leaves the IO framebuffer bound. False, with the buffer untouched, before
  // create() or when the texture cannot be read.
  bool read(GLuint texture, uint8_t* bgra, int width, int height, int bytesPerRow);
  // Binds the IO framebuffer with `texture` as its colour attachment at width x height, and the
  // viewport over it. A texture the last upload gave that size keeps its storage; any other is
  // specified anew.
  void bindForWriteBack(GLuint texture, GLsizei width, GLsizei height);
  // The write-back without a draw: copies width x height of the bound framebuffer, whose colour
  // buffer has `sourceFormat`, into `texture` byte for byte, then binds as bindForWriteBack. Only
  // into the storage the last upload gave `texture`, at that size and in that format; false,
  // with nothing copied or bound, for any other texture, size or format.
  bool copyForWriteBack(GLuint texture, GLsizei width, GLsizei height, GLenum sourceFormat);

  // Copies the whole of `texture`, just uploaded at width x height, into `destination`, which has
  // storage of that size in the same format, byte for byte: the picture a plain draw of it
  // would give. Leaves the IO framebuffer bound and `destination` on unit 0. False, with
  // nothing copied, for a texture the last upload did not give that size and format, or one
  // the IO framebuffer cannot read.
  bool copyUploadedFrame(GLuint texture, GLuint destination, GLsizei width, GLsizei height, GLenum format);

  // The format of a frame texture's storage after an upload: BGRA where the context can upload
  // and draw into BGRA textures, else RGBA.
  GLenum frameFormat() const;

  // By the names the engine has always given them; 0 before create(). The frame texture
  // replaces the own texture as attachment on every write-back and read-back.
  GLuint m_txtFramebufferIO = 0;
  GLuint m_txtRenderIO = 0;

 private:
  void deleteFramebuffer();
  bool uploadBGRA(GLuint texture, const uint8_t* bgra, int width, int height, int bytesPerRow);
  void uploadSwapped(const uint8_t* bgra, int width, int height, int bytesPerRow);
  bool makeOpaque(GLuint texture);
  bool bgraTexturesDrawable();

  // Where camera frames get their alpha made opaque; made at the first frame that needs it.
  GLuint uploadFramebuffer_ = 0;
  // Whether frames can be uploaded as BGRA as they lie (GL_EXT_texture_format_BGRA8888) and
  // drawn into as they are.
  bool bgraTextures_ = false;
  // Whether recorded frames can be read back as BGRA as they are (GL_EXT_read_format_bgra).
  bool bgraReadback_ = false;
  // The frame texture the last upload gave drawable storage of this size; taken by the next
  // write-back, which then needs no storage of its own.
  struct DrawableFrame {
    GLuint texture = 0;
    GLsizei width = 0, height = 0;
    GLenum format = 0;
  };
  DrawableFrame drawable_;
  // Rows swapped to RGBA for uploads where BGRA frame textures are missing or not drawable.
  std::vector<uint8_t> scratch_;
};
