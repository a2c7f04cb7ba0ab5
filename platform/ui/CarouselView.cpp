/*
 * Lays out a row of item views around a centre and scrolls them by touch, timer or call. The state
 * the rest hangs on is the fractional scroll offset: whatever changes it loads the items now
 * within reach, gives each container a transform and alpha for its distance from the centre, and
 * then updates the current index. Drags set the offset directly, while glides and animated scrolls
 * share one repeating timer whose ticks advance it. Loading is put off until a query or a layout
 * pass needs it, and needs the carousel to be held by a shared pointer.
 */
#include "CarouselView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/TimingFunction.h"

namespace ui {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Rings and cylinders: how many items make the whole turn.
constexpr int kRingItems = 8;
// Cover flow: how far the neighbours turn (radians) and are pushed back (item widths), and the
// spacing of the items beyond the first neighbour (item widths).
constexpr float kCoverFlowTilt = 0.9f;
constexpr float kCoverFlowDepth = 0.5f;
constexpr float kCoverFlowSpacing = 0.25f;
// Applies in full to the first neighbour and stays constant beyond it, so neighbours sit at 0.5 +
// 0.25 = 0.75 item widths from the centre, the second ones at 1.0 and the third at 1.25.
constexpr float kCoverFlowShift = 0.5f;

// With row vectors, m34 makes the divisor 1 + z * perspective. At -1/500, an item at z = -100 is
// divided by 1.2 and so looks smaller.
Transform3D withPerspective(float perspective) {
  Transform3D t;
  t.m34 = perspective;
  return t;
}

// The ring's radius that keeps neighbouring items one item width apart.
float ringRadius(float width) { return width * 0.5f / std::tan(kPi / kRingItems); }

}  // namespace

// Lets an interface file connect both outlets by name. An object that doesn't implement the
// interface casts to null, which leaves the outlet empty.
const auto kCarouselInterface =
    InterfaceClass<CarouselView>("CarouselView")
        .outlet("dataSource",
                [](CarouselView& carousel, const std::shared_ptr<Responder>& value) {
                  carousel.setDataSource(std::dynamic_pointer_cast<CarouselDataSource>(value));
                })
        .outlet("delegate", [](CarouselView& carousel, const std::shared_ptr<Responder>& value) {
          carousel.setDelegate(std::dynamic_pointer_cast<CarouselDelegate>(value));
        });

CarouselView::CarouselView() : CarouselView(Rect{}) {}

// The content view is only created here and joins in setUp(). Clipping hides the items that the
// transforms place outside the carousel's bounds.
CarouselView::CarouselView(const Rect& frame) : View(frame) {
  contentView_ = std::make_shared<View>(Rect{0, 0, frame.size.width, frame.size.height});
  contentView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  setClipsToBounds(true);
}

// The timer's callback holds the carousel weakly, so a running timer doesn't keep it alive; it has
// to be stopped here or it would go on repeating with nothing to step.
CarouselView::~CarouselView() {
  if (timer_) timer_->invalidate();
}

// Called both on joining a superview and on reload, whichever comes first; pan_ doubles as the
// mark that it has run. The content view takes the bounds again because they may have changed
// since construction, while it had no superview to resize it.
void CarouselView::setUp() {
  if (pan_) return;
  // Subviews join once the carousel is shared (not from its constructor).
  contentView_->setFrame(bounds());
  addSubview(contentView_);
  // The carousel owns the recognizers and they own these callbacks, so a strong reference here
  // would form a cycle.
  std::weak_ptr<View> weak = sharedView();
  pan_ = std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer& g) {
    if (const auto self = weak.lock())
      static_cast<CarouselView&>(*self).handlePan(static_cast<PanGestureRecognizer&>(g));
  });
  pan_->setMaximumNumberOfTouches(1);
  addGestureRecognizer(pan_);
  tap_ = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& g) {
    if (const auto self = weak.lock())
      static_cast<CarouselView&>(*self).handleTap(static_cast<TapGestureRecognizer&>(g));
  });
  // A tap still reaches the item's own controls (its play button).
  tap_->setCancelsTouchesInView(false);
  addGestureRecognizer(tap_);
}

