// Thumbnails of recorded movies: made 0.5 s later, off the main thread, written on it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "LibraryFixture.h"
#include "platform/media/AssetStill.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;
using foundation::Idiom;
using librarytest::LibraryTest;
using testsupport::readWholeFile;

// The centre colour of the top-left quadrant: red when upright in the unturned movie.
bool topLeftIsRed(const media::RgbImage& image) {
  const std::uint8_t* p =
      &image.pixels[(static_cast<std::size_t>(image.height / 4) * image.width + image.width / 4) * 3];
  return p[0] > 180 && p[1] < 70 && p[2] < 70;
}

class LibraryThumbs : public LibraryTest {
 protected:
  // 320x240 movies made once with the ffmpeg tool: blue with a red top-left quadrant, and the same
  // picture marked to be shown turned a quarter.
  static void SetUpTestSuite() {
    std::string pattern = "/tmp/kapp-thumbs-XXXXXX";
    if (!::mkdtemp(pattern.data())) return;
    dir_ = new std::string(pattern);
    auto ffmpeg = [](const std::string& arguments) {
      return std::system(("ffmpeg -nostdin -v error -y " + arguments).c_str()) == 0;
    };
    ok_ = ffmpeg(
              "-f lavfi -i \"color=c=blue:s=320x240:r=10:d=1,drawbox=x=0:y=0:w=160:h=120:color=red:t=fill\" "
              "-c:v libx264 -preset ultrafast -pix_fmt yuv420p " +
              *dir_ + "/plain.mov") &&
          ffmpeg("-i " + *dir_ + "/plain.mov -c copy -metadata:s:v rotate=90 " + *dir_ + "/turned.mov");
    std::ofstream(*dir_ + "/corrupt.mov", std::ios::binary) << std::string(5000, '\x13');
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    if (dir_) fs::remove_all(*dir_, ignored);
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_TRUE(ok_) << "the ffmpeg tool could not make the test movies";
  }

  // The fixture movie copied to where recordings live; returns its file URL.
  std::string recorded(const std::string& fixture, const std::string& name) {
    const std::string path = movieFile(name);
    fs::copy_file(*dir_ + "/" + fixture, path, fs::copy_options::overwrite_existing);
    return KVideoDataModel::fileURLWithPath(path);
  }
  static inline std::string* dir_ = nullptr;
  static inline bool ok_ = false;
};

TEST_F(LibraryThumbs, TheThumbnailAppearsHalfASecondLaterFittingTheIdiomsBox) {
  struct Case {
    Idiom idiom;
    const char* fixture;
    int width, height;
    bool upright;
  } cases[] = {
      {Idiom::Tablet, "plain.mov", 320, 240, true},  // fits 800x600 already: never enlarged
      {Idiom::Phone, "plain.mov", 120, 90, true},
      {Idiom::Phone, "turned.mov", 68, 90, false},  // shown turned: portrait, red no longer top-left
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    foundation::Device::setIdiom(c.idiom);
    const std::string url = recorded(c.fixture, std::to_string(++n) + ".MOV");
    const std::string thumb = KVideoDataModel::getMovieThumbPath(url);
    home_.writeFile(fs::relative(thumb, home_.path()).string(), "an older thumbnail");

    store()->generateVideoThumbWithURL(url);
    passTime(0.49);
    EXPECT_EQ(readWholeFile(thumb), "an older thumbnail") << "not before 0.5 s";
    passTime(0.02);
    auto image = media::AssetStill::decodeJpeg(readWholeFile(thumb));
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(topLeftIsRed(image.value()), c.upright);
  }
}

TEST_F(LibraryThumbs, AMovieWithoutAPictureWritesNothing) {
  const std::string url = recorded("corrupt.mov", "1.MOV");
  store()->generateVideoThumbWithURL(url);
  store()->generateVideoThumbWithURL("file:///no/such/movie.MOV");
  store()->generateVideoThumbWithURL("not a file URL");
  passTime(1.0);
  EXPECT_FALSE(fs::exists(KVideoDataModel::getMovieThumbPath(url)));
  EXPECT_TRUE(fs::is_empty(KVideoDataModel::getVideoThumbFolderPath()));
  EXPECT_TRUE(alertMessages().empty()) << "nothing is reported";
}

}  // namespace
