// The show-up effects of KNSImageShowupDelegate: a card flip, fades, a circular reveal and the
// mosaics that bring a picture in (or out) as a grid of tiles.
#include <cmath>
#include <vector>

#include "KNSImageShowupDelegate.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/RandomSource.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/ViewAnimation.h"

namespace {

using ui::AnimationValue;
using ui::Transform3D;

// In seconds, the base from which the mosaics of a new picture take their waits and tile
// durations.
constexpr double kMosaicDuration = 1.0;
// Tiles per row and per column, 49 in all. The flip's wait in animateTile divides by a literal 49,
// so the two must change together.
constexpr int kMosaicGrid = 7;

Transform3D perspective() { return Transform3D::makePerspective(-350); }

// A random duration of the mosaics: 0 to 0.99 of `d` in steps of a hundredth.
double randomDuration(double d) { return d * static_cast<double>(ui::random32() % 100) / 100.0; }

// Builds one part of a tile's animation. An empty `from` leaves the start value unset, so the part
// starts from the layer's current value. `begin` counts from the start of the enclosing group. The
// forward fill holds the end value once the part is over: a tile of the plain mosaic that has
// faded to 0 after 0.25 s would otherwise reappear while its group runs on to 1 s.
std::shared_ptr<ui::BasicAnimation> basic(const char* keyPath, AnimationValue from, AnimationValue to, double begin,
                                          double duration, std::optional<ui::TimingFunction> timing = {}) {
  auto animation = std::make_shared<ui::BasicAnimation>(keyPath);
  if (!std::holds_alternative<std::monostate>(from)) animation->setFromValue(from);
  animation->setToValue(to);
  animation->setBeginTime(begin);
  animation->setDuration(duration);
  animation->setTimingFunction(timing);
  animation->setFillMode(ui::FillMode::Forwards);
  return animation;
}

// Parts are cut off at the group's duration, so `duration` must reach the end of the last part.
void addGroup(ui::Layer& tile, std::vector<std::shared_ptr<ui::Animation>> animations, double duration) {
  ui::AnimationGroup group;
  group.setAnimations(animations);
  group.setDuration(duration);
  group.setFillMode(ui::FillMode::Forwards);
  tile.addAnimation(group);
}

// The division of a target into tiles; tile sizes are in points, while picture cells are worked
// out as fractions of 1 from cols and rows.
struct Grid {
  int cols = kMosaicGrid;
  int rows = kMosaicGrid;
  float tileWidth = 0;
  float tileHeight = 0;
};

// Both counts must be above zero, as they are divisors. A frame of 210 x 140 in 7 x 7 gives tiles
// of 30 x 20; fractions of a point are kept.
Grid gridOf(const ui::View& view, int cols, int rows) {
  Grid g;
  g.cols = cols;
  g.rows = rows;
  const ui::Rect frame = view.frame();
  g.tileWidth = frame.size.width / static_cast<float>(cols);
  g.tileHeight = frame.size.height / static_cast<float>(rows);
  return g;
}

// The tile in row i, column j: a clipped layer showing its cell of the picture.
std::shared_ptr<ui::Layer> makeTile(const Grid& g, int i, int j, std::shared_ptr<const ui::Image> picture) {
  auto tile = std::make_shared<ui::Layer>();
  tile->setMasksToBounds(true);
  tile->setBounds({0, 0, g.tileWidth, g.tileHeight});
  tile->setContents(std::move(picture));
  // The cell is scaled until it fills the tile with its proportions kept; what sticks out is
  // clipped by masksToBounds.
  tile->setContentsGravity(ui::ContentsGravity::ResizeAspectFill);
  const float uc = 1.0f / static_cast<float>(g.cols), ur = 1.0f / static_cast<float>(g.rows);
  // In fractions of the picture: in a 7 x 7 grid, row 2, column 3 shows the part starting at (3/7,
  // 2/7), 1/7 wide and high.
  tile->setContentsRect({static_cast<float>(j) * uc, static_cast<float>(i) * ur, uc, ur});
  // Set after the bounds, because the position that results depends on the tile's size: with tiles
  // of 30 x 20, row 2, column 3 has its origin at (90, 40) and its centre at (105, 50).
  tile->setValueForKeyPath("frame.origin",
                           ui::Point{static_cast<float>(j) * g.tileWidth, static_cast<float>(i) * g.tileHeight});
  return tile;
}

// The small centred part of a tile's cell that the zooming mosaics start from or end at.
ui::Rect innerCell(const Grid& g, int i, int j) {
  const float uc = 1.0f / static_cast<float>(g.cols), ur = 1.0f / static_cast<float>(g.rows);
  // Margins of 0.4 on both sides leave the middle fifth of the cell each way, which fills the tile
  // at five times the size.
  return {static_cast<float>(j) * uc + 0.4f * uc, static_cast<float>(i) * ur + 0.4f * ur, 0.2f * uc, 0.2f * ur};
}

// The whole cell, equal to the contentsRect that makeTile sets, so a zoom ending here ends on the
// tile's resting state.
ui::Rect cell(const Grid& g, int i, int j) {
  const float uc = 1.0f / static_cast<float>(g.cols), ur = 1.0f / static_cast<float>(g.rows);
  return {static_cast<float>(j) * uc, static_cast<float>(i) * ur, uc, ur};
}

// What sets the mosaics of a new picture apart: how a tile moves and, for FlipHide, that the
// target ends without an image.
enum class Member { ZoomIn, RandomFade, FlyIn, Flip, FlipHide };

void animateTile(ui::Layer& tile, Member member, const Grid& g, int i, int j, float targetHeight) {
  const auto easeInOut = ui::TimingFunction::easeInEaseOut();
  switch (member) {
    case Member::ZoomIn:
      // The zoom takes at most 0.99 s, so it fits into the group's full second, and the groups of
      // all tiles last equally long.
      addGroup(tile,
               {basic("contentsRect", innerCell(g, i, j), cell(g, i, j), 0, randomDuration(kMosaicDuration)),
                basic("opacity", 0.0f, 1.0f, 0, 0.25, easeInOut)},
               kMosaicDuration);
      return;
    case Member::RandomFade: {
      // The first part holds the tile at 0 during its wait, since its own opacity would show it at
      // once. With a wait of 0.4 s it stays hidden until 0.4 and is full at 0.65; the longest run
      // is 0.99 + 0.25 = 1.24 s.
      const double wait = randomDuration(kMosaicDuration);
      addGroup(tile, {basic("opacity", 0.0f, 0.0f, 0, wait), basic("opacity", 0.0f, 1.0f, wait, 0.25, easeInOut)},
               wait + 0.25);
      return;
    }
    case Member::FlyIn: {
      // The resting place set by makeTile, where the flight ends; x is left alone, so tiles move
      // straight up or down.
      const float place = tile.position().y;
      // A start between -h and h, h being the target's height in whole points. A target less
      // than a point high has no such range: its tiles start in place.
      const auto h = static_cast<std::uint32_t>(std::max(0.0f, std::floor(targetHeight)));
      // With h = 100 the remainder runs from 0 to 99, so the start lies between -100 and 98 in
      // steps of 2. The test of h also keeps the remainder from dividing by zero.
      const float from = h >= 1 ? 2.0f * static_cast<float>(ui::random32() % h) - static_cast<float>(h) : place;
      tile.addAnimation(*basic("position.y", from, place, 0, kMosaicDuration, easeInOut), "anim1");
      return;
    }
    case Member::Flip:
    case Member::FlipHide: {
      // The wait grows with row and column, so the turn spreads from the top left: 1/49 s for the
      // first tile, 16/49 for the middle one, 1 s for the last, which ends at 1.251 s.
      const double wait = kMosaicDuration * (i + 1) * (j + 1) / 49.0;
      // A quarter turn about a diagonal axis puts the tile edge-on, where it cannot be seen.
      const Transform3D turned = Transform3D::makeRotation(static_cast<float>(M_PI / 2), -1, 1, 0);
      const bool hide = member == Member::FlipHide;
      // The tile is hidden during its wait, appears within a millisecond and then turns: from
      // edge-on to flat for the new picture, from flat to edge-on for the hide.
      addGroup(tile,
               {basic("opacity", 0.0f, 0.0f, 0, wait, easeInOut), basic("opacity", 0.0f, 1.0f, wait, 0.001, easeInOut),
                basic("transform", hide ? Transform3D::identity() : turned, hide ? turned : Transform3D::identity(),
                      wait + 0.001, 0.25, easeInOut)},
               wait + 0.001 + 0.25);
      return;
    }
  }
}

// The common road of the mosaics of a picture: 7 x 7 tiles over the target, which shows its old
// picture until every tile has ended; then the tiles go and the new image (or, for the hide,
// none) is set.
void mosaicOfImage(const std::shared_ptr<const ui::Image>& image, const std::shared_ptr<ui::View>& view,
                   Member member) {
  if (!view) return;
  const Grid g = gridOf(*view, kMosaicGrid, kMosaicGrid);
  // Shared, because the completion block is handed over while the list is still empty and reads it
  // after the loop below has filled it.
  auto tiles = std::make_shared<std::vector<std::shared_ptr<ui::Layer>>>();
  const bool hide = member == Member::FlipHide;
  ui::Transaction::begin();
  // Set before any tile is animated, so that it waits for all of them. It holds view and image,
  // which therefore live until the mosaic has ended.
  ui::Transaction::setCompletionBlock([tiles, view, image, hide] {
    for (const auto& tile : *tiles) tile->removeFromSuperlayer();
    KNSImageShowupDelegate::setImageOnTarget(view, hide ? nullptr : image);
  });
  const float height = view->bounds().size.height;
  for (int i = 0; i < kMosaicGrid; ++i)
    for (int j = 0; j < kMosaicGrid; ++j) {
      auto tile = makeTile(g, i, j, image);
      view->layer()->addSublayer(tile);
      animateTile(*tile, member, g, i, j, height);
      tiles->push_back(tile);
    }
  ui::Transaction::commit();
}

enum class ViewMosaic { Test, Plain, Flip };

// The mosaics of what the view's layer shows now, over a black layer of their own.
void mosaicOfView(const std::shared_ptr<ui::View>& view, int cols, int rows, bool show, ViewMosaic kind) {
  // The grid comes from the caller here, and gridOf divides by both counts.
  if (!view || cols <= 0 || rows <= 0) return;
  const Grid g = gridOf(*view, cols, rows);
  // The tiles keep this picture even if the layer's contents change while they run.
  const std::shared_ptr<const ui::Image> picture = view->layer()->contents();
  auto black = std::make_shared<ui::Layer>();
  black->setFrame(view->bounds());
  black->setBackgroundColor(ui::Color::black());
  view->layer()->addSublayer(black);
  auto tiles = std::make_shared<std::vector<std::shared_ptr<ui::Layer>>>();
  ui::Transaction::begin();
  ui::Transaction::setCompletionBlock([tiles, black] {
    for (const auto& tile : *tiles) tile->removeFromSuperlayer();
    black->removeFromSuperlayer();
  });
  // Used by the Test and Plain kinds; Flip leaves opacity alone.
  const float from = show ? 0.0f : 1.0f, to = show ? 1.0f : 0.0f;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      auto tile = makeTile(g, i, j, picture);
      black->addSublayer(tile);
      switch (kind) {
        case ViewMosaic::Test: {
          // Without a start value the picture zooms from the tile's full cell to its middle fifth.
          // The extra 0.25 s leaves room for the fade even when the random zoom time is 0.
          const double zoom = randomDuration(kMosaicDuration);
          addGroup(*tile,
                   {basic("contentsRect", {}, innerCell(g, i, j), 0, zoom),
                    basic("opacity", from, to, 0, 0.25, ui::TimingFunction::easeOut())},
                   zoom + 0.25);
          break;
        }
        case ViewMosaic::Plain:
          addGroup(*tile, {basic("opacity", from, to, 0, 0.25, ui::TimingFunction::easeInEaseOut())}, kMosaicDuration);
          break;
        case ViewMosaic::Flip: {
          // Two halves of 1.5 s turn the tile about its vertical axis. The second has no effect
          // before its begin time, as the fill is forwards; from then on it overrides the first,
          // being later in the list for the same key path.
          const Transform3D turned = Transform3D::makeRotation(static_cast<float>(M_PI / 2), 0, 1, 0);
          addGroup(*tile,
                   {basic("transform", {}, turned, 0, 1.5, ui::TimingFunction::easeOut()),
                    basic("transform", Transform3D::makePerspective(350), Transform3D::scale(turned, 1, -1, 1), 1.5,
                          1.5, ui::TimingFunction::easeIn())},
                   3.0);
          break;
        }
      }
      tiles->push_back(tile);
    }
  ui::Transaction::commit();
}

}  // namespace