// Only marks the content as stale; the source is first asked by a query that calls ensureLoaded()
// or by the next layout pass.
void CarouselView::setDataSource(std::weak_ptr<CarouselDataSource> dataSource) {
  dataSource_ = std::move(dataSource);
  needsReload_ = true;
  setNeedsLayout();
}

void CarouselView::ensureLoaded() const {
  if (needsReload_) const_cast<CarouselView*>(this)->reloadData();
}

int CarouselView::numberOfItems() const {
  ensureLoaded();
  return count_;
}

int CarouselView::numberOfPlaceholders() const {
  ensureLoaded();
  return placeholders_;
}

int CarouselView::currentItemIndex() const {
  ensureLoaded();
  return currentIndex_;
}

// A new delegate may give another item width or custom transforms, so loaded items are laid out
// again. Before the first load there is nothing to place, and the reload will ask the delegate
// anyway.
void CarouselView::setDelegate(std::weak_ptr<CarouselDelegate> delegate) {
  delegate_ = std::move(delegate);
  if (needsReload_ || containers_.empty()) return;
  layOutItems();
}

// Numbers outside the range are clamped, so 9 becomes Custom and -1 Linear. Loading comes before
// layout because the reach depends on the type.
void CarouselView::setType(int type) {
  type_ = static_cast<CarouselType>(std::clamp(type, 0, static_cast<int>(CarouselType::Custom)));
  loadVisibleItems();
  layOutItems();
}

void CarouselView::setPerspective(float perspective) {
  perspective_ = perspective;
  layOutItems();
}

// Falls back from the delegate's answer to the first loaded view's width, then the bounds' width,
// then 1. The delegate's answer is passed on unchecked, so the callers that divide by it raise it
// to at least 1 themselves.
float CarouselView::itemWidth() const {
  if (const auto d = delegate()) {
    if (const auto width = d->carouselItemWidth(const_cast<CarouselView&>(*this))) return *width;
  }
  return firstItemWidth_.value_or(bounds().size.width > 0 ? bounds().size.width : 1);
}

void CarouselView::reloadData() {
  // Cleared before the source is asked, so that a source that queries the carousel while answering
  // doesn't start another reload.
  needsReload_ = false;
  setUp();
  stopMotion();
  for (auto& [index, container] : containers_) container->removeFromSuperview();
  containers_.clear();
  const auto source = dataSource();
  count_ = source ? std::max(0, source->numberOfItemsInCarousel(*this)) : 0;
  placeholders_ = source ? std::max(0, source->numberOfPlaceholdersInCarousel(*this)) : 0;
  if (const auto d = delegate()) wrap_ = d->carouselShouldWrap(*this);
  // Placeholders have no views here: a null one shows nothing.
  for (int i = 0; source && i < placeholders_; ++i) source->carouselPlaceholderViewAtIndex(*this, i, nullptr);
  // The position survives a reload as far as the new count allows: offset 7 with 5 items becomes
  // 4. The index is then set directly, without telling the delegate.
  scrollOffset_ = clampedOffset(scrollOffset_);
  currentIndex_ = count_ > 0 ? clampedIndex(scrollOffset_) : -1;
  loadVisibleItems();
  layOutItems();
}

// Rounds halves away from zero: with 5 items, 2.5 gives 3, while -0.4 gives 0 and 4.4 gives 4, so
// a short pull past an end keeps the end item current.
int CarouselView::clampedIndex(float offset) const {
  if (count_ <= 0) return -1;
  return std::clamp(static_cast<int>(std::lround(offset)), 0, count_ - 1);
}

float CarouselView::clampedOffset(float offset) const {
  if (count_ <= 0) return 0;
  return std::clamp(offset, 0.0f, static_cast<float>(count_ - 1));
}

