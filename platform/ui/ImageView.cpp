#include "platform/ui/ImageView.h"

#include <cmath>

#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"

namespace ui {

ImageView::ImageView() : ImageView(Rect{}) {}

ImageView::ImageView(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

ImageView::ImageView(std::shared_ptr<const Image> image) : ImageView(Rect{}) {
  if (image) setFrame({0, 0, image->size().width, image->size().height});
  image_ = std::move(image);
}

void ImageView::setImage(std::shared_ptr<const Image> image) {
  image_ = std::move(image);
  setNeedsDisplay();
}

void ImageView::setAnimationImages(std::vector<std::shared_ptr<const Image>> frames) {
  stopAnimating();
  frames_ = std::move(frames);
}

double ImageView::runDuration() const {
  if (duration_ > 0) return duration_;
  return static_cast<double>(frames_.size()) / 30.0;
}

void ImageView::startAnimating() {
  if (frames_.empty()) return;
  started_ = true;
  startTime_ = currentMediaTime();
  setNeedsDisplay();
}

void ImageView::stopAnimating() {
  started_ = false;
  setNeedsDisplay();
}

bool ImageView::isAnimating() const {
  if (!started_ || frames_.empty()) return false;
  if (repeats_ == 0) return true;
  return currentMediaTime() - startTime_ < runDuration() * repeats_ - 1e-9;
}

std::shared_ptr<const Image> ImageView::displayedImage() const {
  if (isAnimating()) {
    const double run = runDuration();
    const double elapsed = std::max(0.0, currentMediaTime() - startTime_);
    const double phase = run > 0 ? std::fmod(elapsed, run) / run : 0;
    size_t index = static_cast<size_t>(std::floor(phase * static_cast<double>(frames_.size()) + 1e-9));
    if (index >= frames_.size()) index = frames_.size() - 1;
    return frames_[index];
  }
  if (highlighted_ && highlightedImage_) return highlightedImage_;
  return image_;
}

Size ImageView::sizeThatFits(Size size) const {
  if (image_) return image_->size();
  return View::sizeThatFits(size);
}

void ImageView::drawRect(GraphicsContext& context, const Rect&) {
  const std::shared_ptr<const Image> image = displayedImage();
  if (!image) return;
  context.drawImage(*image, bounds(), contentMode());
}

}  // namespace ui
