#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

// An image view: shows its image (or its highlighted image while highlighted) placed by its
// content mode, or, while animating, its animation frames one after another.
//
// As on the platform, the picture is the layer's contents: the image (or the highlighted one)
// is the layer's contents and the content mode its contents gravity, so the renderer places it
// as the mode says (modes that reach past the bounds are cut off only when the view clips), and
// whatever reads the layer's contents gets the picture.
//
// The frame animation runs on the main run loop's clock: startAnimating() gives the layer the
// run of frames from now (Layer::setContentsFrames), and the frame shown at any moment follows
// from the time since (so a virtual clock steps it exactly). After `animationRepeatCount` runs
// (0: for ever) it stops by itself and the view shows its image again. Image views take no
// touches unless told to.

namespace ui {

class ImageView : public View {
 public:
  ImageView();
  explicit ImageView(const Rect& frame);
  // Sized to the image.
  explicit ImageView(std::shared_ptr<const Image> image);

  const std::shared_ptr<const Image>& image() const { return image_; }
  void setImage(std::shared_ptr<const Image> image);
  const std::shared_ptr<const Image>& highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(std::shared_ptr<const Image> image);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);

  const std::vector<std::shared_ptr<const Image>>& animationImages() const { return frames_; }
  // Setting the frames stops a running animation.
  void setAnimationImages(std::vector<std::shared_ptr<const Image>> frames);
  // Seconds for one run through the frames; 0 means one thirtieth of a second a frame.
  double animationDuration() const { return duration_; }
  void setAnimationDuration(double seconds) { duration_ = seconds < 0 ? 0 : seconds; }
  int animationRepeatCount() const { return repeats_; }
  void setAnimationRepeatCount(int count) { repeats_ = count < 0 ? 0 : count; }
  // Starts from the first frame (again, when already running); nothing without frames.
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const;

  // What the view shows now: the current animation frame, else the (highlighted) image.
  std::shared_ptr<const Image> displayedImage() const;

  Size sizeThatFits(Size size) const override;

 private:
  double runDuration() const;
  // The layer's contents: the highlighted image while highlighted (when there is one), else the image.
  void updateContents();

  std::shared_ptr<const Image> image_;
  std::shared_ptr<const Image> highlightedImage_;
  bool highlighted_ = false;
  std::vector<std::shared_ptr<const Image>> frames_;
  double duration_ = 0;
  int repeats_ = 0;
};

}  // namespace ui
