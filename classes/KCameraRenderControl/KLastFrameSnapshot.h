#pragma once

#include <memory>
#include <optional>

#include "platform/gl/Pixels.h"

namespace foundation {
class DispatchQueue;
}
namespace gl {
class Context;
}

class KOGLRender;
class KOGLView;
class KRenderControlScreen;

// The last-frame snapshot of a recording: the picture the preview shows as the recording ends.
// A stop asks the renderer for a snapshot of its next recorded frame (m_bGetScreenSnap); the
// renderer's didGetImage or, when no such frame came, the end of the stop reads the main view's
// pixels; on the main queue they become the picture at the view's size in points, which the
// camera screen flies into its library button, and its PNG data, which "Movie Writing Queue"
// stores as the last-frame image.
//
// Threads: the request's state and the reads belong to "Video Processing Queue", where the main
// context is current; deliver() runs on the main thread.
class KLastFrameSnapshot {
 public:
  // The main view's pixels as read (the drawable's bottom row first) and its content scale.
  struct Reading {
    gl::Image pixels;
    float scale = 1.0f;
  };

  // ---- "Video Processing Queue" ----

  // A recording is about to start: the main view shows none of its frames yet.
  void recordingWillStart() { mainViewShowsRecording_ = false; }
  // The frame road has presented a frame in the main view; `recorded`: a frame of a recording.
  void mainViewPresented(bool recorded) { mainViewShowsRecording_ = recorded; }

  // A stop begins: unless the application is leaving the foreground (the renderer's
  // m_backForWindow), the renderer is asked for a snapshot of the next recorded frame.
  void requestAtStop(KOGLRender* render);
  // The renderer drew the frame asked for (didGetImage): the request is over, and `view`'s
  // picture is read. Nothing without a view.
  std::optional<Reading> answer(const std::shared_ptr<KOGLView>& view);
  // The stop is over: a request no frame answered is taken back from the renderer, so that no
  // later frame answers it, and answered from `view`'s picture when that is a frame of this
  // recording (`context` made current for the read); otherwise there is no snapshot.
  std::optional<Reading> endRequest(KOGLRender* render, const std::shared_ptr<KOGLView>& view, gl::Context* context);

  // ---- main thread ----

  // The reading scaled to the view's size in points, shown with `screen`'s
  // showRecordingSavedAnimation (when there is a screen), and its PNG data stored as the
  // last-frame image on `writingQueue`.
  static void deliver(const Reading& reading, KRenderControlScreen* screen, foundation::DispatchQueue& writingQueue);

 private:
  static std::optional<Reading> read(KOGLView& view);

  bool mainViewShowsRecording_ = false;
  // The renderer's request was raised by a stop and not yet answered.
  bool requestedByStop_ = false;
};