// A null image is passed on as it is, which is how the hiding mosaic clears its target.
void KNSImageShowupDelegate::setImageOnTarget(const std::shared_ptr<ui::View>& view,
                                              std::shared_ptr<const ui::Image> image) {
  if (auto button = std::dynamic_pointer_cast<ui::Button>(view))
    button->setImage(std::move(image), ui::ControlState::Normal);
  else if (auto imageView = std::dynamic_pointer_cast<ui::ImageView>(view))
    imageView->setImage(std::move(image));
}

// Returns while the effect is still running. When the target gets the image depends on the effect:
// at once for the fade, enlarge and shape, halfway for the card flip, at the end for the mosaics.
void KNSImageShowupDelegate::showUpImg(const std::shared_ptr<const ui::Image>& image,
                                       const std::shared_ptr<ui::View>& view, int type) {
  switch (type) {
    case kKNSShowUpFlip:
      return flipNewImage(image, view);
    case kKNSShowUpMosaicFlyIn:
      return mosaicFlyInNewImage(image, view);
    case kKNSShowUpMosaicZoomIn:
      return mosaicShowNewImage(image, view);
    case kKNSShowUpMosaicRandomFade:
      return mosaicRevealNewImage(image, view);
    case kKNSShowUpMosaicFlip:
      return mosaicFlipNewImage(image, view);
    case kKNSShowUpRandomMosaic:
      switch (ui::random32() % 4) {
        case 0:
          return mosaicFlyInNewImage(image, view);
        case 1:
          return mosaicRevealNewImage(image, view);
        case 2:
          return mosaicFlipNewImage(image, view);
        default:
          return mosaicShowNewImage(image, view);
      }
    case kKNSShowUpFade:
      return commonRevealNewImage(image, view);
    case kKNSShowUpEnlarge:
      return enlargeRevealNewImage(image, view);
    case kKNSShowUpShape:
      return shapeRevealNewImage(image, view);
    default:
      // A null view fails both casts in setImageOnTarget, so nothing happens, as with the effects
      // themselves.
      return setImageOnTarget(view, image);
  }
}

