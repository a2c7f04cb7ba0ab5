#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayerProperties.h"

// A layer: a rectangle in its superlayer with a transform, an opacity, a background, a picture
// and sublayers. Layers are made with std::make_shared and used on the main thread only.
//
// Geometry follows the platform: `position` is where the `anchorPoint` (a unit point of the
// bounds) sits in the superlayer; the transform turns and scales the layer about that point;
// `bounds.origin` is the coordinate of the layer's top-left corner in its own space; a layer's
// `sublayerTransform` applies to all its sublayers about its own anchor point. `frame` is
// derived (the box around the transformed bounds) and setting it moves and sizes the layer.
//
// Setters change the model at once. Inside a view animation block (layers of views) or an
// explicit Transaction (layers of no view that are in a tree) a change is animated; elsewhere
// it is not. presentation() is what the layer looks like now, with its animations applied.

namespace ui {

class GraphicsContext;
class View;
class Layer;

namespace detail {
struct CompletionGroup;
void addAnimation(Layer& layer, const Animation& animation, std::string key,
                  std::vector<std::shared_ptr<CompletionGroup>> groups, bool blocksInteraction);
}  // namespace detail

// How the contents picture fills the bounds.
enum class ContentsGravity {
  Resize,  // stretched to the bounds (the platform's default)
  ResizeAspect,
  ResizeAspectFill,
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

class Layer : public std::enable_shared_from_this<Layer> {
 public:
  Layer();
  virtual ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // Geometry (model values).
  const Rect& bounds() const { return model_.bounds; }
  void setBounds(const Rect& bounds);
  Point position() const { return model_.position; }
  void setPosition(Point position);
  Point anchorPoint() const { return model_.anchorPoint; }
  void setAnchorPoint(Point anchor);
  float zPosition() const { return model_.zPosition; }
  void setZPosition(float z);
  Rect frame() const { return model_.frame(); }
  void setFrame(const Rect& frame);
  const Transform3D& transform() const { return model_.transform; }
  void setTransform(const Transform3D& transform);
  AffineTransform affineTransform() const { return model_.transform.affine(); }
  void setAffineTransform(const AffineTransform& transform) { setTransform(Transform3D::makeAffine(transform)); }
  const Transform3D& sublayerTransform() const { return model_.sublayerTransform; }
  void setSublayerTransform(const Transform3D& transform);

  // Appearance.
  float opacity() const { return model_.opacity; }
  void setOpacity(float opacity);
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  float cornerRadius() const { return model_.cornerRadius; }
  void setCornerRadius(float radius);
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool masks) { masksToBounds_ = masks; }
  const std::optional<Color>& backgroundColor() const { return model_.backgroundColor; }
  void setBackgroundColor(std::optional<Color> color);
  float borderWidth() const { return model_.borderWidth; }
  void setBorderWidth(float width);
  const std::optional<Color>& borderColor() const { return model_.borderColor; }
  void setBorderColor(std::optional<Color> color);
  bool isDoubleSided() const { return doubleSided_; }
  void setDoubleSided(bool doubleSided) { doubleSided_ = doubleSided; }

  // Contents.
  const std::shared_ptr<const Image>& contents() const { return contents_; }
  void setContents(std::shared_ptr<const Image> image) { contents_ = std::move(image); }
  // A run of pictures shown in turn in place of the contents (an image view's frame
  // animation), as the platform animates the contents key path frame by frame: from `begin`
  // (media time) the frames share each run of `duration` seconds evenly, for `repeatCount`
  // runs (0: for ever); then the contents show again. The model contents stay as they are.
  struct ContentsFrames {
    std::vector<std::shared_ptr<const Image>> frames;
    double begin = 0;
    double duration = 0;
    int repeatCount = 0;
  };
  void setContentsFrames(std::optional<ContentsFrames> frames) { frames_ = std::move(frames); }
  const std::optional<ContentsFrames>& contentsFrames() const { return frames_; }
  // Whether a run of frames is showing at currentMediaTime().
  bool isShowingContentsFrames() const;
  // The picture shown at currentMediaTime(): the current frame, else the contents.
  std::shared_ptr<const Image> presentationContents() const;
  const Rect& contentsRect() const { return model_.contentsRect; }
  void setContentsRect(const Rect& unitRect);
  ContentsGravity contentsGravity() const { return gravity_; }
  void setContentsGravity(ContentsGravity gravity) { gravity_ = gravity; }
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  // A layer whose alpha masks this one; it is not part of the sublayers.
  const std::shared_ptr<Layer>& mask() const { return mask_; }
  void setMask(std::shared_ptr<Layer> mask) { mask_ = std::move(mask); }

