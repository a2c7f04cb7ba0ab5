// Decoding and writing picture files. The fixtures are written here with libpng and libjpeg
// directly, so the loader is checked against the libraries rather than against our own writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <png.h>

#include "platform/gl/ImageFile.h"
#include "support/TempHome.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One PNG as libpng is to write it. Rows hold packed samples for depths below 8 and two bytes per
// sample, high byte first, for 16. An empty palette or transparency leaves that chunk out.
struct PngFixture {
  int width, height, colorType, bitDepth;
  bool interlaced;
  std::vector<Bytes> rows;  // top row first, in the file's own sample layout
  std::vector<png_color> palette = {};
  Bytes transparency = {};  // palette alpha (tRNS)
};

// A failed ASSERT here returns only from this helper; the calling test goes on.
void writeRawPng(const std::string& path, const PngFixture& f) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(f.width), static_cast<png_uint_32>(f.height), f.bitDepth,
               f.colorType, f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Palette and transparency must be set before png_write_info, which writes both chunks ahead of
  // the pixel data. Palette entries beyond the end of the transparency list are opaque.
  if (!f.palette.empty()) png_set_PLTE(png, info, f.palette.data(), static_cast<int>(f.palette.size()));
  if (!f.transparency.empty()) {
    png_set_tRNS(png, info, f.transparency.data(), static_cast<int>(f.transparency.size()), nullptr);
  }
  png_write_info(png, info);
  std::vector<png_bytep> rows;
  for (const Bytes& row : f.rows) rows.push_back(const_cast<png_bytep>(row.data()));
  // Takes the whole picture at once and makes all the Adam7 passes itself when the file is
  // interlaced, so the rows are given the same way in both cases.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// Grey (1 component) or RGB (3) samples, top row first.
void writeRawJpeg(const std::string& path, int width, int height, int components, const Bytes& samples) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  // The error handler has to be in place before jpeg_create_compress, which already reports
  // problems through it.
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; the quality comes after, because
  // the defaults would overwrite its tables.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // jpeg_write_scanlines advances next_scanline, which ends the loop. With 16 RGB pixels per
    // row, row 2 starts at sample 2 * 48 = 96.
    JSAMPROW row = const_cast<JSAMPROW>(&samples[info.next_scanline * static_cast<size_t>(width * components)]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
}

// A file that cannot be opened gives an empty vector, which the size checks in the damaged-file
// test would catch.
Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Opening truncates, so a shorter content leaves no bytes of an earlier file with the same name.
void writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The loaded pixel (x, y), y counted from the top row, as a 4-byte vector.
Bytes pixel(const gl::Image& image, int x, int y) {
  const uint8_t* p = image.at(x, y);
  return Bytes(p, p + 4);
}

// A 3x2 RGBA picture whose pixels all differ; its top row is red, green, blue.
const std::vector<Bytes> kRgbaRows = {{255, 0, 0, 255, 0, 255, 0, 200, 0, 0, 255, 100},
                                      {10, 20, 30, 0, 40, 50, 60, 255, 70, 80, 90, 128}};

class ImageFileTest : public testsupport::TempHomeTest {
 protected:
  std::string path(const std::string& name) const { return home_.file(name); }
};

