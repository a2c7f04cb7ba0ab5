#pragma once

#include <map>
#include <memory>
#include <optional>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Transform3D.h"
#include "platform/ui/View.h"

// A carousel: item views side by side along a horizontal track, one of them current in the
// middle, laid out flat or in depth by a numbered layout type.
//
// The position on the track is `scrollOffset`, in items: item i sits `i - scrollOffset` items
// from the centre, and the current item is the one nearest the centre. Each item view lives in a
// container of the carousel centred in it, whose layer gets the item's 3D transform (row vectors,
// as Transform3D) and alpha for its offset; the containers are drawn and hit back to front by
// depth. Only the items within reach of the centre are loaded (asked of the data source), and
// those that move out of reach are let go.
//
// A horizontal drag moves the track with the finger; on release it glides on with the finger's
// velocity, slowing down, and then settles on the nearest item. Gliding, settling and animated
// scrolls step every 1/60 s on the main run loop, so a virtual clock reproduces them exactly. The
// delegate hears of a new current index only when the index really changes.
//
// Removal takes the item out (fading its view) and keeps the current item where it is; removing
// the current item makes the next one current, or the previous one when it was the last.

namespace ui {

class CarouselView;

// The platform's layout numbers; 6 and above ask the delegate for each item's transform.
enum class CarouselType {
  Linear = 0,
  Rotary = 1,
  InvertedRotary = 2,
  Cylinder = 3,
  InvertedCylinder = 4,
  CoverFlow = 5,
  Custom = 6,
};

class CarouselDataSource {
 public:
  virtual ~CarouselDataSource() = default;
  virtual int numberOfItemsInCarousel(CarouselView& carousel) = 0;
  // The view of item `index`; `reusingView` is always null here (nothing is reused).
  virtual std::shared_ptr<View> carouselViewForItemAtIndex(CarouselView& carousel, int index,
                                                           std::shared_ptr<View> reusingView) = 0;
  // Placeholders: the carousel asks for their number and views, and shows none of them (the
  // track has ends and nothing beyond them).
  virtual int numberOfPlaceholdersInCarousel(CarouselView& carousel) {
    (void)carousel;
    return 0;
  }
  virtual std::shared_ptr<View> carouselPlaceholderViewAtIndex(CarouselView& carousel, int index,
                                                               std::shared_ptr<View> reusingView) {
    (void)carousel, (void)index, (void)reusingView;
    return nullptr;
  }
};

// All optional.
class CarouselDelegate {
 public:
  virtual ~CarouselDelegate() = default;
  // The distance between neighbouring items; none: the width of the first item view loaded.
  virtual std::optional<float> carouselItemWidth(CarouselView& carousel) {
    (void)carousel;
    return std::nullopt;
  }
  // The transform of an item `offset` items from the centre in the custom layout; `view` is the
  // container the item view sits in, whose alpha the delegate may set too.
  virtual Transform3D carouselItemTransformForOffset(CarouselView& carousel, View& view, float offset,
                                                     const Transform3D& baseTransform) {
    (void)carousel, (void)view, (void)offset;
    return baseTransform;
  }
  virtual bool carouselShouldWrap(CarouselView& carousel) {
    (void)carousel;
    return false;
  }
  virtual void carouselCurrentItemIndexDidChange(CarouselView& carousel) { (void)carousel; }
  virtual void carouselDidSelectItemAtIndex(CarouselView& carousel, int index) { (void)carousel, (void)index; }
  virtual void carouselWillBeginDragging(CarouselView& carousel) { (void)carousel; }
  virtual void carouselDidEndDragging(CarouselView& carousel, bool willDecelerate) {
    (void)carousel, (void)willDecelerate;
  }
  virtual void carouselWillBeginDecelerating(CarouselView& carousel) { (void)carousel; }
  virtual void carouselDidEndDecelerating(CarouselView& carousel) { (void)carousel; }
  virtual void carouselWillBeginScrollingAnimation(CarouselView& carousel) { (void)carousel; }
  virtual void carouselDidEndScrollingAnimation(CarouselView& carousel) { (void)carousel; }
};

class CarouselView : public View {
 public:
  // The default perspective: a viewer 500 points in front of the track.
  static constexpr float kDefaultPerspective = -1.0f / 500;
  static constexpr double kStep = 1.0 / 60;
  static constexpr double kScrollDuration = 0.4;        // animated scrolls and the settle after a glide
  static constexpr double kRemoveDuration = 0.2;        // the fade of a removed item
  static constexpr float kDecelerationRate = 0.95f;     // velocity kept per step of a glide
  static constexpr float kMinimumGlideVelocity = 0.5f;  // items per second
  static constexpr float kMaxGlideVelocity = 30.0f;     // items per second
  // Items loaded on each side of the centre in the depth layouts.
  static constexpr int kReach = 4;

