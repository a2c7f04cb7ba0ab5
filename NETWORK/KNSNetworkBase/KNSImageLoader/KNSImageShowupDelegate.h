#pragma once

#include <memory>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

// The image loader framework's feedback drawn over an existing view: the busy spinner, the load
// progress displays of the image view and image button, and the effects with which a freshly
// loaded image replaces what a view shows. Everything here adds, changes or removes views and
// layers, finds its own again by tag or layer name, keeps no state, and runs on the main thread.

// The tag of the spinner that showIndicator adds.
inline constexpr int kKNSIndicatorTag = 1122335;
// The tag of the transparent holder view that carries the progress bar.
inline constexpr int kKNSProgressHolderTag = 5123658;
// Layer names of the bar and of the dimming layer.
inline constexpr const char* kKNSProgressBarName = "progress_bar";
inline constexpr const char* kKNSBlackMaskName = "black_mask";

// The progress displays (an image view's or button's `progressType`).
enum KNSLoadingProgressType : int {
  kKNSLoadingProgressSpinner = 0,  // the busy spinner, white, in the middle
  kKNSLoadingProgressBar = 1,      // a dimming layer and a colour bar near the bottom edge
  kKNSLoadingProgressPie = 2,      // a dimming layer and a wedge uncovering clockwise from twelve
  // 3, 4, 5 and any other value: no display.
};

// The show-up effects (an image view's or button's `animationType`); any other value sets the
// image at once.
enum KNSShowUpAnimationType : int {
  kKNSShowUpNone = 0,
  kKNSShowUpFlip = 1,
  kKNSShowUpMosaicFlyIn = 2,
  kKNSShowUpMosaicZoomIn = 3,
  kKNSShowUpMosaicRandomFade = 4,
  kKNSShowUpMosaicFlip = 5,
  kKNSShowUpRandomMosaic = 6,
  kKNSShowUpFade = 50,
  kKNSShowUpEnlarge = 51,
  kKNSShowUpShape = 52,
};

// Puts a started spinner of `style` (the platform's style number: 0 large white, 1 white,
// 2 grey) in the middle of `view` (nullptr: the application's key window), with flexible
// margins so that it stays centred when the view is resized, and returns it. When the view (or
// anything inside it) already has a view with the spinner tag, that one is returned untouched
// and nothing is added, whatever the style. Nothing happens (nullptr) without a view and a key
// window. Main thread.
std::shared_ptr<ui::View> showIndicator(const std::shared_ptr<ui::View>& view, int style);

// Stops the view's spinner (nullptr: the key window's) and takes it out; nothing happens when
// there is none.
void hideIndicator(const std::shared_ptr<ui::View>& view);

// The colour bar across `view`, centred on the height `y`, made the first time (its place and
// length stay as made); every call shows `progress` (0 to 1, more counts as 1) of it, growing
// from its middle out to both ends.
void showProgress(const std::shared_ptr<ui::View>& view, float y, float progress);
// Takes the bar's holder out of the view.
void hideProgress(const std::shared_ptr<ui::View>& view);

class KNSImageShowupDelegate {
 public:
  KNSImageShowupDelegate() = delete;

  // Shows, advances or ends the display of `type` over `view`: `amount` 0 starts it, 1 ends it,
  // values between tell how far the load has come. At the end with a `newImage` the dimming
  // layers fade out over 1.5 s; without one they stay. The placeholder is not used.
  static void showProgressInView(const std::shared_ptr<ui::View>& view,
                                 const std::shared_ptr<const ui::Image>& placeholder,
                                 const std::shared_ptr<const ui::Image>& newImage, int type, float amount);

  // Runs the effect of `type` to bring `image` onto `view`.
  static void showUpImg(const std::shared_ptr<const ui::Image>& image, const std::shared_ptr<ui::View>& view, int type);
  // Type 1 hides `image` from `view` with a mosaic flip and then clears its image; any other
  // type does nothing.
  static void hideImg(const std::shared_ptr<const ui::Image>& image, const std::shared_ptr<ui::View>& view, int type);

  // The single effects. Each sets the image on the target (a button's image for the normal
  // state, an image view's image; any other view gets none) when the effect says so.
  static void flipNewImage(const std::shared_ptr<const ui::Image>& image, const std::shared_ptr<ui::View>& view);
  static void commonRevealNewImage(const std::shared_ptr<const ui::Image>& image,
                                   const std::shared_ptr<ui::View>& view);
  static void enlargeRevealNewImage(const std::shared_ptr<const ui::Image>& image,
                                    const std::shared_ptr<ui::View>& view);
  static void shapeRevealNewImage(const std::shared_ptr<const ui::Image>& image, const std::shared_ptr<ui::View>& view);
  static void mosaicShowNewImage(const std::shared_ptr<const ui::Image>& image, const std::shared_ptr<ui::View>& view);
  static void mosaicRevealNewImage(const std::shared_ptr<const ui::Image>& image,
                                   const std::shared_ptr<ui::View>& view);
  static void mosaicFlyInNewImage(const std::shared_ptr<const ui::Image>& image, const std::shared_ptr<ui::View>& view);
  static void mosaicFlipNewImage(const std::shared_ptr<const ui::Image>& image, const std::shared_ptr<ui::View>& view);
  static void mosaicFlipHideImage(const std::shared_ptr<const ui::Image>& image, const std::shared_ptr<ui::View>& view);

  // Mosaics of whatever the view's layer shows now, over a black layer, in a grid of the
  // caller's; they set no image.
  static void mosaicViewTest(const std::shared_ptr<ui::View>& view, int cols, int rows, bool show);
  static void mosaicView(const std::shared_ptr<ui::View>& view, int cols, int rows, bool show);
  static void mosaicFlipView(const std::shared_ptr<ui::View>& view, int cols, int rows);

  // The image set on a button (normal state) or an image view; other views are left alone.
  static void setImageOnTarget(const std::shared_ptr<ui::View>& view, std::shared_ptr<const ui::Image> image);
};
