// Movie stills (first picture, turned upright, fitted to a box) and JPEG writing and reading.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/media/AssetStill.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;
using media::AssetStill;
using media::PixelSize;
using media::RgbImage;
using testsupport::readWholeFile;
using testsupport::writeWholeFile;

// Plain ints, so that the components can be compared and printed as numbers and not as characters.
struct Rgb {
  int r, g, b;
};

// Reads one pixel from tightly packed rows of three bytes. In a picture 320 wide, x 80 and y 60
// give (60 * 320 + 80) * 3 = byte 57840. The coordinates are not checked, so they must lie inside
// the picture.
Rgb pixel(const RgbImage& image, int x, int y) {
  const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
  return {p[0], p[1], p[2]};
}

// The limits are wide because the colours have been through lossy video coding and a colour
// conversion, so pure red does not come back as exactly 255, 0, 0. No colour can pass both tests.
bool isRed(Rgb c) { return c.r > 180 && c.g < 70 && c.b < 70; }
bool isBlue(Rgb c) { return c.b > 180 && c.r < 70 && c.g < 70; }

// The colour at the centre of each quadrant, as 'R', 'B' or '?', in reading order.
std::string quadrants(const RgbImage& image) {
  std::string out;
  for (int qy = 0; qy < 2; ++qy) {
    for (int qx = 0; qx < 2; ++qx) {
      // The centres lie at one and three quarters of each side: 80 and 240 of a width of 320, 60
      // and 180 of a height of 240. They are far from the colour edges, where coding and scaling
      // blur the picture.
      const Rgb c = pixel(image, image.width * (1 + 2 * qx) / 4, image.height * (1 + 2 * qy) / 4);
      out += isRed(c) ? 'R' : (isBlue(c) ? 'B' : '?');
    }
  }
  return out;
}

// Small movies made once for the suite with the ffmpeg tool: 320x240, blue with a red top-left
// quadrant, so that both scaling and turning show.
class AssetStillTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = "/tmp/kapp-stills-XXXXXX";
    // Without a folder ok_ stays false, so SetUp fails each test of the suite with its message
    // instead of letting it run on missing files.
    if (!::mkdtemp(pattern.data())) return;
    dir_ = new std::string(pattern);
    const std::string plain = movie("plain.mov");
    ok_ =
        run("-f lavfi -i \"color=c=blue:s=320x240:r=10:d=1,drawbox=x=0:y=0:w=160:h=120:color=red:t=fill\" "
            "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -movflags +faststart " +
            plain);
    for (int degrees : {90, 180, 270}) {
      const std::string turned = movie("rot" + std::to_string(degrees) + ".mov");
      // The stream is copied, not encoded again, so the turned movies hold the same pictures as
      // plain.mov and differ in the rotation they declare. Once a step has failed, the && skips
      // the tool runs that follow.
      ok_ = ok_ && run("-i " + plain + " -c copy -metadata:s:v rotate=" + std::to_string(degrees) + " " + turned);
      // What the ffmpeg tool shows for the same movie: the reference for "upright".
      ok_ = ok_ && run("-i " + turned + " -frames:v 1 -f rawvideo -pix_fmt rgb24 " +
                       movie("rot" + std::to_string(degrees) + ".rgb"));
    }
    // A movie whose index is whole but whose pictures are missing.
    const std::string bytes = readWholeFile(plain);
    // The movie was made with faststart, which puts the index before the picture data. Cutting
    // shortly after this marker therefore keeps the index whole.
    const auto mdat = bytes.find("mdat");
    ok_ = ok_ && mdat != std::string::npos;
    // Keeps the four letters of the marker and eight bytes after them. The ok_ test matters: with
    // no marker found, npos + 12 would wrap around to 11 and cut the file at a meaningless place.
    if (ok_) writeWholeFile(movie("nopictures.mov"), bytes.substr(0, mdat + 12));
    std::string noise(20000, '\0');
    // A fixed seed makes the same noise on every run, so a failure can be repeated. The unsigned
    // product wraps at 32 bits by definition, and the top byte is taken because the low bits of
    // such a generator repeat after short cycles.
    std::uint32_t state = 12345;
    for (char& c : noise) {
      state = state * 1664525u + 1013904223u;
      c = static_cast<char>(state >> 24);
    }
    writeWholeFile(movie("noise.mov"), noise);
  }
  static void TearDownTestSuite() {
    // The suite is torn down even when its set-up stopped early, so the folder may not exist.
    if (!dir_) return;
    std::error_code ignored;
    fs::remove_all(*dir_, ignored);
    delete dir_;
    dir_ = nullptr;
  }
  // A fatal failure in SetUp makes gtest skip the test body, so no test reads a movie that was not
  // made.
  void SetUp() override { ASSERT_TRUE(ok_) << "the ffmpeg tool could not make the test movies"; }

  // Before the folder is made, or after it has gone, the path points into a folder that should not
  // exist, which avoids dereferencing a null pointer.
  static std::string movie(const std::string& name) {
    return (dir_ ? *dir_ : std::string("/nonexistent")) + "/" + name;
  }
  static bool run(const std::string& arguments) {
    // The command goes through the shell, so arguments with special characters need their own
    // quotes, as the filter above has. With -nostdin the tool cannot wait for input from the
    // terminal, and -y lets it overwrite without asking.
    return std::system(("ffmpeg -nostdin -v error -y " + arguments).c_str()) == 0;
  }

  // Static because the suite set-up runs before any test object exists; the movies are shared, so
  // tests must not change them.
  static inline std::string* dir_ = nullptr;
  static inline bool ok_ = false;
};

