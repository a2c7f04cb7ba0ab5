#pragma once

#include <memory>

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

// A popover: a controller's view in a framed box with an arrow that points at a rectangle of the
// view it is presented in, above a clear shade over that view. A tap on the shade (tapOutside
// from a test, or a finger) asks the delegate and dismisses the popover without animation, as
// the platform does; dismissPopoverAnimated from code tells the delegate nothing. Main thread.

namespace ui {

class PopoverController;

// The platform's bit values.
namespace PopoverArrowDirection {
inline constexpr unsigned Up = 1u << 0;
inline constexpr unsigned Down = 1u << 1;
inline constexpr unsigned Left = 1u << 2;
inline constexpr unsigned Right = 1u << 3;
inline constexpr unsigned Any = Up | Down | Left | Right;
inline constexpr unsigned Unknown = ~0u;
}  // namespace PopoverArrowDirection

class PopoverControllerDelegate {
 public:
  virtual ~PopoverControllerDelegate() = default;
  virtual bool popoverControllerShouldDismissPopover(PopoverController& popover) {
    (void)popover;
    return true;
  }
  virtual void popoverControllerDidDismissPopover(PopoverController& popover) { (void)popover; }
};

class PopoverController : public std::enable_shared_from_this<PopoverController> {
 public:
  static constexpr float kArrowSize = 13;
  static constexpr float kBorder = 8;
  static constexpr float kMargin = 10;
  static constexpr double kFadeDuration = 0.2;

  explicit PopoverController(std::shared_ptr<ViewController> content);
  ~PopoverController();

  const std::shared_ptr<ViewController>& contentViewController() const { return content_; }
  std::shared_ptr<PopoverControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PopoverControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  // The content's size; 320 x 320 until set.
  Size popoverContentSize() const { return contentSize_; }
  void setPopoverContentSize(Size size, bool animated = false);

  // Shows the content next to `rect` (in `view`'s coordinates), on the first side of those
  // allowed by `arrowDirections` (tried down, up, right, left) where it fits, else the one that
  // fits best; the box stays inside the view's bounds.
  void presentPopoverFromRect(const Rect& rect, const std::shared_ptr<View>& view, unsigned arrowDirections,
                              bool animated);
  void dismissPopoverAnimated(bool animated);
  bool isPopoverVisible() const { return visible_; }
  // The direction the arrow points; Unknown while not shown.
  unsigned popoverArrowDirection() const { return visible_ ? arrow_ : PopoverArrowDirection::Unknown; }
  // The framed box (holding the content's view) while shown.
  const std::shared_ptr<View>& popoverView() const { return box_; }
  // A user's tap outside the box; false when it is not shown.
  bool tapOutside();

 private:
  void place();

  std::shared_ptr<ViewController> content_;
  std::weak_ptr<PopoverControllerDelegate> delegate_;
  Size contentSize_{320, 320};
  std::shared_ptr<View> shade_;
  std::shared_ptr<View> box_;
  std::weak_ptr<View> host_;
  Rect anchor_;
  unsigned allowed_ = PopoverArrowDirection::Any;
  unsigned arrow_ = PopoverArrowDirection::Unknown;
  bool visible_ = false;
};

}  // namespace ui
