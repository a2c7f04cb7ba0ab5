// The show-up effects on the run loop's virtual clock: the mosaics' per-tile timings, the pick
// of the random mosaic, the types that set the image at once, targets that take no image, the
// hide, and a fly-in onto a target less than a point high.
#include <gtest/gtest.h>

#include <functional>

#include "NETWORK/KNSNetworkBase/KNSImageLoader/KNSImageShowupDelegate.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/RandomSource.h"
#include "platform/ui/UiTest.h"

namespace {

using ui::Rect;

// Starts the effects on views of known size and steps a clock to the moments just before and after
// each change. Most mosaics lay 49 tiles over the target, animate them, then remove them and set
// the new image, so the tests read the tile count, the tiles' presentation values and the target's
// image. Random durations and picks come from one global source, which inject replaces and
// TearDown puts back. The fixture's target starts with the old picture, so an image set too early
// is seen.
class EffectsTest : public ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    target->setImage(old);
  }
  void TearDown() override {
    // The source is global; left in place, the injected numbers would leak into the next test.
    ui::setRandomSource(nullptr);
    UiTest::TearDown();
  }
  // Injected numbers, repeating the last one.
  void inject(std::vector<std::uint32_t> numbers) {
    // The counter is shared, not captured by value, so copies of the function go on through the
    // same sequence.
    auto index = std::make_shared<size_t>(0);
    ui::setRandomSource([numbers, index] {
      // With {2, 50} the first draw gives 2 and each later one 50. The list must not be empty,
      // because size() - 1 would wrap round and there would be no number to repeat.
      const std::uint32_t n = numbers[std::min(*index, numbers.size() - 1)];
      ++*index;
      return n;
    });
  }
  // The tile in row i, column j (added row by row).
  std::shared_ptr<ui::Layer> tile(int i, int j) const { return target->layer()->sublayers().at(i * 7 + j); }
  size_t tiles() const { return target->layer()->sublayers().size(); }
  // Reads the animated value shown at this moment, not the layer's own opacity, which an animation
  // doesn't change.
  float opacityOf(int i, int j) const { return tile(i, j)->presentation().opacity; }

  std::shared_ptr<ui::Image> old = std::make_shared<ui::Image>(4, 4);
  std::shared_ptr<ui::Image> fresh = std::make_shared<ui::Image>(14, 14);
  std::shared_ptr<ui::ImageView> target = std::make_shared<ui::ImageView>(Rect{0, 0, 70, 70});
};

TEST_F(EffectsTest, TheMosaicFlipStaggersItsTilesByRowAndColumn) {
  // The times checked here and in the random pick below fit (i + 1)(j + 1) / 49 s: 1/49 for tile
  // (0, 0), 2/49 for (0, 1), 8/49 for (1, 3) and 49/49 = 1 s for (6, 6).
  KNSImageShowupDelegate::showUpImg(fresh, target, kKNSShowUpMosaicFlip);
  ASSERT_EQ(tiles(), 49u);
  // Row 1, column 2 of tiles 10 points wide and high: x is 2 * 10 and y is 1 * 10. The part of the
  // picture it shows starts at 2/7 of the width in the same way.
  EXPECT_EQ(tile(1, 2)->frame(), (Rect{20, 10, 10, 10}));
  EXPECT_EQ(tile(1, 2)->contentsRect().origin.x, 2.0f / 7);
  runUntil(1.0 / 49 - 0.001);
  EXPECT_EQ(opacityOf(0, 0), 0);
  runUntil(1.0 / 49 + 0.002);
  EXPECT_EQ(opacityOf(0, 0), 1);
  EXPECT_EQ(opacityOf(0, 1), 0);  // its turn comes at 2/49 s
  runUntil(0.999);
  EXPECT_EQ(opacityOf(6, 6), 0);
  runUntil(1.0015);
  EXPECT_EQ(opacityOf(6, 6), 1);
  EXPECT_EQ(target->image(), old);  // the tiles cover the old picture until the end
  // The last tile appears at 1 s and the effect runs about a quarter second more, so the tiles are
  // still there here and gone at the next stop.
  runUntil(1.2505);
  EXPECT_EQ(tiles(), 49u);
  runUntil(1.252);
  EXPECT_EQ(tiles(), 0u);
  EXPECT_EQ(target->image(), fresh);
}

TEST_F(EffectsTest, TheZoomInIsOpaqueAtAQuarterSecondAndDoneAtOne) {
  inject({37});
  KNSImageShowupDelegate::showUpImg(fresh, target, kKNSShowUpMosaicZoomIn);
  ASSERT_EQ(tiles(), 49u);
  runUntil(0.1);
  EXPECT_LT(opacityOf(3, 3), 1);
  runUntil(0.2501);
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j) EXPECT_EQ(opacityOf(i, j), 1);
  // Each zoom ends at its own random time: 0.37 s with the injected value.
  runUntil(0.3);
  // The shown part of the picture differs from the layer's final one as long as the zoom runs; the
  // two agree once it has ended.
  EXPECT_NE(tile(0, 0)->presentation().contentsRect, tile(0, 0)->contentsRect());
  runUntil(0.38);
  EXPECT_EQ(tile(0, 0)->presentation().contentsRect, tile(0, 0)->contentsRect());
  // The zooms are long over, yet the swap waits for the full second, whatever the random durations
  // were.
  runUntil(0.999);
  EXPECT_EQ(target->image(), old);
  runUntil(1.001);
  EXPECT_EQ(target->image(), fresh);
  EXPECT_EQ(tiles(), 0u);
}