TEST(AssetStillFit, FitsTheBoxKeepingTheAspectAndNeverEnlarges) {
  // The tighter side sets the scale and the other is rounded: 240 x 320 in 160 x 90 scales by
  // 90/320, and 67.5 becomes 68. A side never shrinks to nothing, so 1000 x 1 keeps a height of 1.
  // A zero in the box sets no limit: 1000 x 500 in 0 x 100 gives 200 x 100. An empty size stays
  // empty.
  struct Case {
    PixelSize size, box, fitted;
  } cases[] = {
      {{1280, 720}, {800, 600}, {800, 450}}, {{640, 480}, {160, 90}, {120, 90}}, {{1280, 720}, {160, 90}, {160, 90}},
      {{160, 90}, {800, 600}, {160, 90}},    {{240, 320}, {160, 90}, {68, 90}},  {{1000, 1}, {160, 90}, {160, 1}},
      {{1000, 500}, {0, 100}, {200, 100}},   {{0, 0}, {160, 90}, {0, 0}},
  };
  for (const Case& c : cases) {
    const PixelSize got = AssetStill::fitInBox(c.size, c.box);
    EXPECT_EQ(got, c.fitted) << c.size.width << "x" << c.size.height << " in " << c.box.width << "x" << c.box.height
                             << " gave " << got.width << "x" << got.height;
  }
}

TEST_F(AssetStillTest, TheFirstPictureFitsTheBoxWithItsAspectKept) {
  // The first box is larger than the movie and leaves it at 320 x 240. In the second the height
  // decides: 90/240 is 0.375, and 0.375 * 320 is 120.
  struct Case {
    PixelSize box, expected;
  } cases[] = {{{800, 600}, {320, 240}}, {{160, 90}, {120, 90}}};
  for (const Case& c : cases) {
    auto still = AssetStill::imageAtTimeZero(movie("plain.mov"), c.box);
    ASSERT_TRUE(still.ok()) << still.error();
    EXPECT_EQ(still->width, c.expected.width);
    EXPECT_EQ(still->height, c.expected.height);
    EXPECT_EQ(quadrants(still.value()), "RBBB") << "red stays top-left";
  }
}

TEST_F(AssetStillTest, ATurnedMovieComesOutAsThePlayerShowsIt) {
  // A quarter turn swaps width and height, a half turn keeps them.
  struct Case {
    int degrees;
    PixelSize size;
  } cases[] = {{90, {240, 320}}, {180, {320, 240}}, {270, {240, 320}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    auto still = AssetStill::imageAtTimeZero(movie("rot" + std::to_string(c.degrees) + ".mov"), {800, 600});
    ASSERT_TRUE(still.ok()) << still.error();
    RgbImage reference;
    reference.width = c.size.width;
    reference.height = c.size.height;
    const std::string raw = readWholeFile(movie("rot" + std::to_string(c.degrees) + ".rgb"));
    // Raw video has no header, so its length is the one proof of its size: 240 * 320 * 3 = 230400
    // bytes. It also keeps the loop below inside both pictures.
    ASSERT_EQ(raw.size(), static_cast<std::size_t>(c.size.width) * c.size.height * 3);
    reference.pixels.assign(raw.begin(), raw.end());

    ASSERT_EQ(still->width, c.size.width);
    ASSERT_EQ(still->height, c.size.height);
    // Without this line the comparison with the reference would also pass if neither side had
    // applied the rotation.
    EXPECT_NE(quadrants(still.value()), "RBBB") << "the red quadrant has moved";
    EXPECT_EQ(quadrants(still.value()), quadrants(reference));
    // The mean difference per colour component, out of 255. Small differences in decoding and
    // colour conversion stay under the limit. A red quadrant in the wrong corner would change half
    // the picture by about 170 per component, a mean near 85.
    double difference = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      difference += std::abs(static_cast<int>(still->pixels[i]) - static_cast<int>(reference.pixels[i]));
    }
    EXPECT_LT(difference / static_cast<double>(raw.size()), 6.0) << "every pixel where the player puts it";
  }
  // And turned and scaled together: portrait in the phone's box.
  auto small = AssetStill::imageAtTimeZero(movie("rot90.mov"), {160, 90});
  ASSERT_TRUE(small.ok()) << small.error();
  EXPECT_EQ(small->width, 68);
  EXPECT_EQ(small->height, 90);
}

