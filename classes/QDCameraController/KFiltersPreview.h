#pragma once

#include <GLES2/gl2.h>

#include <atomic>

// The filter and mode picker strip of the camera screen, as far as the frame road meets it:
// which strip it is, and the per-frame call that draws its cells' previews from the camera
// texture. The cells themselves are not here yet, so the call draws nothing.
class KFiltersPreview {
 public:
  KFiltersPreview() = default;
  virtual ~KFiltersPreview() = default;
  KFiltersPreview(const KFiltersPreview&) = delete;
  KFiltersPreview& operator=(const KFiltersPreview&) = delete;

  // True for the filter strip, false for the mode strip. Set on the main thread before the strip
  // is shown; read by every frame on "Video Processing Queue".
  std::atomic<bool> m_bFilter{false};

  // Draws one preview per visible cell from `rawTexture`, the camera frame's texture, on
  // "Video Processing Queue" with the main context current. The render control has set the
  // renderer up for previews; the strip may change the parameter control's Filter and Mode
  // indexes while it draws (the render control applies its own again afterwards).
  // `outputTexture` is not used; callers pass 0.
  virtual void processWithRawTex(GLuint rawTexture, GLuint outputTexture);
};

inline void KFiltersPreview::processWithRawTex(GLuint, GLuint) {}