TEST_F(EffectsTest, TheRandomMosaicPicksByTheLowestTwoBits) {
  // Told apart by what tile (1, 3) does, with every random duration 0.5 s: the fly-in moves under
  // its own key; the zoom-in fades in at once; the flip comes in at 8/49 s; the fade at 0.5 s.
  const std::pair<std::uint32_t, const char*> rows[] = {
      {0, "fly-in"}, {1, "random fade"}, {2, "flip"}, {3, "zoom-in"}, {4 + 2, "flip"}};
  for (const auto& [number, member] : rows) {
    // The first number picks the mosaic and the repeated 50 sets the durations. The last row
    // passes 6, whose low two bits are 2, so it must give the flip again.
    inject({number, 50});
    // A new view for each row keeps tiles and pictures of the row before out of the check.
    auto view = std::make_shared<ui::ImageView>(Rect{0, 0, 70, 70});
    KNSImageShowupDelegate::showUpImg(fresh, view, kKNSShowUpRandomMosaic);
    ASSERT_EQ(view->layer()->sublayers().size(), 49u);
    const auto tile = view->layer()->sublayers()[10];
    std::string seen;
    if (tile->animationForKey("anim1")) {
      seen = "fly-in";
    } else {
      runFor(0.1);
      const float early = tile->presentation().opacity;
      runFor(0.1);
      const float later = tile->presentation().opacity;
      // At 0.1 s only the zoom-in has begun to show. At 0.2 s the flip's tile is fully opaque,
      // since 8/49 s is about 0.163, while the random fade is still short of 1.
      seen = early > 0 ? "zoom-in" : later == 1 ? "flip" : "random fade";
    }
    EXPECT_EQ(seen, member) << number;
    runFor(2);
    EXPECT_EQ(view->image(), fresh) << number;
  }
}

TEST_F(EffectsTest, OtherTypesSetTheImageAtOnce) {
  auto button = std::make_shared<ui::Button>(Rect{0, 0, 30, 30});
  auto plain = std::make_shared<ui::View>(Rect{0, 0, 30, 30});
  for (int type : {0, 7, 30, 49, 53, 100, -3}) {
    // Without going back to the old picture, the one left by the previous type would satisfy the
    // checks.
    target->setImage(old);
    button->setImage(old, ui::ControlState::Normal);
    KNSImageShowupDelegate::showUpImg(fresh, target, type);
    KNSImageShowupDelegate::showUpImg(fresh, button, type);
    KNSImageShowupDelegate::showUpImg(fresh, plain, type);
    EXPECT_EQ(target->image(), fresh) << type;
    EXPECT_EQ(button->imageForState(ui::ControlState::Normal), fresh) << type;
    EXPECT_FALSE(target->layer()->hasAnimations()) << type;
    EXPECT_TRUE(plain->layer()->sublayers().empty()) << type;
  }
}

TEST_F(EffectsTest, AMosaicOnAPlainViewLeavesItsPicture) {
  auto plain = std::make_shared<ui::View>(Rect{0, 0, 70, 70});
  // A plain view has no image to set, so its picture is put straight on the layer; the tiles come
  // and go over it and leave it alone.
  plain->layer()->setContents(old);
  KNSImageShowupDelegate::showUpImg(fresh, plain, kKNSShowUpMosaicRandomFade);
  EXPECT_EQ(plain->layer()->sublayers().size(), 49u);
  runFor(1.3);
  EXPECT_TRUE(plain->layer()->sublayers().empty());
  EXPECT_EQ(plain->layer()->contents(), old);
}

TEST_F(EffectsTest, AFlyInOntoATargetUnderAPointHighStartsItsTilesInPlace) {
  inject({12345});
  // As a whole number this height is 0, for which the r mod h below has no value, so the tiles
  // must begin where they end.
  auto flat = std::make_shared<ui::ImageView>(Rect{0, 0, 70, 0.5f});
  KNSImageShowupDelegate::showUpImg(fresh, flat, kKNSShowUpMosaicFlyIn);
  ASSERT_EQ(flat->layer()->sublayers().size(), 49u);
  runFor(0.01);
  const auto& last = flat->layer()->sublayers().back();
  EXPECT_FLOAT_EQ(last->presentation().position.y, last->position().y);
  runFor(1.1);
  EXPECT_EQ(flat->image(), fresh);

  // On a taller target the start is 2 (r mod h) - h.
  auto tall = std::make_shared<ui::ImageView>(Rect{0, 0, 70, 70});
  inject({100});
  KNSImageShowupDelegate::showUpImg(fresh, tall, kKNSShowUpMosaicFlyIn);
  // The get also checks the type: it throws if the animation's start is stored as anything but a
  // float.
  const auto start = std::get<float>(
      std::dynamic_pointer_cast<const ui::BasicAnimation>(tall->layer()->sublayers().front()->animationForKey("anim1"))
          ->fromValue());
  // With r = 100 and h = 70 this is 2 * 30 - 70 = -10. Over all r the start lies between -70 and
  // 68.
  EXPECT_EQ(start, 2.0f * (100 % 70) - 70);
}