TEST_F(ImageFileTest, PngOfEveryLayoutBecomesRgbaTopRowFirst) {
  struct Case {
    const char* name;
    PngFixture fixture;
    std::vector<Bytes> expected;  // RGBA, top row first
  };
  // 9x9, so that every Adam7 pass holds pixels.
  std::vector<Bytes> interlacedRows, interlacedExpected;
  for (int y = 0; y < 9; ++y) {
    Bytes row, rgba;
    for (int x = 0; x < 9; ++x) {
      // Runs from 0 to 80 without wrapping, so each pixel has its own red value and a misplaced
      // one shows. The last pixel is 80, 175, 40, 255.
      const auto v = static_cast<unsigned char>(y * 9 + x);
      row.insert(row.end(), {v, static_cast<unsigned char>(255 - v), static_cast<unsigned char>(v / 2), 255});
    }
    interlacedRows.push_back(row);
    interlacedExpected.push_back(row);
  }
  // The 2-bit byte 00 01 10 11 holds samples 0 to 3, each scaled by 85 to reach 255. The palette
  // row 2, 0, 1 picks the third, first and second colours; the two alpha values belong to entries
  // 0 and 1, so entry 2 is opaque. The 16-bit pixel keeps the first byte of each pair: 0x12, 0xAB,
  // 0xFF, 0x80.
  const Case cases[] = {
      {"rgba8", {3, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, kRgbaRows}, kRgbaRows},
      {"rgb8 is opaque",
       {2, 2, PNG_COLOR_TYPE_RGB, 8, false, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}},
       {{1, 2, 3, 255, 4, 5, 6, 255}, {7, 8, 9, 255, 10, 11, 12, 255}}},
      {"grey8", {2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {{0, 200}}}, {{0, 0, 0, 255, 200, 200, 200, 255}}},
      {"grey with alpha",
       {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {{90, 10, 180, 250}}},
       {{90, 90, 90, 10, 180, 180, 180, 250}}},
      {"grey 2-bit is scaled to 8",
       {4, 1, PNG_COLOR_TYPE_GRAY, 2, false, {{0b00011011}}},
       {{0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}}},
      {"palette with transparency",
       {3, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {{2, 0, 1}}, {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}, {0, 128}},
       {{70, 80, 90, 255, 10, 20, 30, 0, 40, 50, 60, 128}}},
      {"16-bit keeps the high byte",
       {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, {{0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00, 0x80, 0x7F}}},
       {{0x12, 0xAB, 0xFF, 0x80}}},
      {"interlaced", {9, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8, true, interlacedRows}, interlacedExpected},
  };
  for (const Case& c : cases) {
    // Names the case in each failure, since the size checks below do not print it.
    SCOPED_TRACE(c.name);
    const std::string file = path("fixture.png");
    writeRawPng(file, c.fixture);
    const gl::Image image = gl::loadImageFile(file);
    // The sizes must match before the loop, which uses the image height to index the expected
    // rows.
    ASSERT_EQ(image.width, c.fixture.width);
    ASSERT_EQ(image.height, c.fixture.height);
    for (int y = 0; y < image.height; ++y) {
      const Bytes row(image.at(0, y), image.at(0, y) + image.width * 4);
      EXPECT_EQ(row, c.expected[static_cast<size_t>(y)]) << "row " << y << " from the top";
    }
  }
}

TEST_F(ImageFileTest, JpegColourAndGreyLoadOpaqueTopRowFirst) {
  // 16x16: top half red, bottom half blue; grey: top half dark, bottom half light.
  Bytes rgb, grey;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool top = y < 8;
      rgb.insert(rgb.end(),
                 {static_cast<unsigned char>(top ? 230 : 10), 20, static_cast<unsigned char>(top ? 10 : 230)});
      grey.push_back(top ? 40 : 210);
    }
  }
  writeRawJpeg(path("colour.jpg"), 16, 16, 3, rgb);
  writeRawJpeg(path("grey.jpg"), 16, 16, 1, grey);

  const gl::Image colour = gl::loadImageFile(path("colour.jpg"));
  ASSERT_EQ(colour.width, 16);
  ASSERT_EQ(colour.height, 16);
  const gl::Image mono = gl::loadImageFile(path("grey.jpg"));
  ASSERT_EQ(mono.width, 16);
  // Both rows lie well away from the edge between rows 7 and 8, where lossy coding blurs the
  // colours.
  for (int y : {2, 13}) {
    const bool top = y < 8;
    const uint8_t* c = colour.at(5, y);
    EXPECT_NEAR(c[0], top ? 230 : 10, 12) << y;
    EXPECT_NEAR(c[2], top ? 10 : 230, 12) << y;
    EXPECT_EQ(c[3], 255);
    const uint8_t* g = mono.at(5, y);
    // Grey has no colour conversion or reduced colour resolution, so it is held to a tighter
    // tolerance than the colour picture.
    EXPECT_NEAR(g[0], top ? 40 : 210, 6) << y;
    EXPECT_EQ(g[0], g[1]);
    EXPECT_EQ(g[1], g[2]);
    EXPECT_EQ(g[3], 255);
  }
}

TEST_F(ImageFileTest, FormatIsToldByContentNotByName) {
  const std::string misnamed = path("last_frame.jpg");
  writeRawPng(misnamed, {3, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, kRgbaRows});
  const gl::Image image = gl::loadImageFile(misnamed);
  ASSERT_EQ(image.width, 3);
  // The last pixel has alpha 128, which a JPEG cannot carry, so the PNG content decided the
  // format.
  EXPECT_EQ(pixel(image, 2, 1), (Bytes{70, 80, 90, 128}));
}

