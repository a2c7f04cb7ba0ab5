/*
 * Moves the bounds' origin in response to drags, calls from code and timed steps. A pan reaches
 * handlePan(), which on release may start glide() or animateTo(); these arm a one-shot call on the
 * main run loop, and step() advances the offset and arms the next call until the motion is done.
 * Drags, steps and setContentOffset() change the offset through applyOffset(), which tells the
 * delegate. stepCall_ holds the pending step, so stopMotion() has to run before a new motion is
 * armed.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Animation.h"

namespace ui {

namespace {

// Flicks faster than this (points per second) turn the page in their direction.
constexpr float kPageFlickVelocity = 200;

}  // namespace

ScrollView::ScrollView() : ScrollView(Rect{}) {}

ScrollView::ScrollView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

ScrollView::~ScrollView() { foundation::RunLoop::main().cancel(stepCall_); }

std::shared_ptr<PanGestureRecognizer> ScrollView::panGestureRecognizer() {
  if (!pan_) {
    // Views are made with std::make_shared; one that is not is only ever used in place.
    std::weak_ptr<View> weak = sharedView();
    const bool owned = !weak.expired();
    // The view owns the recogniser, so the closure holds the view weakly; a strong pointer would
    // form a cycle that keeps both alive.
    pan_ = std::make_shared<PanGestureRecognizer>([weak, owned, raw = this](GestureRecognizer& g) {
      if (!owned) {
        raw->handlePan(static_cast<PanGestureRecognizer&>(g));
      } else if (auto self = weak.lock()) {
        static_cast<ScrollView&>(*self).handlePan(static_cast<PanGestureRecognizer&>(g));
      }
    });
    // Picks up a setScrollEnabled() made before the recogniser existed.
    pan_->setEnabled(scrollEnabled_);
    addGestureRecognizer(pan_);
  }
  return pan_;
}

void ScrollView::willMoveToSuperview(View* newSuperview) {
  if (newSuperview) panGestureRecognizer();
}

void ScrollView::setScrollEnabled(bool enabled) {
  scrollEnabled_ = enabled;
  if (pan_) pan_->setEnabled(enabled);
}

void ScrollView::setContentSize(Size size) { contentSize_ = size; }

void ScrollView::setContentInset(EdgeInsets inset) { inset_ = inset; }

Point ScrollView::minimumContentOffset() const { return {-inset_.left, -inset_.top}; }

Point ScrollView::maximumContentOffset() const {
  const Size b = bounds().size;
  const Point min = minimumContentOffset();
  // Never below the minimum, which std::clamp in clamped() requires. Without insets, content 1000
  // wide in a 480 view gives 520; content 300 wide gives max(0, -180) = 0, so it stays put.
  return {std::max(min.x, contentSize_.width + inset_.right - b.width),
          std::max(min.y, contentSize_.height + inset_.bottom - b.height)};
}

bool ScrollView::canScrollHorizontally() const {
  return scrollEnabled_ &&
         (alwaysBounceHorizontal_ || contentSize_.width + inset_.left + inset_.right > bounds().size.width);
}

bool ScrollView::canScrollVertically() const {
  return scrollEnabled_ &&
         (alwaysBounceVertical_ || contentSize_.height + inset_.top + inset_.bottom > bounds().size.height);
}

Point ScrollView::clamped(Point p) const {
  const Point min = minimumContentOffset(), max = maximumContentOffset();
  return {std::clamp(p.x, min.x, max.x), std::clamp(p.y, min.y, max.y)};
}

void ScrollView::applyOffset(Point offset) {
  if (offset == contentOffset()) return;
  // Holds the view until the end of the call, as the delegate may drop the last other reference to
  // it.
  const std::shared_ptr<View> keep = sharedView();
  setBounds({offset, bounds().size});
  contentOffsetDidChange();
  if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point offset, bool animated) {
  stopMotion();
  // An animated move to the current offset arms no step, so no end-of-animation message follows.
  if (animated && !(offset == contentOffset()))
    animateTo(offset, kAnimationDuration, false);
  else
    applyOffset(offset);
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
  const Rect visible = bounds();
  Point target = visible.origin;
  if (rect.maxX() > visible.maxX()) target.x = rect.maxX() - visible.size.width;
  // Tested after the far edge so that the near edge wins when the rectangle is larger than the
  // view. With 0 to 480 visible, a rectangle from 500 to 600 gives 120; one from 100 to 700 gives
  // 220 first, then 100.
  if (rect.minX() < target.x) target.x = rect.minX();
  if (rect.maxY() > visible.maxY()) target.y = rect.maxY() - visible.size.height;
  if (rect.minY() < target.y) target.y = rect.minY();
  setContentOffset(clamped(target), animated);
}

// ---- dragging ----

void ScrollView::handlePan(PanGestureRecognizer& pan) {
  const std::shared_ptr<View> keep = sharedView();
  switch (pan.state()) {
    case GestureState::Began:
      stopMotion();
      decelerating_ = false;
      dragStart_ = contentOffset();
      dragging_ = true;
      if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
      // Applies the movement that made the pan begin without waiting for the next change.
      [[fallthrough]];
    case GestureState::Changed: {
      const Point t = pan.translationInView(this);
      // Counts from the start of the drag, not from the last offset, so a finger that went past
      // the edge has to come back the same distance before the content moves again.
      Point offset = dragStart_;
      if (canScrollHorizontally()) offset.x -= t.x;
      if (canScrollVertically()) offset.y -= t.y;
      applyOffset(clamped(offset));
      break;
    }
    case GestureState::Ended:
    case GestureState::Cancelled: {
      if (!dragging_) break;
      dragging_ = false;
      const Point fingerVelocity = pan.velocityInView(this);
      // The offset runs against the finger, hence the sign; an axis that can't scroll gets no
      // velocity.
      Point velocity{canScrollHorizontally() ? -fingerVelocity.x : 0, canScrollVertically() ? -fingerVelocity.y : 0};
      // A cancelled drag never glides, but with paging it still settles on the nearest page.
      if (pan.state() == GestureState::Cancelled) velocity = {};
      Point target = contentOffset();
      bool willDecelerate = false;
      if (paging_) {
        const Size page = bounds().size;
        // Chooses the page for one axis. With pages of 480, a drag from 480 to 600 stands at 1.25:
        // a slow release rounds to page 1 (480), a velocity of 300 gives floor(1.25) + 1 = 2
        // (960), and -300 gives ceil(1.25) - 1 = 1 (480). The 1e-4 makes an offset a rounding
        // error away from a page boundary count as on it.
        auto settle = [&](float offset, float start, float v, float pageLength) {
          if (pageLength <= 0) return offset;
          const float current = offset / pageLength;
          const float first = std::round(start / pageLength);
          float chosen = std::round(current);
          if (v > kPageFlickVelocity) chosen = std::floor(current + 1e-4f) + 1;
          if (v < -kPageFlickVelocity) chosen = std::ceil(current - 1e-4f) - 1;
          chosen = std::clamp(chosen, first - 1, first + 1);
          return chosen * pageLength;
        };
        if (canScrollHorizontally()) target.x = settle(target.x, dragStart_.x, velocity.x, page.width);
        if (canScrollVertically()) target.y = settle(target.y, dragStart_.y, velocity.y, page.height);
        // A neighbouring page may lie past the ends of the content, or the last one may be only
        // partly filled.
        target = clamped(target);
        willDecelerate = !(target == contentOffset());
      } else {
        willDecelerate = std::hypot(velocity.x, velocity.y) > kMinimumGlideVelocity;
      }
      if (auto d = delegate()) d->scrollViewDidEndDragging(*this, willDecelerate);
      if (!willDecelerate) break;
      // Set here because glide() doesn't set it; step() reads it to choose the closing message.
      decelerating_ = true;
      if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
      if (paging_)
        animateTo(target, kAnimationDuration, true);
      else
        glide(velocity);
      break;
    }
    default:
      break;
  }
}

// ---- motion on the run loop ----

void ScrollView::stopMotion() {
  foundation::RunLoop::main().cancel(stepCall_);
  stepCall_ = {};
  motion_ = Motion::None;
}

void ScrollView::animateTo(Point target, double duration, bool decelerating) {
  stopMotion();
  decelerating_ = decelerating;
  motion_ = Motion::Animation;
  from_ = contentOffset();
  to_ = target;
  motionStart_ = currentMediaTime();
  motionDuration_ = duration;
  lastStep_ = motionStart_;
  // Weak, so that a pending step doesn't keep the view alive.
  std::weak_ptr<View> weak = sharedView();
  stepCall_ = foundation::RunLoop::main().after(
      kStep,
      [weak] {
        if (auto self = weak.lock()) static_cast<ScrollView&>(*self).step();
      },
      this, "ScrollViewStep");
}

void ScrollView::glide(Point velocity) {
  stopMotion();
  motion_ = Motion::Glide;
  velocity_ = velocity;
  lastStep_ = currentMediaTime();
  std::weak_ptr<View> weak = sharedView();
  stepCall_ = foundation::RunLoop::main().after(
      kStep,
      [weak] {
        if (auto self = weak.lock()) static_cast<ScrollView&>(*self).step();
      },
      this, "ScrollViewStep");
}

void ScrollView::step() {
  const std::shared_ptr<View> keep = sharedView();
  const double now = currentMediaTime();
  bool done = false;
  if (motion_ == Motion::Animation) {
    // Progress comes from the clock, not from a count of steps, so a late step catches up and the
    // duration holds.
    const double t = motionDuration_ > 0 ? std::min(1.0, (now - motionStart_) / motionDuration_) : 1.0;
    // Ease out: halfway through the time (t = 0.5) the offset has covered 1 - 0.25 = 75% of the
    // way.
    const float eased = static_cast<float>(1 - (1 - t) * (1 - t));
    applyOffset(t >= 1 ? to_ : Point{from_.x + (to_.x - from_.x) * eased, from_.y + (to_.y - from_.y) * eased});
    done = t >= 1 - 1e-9;
  } else if (motion_ == Motion::Glide) {
    const double dt = std::max(0.0, now - lastStep_);
    // The rate is per millisecond, so it is raised to the milliseconds elapsed: a step of 1/60 s
    // keeps about 96.7%, taking 1000 points per second to about 967 and moving the content some 16
    // points.
    const float keepFactor = std::pow(kDecelerationRate, static_cast<float>(dt * 1000));
    velocity_ = velocity_ * keepFactor;
    const Point wanted = contentOffset() + velocity_ * static_cast<float>(dt);
    const Point reached = clamped(wanted);
    // An axis that reaches its edge stops there, while the other may glide on.
    if (reached.x != wanted.x) velocity_.x = 0;
    if (reached.y != wanted.y) velocity_.y = 0;
    applyOffset(reached);
    done = std::hypot(velocity_.x, velocity_.y) < kMinimumGlideVelocity;
  } else {
    return;
  }
  lastStep_ = now;
  if (!done) {
    std::weak_ptr<View> weak = sharedView();
    stepCall_ = foundation::RunLoop::main().after(
        kStep,
        [weak] {
          if (auto self = weak.lock()) static_cast<ScrollView&>(*self).step();
        },
        this, "ScrollViewStep");
    return;
  }
  // The state is cleared before the delegate is told, so a scroll it starts from the message isn't
  // wiped out afterwards; the copy remembers which message to send.
  const bool wasDecelerating = decelerating_;
  motion_ = Motion::None;
  stepCall_ = {};
  decelerating_ = false;
  if (auto d = delegate()) {
    if (wasDecelerating)
      d->scrollViewDidEndDecelerating(*this);
    else
      d->scrollViewDidEndScrollingAnimation(*this);
  }
}

}  // namespace ui