  // The tree. Adding a layer that has a superlayer moves it. sublayers() is the live list, back
  // to front: copy it to change the tree while walking it.
  std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  void addSublayer(std::shared_ptr<Layer> layer);
  void insertSublayer(std::shared_ptr<Layer> layer, size_t index);
  // A sibling that is not a sublayer puts the layer at the top (above) or bottom (below).
  void insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling);
  void insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling);
  void replaceSublayer(const Layer* old, std::shared_ptr<Layer> with);
  void removeFromSuperlayer();
  // The view this layer belongs to, or nullptr for a layer of its own.
  View* view() const { return view_; }

  // Reads and sets a key path (LayerProperties.h). Setting is animated as setters are.
  AnimationValue valueForKeyPath(std::string_view path) const;
  bool setValueForKeyPath(std::string_view path, const AnimationValue& value);

  // Animations. A key replaces the animation under the same key (which stops unfinished);
  // an empty key always adds. An animation of a key path the layer does not know is ignored.
  void addAnimation(const Animation& animation, std::string key = {});
  std::shared_ptr<const Animation> animationForKey(std::string_view key) const;
  std::vector<std::string> animationKeys() const;
  void removeAnimationForKey(std::string_view key);
  void removeAllAnimations();
  bool hasAnimations() const { return !animations_.empty(); }
  // True while an animation from a view animation block without AllowUserInteraction runs.
  bool isAnimationBlockingInteraction() const;

  const LayerProperties& model() const { return model_; }
  // The values at currentMediaTime().
  LayerProperties presentation() const;
  AnimationValue presentationValue(std::string_view path) const;

  // Point conversion through positions, transforms and sublayer transforms (model values).
  // A null layer means the space of the topmost layer of this tree. A point that cannot be
  // mapped (a layer seen edge-on) comes back as NaN.
  Point convertPointToSuperlayer(Point p) const;
  Point convertPointFromSuperlayer(Point p) const;
  Point convertPoint(Point p, const Layer* toLayer) const;
  Point convertPointFrom(Point p, const Layer* fromLayer) const;
  bool containsPoint(Point p) const { return model_.bounds.contains(p); }

  // What a layer of a special kind (a gradient, a shape) paints itself in its own coordinates,
  // over its background and under its contents and sublayers; `drawn` are the values drawn.
  virtual void drawOwnContent(GraphicsContext& context, const LayerProperties& drawn) const {
    (void)context;
    (void)drawn;
  }

 protected:
  // Called before an animatable property changes; `key` is its key path.
  void willChange(const char* key);

 private:
  friend class View;
  friend void detail::addAnimation(Layer&, const Animation&, std::string,
                                   std::vector<std::shared_ptr<detail::CompletionGroup>>, bool);

  struct Running {
    uint64_t id = 0;
    std::string key;
    std::shared_ptr<Animation> animation;
    double begin = 0;
    double end = 0;
    // Held by the running-animation registry until they fire (see AnimationScope.h): a
    // completion that holds the animated view would otherwise keep its own layer alive.
    std::vector<std::weak_ptr<detail::CompletionGroup>> groups;
    bool blocksInteraction = false;
    foundation::CallHandle startCall;
    foundation::CallHandle endCall;
  };

  void attach(std::shared_ptr<Layer> layer, size_t index);
  void detachSublayer(const Layer* layer);
  void add(const Animation& animation, std::string key, std::vector<std::shared_ptr<detail::CompletionGroup>> groups,
           bool blocksInteraction);
  void started(uint64_t id);
  void ended(uint64_t id);
  // Takes the animation off and reports it stopped, unfinished, on the next turn.
  void stopEarly(size_t index);

  LayerProperties model_;
  bool hidden_ = false;
  bool masksToBounds_ = false;
  bool doubleSided_ = true;
  std::shared_ptr<const Image> contents_;
  std::optional<ContentsFrames> frames_;
  ContentsGravity gravity_ = ContentsGravity::Resize;
  std::string name_;
  std::shared_ptr<Layer> mask_;
  std::weak_ptr<Layer> superlayer_;
  std::vector<std::shared_ptr<Layer>> sublayers_;
  View* view_ = nullptr;  // set by the view that owns this layer, cleared when it goes
  std::vector<Running> animations_;
  uint64_t nextAnimationId_ = 1;
};

}  // namespace ui
