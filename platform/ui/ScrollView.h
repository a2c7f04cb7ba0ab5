#pragma once

#include <memory>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/View.h"

// A scroll view: a window onto content larger than itself. The content offset is the bounds'
// origin, so subviews placed in content coordinates move as it changes.
//
// A drag (the view's own pan recogniser, which takes the touches from the subviews once it
// begins) moves the offset with the finger along the axes that can scroll, within the content
// plus its insets (no rubber band). On release the content glides on with the finger's
// velocity and slows down, or, with paging, settles on the nearest page in the direction of
// the flick, one page at most from where the drag began. Gliding, settling and animated
// offsets step the offset every 1/60 s on the main run loop, telling the delegate each time,
// so a virtual clock reproduces them exactly.

namespace ui {

class ScrollView;

// All optional.
class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView& scrollView) { (void)scrollView; }
  virtual void scrollViewWillBeginDragging(ScrollView& scrollView) { (void)scrollView; }
  virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) {
    (void)scrollView;
    (void)willDecelerate;
  }
  virtual void scrollViewWillBeginDecelerating(ScrollView& scrollView) { (void)scrollView; }
  virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) { (void)scrollView; }
  virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) { (void)scrollView; }
};

class ScrollView : public View {
 public:
  static constexpr double kStep = 1.0 / 60;           // seconds between steps of a glide
  static constexpr double kAnimationDuration = 0.3;   // animated offsets and page settling
  static constexpr float kDecelerationRate = 0.998f;  // velocity kept per millisecond
  static constexpr float kMinimumGlideVelocity = 20;  // points per second

  ScrollView();
  explicit ScrollView(const Rect& frame);
  ~ScrollView() override;

  Point contentOffset() const { return bounds().origin; }
  // Not clamped (code may place the content anywhere); animated: in 0.3 s, ease out.
  void setContentOffset(Point offset, bool animated = false);
  Size contentSize() const { return contentSize_; }
  void setContentSize(Size size);
  EdgeInsets contentInset() const { return inset_; }
  void setContentInset(EdgeInsets inset);
  // The offsets a drag may reach.
  Point minimumContentOffset() const;
  Point maximumContentOffset() const;
  // Scrolls the least that brings the rectangle (content coordinates) into view.
  void scrollRectToVisible(const Rect& rect, bool animated);

  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled);
  bool isPagingEnabled() const { return paging_; }
  void setPagingEnabled(bool paging) { paging_ = paging; }
  bool bounces() const { return bounces_; }
  void setBounces(bool bounces) { bounces_ = bounces; }
  bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
  void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
  bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
  void setAlwaysBounceHorizontal(bool b) { alwaysBounceHorizontal_ = b; }
  bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
  void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontal_ = shows; }
  bool showsVerticalScrollIndicator() const { return showsVertical_; }
  void setShowsVerticalScrollIndicator(bool shows) { showsVertical_ = shows; }
  bool isDirectionalLockEnabled() const { return directionalLock_; }
  void setDirectionalLockEnabled(bool locked) { directionalLock_ = locked; }

  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }
  bool isTracking() const { return dragging_; }

  std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }
  // Made when the view first joins a superview (or on first use).
  std::shared_ptr<PanGestureRecognizer> panGestureRecognizer();

  void willMoveToSuperview(View* newSuperview) override;

 protected:
  // After every change of the offset, before the delegate hears of it.
  virtual void contentOffsetDidChange() {}

 private:
  bool canScrollHorizontally() const;
  bool canScrollVertically() const;
  Point clamped(Point offset) const;
  void applyOffset(Point offset);
  void handlePan(PanGestureRecognizer& pan);
  void stopMotion();
  // Moves the offset from where it is to `target` over `duration`, eased out.
  void animateTo(Point target, double duration, bool decelerating);
  void glide(Point velocity);
  void step();

  enum class Motion { None, Animation, Glide };

  Size contentSize_;
  EdgeInsets inset_;
  bool scrollEnabled_ = true;
  bool paging_ = false;
  bool bounces_ = true;
  bool alwaysBounceVertical_ = false;
  bool alwaysBounceHorizontal_ = false;
  bool showsHorizontal_ = true;
  bool showsVertical_ = true;
  bool directionalLock_ = false;
  bool dragging_ = false;
  bool decelerating_ = false;
  std::weak_ptr<ScrollViewDelegate> delegate_;
  std::shared_ptr<PanGestureRecognizer> pan_;
  Point dragStart_;

  Motion motion_ = Motion::None;
  Point from_, to_, velocity_;
  double motionStart_ = 0;
  double motionDuration_ = 0;
  double lastStep_ = 0;
  foundation::CallHandle stepCall_;
};

}  // namespace ui