void KNSImageShowupDelegate::hideImg(const std::shared_ptr<const ui::Image>& image,
                                     const std::shared_ptr<ui::View>& view, int type) {
  // This 1 stands for the mosaic, unlike in showUpImg, where 1 is the card flip.
  if (type == 1) mosaicFlipHideImage(image, view);
}

// Turns the view edge-on in 0.25 s, swaps the image while it cannot be seen, and turns it back in
// another 0.25 s. The view ends with an identity transform and alpha 1, whatever it had before.
void KNSImageShowupDelegate::flipNewImage(const std::shared_ptr<const ui::Image>& image,
                                          const std::shared_ptr<ui::View>& view) {
  if (!view) return;
  using namespace ui::AnimationOption;
  const auto edgeOn = [](float angle) {
    return Transform3D::scale(Transform3D::rotate(perspective(), angle, 0, 1, 0), 0.8f, 0.8f, 0.8f);
  };
  ui::View::animateWithDuration(
      0.25, 0, CurveEaseIn | AllowUserInteraction,
      [view, edgeOn] {
        view->layer()->setTransform(edgeOn(static_cast<float>(M_PI / 2)));
        view->setAlpha(0.7f);
      },
      [view, image, edgeOn](bool) {
        // The finished flag is ignored, so the image is set and the view turned back even if the
        // first half was cut short.
        setImageOnTarget(view, image);
        // The jump from +90 to -90 degrees must not animate; it lets the second half go on in the
        // same direction instead of swinging back.
        ui::View::performWithoutAnimation([&] { view->layer()->setTransform(edgeOn(static_cast<float>(-M_PI / 2))); });
        ui::View::animateWithDuration(0.25, 0, CurveEaseOut | AllowUserInteraction, [view] {
          view->layer()->setTransform(Transform3D::identity());
          view->setAlpha(1.0f);
        });
      });
}

