#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/AffineTransform.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Responder.h"
#include "platform/ui/ViewAnimation.h"

// A view: a rectangle of the interface with a layer, subviews, touches and gestures.
//
// Views are made with std::make_shared and live as long as someone holds them; a superview
// holds its subviews, a subview knows its superview weakly. Everything here runs on the main
// thread (the run loop's thread), as do the hooks and the animation completions.
//
// Geometry lives in the layer: frame, bounds and center are the layer's frame, bounds and
// position; the view's transform is the layer's transform seen as affine; alpha, hidden,
// background colour and clipping are the layer's opacity, hidden, background and masking.
// Set inside an animation block, these properties animate (from what is on screen now).

namespace ui {

class GestureRecognizer;
class GraphicsContext;
class Window;

// Which margins and sizes follow a resize of the superview (the platform's bit values).
namespace Autoresizing {
inline constexpr unsigned None = 0;
inline constexpr unsigned FlexibleLeftMargin = 1u << 0;
inline constexpr unsigned FlexibleWidth = 1u << 1;
inline constexpr unsigned FlexibleRightMargin = 1u << 2;
inline constexpr unsigned FlexibleTopMargin = 1u << 3;
inline constexpr unsigned FlexibleHeight = 1u << 4;
inline constexpr unsigned FlexibleBottomMargin = 1u << 5;
}  // namespace Autoresizing

// How a view's content (an image) fits its bounds, numbered as the platform numbers them.
enum class ContentMode {
  ScaleToFill = 0,
  ScaleAspectFit,
  ScaleAspectFill,
  Redraw,
  Center,
  Top,
  Bottom,
  Left,
  Right,
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight,
};

class View : public Responder {
 public:
  View();
  explicit View(const Rect& frame);
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // ---- geometry ----
  Rect frame() const { return layer_->frame(); }
  void setFrame(const Rect& frame);
  Rect bounds() const { return layer_->bounds(); }
  void setBounds(const Rect& bounds);
  Point center() const { return layer_->position(); }
  void setCenter(Point center) { layer_->setPosition(center); }
  AffineTransform transform() const { return layer_->affineTransform(); }
  void setTransform(const AffineTransform& transform) { layer_->setAffineTransform(transform); }

  // ---- appearance ----
  float alpha() const { return layer_->opacity(); }
  void setAlpha(float alpha) { layer_->setOpacity(alpha); }
  bool isHidden() const { return layer_->isHidden(); }
  void setHidden(bool hidden) { layer_->setHidden(hidden); }
  // None is clear.
  const std::optional<Color>& backgroundColor() const { return layer_->backgroundColor(); }
  void setBackgroundColor(std::optional<Color> color) { layer_->setBackgroundColor(color); }
  bool clipsToBounds() const { return layer_->masksToBounds(); }
  void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  ContentMode contentMode() const { return contentMode_; }
  // Also the layer's contents gravity, which places the layer's contents picture.
  void setContentMode(ContentMode mode);
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  // This view if its tag matches, else the first match among its descendants, depth first in
  // subview order.
  std::shared_ptr<View> viewWithTag(int tag);
  const std::shared_ptr<Layer>& layer() const { return layer_; }

  // ---- touches ----
  bool isUserInteractionEnabled() const { return userInteraction_; }
  void setUserInteractionEnabled(bool enabled) { userInteraction_ = enabled; }
  // The deepest visible, interactive view at `point` (in this view's coordinates): hidden
  // views, views with alpha below 0.01, views with interaction off and views in an animation
  // that does not allow interaction take no touches, nor does anything inside them. Subviews
  // are tried front to back, through their layer transforms.
  virtual std::shared_ptr<View> hitTest(Point point, const Event* event);
  virtual bool pointInside(Point point, const Event* event) const;
  void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
  void removeGestureRecognizer(const GestureRecognizer* recognizer);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

  // ---- hierarchy ----
  std::shared_ptr<View> superview() const { return superview_.lock(); }
  // A copy, so that a loop over it may remove subviews. Back to front.
  std::vector<std::shared_ptr<View>> subviews() const { return subviews_; }
  std::shared_ptr<Window> window() const;
  bool isDescendantOfView(const View* view) const;
  // Adding a view that has another superview moves it here; adding a subview again brings it to
  // the front; adding this view or one of its ancestors is refused.
  void addSubview(std::shared_ptr<View> view);
  void insertSubview(std::shared_ptr<View> view, size_t index);
  // A sibling that is not a subview puts the view at the back (below) or front (above).
  void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
  void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
  void bringSubviewToFront(const View* view);
  void sendSubviewToBack(const View* view);
  void exchangeSubviewAtIndex(size_t a, size_t b);
  void removeFromSuperview();

  // Hooks, in this order when a view moves: willMoveToSuperview, willMoveToWindow (on the view
  // and every descendant, when the window changes), the move, didMoveToWindow (likewise),
  // didMoveToSuperview, then didAddSubview on the new superview. willRemoveSubview comes on the
  // old superview before a subview leaves it. The default bodies do nothing.
  virtual void willMoveToSuperview(View* newSuperview) { (void)newSuperview; }
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(Window* newWindow) { (void)newWindow; }
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(View* subview) { (void)subview; }
  virtual void willRemoveSubview(View* subview) { (void)subview; }

