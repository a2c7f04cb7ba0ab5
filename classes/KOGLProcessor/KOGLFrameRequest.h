#pragma once

#include <GLES2/gl2.h>

#include <memory>

class KOGLView;

// One frame asked of the renderer: where it goes, what it draws and on which road. The settings
// that outlive a frame (zoom, mirroring, transition time, the curve editor's flag, the snapshot
// request) stay fields of the renderer: screens write them at any time, from any thread.
struct KOGLFrameRequest {
  // The view the picture goes to; empty for an offscreen frame, which always records.
  std::shared_ptr<KOGLView> view{};
  // The camera frame. While recording the filtered picture is written back into it.
  GLuint texture = 0;
  int filterIndex = 0;
  // -1 the block mosaic while recording (the plain picture otherwise), 0 no overlay, 1 to 7 the
  // lens grids.
  int modeIndex = 0;
  // The picture goes to target 6 and from there into the frame texture and the view.
  bool recording = false;
  // A picker-strip cell: preview target sizes and line widths, and Mode index -1 drawn as a
  // plain mode.
  bool forPreview = false;
  // The pass draws into target 5 and the lens grid of the mode copies it to the final target.
  bool lensGrid = false;
  // The recorded result stays in target 6: nothing is written back, copied or snapshot.
  bool offsetRender = false;
};

// A request as the passes draw it, after the frame entry's rules: an offscreen frame records, and
// Mode index 0 outside a preview, like the plain picture of Mode index -1, has no lens grid.
struct KOGLFrame {
  KOGLView* view = nullptr;  // kept alive by the renderer's m_oglView for the call
  GLuint texture = 0;
  int filterIndex = 0;
  int modeIndex = 0;
  bool recording = false;
  bool forPreview = false;
  bool lensGrid = false;
  bool offsetRender = false;

  static KOGLFrame of(const KOGLFrameRequest& request) {
    KOGLFrame frame{request.view.get(), request.texture,    request.filterIndex, request.modeIndex,
                    request.recording,  request.forPreview, request.lensGrid,    request.offsetRender};
    if (!frame.view) frame.recording = true;
    const bool plainMode = frame.modeIndex == 0 || (frame.modeIndex == -1 && !frame.recording);
    if (plainMode && !frame.forPreview) frame.lensGrid = false;
    return frame;
  }
};