TEST_F(ImageFileTest, DamagedOrMissingFilesGiveAnEmptyImage) {
  writeRawPng(path("good.png"), {3, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, kRgbaRows});
  Bytes jpegSamples(32 * 32 * 3, 128);
  // The cast keeps the low byte, so the values wrap: index 37 gives 259, stored as 3. Such busy
  // content compresses badly and keeps the file long enough to cut.
  for (size_t i = 0; i < jpegSamples.size(); ++i) jpegSamples[i] = static_cast<unsigned char>(i * 7);
  writeRawJpeg(path("good.jpg"), 32, 32, 3, jpegSamples);
  const Bytes png = readBytes(path("good.png"));
  const Bytes jpeg = readBytes(path("good.jpg"));
  // The cuts below count from both ends of these files, so they must be long enough for the
  // iterators to stay in range.
  ASSERT_GT(png.size(), 60u);
  ASSERT_GT(jpeg.size(), 400u);

  // The IDAT chunk's data starts 8 bytes after its type name; flip a byte there so the CRC fails.
  Bytes badCrc = png;
  const std::string idat = "IDAT";
  const auto at = std::search(badCrc.begin(), badCrc.end(), idat.begin(), idat.end());
  ASSERT_NE(at, badCrc.end());
  *(at + 6) ^= 0x5A;

  // The PNG signature is 8 bytes, and the chunk length and type take 8 more, so a cut at 20 leaves
  // only the width of the header. The closing IEND chunk is 12 bytes, so dropping 20 also takes
  // the CRC and the last 4 data bytes of the chunk before it.
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty file", {}},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}},
      {"png signature only", Bytes(png.begin(), png.begin() + 8)},
      {"png cut in the header", Bytes(png.begin(), png.begin() + 20)},
      {"png cut in the data", Bytes(png.begin(), png.end() - 20)},
      {"png with a damaged chunk", badCrc},
      {"jpeg markers only", Bytes(jpeg.begin(), jpeg.begin() + 4)},
      {"jpeg cut in the header", Bytes(jpeg.begin(), jpeg.begin() + 100)},
      {"jpeg cut in the scan", Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2))},
  };
  for (const Case& c : cases) {
    const std::string file = path("damaged.bin");
    writeBytes(file, c.bytes);
    const gl::Image image = gl::loadImageFile(file);
    // A picture that breaks off halfway must not come back partly filled: both sizes are 0 and
    // there are no pixels.
    EXPECT_EQ(image.width, 0) << c.name;
    EXPECT_EQ(image.height, 0) << c.name;
    EXPECT_TRUE(image.pixels.empty()) << c.name;
  }
  EXPECT_EQ(gl::loadImageFile(path("no_such_file.png")).width, 0);
  // On Linux fopen can open a folder for reading and only the read fails, unlike the missing file
  // above, which fails at the open.
  EXPECT_EQ(gl::loadImageFile(home_.path()).width, 0) << "a folder";
}

TEST_F(ImageFileTest, WrittenFilesLoadBack) {
  gl::Image picture(3, 2);
  for (int y = 0; y < 2; ++y) {
    // Copies a whole row of 12 bytes from its first pixel on, which relies on the pixels of a row
    // lying next to each other.
    std::copy(kRgbaRows[static_cast<size_t>(y)].begin(), kRgbaRows[static_cast<size_t>(y)].end(), picture.at(0, y));
  }
  ASSERT_TRUE(gl::writePngFile(path("out.png"), picture));
  const gl::Image png = gl::loadImageFile(path("out.png"));
  EXPECT_EQ(png.width, 3);
  // PNG is lossless, so the bytes match exactly, even the colour 10, 20, 30 of the pixel whose
  // alpha is 0.
  EXPECT_EQ(png.pixels, picture.pixels);

  gl::Image flat(16, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      uint8_t* p = flat.at(x, y);
      p[0] = y < 8 ? 200 : 30;
      p[1] = 100;
      p[2] = y < 8 ? 30 : 200;
      p[3] = 7;  // dropped: JPEG has no alpha
    }
  }
  ASSERT_TRUE(gl::writeJpegFile(path("out.jpg"), flat, 95));
  const gl::Image jpeg = gl::loadImageFile(path("out.jpg"));
  ASSERT_EQ(jpeg.width, 16);
  // Red is checked in the top half and blue in the bottom half, so a flipped picture or swapped
  // channels would give about 30 instead of 200.
  EXPECT_NEAR(jpeg.at(4, 2)[0], 200, 10);
  EXPECT_NEAR(jpeg.at(4, 13)[2], 200, 10);
  EXPECT_EQ(jpeg.at(4, 13)[3], 255);

  // Writers report failure by returning false: for a picture without pixels, for a folder that
  // does not exist and is not created, and for a JPEG quality of 0.
  EXPECT_FALSE(gl::writePngFile(path("empty.png"), gl::Image()));
  EXPECT_FALSE(gl::writePngFile(path("no/such/folder/x.png"), picture));
  EXPECT_FALSE(gl::writeJpegFile(path("q.jpg"), flat, 0));
}

}  // namespace