void KNSImageShowupDelegate::commonRevealNewImage(const std::shared_ptr<const ui::Image>& image,
                                                  const std::shared_ptr<ui::View>& view) {
  if (!view) return;
  // The image is in place before the fade, so the old picture vanishes at once rather than
  // blending into the new one.
  setImageOnTarget(view, image);
  view->setAlpha(0);
  ui::View::animateWithDuration(0.5, 0, ui::AnimationOption::AllowUserInteraction, [view] { view->setAlpha(1); });
}

void KNSImageShowupDelegate::enlargeRevealNewImage(const std::shared_ptr<const ui::Image>& image,
                                                   const std::shared_ptr<ui::View>& view) {
  if (!view) return;
  setImageOnTarget(view, image);
  // Start values are set outside the animation, so they apply at once and the view grows from half
  // size.
  view->layer()->setTransform(Transform3D::makeScale(0.5f, 0.5f, 0.5f));
  view->setAlpha(0.3f);
  ui::View::animateWithDuration(0.5, 0, ui::AnimationOption::AllowUserInteraction, [view] {
    view->layer()->setTransform(Transform3D::identity());
    view->setAlpha(1);
  });
}

void KNSImageShowupDelegate::shapeRevealNewImage(const std::shared_ptr<const ui::Image>& image,
                                                 const std::shared_ptr<ui::View>& view) {
  if (!view) return;
  setImageOnTarget(view, image);
  const ui::Rect bounds = view->bounds();
  auto shape = std::make_shared<ui::ShapeLayer>();
  ui::Path ellipse;
  ellipse.addEllipse(bounds);
  shape->setPath(ellipse);
  shape->setBackgroundColor(ui::Color::clear());
  shape->setMasksToBounds(true);
  shape->setFrame({0, 0, bounds.size.width, bounds.size.height});
  shape->setFillColor(ui::Color::black());
  const std::shared_ptr<ui::Layer> layer = view->layer();
  // A layer has one mask, so this replaces a wedge left by the pie display, and the completion
  // clears it.
  layer->setMask(shape);
  // An ellipse twice the size covers the whole rectangle.
  const Transform3D grown = Transform3D::makeScale(2, 2, 2);
  // The factor must reach the corners: in 200 x 100 a corner is (100, 50) from the centre, and the
  // doubled half-axes 200 and 100 give 0.25 + 0.25 = 0.5, well inside 1. Setting the final value
  // here keeps the mask grown when the animation ends.
  shape->setTransform(grown);
  ui::Transaction::begin();
  ui::Transaction::setAnimationDuration(0.5);
  ui::Transaction::setAnimationTimingFunction(ui::TimingFunction::easeInEaseOut());
  ui::Transaction::setCompletionBlock([layer] { layer->setMask(nullptr); });
  shape->addAnimation(
      *basic("transform", Transform3D::rotate(perspective(), static_cast<float>(M_PI), 0.5f, 1, 0.5f), grown, 0, 0.5));
  ui::Transaction::commit();
}

