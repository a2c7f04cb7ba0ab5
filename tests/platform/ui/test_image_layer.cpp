// An image view's picture is its layer's contents, placed by the content mode as the layer's
// contents gravity, and drawn as image views have always been drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/UiTest.h"

namespace {

using ui::ContentMode;
using ui::Image;
using ui::Rect;

// A picture with a colour of its own in every pixel, some of them see-through.
std::shared_ptr<Image> pattern(int width, int height, float scale = 1) {
  auto image = std::make_shared<Image>(width, height, scale);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image->at(x, y);
      p[0] = static_cast<uint8_t>(255 * x / std::max(1, width - 1));
      p[1] = static_cast<uint8_t>(255 * y / std::max(1, height - 1));
      p[2] = static_cast<uint8_t>((x * 37 + y * 91) % 256);
      p[3] = (x + y) % 3 == 0 ? 128 : 255;
    }
  return image;
}

std::shared_ptr<Image> solid(uint8_t r, uint8_t g, uint8_t b) {
  auto image = std::make_shared<Image>(2, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      uint8_t* p = image->at(x, y);
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  return image;
}

// The picture drawn as image views drew it before they gave it to their layer: in drawRect,
// placed by the content mode.
class DrawnImageView : public ui::View {
 public:
  DrawnImageView(const Rect& frame, std::shared_ptr<const Image> image) : View(frame), image_(std::move(image)) {
    setOpaque(false);
  }
  void drawRect(ui::GraphicsContext& context, const Rect&) override {
    context.drawImage(*image_, bounds(), contentMode());
  }

 private:
  std::shared_ptr<const Image> image_;
};

class ImageLayerTest : public ui::testing::UiTest {
 protected:
  // The view at (30, 20, 100, 60) in a grey 160 x 100 panel, drawn at `scale`.
  static std::shared_ptr<Image> inPanel(const std::shared_ptr<ui::View>& view, float scale) {
    auto panel = std::make_shared<ui::View>(Rect{0, 0, 160, 100});
    panel->setBackgroundColor(ui::Color::white(0.4f));
    panel->addSubview(view);
    return ui::Renderer::renderView(*panel, scale);
  }
  // The largest difference in any channel of any pixel; -1 when the sizes differ.
  static int largestDifference(const Image& a, const Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return -1;
    int largest = 0;
    for (int y = 0; y < a.pixelHeight(); ++y)
      for (int x = 0; x < a.pixelWidth(); ++x)
        for (int c = 0; c < 4; ++c) largest = std::max(largest, std::abs(a.at(x, y)[c] - b.at(x, y)[c]));
    return largest;
  }
};

TEST_F(ImageLayerTest, TheImageIsTheLayersContentsAndTheModeItsGravity) {
  auto image = pattern(8, 4);
  auto lit = solid(255, 0, 0);
  ui::ImageView view(image);
  EXPECT_EQ(view.layer()->contents(), image);
  view.setHighlightedImage(lit);
  EXPECT_EQ(view.layer()->contents(), image);
  view.setHighlighted(true);
  EXPECT_EQ(view.layer()->contents(), lit);
  view.setHighlighted(false);
  view.setImage(nullptr);
  EXPECT_EQ(view.layer()->contents(), nullptr);

  const std::pair<ContentMode, ui::ContentsGravity> modes[] = {
      {ContentMode::ScaleToFill, ui::ContentsGravity::Resize},
      {ContentMode::ScaleAspectFit, ui::ContentsGravity::ResizeAspect},
      {ContentMode::ScaleAspectFill, ui::ContentsGravity::ResizeAspectFill},
      {ContentMode::Redraw, ui::ContentsGravity::Resize},
      {ContentMode::Center, ui::ContentsGravity::Center},
      {ContentMode::Top, ui::ContentsGravity::Top},
      {ContentMode::Bottom, ui::ContentsGravity::Bottom},
      {ContentMode::Left, ui::ContentsGravity::Left},
      {ContentMode::Right, ui::ContentsGravity::Right},
      {ContentMode::TopLeft, ui::ContentsGravity::TopLeft},
      {ContentMode::TopRight, ui::ContentsGravity::TopRight},
      {ContentMode::BottomLeft, ui::ContentsGravity::BottomLeft},
      {ContentMode::BottomRight, ui::ContentsGravity::BottomRight},
  };
  for (auto [mode, gravity] : modes) {
    view.setContentMode(mode);
    EXPECT_EQ(view.layer()->contentsGravity(), gravity) << static_cast<int>(mode);
  }
}

// Every mode, with pictures smaller and larger than the view, at 1 and 2 pixels a point: the
// same picture as the one drawn in drawRect. A mode that reaches past the bounds is compared
// in a view that clips, as the drawn picture always was cut at the bounds.
TEST_F(ImageLayerTest, TheContentsRenderTheSamePictureAsTheDrawnImage) {
  const ContentMode modes[] = {ContentMode::ScaleToFill, ContentMode::ScaleAspectFit, ContentMode::ScaleAspectFill,
                               ContentMode::Redraw,      ContentMode::Center,         ContentMode::Top,
                               ContentMode::Bottom,      ContentMode::Left,           ContentMode::Right,
                               ContentMode::TopLeft,     ContentMode::TopRight,       ContentMode::BottomLeft,
                               ContentMode::BottomRight};
  const std::shared_ptr<Image> pictures[] = {pattern(7, 5), pattern(150, 40), pattern(45, 90, 2)};
  for (const auto& picture : pictures)
    for (ContentMode mode : modes)
      for (float scale : {1.0f, 2.0f}) {
        const Rect frame{30, 20, 100, 60};
        auto drawn = std::make_shared<DrawnImageView>(frame, picture);
        auto view = std::make_shared<ui::ImageView>(frame);
        view->setImage(picture);
        for (ui::View* v : {static_cast<ui::View*>(drawn.get()), static_cast<ui::View*>(view.get())}) {
          v->setContentMode(mode);
          v->setClipsToBounds(mode != ContentMode::ScaleToFill && mode != ContentMode::ScaleAspectFit &&
                              mode != ContentMode::Redraw);
        }
        const auto expected = inPanel(drawn, scale);
        const auto actual = inPanel(view, scale);
        ASSERT_GE(largestDifference(*expected, *actual), 0);
        // The drawn picture's scale came out in single precision, the layer's in double: a
        // shrunk picture's filter may round a channel the other way.
        EXPECT_LE(largestDifference(*expected, *actual), 1) << picture->pixelWidth() << "x" << picture->pixelHeight()
                                                            << " mode " << static_cast<int>(mode) << " scale " << scale;
      }
}

// As on the platform, contents placed past the bounds show there unless the view clips.
TEST_F(ImageLayerTest, AFillReachesPastTheBoundsUnlessTheViewClips) {
  auto view = std::make_shared<ui::ImageView>(Rect{30, 20, 100, 60});
  view->setImage(solid(255, 0, 0));
  view->setContentMode(ContentMode::ScaleAspectFill);  // 100 x 100: 20 points above and below
  const auto overflowing = inPanel(view, 1);
  EXPECT_EQ(overflowing->at(80, 10)[0], 255);
  view->setClipsToBounds(true);
  const auto clipped = inPanel(view, 1);
  EXPECT_EQ(clipped->at(80, 10)[0], 102);  // the panel's grey
  EXPECT_EQ(clipped->at(80, 50)[0], 255);
}

// The frames of an animation are what the layer shows while they run; its contents (what a
// reader of the layer gets) stay the image.
TEST_F(ImageLayerTest, AnimationFramesShowThroughTheLayerOverItsContents) {
  auto view = std::make_shared<ui::ImageView>(Rect{30, 20, 100, 60});
  auto still = solid(0, 0, 255);
  view->setImage(still);
  view->setAnimationImages({solid(255, 0, 0), solid(0, 255, 0)});
  view->setAnimationDuration(1.0);
  view->setAnimationRepeatCount(1);
  auto shownRGB = [&] {
    const auto shown = inPanel(view, 1);  // held: the pixel points into it
    const uint8_t* p = shown->at(80, 50);
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
  };
  EXPECT_EQ(shownRGB(), "0,0,255");
  view->startAnimating();
  EXPECT_EQ(shownRGB(), "255,0,0");
  EXPECT_EQ(view->layer()->contents(), still);
  runFor(0.5);
  EXPECT_EQ(shownRGB(), "0,255,0");
  runFor(0.5);
  EXPECT_FALSE(view->isAnimating());
  EXPECT_EQ(shownRGB(), "0,0,255");
}

}  // namespace
