#pragma once

#include <string>

#include "platform/gl/Pixels.h"

namespace gl {

// Reading and writing picture files as 8-bit RGBA images.
//
// Images from and to files keep the file's row order: row 0 of the Image is the picture's top
// row. Uploading such an image as it is puts the top row at texture coordinate t = 0.
//
// The format is told by the file's first bytes, never by its name (a ".jpg" may hold PNG data).
// Files are input the program does not control: a missing, damaged, truncated or oversized file
// gives an empty image (width and height 0); the decoders' errors never leave these functions.

// PNG (any bit depth, colour type and interlacing; 16-bit channels are reduced to 8, grey becomes
// RGB, a missing alpha channel is opaque, palette transparency becomes alpha) or JPEG (grey or
// colour; opaque).
Image loadImageFile(const std::string& path);

// The largest picture accepted, in pixels, so that a hostile header cannot make us allocate
// gigabytes.
inline constexpr long kMaxImagePixels = 8192L * 8192L;

// Write an RGBA PNG (8 bits per channel, alpha kept) or a JPEG (RGB, alpha dropped, quality
// 1-100). Rows are written from row 0 down. False when the file cannot be written or the image is
// empty; a partly written file is removed.
bool writePngFile(const std::string& path, const Image& image);
bool writeJpegFile(const std::string& path, const Image& image, int quality = 90);

}  // namespace gl
