// Pictures from the resources, files and data; image views and their frame animation.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/gl/ImageFile.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UiTest.h"
#include "support/TempHome.h"

namespace {

using ui::Image;

// Fills the whole picture with one colour. Alpha stays at 255 unless the caller passes it, and the
// colour bytes are stored as given, not multiplied by alpha.
gl::Image solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  gl::Image image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = image.at(x, y);
      p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
  return image;
}

// Gives a test its own resource folder and empties the image cache before and after it. The cache
// is shared by the whole process, so a picture kept under the same name by another test could
// otherwise hide the file written here.
class ImageResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle_ = home_.useOwnResources();
    Image::clearImageCache();
  }
  void TearDown() override {
    Image::clearImageCache();
    // The scale is shared state as well; nullopt drops the override, so a test that set 2 does not
    // pass it on to the next one.
    ui::Screen::setScale(std::nullopt);
  }
  // Chooses the encoder by the name's ending: JPEG at quality 95 for .jpg, PNG for the rest. The
  // length is tested first because size() - 4 would wrap round for a name of under four characters
  // and substr() would throw. The full path is returned for tests that load by path.
  std::string write(const std::string& name, const gl::Image& image) {
    const std::string path = bundle_ + "/" + name;
    EXPECT_TRUE(name.size() > 4 && name.substr(name.size() - 4) == ".jpg" ? gl::writeJpegFile(path, image, 95)
                                                                          : gl::writePngFile(path, image));
    return path;
  }

  testsupport::TempHome home_;
  std::string bundle_;
};

TEST_F(ImageResourcesTest, ImageNamedFindsTheFileAndKeepsIt) {
  write("icon_setting_filter.png", solid(6, 4, 255, 0, 0));
  write("tutorial_01.jpg", solid(16, 8, 0, 0, 255));
  const auto a = Image::imageNamed("icon_setting_filter.png");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->pixelWidth(), 6);
  EXPECT_EQ(a->name(), "icon_setting_filter.png");
  EXPECT_EQ(Image::imageNamed("icon_setting_filter.png"), a);  // cached: the very same picture
  EXPECT_EQ(a->at(0, 0)[0], 255);
  // Without a type: PNG first, then JPEG.
  EXPECT_EQ(Image::imageNamed("icon_setting_filter")->pixelWidth(), 6);
  const auto jpeg = Image::imageNamed("tutorial_01");
  ASSERT_TRUE(jpeg);
  // JPEG is lossy, so the blue is checked as close to 255, at a pixel in the middle of the 16 x 8
  // picture.
  EXPECT_GT(jpeg->at(8, 4)[2], 240);
  EXPECT_EQ(Image::imageNamed("no_such_image.png"), nullptr);
  EXPECT_EQ(Image::imageNamed(""), nullptr);
  // A missing picture that arrives later is found then.
  write("late.png", solid(2, 2, 0, 255, 0));
  EXPECT_TRUE(Image::imageNamed("late.png"));
}

TEST_F(ImageResourcesTest, TheDoubleSizeFileServesAScaleTwoScreen) {
  write("bt_camera_zoom.png", solid(10, 10, 1, 2, 3));
  write("bt_camera_zoom@2x.png", solid(20, 20, 1, 2, 3));
  ui::Screen::setScale(2);
  const auto retina = Image::imageNamed("bt_camera_zoom");
  ASSERT_TRUE(retina);
  EXPECT_EQ(retina->pixelWidth(), 20);
  // Twenty pixels at scale 2 are 10 points, the same size in points as the plain file has at scale
  // 1.
  EXPECT_EQ(retina->size(), (ui::Size{10, 10}));
  // The name is already cached with the 20-pixel picture, so the cache is emptied before the same
  // name is asked for at the other scale.
  Image::clearImageCache();
  ui::Screen::setScale(std::nullopt);
  EXPECT_EQ(Image::imageNamed("bt_camera_zoom")->pixelWidth(), 10);
}

