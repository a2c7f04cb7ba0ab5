#pragma once

#include <GLES2/gl2.h>

#include <atomic>

#include "classes/KCameraRenderControl/KRenderControlScreen.h"

// The filter and mode picker strip of the camera screen, as far as the frame road meets it:
// which strip it is, and the per-frame call that draws its cells' previews from the camera
// texture. The cells themselves are not here yet, so the call draws nothing.
class KFiltersPreview : public KPreviewStrip {
 public:
  KFiltersPreview() = default;
  KFiltersPreview(const KFiltersPreview&) = delete;
  KFiltersPreview& operator=(const KFiltersPreview&) = delete;

  // True for the filter strip, false for the mode strip. Set on the main thread before the strip
  // is shown; read by every frame on "Video Processing Queue".
  std::atomic<bool> m_bFilter{false};
  bool isFilterStrip() const override { return m_bFilter; }

  // See KPreviewStrip; draws nothing yet.
  void processWithRawTex(GLuint rawTexture, GLuint outputTexture) override;
};

inline void KFiltersPreview::processWithRawTex(GLuint, GLuint) {}