// Motion stops first, or the next timer tick would overwrite the offset.
void CarouselView::setScrollOffset(float offset) {
  ensureLoaded();
  stopMotion();
  applyScrollOffset(offset);
}

// Takes the offset unclamped, since a drag may show the track past its ends. Items are loaded
// before layout so that new ones are placed in the same pass, and the delegate is told last, when
// the views already match the offset.
void CarouselView::applyScrollOffset(float offset) {
  scrollOffset_ = offset;
  loadVisibleItems();
  layOutItems();
  updateCurrentIndex();
}

void CarouselView::updateCurrentIndex() {
  const int index = clampedIndex(scrollOffset_);
  if (index == currentIndex_) return;
  currentIndex_ = index;
  if (const auto d = delegate()) d->carouselCurrentItemIndexDidChange(*this);
}

void CarouselView::scrollToItemAtIndex(int index, bool animated) {
  ensureLoaded();
  if (count_ <= 0) return;
  const float target = static_cast<float>(std::clamp(index, 0, count_ - 1));
  if (!animated) {
    setScrollOffset(target);
    return;
  }
  animateTo(target, kScrollDuration);
}

void CarouselView::scrollByNumberOfItems(int items, double duration) {
  if (count_ <= 0) return;
  // Counts from the nearest item, so a scroll by 1 from 2.4 goes to 3 and lands on a whole item.
  const float target = clampedOffset(std::round(scrollOffset_) + static_cast<float>(items));
  if (duration <= 0) {
    setScrollOffset(target);
    return;
  }
  animateTo(target, duration);
}

std::shared_ptr<View> CarouselView::containerOfItemAtIndex(int index) const {
  ensureLoaded();
  const auto it = containers_.find(index);
  return it == containers_.end() ? nullptr : it->second;
}

std::shared_ptr<View> CarouselView::itemViewAtIndex(int index) const {
  ensureLoaded();
  return loadedItemView(index);
}

std::shared_ptr<View> CarouselView::loadedItemView(int index) const {
  const auto it = containers_.find(index);
  if (it == containers_.end() || it->second->subviews().empty()) return nullptr;
  return it->second->subviews().front();
}

// Climbs from the view through its superviews until it meets a container, so a label deep inside
// an item, or the container itself, still yields the item's index.
int CarouselView::indexOfItemView(const View& view) const {
  for (const auto& [index, container] : containers_) {
    for (const View* v = &view; v; v = v->superview().get()) {
      if (v == container.get()) return index;
    }
  }
  return -1;
}

std::vector<int> CarouselView::indexesForVisibleItems() const {
  std::vector<int> indexes;
  for (const auto& [index, container] : containers_) indexes.push_back(index);
  return indexes;
}

// The flat layouts load what fills half the width plus one spare: 320 points with items of 100
// gives ceil(1.6) + 1 = 3 on each side. The result is inclusive at both ends; with no items the
// last index is -1, so callers check the count first.
std::pair<int, int> CarouselView::reachRange() const {
  int reach = kReach;
  if (type_ == CarouselType::Linear || type_ == CarouselType::Custom) {
    const float width = std::max(itemWidth(), 1.0f);
    reach = static_cast<int>(std::ceil(bounds().size.width / width / 2)) + 1;
  }
  const int centre = static_cast<int>(std::lround(scrollOffset_));
  return {std::max(0, centre - reach), std::min(count_ - 1, centre + reach)};
}

std::shared_ptr<View> CarouselView::loadItem(int index) {
  const auto source = dataSource();
  if (!source) return nullptr;
  auto view = source->carouselViewForItemAtIndex(*this, index, nullptr);
  // Nothing is stored for a null view, so the source is asked for this index again the next time
  // items are loaded.
  if (!view) return nullptr;
  if (!firstItemWidth_) firstItemWidth_ = view->frame().size.width;
  const Size size = view->frame().size;
  auto container = std::make_shared<View>(Rect{0, 0, size.width, size.height});
  // The view's own origin is dropped: the container carries the position, and both have the same
  // size.
  view->setFrame(Rect{0, 0, size.width, size.height});
  container->addSubview(view);
  containers_[index] = container;
  contentView_->addSubview(container);
  return container;
}