TEST_F(ImageResourcesTest, FilesAreReadEachTimeAndDataRoundTrips) {
  // An alpha of 128 shows the difference between the formats further down: it survives PNG and is
  // lost in JPEG.
  const std::string path = write("16.png", solid(3, 5, 10, 200, 30, 128));
  const auto first = Image::imageWithContentsOfFile(path);
  const auto second = Image::imageWithContentsOfFile(path);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);  // not cached
  // The line above compares pointers, this one contents: two separate objects with equal pixels.
  EXPECT_EQ(first->pixels(), second->pixels());
  EXPECT_EQ(first->at(2, 4)[3], 128);

  const std::vector<uint8_t> png = first->pngData();
  const auto back = Image::imageWithData(png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixels(), first->pixels());

  const auto jpeg = Image::imageWithData(first->jpegData(0.8f));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->pixelWidth(), 3);
  EXPECT_EQ(jpeg->at(1, 1)[3], 255);  // JPEG has no alpha

  EXPECT_EQ(Image::imageWithData({}), nullptr);
  EXPECT_EQ(Image::imageWithData({1, 2, 3, 4, 5, 6, 7, 8, 9}), nullptr);
  // Half the file still starts with a valid PNG signature, so this fails for want of data, while
  // the nine bytes above fail as an unknown format.
  std::vector<uint8_t> truncated(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
  EXPECT_EQ(Image::imageWithData(truncated), nullptr);
  EXPECT_EQ(Image::imageWithContentsOfFile(bundle_ + "/missing.png"), nullptr);
}

TEST_F(ImageResourcesTest, ADrawnCopyHasTheAskedSize) {
  gl::Image halves(4, 2);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 2; ++y) {
      uint8_t* p = halves.at(x, y);
      p[0] = x < 2 ? 255 : 0, p[1] = 0, p[2] = x < 2 ? 0 : 255, p[3] = 255;
    }
  const auto image = Image::imageWithContentsOfFile(write("halves.png", halves));
  // The size is in points and the second argument is the scale, so 40 x 20 at 2 gives 80 x 40
  // pixels.
  const auto drawn = image->drawnAtSize({40, 20}, 2);
  EXPECT_EQ(drawn->pixelWidth(), 80);
  EXPECT_EQ(drawn->size(), (ui::Size{40, 20}));
  // Both samples lie well away from the seam at x = 40, where scaling may blend red and blue.
  EXPECT_GT(drawn->at(10, 20)[0], 250);  // the left half is red
  EXPECT_GT(drawn->at(70, 20)[2], 250);  // the right half blue
}

// ---- image views ----

class ImageViewTest : public ui::testing::UiTest {
 protected:
  // Names the frames from 1 upwards, so the name on show tells which frame it is: frames(3) gives
  // 1.png, 2.png and 3.png.
  std::vector<std::shared_ptr<const Image>> frames(int n) {
    std::vector<std::shared_ptr<const Image>> list;
    for (int i = 1; i <= n; ++i) {
      auto image = std::make_shared<Image>(2, 2);
      image->setName(std::to_string(i) + ".png");
      list.push_back(image);
    }
    return list;
  }
  std::string shown(const ui::ImageView& view) {
    auto image = view.displayedImage();
    return image ? image->name() : "(none)";
  }
};