  // ---- layout ----
  // Places the subviews; the default does nothing (autoresizing has already run when the size
  // changed). Called by layoutIfNeeded() when the view needs layout.
  virtual void layoutSubviews() {}
  // Called as soon as the bounds' size has changed (through setFrame, setBounds, autoresizing or
  // an animation block, which sets the model at once), before the subviews are autoresized and
  // the layout is asked for; the default does nothing. For views that must hand their new size
  // on at once rather than at the next layout pass, which waits for a window.
  virtual void boundsSizeDidChange(Size oldSize) { (void)oldSize; }
  // Lays the view out on the next turn of the main run loop, if it is in a window by then
  // (otherwise when it gets into one, or at layoutIfNeeded()).
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  // Lays out this view, then its subviews, wherever they need it, now.
  void layoutIfNeeded();
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool autoresizes) { autoresizesSubviews_ = autoresizes; }
  // The size the view would like within `size`; the default keeps its own size.
  virtual Size sizeThatFits(Size size) const;
  void sizeToFit();

  // ---- drawing ----
  // Draws the view's own content in its bounds' coordinates, over its layer's background and
  // contents and under its subviews. The renderer calls it each time it draws the view; the
  // default draws nothing.
  virtual void drawRect(GraphicsContext& context, const Rect& rect) {
    (void)context;
    (void)rect;
  }
  // Marks the view for drawing; the renderer clears the mark when it draws the view.
  void setNeedsDisplay() { needsDisplay_ = true; }
  bool needsDisplay() const { return needsDisplay_; }
  void clearNeedsDisplay() { needsDisplay_ = false; }

  // ---- coordinates ----
  // Between this view and `view` (nullptr: the window, or the topmost view of this tree),
  // through every position, bounds origin and layer transform on the way.
  Point convertPointToView(Point point, const View* view) const;
  Point convertPointFromView(Point point, const View* view) const;
  // The box around the converted corners.
  Rect convertRectToView(const Rect& rect, const View* view) const;
  Rect convertRectFromView(const Rect& rect, const View* view) const;

  // ---- responder chain ----
  // The controller whose view this is, if any, comes between the view and its superview; the
  // controller sets itself here.
  void setViewController(std::weak_ptr<Responder> controller) { controller_ = std::move(controller); }
  std::shared_ptr<Responder> viewController() const { return controller_.lock(); }
  std::shared_ptr<Responder> nextResponder() const override;
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool isFirstResponder() const override;

  // A shared pointer to this view (empty if it was not made with std::make_shared).
  std::shared_ptr<View> sharedView() { return std::static_pointer_cast<View>(weak_from_this().lock()); }
  std::shared_ptr<const View> sharedView() const {
    return std::static_pointer_cast<const View>(weak_from_this().lock());
  }

  // ---- animation blocks (ViewAnimation.cpp) ----
  // Changes made in `animations` to the views' animatable properties (frame, bounds, center,
  // transform, alpha, background colour, and any animatable property of their layers) animate
  // over `duration` after `delay`, each from its presentation value to its new value, with the
  // curve of `options` (ease-in-out unless set). A property that was animating gets the new
  // animation, and the old one stops unfinished. `completion(finished)` runs on the main run
  // loop once every animation of the block has stopped: finished is false if any was replaced
  // or removed. A block that changes nothing completes after delay + duration all the same;
  // one with no duration applies its changes at once and completes on the next turn.
  static void animateWithDuration(double duration, std::function<void()> animations,
                                  std::function<void(bool)> completion = {});
  static void animateWithDuration(double duration, double delay, unsigned options, std::function<void()> animations,
                                  std::function<void(bool)> completion = {});
  // The older form: changes between begin and commit animate with the settings made in between
  // (0.2 s, no delay, ease-in-out unless set). `didStop` stands in for the delegate and its
  // did-stop selector. Blocks of either form nest.
  static void beginAnimations(std::string name = {});
  static void setAnimationDuration(double seconds);
  static void setAnimationDelay(double seconds);
  static void setAnimationCurve(AnimationCurve curve);
  static void setAnimationBeginsFromCurrentState(bool fromCurrent);
  static void setAnimationDidStop(std::function<void(bool)> didStop);
  static void commitAnimations();
  // With animations off, blocks apply their changes at once (completions still run).
  static void setAnimationsEnabled(bool enabled);
  static bool areAnimationsEnabled();
  static void performWithoutAnimation(const std::function<void()>& changes);

 protected:
  // For views whose layer is of a class of its own.
  View(const Rect& frame, std::shared_ptr<Layer> layer);

 private:
  friend class Window;
  void place(std::shared_ptr<View> view, size_t index);
  void placeLayerOf(const View& view);
  void resized(Size oldSize);
  void autoresize(Size oldSuperSize, Size newSuperSize);

  std::shared_ptr<Layer> layer_;
  std::weak_ptr<View> superview_;
  std::vector<std::shared_ptr<View>> subviews_;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
  std::weak_ptr<Responder> controller_;
  int tag_ = 0;
  bool userInteraction_ = true;
  bool opaque_ = true;
  bool needsLayout_ = false;
  bool needsDisplay_ = false;
  bool autoresizesSubviews_ = true;
  unsigned autoresizingMask_ = Autoresizing::None;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
};

}  // namespace ui
