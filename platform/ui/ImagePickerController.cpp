/*
 * Forwards an outside choice or cancel to the delegate, if it still exists, and shows only a plain
 * sheet.
 */
#include "ImagePickerController.h"

namespace ui {

std::shared_ptr<ImagePickerController> ImagePickerController::create() {
  return std::make_shared<ImagePickerController>();
}

ImagePickerController::ImagePickerController() = default;

void ImagePickerController::viewDidLoad() {
  // An empty sheet: the library's choices come from outside.
  view()->setBackgroundColor(Color::white(0.1f));
}

void ImagePickerController::pick(std::shared_ptr<const Image> image) {
  if (!image || image->pixelWidth() == 0 || image->pixelHeight() == 0) return;
  // The locked pointer keeps the delegate alive during the call; without a delegate the pick is
  // dropped.
  if (const auto d = delegate()) d->imagePickerControllerDidFinishPickingImage(*this, image);
}

void ImagePickerController::cancel() {
  if (const auto d = delegate()) d->imagePickerControllerDidCancel(*this);
}

}  // namespace ui