void KNSImageShowupDelegate::mosaicShowNewImage(const std::shared_ptr<const ui::Image>& image,
                                                const std::shared_ptr<ui::View>& view) {
  mosaicOfImage(image, view, Member::ZoomIn);
}

void KNSImageShowupDelegate::mosaicRevealNewImage(const std::shared_ptr<const ui::Image>& image,
                                                  const std::shared_ptr<ui::View>& view) {
  mosaicOfImage(image, view, Member::RandomFade);
}

void KNSImageShowupDelegate::mosaicFlyInNewImage(const std::shared_ptr<const ui::Image>& image,
                                                 const std::shared_ptr<ui::View>& view) {
  mosaicOfImage(image, view, Member::FlyIn);
}

void KNSImageShowupDelegate::mosaicFlipNewImage(const std::shared_ptr<const ui::Image>& image,
                                                const std::shared_ptr<ui::View>& view) {
  mosaicOfImage(image, view, Member::Flip);
}

void KNSImageShowupDelegate::mosaicFlipHideImage(const std::shared_ptr<const ui::Image>& image,
                                                 const std::shared_ptr<ui::View>& view) {
  mosaicOfImage(image, view, Member::FlipHide);
}

void KNSImageShowupDelegate::mosaicViewTest(const std::shared_ptr<ui::View>& view, int cols, int rows, bool show) {
  mosaicOfView(view, cols, rows, show, ViewMosaic::Test);
}

void KNSImageShowupDelegate::mosaicView(const std::shared_ptr<ui::View>& view, int cols, int rows, bool show) {
  mosaicOfView(view, cols, rows, show, ViewMosaic::Plain);
}

void KNSImageShowupDelegate::mosaicFlipView(const std::shared_ptr<ui::View>& view, int cols, int rows) {
  // The flip does not read `show`, so the value passed has no effect.
  mosaicOfView(view, cols, rows, false, ViewMosaic::Flip);
}
