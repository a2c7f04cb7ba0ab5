#pragma once

#include <memory>

#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"

// A minimal photo picker: a modal controller standing in for the device's photo library. It
// shows an empty sheet; what the user picks (or the cancel) is delivered from outside, by the
// shell or a test, through pick() and cancel(), and reaches the delegate. The picker never
// dismisses itself: the delegate does, as on the platform. Main thread only.

namespace ui {

class ImagePickerController;

// Both optional.
class ImagePickerControllerDelegate {
 public:
  virtual ~ImagePickerControllerDelegate() = default;
  // The original image of the pick.
  virtual void imagePickerControllerDidFinishPickingImage(ImagePickerController& picker,
                                                          const std::shared_ptr<const Image>& image) {
    (void)picker, (void)image;
  }
  virtual void imagePickerControllerDidCancel(ImagePickerController& picker) { (void)picker; }

 protected:
  ImagePickerControllerDelegate() = default;
  ImagePickerControllerDelegate(const ImagePickerControllerDelegate&) = default;
  ImagePickerControllerDelegate& operator=(const ImagePickerControllerDelegate&) = default;
};

// The platform's numbering.
enum class ImagePickerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

class ImagePickerController : public ViewController {
 public:
  static std::shared_ptr<ImagePickerController> create();
  ImagePickerController();

  ImagePickerSourceType sourceType() const { return sourceType_; }
  void setSourceType(ImagePickerSourceType type) { sourceType_ = type; }
  std::shared_ptr<ImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // The user's choice: tells the delegate (an image without pixels is no pick and does nothing).
  void pick(std::shared_ptr<const Image> image);
  void cancel();

  void viewDidLoad() override;

 private:
  ImagePickerSourceType sourceType_ = ImagePickerSourceType::PhotoLibrary;
  std::weak_ptr<ImagePickerControllerDelegate> delegate_;
};

}  // namespace ui
