/*
 * Chooses which picture the layer shows. The setters for the image, the highlighted image and the
 * highlighted flag all end in updateContents(), the one place that picks between the two. Frame
 * animation goes to the layer as a separate run of frames, so starting or stopping it leaves that
 * choice alone.
 */
#include "platform/ui/ImageView.h"

#include "platform/ui/Animation.h"

namespace ui {

ImageView::ImageView() : ImageView(Rect{}) {}

ImageView::ImageView(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

ImageView::ImageView(std::shared_ptr<const Image> image) : ImageView(Rect{}) {
  // The size has to be read before the next line moves the pointer away.
  if (image) setFrame({0, 0, image->size().width, image->size().height});
  image_ = std::move(image);
  updateContents();
}

void ImageView::updateContents() {
  layer()->setContents(highlighted_ && highlightedImage_ ? highlightedImage_ : image_);
}

void ImageView::setImage(std::shared_ptr<const Image> image) {
  image_ = std::move(image);
  updateContents();
}

void ImageView::setHighlightedImage(std::shared_ptr<const Image> image) {
  highlightedImage_ = std::move(image);
  updateContents();
}

void ImageView::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  updateContents();
}

void ImageView::setAnimationImages(std::vector<std::shared_ptr<const Image>> frames) {
  stopAnimating();
  frames_ = std::move(frames);
}

double ImageView::runDuration() const {
  if (duration_ > 0) return duration_;
  // Without a set duration, 15 frames take 15 / 30 = 0.5 seconds.
  return static_cast<double>(frames_.size()) / 30.0;
}

void ImageView::startAnimating() {
  if (frames_.empty()) return;
  // The duration is worked out here, so changing it later takes effect at the next start.
  layer()->setContentsFrames(Layer::ContentsFrames{frames_, currentMediaTime(), runDuration(), repeats_});
}

void ImageView::stopAnimating() { layer()->setContentsFrames(std::nullopt); }

bool ImageView::isAnimating() const { return layer()->isShowingContentsFrames(); }

std::shared_ptr<const Image> ImageView::displayedImage() const { return layer()->presentationContents(); }

Size ImageView::sizeThatFits(Size size) const {
  if (image_) return image_->size();
  return View::sizeThatFits(size);
}

}  // namespace ui
