#include "platform/gl/ImageFile.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <png.h>

namespace gl {

namespace {

// Both libraries report fatal errors through a callback that must not return. We jump back to
// the setjmp of the function that drives the library; that function and the library's own frames
// in between hold no C++ objects, so nothing is skipped that needs destroying. Everything with a
// destructor (the image, the file) lives in the caller.

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool pixelCountAllowed(unsigned long width, unsigned long height) {
  return width > 0 && height > 0 && width <= static_cast<unsigned long>(kMaxImagePixels) &&
         height <= static_cast<unsigned long>(kMaxImagePixels) &&
         width * height <= static_cast<unsigned long>(kMaxImagePixels);
}

// ---- PNG ----

[[noreturn]] void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

bool readPngRows(png_structp png, png_infop info, Image& out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (!pixelCountAllowed(width, height)) return false;

  // Whatever the file holds becomes 8-bit RGBA.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) return false;

  out = Image(static_cast<int>(width), static_cast<int>(height));
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, out.at(0, static_cast<int>(y)), nullptr);
  }
  png_read_end(png, nullptr);
  return true;
}

bool decodePng(std::FILE* file, Image& out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  png_init_io(png, file);
  const bool ok = readPngRows(png, info, out);
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

bool writePngRows(png_structp png, png_infop info, std::FILE* file, const Image& image) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) png_write_row(png, image.at(0, y));
  png_write_end(png, nullptr);
  return true;
}

// ---- JPEG ----

struct JpegError {
  jpeg_error_mgr manager;  // first, so that the library's pointer to it is a pointer to us
  std::jmp_buf jump;
};

[[noreturn]] void jpegErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// The library's messages would go to stderr; the caller learns of a failure by the result.
void jpegOutputMessage(j_common_ptr) {}

bool readJpegRows(jpeg_decompress_struct& info, JpegError& error, std::FILE* file, Image& out) {
  if (setjmp(error.jump)) return false;
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  if (!pixelCountAllowed(info.image_width, info.image_height)) return false;
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  if (info.output_components != 3) return false;  // e.g. CMYK, which the library cannot turn into RGB

  const int width = static_cast<int>(info.output_width);
  out = Image(width, static_cast<int>(info.output_height));
  while (info.output_scanline < info.output_height) {
    uint8_t* row = out.at(0, static_cast<int>(info.output_scanline));
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&info, rows, 1);
    // RGB to RGBA in place, from the right end so that no byte is overwritten before it is read.
    for (int x = width - 1; x >= 0; --x) {
      const uint8_t r = row[3 * x], g = row[3 * x + 1], b = row[3 * x + 2];
      row[4 * x] = r;
      row[4 * x + 1] = g;
      row[4 * x + 2] = b;
      row[4 * x + 3] = 0xFF;
    }
  }
  jpeg_finish_decompress(&info);
  // A truncated or damaged stream is only a warning to the library (it pads the picture with
  // grey); for us it is a file we cannot load.
  return error.manager.num_warnings == 0;
}

bool decodeJpeg(std::FILE* file, Image& out) {
  jpeg_decompress_struct info;
  std::memset(&info, 0, sizeof info);
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegErrorExit;
  error.manager.output_message = jpegOutputMessage;
  const bool ok = readJpegRows(info, error, file, out);
  jpeg_destroy_decompress(&info);
  return ok;
}

bool writeJpegRows(jpeg_compress_struct& info, JpegError& error, std::FILE* file, const Image& image, int quality,
                   uint8_t* rgbRow) {
  if (setjmp(error.jump)) return false;
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const uint8_t* rgba = image.at(0, static_cast<int>(info.next_scanline));
    for (int x = 0; x < image.width; ++x) std::memcpy(rgbRow + 3 * x, rgba + 4 * x, 3);
    JSAMPROW rows[1] = {rgbRow};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  return true;
}

bool imageWritable(const Image& image) {
  return image.width > 0 && image.height > 0 &&
         image.pixels.size() == static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
}

}  // namespace

Image loadImageFile(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return {};
  unsigned char magic[8] = {};
  const size_t got = std::fread(magic, 1, sizeof magic, file.get());
  std::rewind(file.get());

  Image image;
  bool ok = false;
  if (got == 8 && png_sig_cmp(magic, 0, 8) == 0) {
    ok = decodePng(file.get(), image);
  } else if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
    ok = decodeJpeg(file.get(), image);
  }
  if (!ok) return {};
  return image;
}

bool writePngFile(const std::string& path, const Image& image) {
  if (!imageWritable(image)) return false;
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info && writePngRows(png, info, file.get(), image);
  if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  ok = (std::fflush(file.get()) == 0) && ok;
  file.reset();
  if (!ok) std::remove(path.c_str());
  return ok;
}

bool writeJpegFile(const std::string& path, const Image& image, int quality) {
  if (!imageWritable(image) || quality < 1 || quality > 100) return false;
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  std::vector<uint8_t> rgbRow(static_cast<size_t>(image.width) * 3);
  jpeg_compress_struct info;
  std::memset(&info, 0, sizeof info);
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegErrorExit;
  error.manager.output_message = jpegOutputMessage;
  bool ok = writeJpegRows(info, error, file.get(), image, quality, rgbRow.data());
  jpeg_destroy_compress(&info);
  ok = (std::fflush(file.get()) == 0) && ok;
  file.reset();
  if (!ok) std::remove(path.c_str());
  return ok;
}

}  // namespace gl