void CarouselView::loadVisibleItems() {
  if (count_ <= 0) return;
  const auto [first, last] = reachRange();
  for (auto it = containers_.begin(); it != containers_.end();) {
    if (it->first < first || it->first > last) {
      it->second->removeFromSuperview();
      // Erasing returns the next iterator, which keeps the loop valid while the map shrinks.
      it = containers_.erase(it);
    } else {
      ++it;
    }
  }
  for (int i = first; i <= last; ++i) {
    if (!containers_.count(i)) loadItem(i);
  }
}

Transform3D CarouselView::transformForItemAtOffset(float offset, View* view) {
  const float width = itemWidth();
  const Transform3D base = withPerspective(perspective_);
  switch (type_) {
    case CarouselType::Linear:
      return Transform3D::translate(base, offset * width, 0, 0);
    case CarouselType::Rotary:
    case CarouselType::InvertedRotary: {
      // On a ring about the vertical axis, every item facing the viewer; the inverted ring
      // brings the neighbours forward instead of back.
      const float radius = ringRadius(width);
      // One item is an eighth of a turn. With a width of 100 the radius is about 121, so the first
      // neighbour sits about 85 to the side and 35 back, or 35 forward on the inverted ring.
      const float angle = offset * 2 * kPi / kRingItems;
      const float depth = radius * (std::cos(angle) - 1);
      const float z = type_ == CarouselType::Rotary ? depth : -depth;
      return Transform3D::translate(base, radius * std::sin(angle), 0, z);
    }
    case CarouselType::Cylinder:
    case CarouselType::InvertedCylinder: {
      // On the inside of a cylinder, each item turned to face its axis (the inverted one shows
      // the outside).
      const float radius = ringRadius(width) * (type_ == CarouselType::Cylinder ? 1 : -1);
      // The radius and the angle change sign together, so an item stays on the same side of the
      // centre in both types and only the curve's direction flips. At offset 0 the two
      // translations cancel and the item lies flat.
      const float angle = -offset * 2 * kPi / kRingItems * (type_ == CarouselType::Cylinder ? 1 : -1);
      Transform3D t = Transform3D::makeTranslation(0, 0, -radius);
      t = Transform3D::concat(t, Transform3D::makeRotation(angle, 0, 1, 0));
      t = Transform3D::concat(t, Transform3D::makeTranslation(0, 0, radius));
      return Transform3D::concat(t, base);
    }
    case CarouselType::CoverFlow: {
      // The current item flat in the middle; the others turned towards it about the vertical
      // axis, pushed back and stacked closer together.
      const float near = std::clamp(offset, -1.0f, 1.0f);
      // The clamped part changes only between -1 and 1, so an item turns and moves back gradually
      // as it leaves the centre, then keeps its tilt and depth while only the spacing adds up.
      const float x = (near * kCoverFlowShift + offset * kCoverFlowSpacing) * width;
      const float z = -std::fabs(near) * kCoverFlowDepth * width;
      Transform3D t = Transform3D::makeRotation(-near * kCoverFlowTilt, 0, 1, 0);
      t = Transform3D::concat(t, Transform3D::makeTranslation(x, 0, z));
      return Transform3D::concat(t, base);
    }
    case CarouselType::Custom:
      break;
  }
  // Only Custom gets here. Without a delegate, or when the caller passes no view, the items are
  // placed as in the linear layout.
  if (const auto d = delegate(); d && view) return d->carouselItemTransformForOffset(*this, *view, offset, base);
  return Transform3D::translate(base, offset * width, 0, 0);
}