TEST_F(ImageViewTest, FramesFollowTheClockAndTheViewStopsAfterItsRuns) {
  ui::ImageView logo;
  // The still has the name of the sixteenth frame, so around the end it is isAnimating() that
  // tells the two apart.
  auto still = std::make_shared<Image>(2, 2);
  still->setName("16.png");
  logo.setAnimationImages(frames(16));
  // Sixteen frames in one second last 0.0625 s each. The index is the elapsed time divided by
  // that, rounded down: 0.5625 s gives 9, which is 10.png, and 0.999 s gives 15, which is 16.png.
  logo.setAnimationDuration(1.0);
  logo.setAnimationRepeatCount(1);
  logo.setImage(still);
  EXPECT_EQ(shown(logo), "16.png");  // not started yet
  logo.startAnimating();
  EXPECT_TRUE(logo.isAnimating());
  EXPECT_EQ(shown(logo), "1.png");
  runFor(1.0 / 16);
  EXPECT_EQ(shown(logo), "2.png");
  runFor(0.5);
  EXPECT_EQ(shown(logo), "10.png");  // nine sixteenths in
  // runFor() adds to the clock, while runUntil() goes to a time counted from the start of the
  // test.
  runUntil(0.999);
  EXPECT_EQ(shown(logo), "16.png");
  EXPECT_TRUE(logo.isAnimating());
  runUntil(1.0);
  EXPECT_FALSE(logo.isAnimating());
  EXPECT_EQ(shown(logo), "16.png");  // the image again
}

TEST_F(ImageViewTest, RepeatsForEverByDefaultAndStopsWhenAsked) {
  ui::ImageView view;
  view.setAnimationImages(frames(3));  // no duration: a thirtieth of a second a frame
  view.startAnimating();
  // A run of three frames takes 0.1 s. After seven runs 0.075 s are left, which is 2.25 frames, so
  // index 2 is on show and the time is clear of a frame's edge.
  runFor(0.775);
  EXPECT_EQ(shown(view), "3.png");  // three quarters into the eighth run: its third frame
  EXPECT_TRUE(view.isAnimating());
  view.stopAnimating();
  EXPECT_FALSE(view.isAnimating());
  EXPECT_EQ(shown(view), "(none)");
  view.startAnimating();
  view.setAnimationImages({});  // new frames stop the animation
  EXPECT_FALSE(view.isAnimating());
}

TEST_F(ImageViewTest, SizesToItsImageAndShowsTheHighlightedOne) {
  // The third argument is the scale: 40 x 20 pixels at 2 are 20 x 10 points, which the view takes
  // as its frame.
  auto image = std::make_shared<Image>(40, 20, 2);
  ui::ImageView view(image);
  EXPECT_EQ(view.frame(), (ui::Rect{0, 0, 20, 10}));
  EXPECT_FALSE(view.isUserInteractionEnabled());
  auto lit = std::make_shared<Image>(2, 2);
  view.setHighlightedImage(lit);
  view.setHighlighted(true);
  EXPECT_EQ(view.displayedImage(), lit);
}

TEST(ContentModeTest, PlacesAnImageAsTheViewAsks) {
  const ui::Rect bounds{0, 0, 100, 50};
  const ui::Size image{20, 20};
  struct Case {
    ui::ContentMode mode;
    ui::Rect expected;
  };
  // Fit uses the smaller ratio, 50 / 20 = 2.5, giving 50 x 50 with (100 - 50) / 2 = 25 on the
  // left. Fill uses the larger, 100 / 20 = 5, giving 100 x 100 with (50 - 100) / 2 = -25 at the
  // top. The modes from Center on keep 20 x 20 and just place it.
  const Case cases[] = {
      {ui::ContentMode::ScaleToFill, {0, 0, 100, 50}},
      {ui::ContentMode::ScaleAspectFit, {25, 0, 50, 50}},
      {ui::ContentMode::ScaleAspectFill, {0, -25, 100, 100}},
      {ui::ContentMode::Center, {40, 15, 20, 20}},
      {ui::ContentMode::TopLeft, {0, 0, 20, 20}},
      {ui::ContentMode::BottomRight, {80, 30, 20, 20}},
      {ui::ContentMode::Left, {0, 15, 20, 20}},
      {ui::ContentMode::Top, {40, 0, 20, 20}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui::rectForContentMode(image, bounds, c.mode), c.expected) << static_cast<int>(c.mode);
}

}  // namespace