TEST_F(AssetStillTest, MoviesWithoutAPictureFail) {
  // Three different failures: bytes that are no movie, an index that promises pictures the file
  // does not hold, and no file at all.
  for (const char* name : {"noise.mov", "nopictures.mov", "missing.mov"}) {
    auto still = AssetStill::imageAtTimeZero(movie(name), {160, 90});
    EXPECT_FALSE(still.ok()) << name;
    EXPECT_FALSE(still.error().empty()) << name;
  }
}

TEST_F(AssetStillTest, DurationComesFromTheContainer) {
  auto seconds = AssetStill::durationSeconds(movie("plain.mov"));
  ASSERT_TRUE(seconds.ok()) << seconds.error();
  // Ten pictures a second for one second; the tolerance is one and a half picture lengths.
  EXPECT_NEAR(seconds.value(), 1.0, 0.15);
  EXPECT_FALSE(AssetStill::durationSeconds(movie("noise.mov")).ok());
}

// Red grows from left to right, green from top to bottom and blue stays at 128, so a swapped axis
// or channel shows up as a large difference. Both sides must be at least 2, since the divisors are
// width - 1 and height - 1.
RgbImage gradient(int width, int height) {
  RgbImage image;
  image.width = width;
  image.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.pixels.push_back(static_cast<std::uint8_t>(x * 255 / (width - 1)));
      image.pixels.push_back(static_cast<std::uint8_t>(y * 255 / (height - 1)));
      image.pixels.push_back(128);
    }
  }
  return image;
}

TEST(AssetStillJpeg, WritesAndReadsBackThePicture) {
  const RgbImage image = gradient(64, 48);
  auto jpeg = AssetStill::jpegData(image, 0.8f);
  ASSERT_TRUE(jpeg.ok()) << jpeg.error();
  ASSERT_GT(jpeg->size(), 4u);
  // A JPEG starts with the bytes FF D8. The cast is needed because a plain char may be signed, and
  // 0xFF would then read as -1.
  EXPECT_EQ(static_cast<unsigned char>(jpeg.value()[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(jpeg.value()[1]), 0xD8);
  auto back = AssetStill::decodeJpeg(jpeg.value());
  ASSERT_TRUE(back.ok()) << back.error();
  ASSERT_EQ(back->width, 64);
  ASSERT_EQ(back->height, 48);
  double difference = 0;
  // JPEG is lossy, so the pictures are compared by their mean difference per component and not
  // byte by byte.
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    difference += std::abs(static_cast<int>(image.pixels[i]) - static_cast<int>(back->pixels[i]));
  }
  EXPECT_LT(difference / static_cast<double>(image.pixels.size()), 4.0);

  auto low = AssetStill::jpegData(image, 0.1f);
  auto high = AssetStill::jpegData(image, 1.0f);
  ASSERT_TRUE(low.ok() && high.ok());
  EXPECT_LT(low->size(), jpeg->size());
  EXPECT_LT(jpeg->size(), high->size()) << "quality 0.8 lies between 0.1 and 1";
  // A picture without size or pixels must be reported as an error and not written as an empty
  // file.
  EXPECT_FALSE(AssetStill::jpegData(RgbImage{}, 0.8f).ok());
}

// libjpeg's own handler would end the process on the first of these.
TEST(AssetStillJpeg, DamagedJpegDataFailsAndTheProcessGoesOn) {
  auto good = AssetStill::jpegData(gradient(64, 48), 0.8f);
  ASSERT_TRUE(good.ok());
  // Four bytes hold the opening marker and the start of the next one, but none of the tables a
  // decoder needs.
  const std::string tornHeader = good.value().substr(0, 4);
  const std::string cases[] = {
      std::string(200, 'z'),                            // not a JPEG at all
      tornHeader,                                       // stops inside the header
      good.value().substr(0, good.value().size() / 2),  // stops inside the picture
      std::string(),
  };
  for (const std::string& bytes : cases) {
    auto decoded = AssetStill::decodeJpeg(bytes);
    EXPECT_FALSE(decoded.ok()) << bytes.size() << " bytes";
    EXPECT_FALSE(decoded.error().empty());
  }
}

}  // namespace