float CarouselView::alphaForItemAtOffset(float offset) const {
  switch (type_) {
    case CarouselType::Rotary:
    case CarouselType::InvertedRotary:
    case CarouselType::Cylinder:
    case CarouselType::InvertedCylinder: {
      // Items past the quarter turn fade out, so the back of the ring does not show through.
      const float turn = std::fabs(offset) / (kRingItems / 4.0f);
      // Full up to 1.33 items from the centre, 0.5 at the quarter turn (offset 2) and 0 from about
      // 2.67 on.
      return std::clamp(2.0f - turn * 1.5f, 0.0f, 1.0f);
    }
    // Full up to offset 3 and gone at 4. Scrolling step by step, items load and unload at about
    // 4.5, so they come and go unseen.
    case CarouselType::CoverFlow:
      // The items beyond the reach fade into the stack.
      return std::clamp(static_cast<float>(kReach) - std::fabs(offset), 0.0f, 1.0f);
    default:
      return 1;
  }
}

// Every container is centred on the same point; the displacement comes from its transform alone.
void CarouselView::layOutItems() {
  if (containers_.empty()) return;
  const Rect b = contentView_->bounds();
  const Point centre{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  std::vector<std::pair<float, View*>> byDepth;
  for (auto& [index, container] : containers_) {
    const float offset = static_cast<float>(index) - scrollOffset_;
    container->setCenter(centre);
    if (type_ == CarouselType::Custom) {
      // The delegate is handed the container, so that the alpha it sets there gives way to the
      // layout's own once the type changes.
      container->layer()->setTransform(transformForItemAtOffset(offset, container.get()));
    } else {
      container->layer()->setTransform(transformForItemAtOffset(offset, container.get()));
      container->setAlpha(alphaForItemAtOffset(offset));
    }
    // The centre item gets 0, the highest value. At scroll offset 2, items 0 to 4 get -2, -1, 0,
    // -1, -2 and are brought forward in the order 0, 4, 1, 3, 2; the stable sort keeps equal
    // depths in index order.
    const float depth = -std::fabs(offset);
    container->layer()->setZPosition(depth);
    byDepth.emplace_back(depth, container.get());
  }
  // Touches reach the nearest item first: the subviews' order follows the depth.
  std::stable_sort(byDepth.begin(), byDepth.end(), [](const auto& a, const auto& b2) { return a.first < b2.first; });
  for (const auto& [depth, container] : byDepth) contentView_->bringSubviewToFront(container);
}

void CarouselView::layoutSubviews() {
  View::layoutSubviews();
  if (needsReload_) {
    reloadData();
    return;
  }
  layOutItems();
}

void CarouselView::willMoveToSuperview(View* newSuperview) {
  View::willMoveToSuperview(newSuperview);
  if (newSuperview) setUp();
}

// The data source must already have dropped the item, because items loaded below are asked for by
// their new indices and the count is lowered here without asking.
void CarouselView::removeItemAtIndex(int index, bool animated) {
  ensureLoaded();
  if (index < 0 || index >= count_) return;
  stopMotion();
  if (const auto container = containerOfItemAtIndex(index)) {
    // Out of the map first, so the layout below leaves the fading container where it is; the
    // animation's closures keep it alive until the fade ends.
    containers_.erase(index);
    if (animated) {
      View::animateWithDuration(
          kRemoveDuration, [container] { container->setAlpha(0); },
          [container](bool) { container->removeFromSuperview(); });
    } else {
      container->removeFromSuperview();
    }
  }
  std::map<int, std::shared_ptr<View>> moved;
  // Keys move down past the gap: after removing 2, the container of 3 becomes 2 and keeps its
  // view.
  for (auto& [i, container] : containers_) moved[i > index ? i - 1 : i] = container;
  containers_ = std::move(moved);
  --count_;
  int current = currentIndex_;
  // The count is already lowered here. Removing 1 while 3 is current gives 2; removing 4, the last
  // of five, while it is current gives 3; removing a current item in the middle keeps the number,
  // and the delegate isn't told.
  if (index < current || (index == current && current == count_)) --current;
  if (count_ == 0) current = -1;
  scrollOffset_ = static_cast<float>(std::max(current, 0));
  loadVisibleItems();
  layOutItems();
  if (current != currentIndex_) {
    currentIndex_ = current;
    if (const auto d = delegate()) d->carouselCurrentItemIndexDidChange(*this);
  }
}

void CarouselView::insertItemAtIndex(int index, bool animated) {
  ensureLoaded();
  // An index equal to the count appends. The source must already include the new item, since its
  // view is asked for below.
  index = std::clamp(index, 0, count_);
  stopMotion();
  std::map<int, std::shared_ptr<View>> moved;
  for (auto& [i, container] : containers_) moved[i >= index ? i + 1 : i] = container;
  containers_ = std::move(moved);
  ++count_;
  if (currentIndex_ < 0) {
    currentIndex_ = 0;
    if (const auto d = delegate()) d->carouselCurrentItemIndexDidChange(*this);
  } else if (index <= currentIndex_ && count_ > 1) {
    // The current item stays current.
    ++currentIndex_;
    scrollOffset_ = static_cast<float>(currentIndex_);
  }
  if (const auto container = loadItem(index); container && animated) {
    container->setAlpha(0);
    layOutItems();
    View::animateWithDuration(kRemoveDuration, [container] { container->setAlpha(1); });
  }
  // An item inserted out of reach was loaded above all the same and is let go again here, along
  // with those the renumbering pushed out.
  loadVisibleItems();
  layOutItems();
}

// ---- motion ----

void CarouselView::handlePan(PanGestureRecognizer& pan) {
  // Delegate calls below may drop other references to the carousel; this one holds it until the
  // method returns.
  const std::shared_ptr<View> keep = sharedView();
  const float width = std::max(itemWidth(), 1.0f);
  switch (pan.state()) {
    case GestureState::Began:
      // Touching a moving track catches it where it is. The offset saved next is the base for the
      // whole drag, because the translation is added to it afresh on each change.
      stopMotion();
      dragging_ = true;
      dragStartOffset_ = scrollOffset_;
      if (const auto d = delegate()) d->carouselWillBeginDragging(*this);
      // The finger may already have moved when the drag is recognized, so that distance is applied
      // at once.
      [[fallthrough]];
    case GestureState::Changed: {
      // A drag past either end moves the track at half the finger's speed.
      float offset = dragStartOffset_ - pan.translationInView(this).x / width;
      const float last = static_cast<float>(std::max(count_ - 1, 0));
      // With 5 items, a raw offset of -1 shows as -0.5 and 5 shows as 4.5.
      if (offset < 0) offset /= 2;
      if (offset > last) offset = last + (offset - last) / 2;
      applyScrollOffset(offset);
      break;
    }
    case GestureState::Ended:
    case GestureState::Cancelled: {
      dragging_ = false;
      // Negated because moving the finger left advances the track: 600 points per second to the
      // left over items of 100 is 6 items per second.
      velocity_ = std::clamp(-pan.velocityInView(this).x / width, -kMaxGlideVelocity, kMaxGlideVelocity);
      // A release past an end doesn't glide, however fast; it settles back on the end item.
      const bool glides = std::fabs(velocity_) >= kMinimumGlideVelocity && scrollOffset_ >= 0 &&
                          scrollOffset_ <= static_cast<float>(std::max(count_ - 1, 0));
      if (const auto d = delegate()) d->carouselDidEndDragging(*this, glides);
      if (glides) {
        if (const auto d = delegate()) d->carouselWillBeginDecelerating(*this);
        startMotion(Motion::Glide);
      } else {
        animateTo(static_cast<float>(std::max(clampedIndex(scrollOffset_), 0)), kScrollDuration);
      }
      break;
    }
    default:
      break;
  }
}

void CarouselView::handleTap(TapGestureRecognizer& tap) {
  if (tap.state() != GestureState::Ended) return;
  const Point point = tap.locationInView(this);
  const auto hit = hitTest(point, nullptr);
  if (!hit) return;
  const int index = indexOfItemView(*hit);
  if (index < 0) return;
  // The tap is reported for the current item too. The index is compared only afterwards, so a
  // delegate that has already jumped to the item causes no second scroll.
  if (const auto d = delegate()) d->carouselDidSelectItemAtIndex(*this, index);
  if (index != currentIndex_) scrollToItemAtIndex(index, true);
}

void CarouselView::startMotion(Motion motion) {
  motion_ = motion;
  // A glide that turns into its settling animation keeps the same timer; only the motion changes.
  if (timer_ && timer_->isValid()) return;
  timer_ = foundation::RunLoop::main().scheduleTimer(kStep, true, [weak = std::weak_ptr<View>(sharedView())] {
    if (const auto self = weak.lock()) static_cast<CarouselView&>(*self).step();
  });
}

// Doesn't tell the delegate, so a motion cut short here gets no end call.
void CarouselView::stopMotion() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  motion_ = Motion::None;
}