  CarouselView();
  explicit CarouselView(const Rect& frame);
  ~CarouselView() override;

  std::shared_ptr<CarouselDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<CarouselDataSource> dataSource);
  std::shared_ptr<CarouselDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<CarouselDelegate> delegate);

  int type() const { return static_cast<int>(type_); }
  void setType(int type);
  float perspective() const { return perspective_; }
  void setPerspective(float perspective);
  float itemWidth() const;
  // What the delegate answered; the track never wraps round here, so it keeps its ends either way.
  bool isWrapEnabled() const { return wrap_; }

  // Asks the data source again for the count and the views.
  void reloadData();
  int numberOfItems() const;
  int numberOfPlaceholders() const;
  // -1 when there are no items.
  int currentItemIndex() const;
  void setCurrentItemIndex(int index) { scrollToItemAtIndex(index, false); }
  float scrollOffset() const { return scrollOffset_; }
  void setScrollOffset(float offset);
  void scrollToItemAtIndex(int index, bool animated);
  void scrollByNumberOfItems(int items, double duration);

  // The loaded view of item `index`, or null.
  std::shared_ptr<View> itemViewAtIndex(int index) const;
  std::shared_ptr<View> currentItemView() const { return itemViewAtIndex(currentIndex_); }
  // The item of a loaded view (the view or one inside it), or -1.
  int indexOfItemView(const View& view) const;
  // Indices of the loaded items, in order.
  std::vector<int> indexesForVisibleItems() const;
  // The container a loaded item view sits in (its layer carries the item's transform).
  std::shared_ptr<View> containerOfItemAtIndex(int index) const;

  void removeItemAtIndex(int index, bool animated);
  void insertItemAtIndex(int index, bool animated);

  // The transform and alpha the layout gives an item `offset` items from the centre (the custom
  // layout asks the delegate, with `view`).
  Transform3D transformForItemAtOffset(float offset, View* view = nullptr);
  float alphaForItemAtOffset(float offset) const;

  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return motion_ == Motion::Glide; }
  bool isScrolling() const { return motion_ == Motion::Animation; }
  const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }

  void layoutSubviews() override;
  void willMoveToSuperview(View* newSuperview) override;

 private:
  enum class Motion { None, Glide, Animation };

  void setUp();
  // The data source is asked on first use after it was set (an interface file sets it before
  // its owner is ready to answer).
  void ensureLoaded() const;
  int clampedIndex(float offset) const;
  float clampedOffset(float offset) const;
  void applyScrollOffset(float offset);
  void updateCurrentIndex();
  void loadVisibleItems();
  std::shared_ptr<View> loadItem(int index);
  // The item view of a loaded item, without asking the data source first.
  std::shared_ptr<View> loadedItemView(int index) const;
  void layOutItems();
  std::pair<int, int> reachRange() const;
  void handlePan(PanGestureRecognizer& pan);
  void handleTap(TapGestureRecognizer& tap);
  void startMotion(Motion motion);
  void stopMotion();
  void step();
  void animateTo(float target, double duration);

  std::weak_ptr<CarouselDataSource> dataSource_;
  std::weak_ptr<CarouselDelegate> delegate_;
  CarouselType type_ = CarouselType::Linear;
  float perspective_ = kDefaultPerspective;
  bool wrap_ = false;
  bool needsReload_ = true;
  int count_ = 0;
  int placeholders_ = 0;
  int currentIndex_ = -1;
  float scrollOffset_ = 0;
  std::optional<float> firstItemWidth_;
  // Loaded items: their index, and the container with the item view inside.
  std::map<int, std::shared_ptr<View>> containers_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<PanGestureRecognizer> pan_;
  std::shared_ptr<TapGestureRecognizer> tap_;
  bool dragging_ = false;
  float dragStartOffset_ = 0;
  Motion motion_ = Motion::None;
  std::shared_ptr<foundation::Timer> timer_;
  float velocity_ = 0;  // items per second, while gliding
  float animFrom_ = 0;
  float animTo_ = 0;
  double animStart_ = 0;
  double animDuration_ = 0;
};

}  // namespace ui
