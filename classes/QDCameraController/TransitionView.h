#pragma once

#include <memory>

#include "platform/ui/Animation.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Transform3D.h"
#include "platform/ui/View.h"

class TransitionView;

// Hears of a transition view's turns. Every method is optional.
class TransitionViewDelegate {
 public:
  virtual ~TransitionViewDelegate() = default;
  virtual void TransitionViewDidStart(TransitionView& view) { (void)view; }
  virtual void TransitionViewDidFinish(TransitionView& view) { (void)view; }
  virtual void TransitionViewDidCancel(TransitionView& view) { (void)view; }
};

// A container that shows one subview at a time and changes it by turning a box: both views are
// photographed onto two adjacent faces, the box makes a quarter turn in perspective, and then
// the new view takes the old one's place as a real subview. The camera screen's toolbar panel
// turns between its settings bars this way.
//
// Directions 0 and 1 turn the box about its vertical axis (faces joined along their short
// edges), 2 and 3 about its horizontal axis (joined along their long edges); the camera screen
// turns to the smart bar with 2 and back with 3. Faces are 480 x 50 points on every idiom, a
// larger bar being squeezed into them for the turn. Interface files name it
// "TransitionView". Main thread only; made with std::make_shared (its animation reports to it
// through a weak reference).
class TransitionView : public ui::View, public ui::AnimationDelegate {
 public:
  // The key of the turn's animation on the box layer.
  static constexpr const char* kAnimationKey = "TransitionViewAnimation";
  static constexpr ui::Size kFaceSize{480, 50};

  TransitionView();
  explicit TransitionView(const ui::Rect& frame);
  ~TransitionView() override;

  // The current face: the subview shown. Every view added to the panel becomes it.
  const std::shared_ptr<ui::View>& mySubView() const { return mySubView_; }
  // True from the start to the end of the turn's animation.
  bool isTransitioning() const { return transitioning_; }
  // The box layer while a turn is under way (null otherwise).
  const std::shared_ptr<ui::Layer>& transformed() const { return transformed_; }
  // The view coming in while a turn is under way (null otherwise).
  const std::shared_ptr<ui::View>& myNewView() const { return myNewView_; }

  std::weak_ptr<TransitionViewDelegate> delegate;

  // Turns the box to `view` over `duration` seconds. Ignored while a turn is under way, for a
  // null view and for a direction other than 0 to 3. On an empty panel the view is simply
  // added. The old view leaves the panel and is not put back: the caller keeps it.
  void replaceSubviewInCube(std::shared_ptr<ui::View> view, int direction, float duration, bool isMasked = false);

  // The view's layer drawn into a picture of its frame's size at scale 1; darkened by black at
  // 0.4 when masked.
  static std::shared_ptr<ui::Image> captureView(ui::View& view, bool isMasked);
  // A face of the box showing the view's picture under `transform`.
  static std::shared_ptr<ui::Layer> makeSurface(const ui::Transform3D& transform, ui::View& view, bool isMasked);

  void didAddSubview(ui::View* subview) override;
  void animationDidStart(const ui::Animation& animation) override;
  void animationDidStop(const ui::Animation& animation, bool finished) override;

 private:
  void constuctRotateLayer(ui::View& view, int direction, bool isMasked);
  void moveFrom(int direction, float duration);
  void destroyRotateLayer();

  std::shared_ptr<ui::View> mySubView_;
  std::shared_ptr<ui::View> myNewView_;
  std::shared_ptr<ui::Layer> transformed_;
  bool transitioning_ = false;
  bool wasEnabled_ = false;
};