// Called during an animation, it retargets from the present offset with a fresh start time, and
// the delegate isn't told of a second beginning.
void CarouselView::animateTo(float target, double duration) {
  const bool wasAnimating = motion_ == Motion::Animation;
  animFrom_ = scrollOffset_;
  animTo_ = target;
  animStart_ = foundation::RunLoop::main().clock()->now();
  animDuration_ = duration;
  if (!wasAnimating) {
    if (const auto d = delegate()) d->carouselWillBeginScrollingAnimation(*this);
  }
  startMotion(Motion::Animation);
}

void CarouselView::step() {
  const std::shared_ptr<View> keep = sharedView();
  if (motion_ == Motion::Glide) {
    // Starting at 6 items per second, the velocity falls below the 0.5 minimum after 49 steps,
    // about 0.8 s and 1.75 items later.
    velocity_ *= kDecelerationRate;
    float offset = scrollOffset_ + velocity_ * static_cast<float>(kStep);
    const float last = static_cast<float>(std::max(count_ - 1, 0));
    const bool atEnd = offset <= 0 || offset >= last;
    offset = std::clamp(offset, 0.0f, last);
    applyScrollOffset(offset);
    if (atEnd || std::fabs(velocity_) < kMinimumGlideVelocity) {
      // Cleared before the delegate is told, so isDecelerating() is already false in that call.
      // The timer keeps running for the settling animation.
      motion_ = Motion::None;
      if (const auto d = delegate()) d->carouselDidEndDecelerating(*this);
      animateTo(static_cast<float>(std::max(clampedIndex(scrollOffset_), 0)), kScrollDuration / 2);
    }
    return;
  }
  if (motion_ == Motion::Animation) {
    const double now = foundation::RunLoop::main().clock()->now();
    // Progress comes from the clock and not from counting ticks, so late ticks don't lengthen the
    // animation. A zero duration finishes at once.
    const double t = animDuration_ > 0 ? std::clamp((now - animStart_) / animDuration_, 0.0, 1.0) : 1.0;
    const float eased = TimingFunction::easeOut().evaluate(static_cast<float>(t));
    applyScrollOffset(animFrom_ + (animTo_ - animFrom_) * eased);
    if (t >= 1.0) {
      // Stopped before the delegate's calls, so a scroll started from them isn't cancelled here.
      // The target is then applied exactly, free of rounding in the eased value.
      stopMotion();
      applyScrollOffset(animTo_);
      if (const auto d = delegate()) d->carouselDidEndScrollingAnimation(*this);
    }
    return;
  }
  // A tick that finds no motion set ends the timer.
  stopMotion();
}

}  // namespace ui
