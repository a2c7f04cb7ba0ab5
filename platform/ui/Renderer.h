#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/ui/Image.h"

// Draws layer trees with Cairo into pictures: the screen, a window, a view, or a layer into a
// bitmap context.
//
// Each layer is drawn as it looks at the moment (its presentation values, so running
// animations show where they are), unless the model is asked for: its background (with its
// corner radius), its contents (an image, or the frame of a run of contents frames showing
// now, placed by its gravity and contents rectangle, or the last picture presented to a GL
// surface layer), what its view draws (drawRect), its sublayers
// in zPosition order (clipped to its bounds when it masks them), and its border, all through
// its opacity and mask. Transforms are followed whole: a layer whose transform (with its
// superlayer's sublayerTransform) keeps it flat is drawn through Cairo's matrix; one seen in
// perspective is drawn flat on its own and then mapped onto the picture through the projection
// of its plane, pixel by pixel (what such a layer's sublayers put outside its bounds is cut
// off). As on the platform, a layer's sublayers are flattened into its plane. Hidden layers, and layers that face away
// while not double-sided, are skipped.
//
// Views are laid out (layoutIfNeeded) before their window or tree is drawn. Main thread.

namespace ui {

class GraphicsContext;
class Layer;
class View;
class Window;

class Renderer {
 public:
  // `scale` is pixels per point; 0 takes the screen's. Pictures are RGBA, rows from the top.

  // The visible windows back to front (the alerts' above the others while one is up), over
  // black: what the screen shows.
  static std::shared_ptr<Image> renderScreen(float scale = 0);
  // One window over black, optionally with the alerts above it.
  static std::shared_ptr<Image> renderWindow(Window& window, float scale = 0, bool withAlerts = false);
  // The view's tree in its own bounds (without its own position and transform), over
  // transparency.
  static std::shared_ptr<Image> renderView(View& view, float scale = 0, bool presentation = true);
  // The view drawn as renderView() draws it, written to `path` as a PNG: the picture's size in
  // pixels, or nullopt when it can't be written.
  static std::optional<std::pair<int, int>> writeViewPng(View& view, float scale, const std::string& path);
  // The layer in its own coordinates into the context's current transform and clip, as the
  // platform's renderInContext does (the model values unless `presentation`).
  static void renderLayerInContext(const Layer& layer, GraphicsContext& context, bool presentation = false);
};

}  // namespace ui