TEST_F(EffectsTest, TheHideClearsTheImageOnlyForTypeOne) {
  KNSImageShowupDelegate::hideImg(old, target, 2);
  EXPECT_TRUE(target->layer()->sublayers().empty());
  EXPECT_EQ(target->image(), old);
  // The hide plays the same 49 tiles but ends with no image at all, where a show-up would set the
  // new one.
  KNSImageShowupDelegate::hideImg(old, target, 1);
  EXPECT_EQ(tiles(), 49u);
  runFor(1.26);
  EXPECT_EQ(tiles(), 0u);
  EXPECT_FALSE(target->image());
}

TEST_F(EffectsTest, TheGenericMosaicsWorkOnTheCurrentPictureOverBlack) {
  struct Row {
    const char* name;
    std::function<void()> start;
    double end;
  };
  inject({40});
  // The injected 40 makes the first row's random part 0.4 s; the other two ends are fixed.
  const Row rows[] = {
      {"test", [&] { KNSImageShowupDelegate::mosaicViewTest(target, 4, 3, true); }, 0.4 + 0.25},
      {"plain", [&] { KNSImageShowupDelegate::mosaicView(target, 4, 3, false); }, 1.0},
      {"flip", [&] { KNSImageShowupDelegate::mosaicFlipView(target, 4, 3); }, 3.0},
  };
  for (const Row& row : rows) {
    row.start();
    // Here the target gets a single black layer, and the tiles are that layer's children, so this
    // count is 1 and not 12.
    ASSERT_EQ(tiles(), 1u) << row.name;
    const auto black = target->layer()->sublayers().front();
    ASSERT_TRUE(black->backgroundColor()) << row.name;
    EXPECT_EQ(*black->backgroundColor(), ui::Color::black()) << row.name;
    ASSERT_EQ(black->sublayers().size(), 12u) << row.name;
    const auto& last = black->sublayers().back();
    EXPECT_EQ(last->contents(), old) << row.name;
    // The last of 4 columns and 3 rows: x is 3 * 17.5 = 52.5 and y is 2 * 70/3.
    EXPECT_EQ(last->frame(), (Rect{52.5f, 140.0f / 3, 17.5f, 70.0f / 3})) << row.name;
    // Stops 0.01 s before and after the end pin down the cleanup. The next row starts on the same
    // target, so nothing may be left over.
    runFor(row.end - 0.01);
    EXPECT_EQ(tiles(), 1u) << row.name;
    runFor(0.02);
    EXPECT_EQ(tiles(), 0u) << row.name;
    EXPECT_EQ(target->image(), old) << row.name;
  }
}

TEST_F(EffectsTest, TheSingleEffects) {
  KNSImageShowupDelegate::showUpImg(fresh, target, kKNSShowUpFade);
  // The new image is in place from the start and only the opacity runs, from 0 to 1 within half a
  // second.
  EXPECT_EQ(target->image(), fresh);
  EXPECT_EQ(target->layer()->presentation().opacity, 0);
  runFor(0.5001);
  EXPECT_EQ(target->layer()->presentation().opacity, 1);

  auto grow = std::make_shared<ui::ImageView>(Rect{0, 0, 70, 70});
  KNSImageShowupDelegate::showUpImg(fresh, grow, kKNSShowUpEnlarge);
  EXPECT_NEAR(grow->layer()->presentation().opacity, 0.3f, 1e-6);
  runFor(0.5001);
  EXPECT_TRUE(grow->layer()->presentation().transform.isIdentity());

  auto reveal = std::make_shared<ui::ImageView>(Rect{0, 0, 70, 70});
  KNSImageShowupDelegate::showUpImg(fresh, reveal, kKNSShowUpShape);
  EXPECT_EQ(reveal->image(), fresh);
  ASSERT_TRUE(reveal->layer()->mask());
  runFor(0.51);
  // A mask left on the layer would go on clipping the view after the reveal.
  EXPECT_FALSE(reveal->layer()->mask());

  auto flip = std::make_shared<ui::ImageView>(Rect{0, 0, 70, 70});
  flip->setImage(old);
  KNSImageShowupDelegate::showUpImg(fresh, flip, kKNSShowUpFlip);
  runFor(0.2);
  // The flip swaps the picture during the turn, between 0.2 and 0.3 s, unlike the fade and the
  // reveal, which set it at once.
  EXPECT_EQ(flip->image(), old);
  runFor(0.1);
  EXPECT_EQ(flip->image(), fresh);
  runFor(0.3);
  EXPECT_TRUE(flip->layer()->presentation().transform.isIdentity());
  EXPECT_EQ(flip->layer()->presentation().opacity, 1);
}

}  // namespace
