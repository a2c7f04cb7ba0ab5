#pragma once

#include <GLES2/gl2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AudioSession.h"
#include "Bezier/BezierControl/BezierShow/BeizerShowControllerDelegate.h"
#include "KCameraTextureCache.h"
#include "KLastFrameSnapshot.h"
#include "KRecordingLook.h"
#include "KRenderControlScreen.h"
#include "KRenderParamControl.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessorDelegate.h"
#include "classes/KOGLProcessor/KOGLRender.h"
#include "platform/foundation/Value.h"

namespace foundation {
class DispatchQueue;
}
namespace gl {
class Context;
}

class KNSVideoProcessor;
class KOGLView;

// The platform's background task identifier that stands for none. A desktop process is never
// suspended, so a background task is only accounted for (see KCameraRenderControl).
inline constexpr unsigned long kUIBackgroundTaskInvalid = 0;

inline constexpr const char* kNotEnoughDiskSpaceTitle = "Not Enough Disk Space";

// User-defaults keys of the Filter index and the Mode index the camera starts with.
inline constexpr const char* kFilterIndexNumber = "FilterIndexNumber";
inline constexpr const char* kModeIndexNumber = "ModeIndexNumber";

// A fused curve on its way from the main thread to the next frame, with the Filter index it was
// made for: it becomes that filter's live curve and never another's.
struct KCurveForFilter {
  foundation::Value curveTable;  // a curve table dictionary
  int filterIndex = 0;
};

// The render control between capture, engine and camera screen. The video processor hands it
// every camera frame; it turns the frame into a GL texture, draws the previous look into the
// camera screen's second view during a switch, lets the picker strip draw its previews, and has
// the renderer draw the current filter and mode into the main view (and, for a recorded frame,
// back into the frame itself, so the pixel buffer the writer gets holds the filtered picture).
//
// It is also the curve editor's delegate (KCameraRenderControlEditor.cpp): slider values go into
// the parameter control's live values, the mask row becomes the live mask texture, and the
// editor's tone curve is fused with the chosen colour-temperature curve into the curve the next
// frame makes live.
//
// While recording, it turns the movie writer's callbacks into the camera screen's recording look
// (KRecordingLook.h), the library store's record of the new movie, the background task, the
// background music following the recording, the stop when the disk runs full, and the last-frame
// image of each movie (KLastFrameSnapshot.h), which flies into the screen's library button and is
// kept as Documents/"captured_photos"/"last_captured_frame.jpg".
//
// The camera screen is reached only through KRenderControlScreen, which the screen implements.
//
// Threads. The control owns the main GL context. An EGL context is current on one thread at a
// time, so the GL set-up of creation runs on "Video Processing Queue" (the caller waits for it)
// and the context stays current there: frames, the strip's previews and every other GL change
// run on that queue. The flags and indexes are atomics written by the main thread and read by
// the next frame. The editor callbacks, the fusion and curveEditorWillClose() run on the main
// thread; the fused curve crosses to the frame road as one atomically replaced reference,
// followed by the parameter control's m_bShouldUpdateGammaDic.
class KCameraRenderControl : public KNSVideoProcessorDelegate,
                             public KOGLRenderDelegate,
                             public BeizerShowControllerDelegate,
                             public recordinglook::Owner,
                             public std::enable_shared_from_this<KCameraRenderControl> {
 public:
  static constexpr double kTemperatureFusionDelay = 0.05;
  static constexpr int kTemperatureSteps = 14;  // slider 0..1 -> curves 0..14

  // The camera screen's render control, on the main thread: the main GL context, the texture
  // cache, the renderer and the parameter control (made on "Video Processing Queue" of the one
  // video processor, with the context current there), the video processor, whose delegate the
  // control becomes, the music player, and the Filter and Mode indexes restored from
  // "FilterIndexNumber" and "ModeIndexNumber" (0 stored for a missing key). A context, cache
  // or renderer that cannot be made is logged and the control carries on without; frames are
  // then dropped. Without a video processor the GL set-up runs on the calling thread.
  static std::shared_ptr<KCameraRenderControl> create();

  // The editor-facing control alone, around a parameter control whose GL work belongs to
  // `videoQueue` (null: the caller's thread): no context, renderer or video processor, so
  // frames are dropped. For tools and tests of the editor side; create() starts from it with
  // no parameter control.
  KCameraRenderControl(std::shared_ptr<KRenderParamControl> paramControl, foundation::DispatchQueue* videoQueue);
  // Deletes the GL objects on the render thread (waiting for it); once that thread has gone,
  // here with the context made current, or not at all (the context then frees them itself).
  ~KCameraRenderControl() override;
  KCameraRenderControl(const KCameraRenderControl&) = delete;
  KCameraRenderControl& operator=(const KCameraRenderControl&) = delete;

  // ---- owned objects, set at creation and kept ----

  // The main context: every GL view of the camera screen and of the picker strip draws in it.
  std::shared_ptr<gl::Context> m_oglContext;
  std::unique_ptr<KCameraTextureCache> m_cvTextureCacheRef;
  std::shared_ptr<KNSVideoProcessor> m_videoProcessor;
  std::shared_ptr<AudioSession> m_AudioSession;
  std::shared_ptr<KOGLRender> m_render;
  std::shared_ptr<KRenderParamControl> m_KRenderParamControl;

  // The camera screen; not owned. Set by the screen right after creation. Clearing it from
  // another thread waits for a frame in progress, so no frame reads the old screen afterwards.
  KRenderControlScreen* m_QDCameraController() const { return m_QDCameraController_.load(); }
  void setM_QDCameraController(KRenderControlScreen* screen);

  // Gives `view` the main context (its initWithContext) on the thread where the context is
  // current, and waits for it. The camera screen's views and the strip's cells are attached so.
  void attachView(const std::shared_ptr<KOGLView>& view);

  // ---- state: written by the screens, read by the next frame ----

  // The Filter index and Mode index to draw.
  std::atomic<int> m_iCurFilterIndex{0};
  std::atomic<int> m_iCurModeIndex{0};
  // The indexes of the previous picture: they follow the current ones on every frame while
  // m_bShouldProcessLast is false and stand still while it is true. Written by the frame road.
  std::atomic<int> m_iLastFilterIndex{0};
  std::atomic<int> m_iLastModeIndex{0};
  // While true each frame first draws the previous filter and mode into the second view.
  std::atomic<bool> m_bShouldProcessLast{false};
  // While true (and the screen shows the strip) each frame draws the picker strip's previews.
  std::atomic<bool> m_bProcessPreview{false};
  // True: the main view is filled with the video (cropped); false: the video fits inside it.
  std::atomic<bool> m_bAspectFill{true};
  // One-shot: the next frame sizes the renderer and the main view's viewport afresh.
  std::atomic<bool> m_bShouldChangeAspectFill{false};
  // While true frames are dropped before any GL work (a recorded frame's buffer then goes to
  // the writer unfiltered).
  std::atomic<bool> m_bStopGPUProcess{false};

  // ---- the recording (KCameraRenderControlRecording.cpp) ----

  // The platform's background task held while a recording runs; kUIBackgroundTaskInvalid when
  // none is. Main thread.
  unsigned long backgroundRecordingID = kUIBackgroundTaskInvalid;
  // Background tasks begun and not ended yet, by every control of the process. Main thread.
  static int backgroundTasksHeld();
  // Free space, in units of 1,000,000 bytes, below which a running recording is stopped: room
  // for what the stop itself still writes. bench-stop-writes measured it at the largest preset
  // (1920x1080, tablet, main view 1024x768) with a busy picture: the rest of the last movie
  // fragment up to 1.30 MB, the trailer under 1 KB, the library record no growth of the store
  // (its journal at most 16 KB), the last-frame PNG 1.91 MB (2.36 MB at most at 1024x768), the
  // thumbnail 62 KB: 3.3 MB in all. 8 covers that twice over, with the frames written while the
  // stop is on its way (half a second is 0.6 MB at that size).
  static constexpr float kLowDiskStopMegabytes = 8.0f;

  // The length of the running recording as last reported, in seconds; 0 from the start of a
  // recording until its first report. Written on "Movie Writing Queue", read on the main thread.
  std::atomic<float> m_fMovieLength{0.0f};

  // ---- the video processor's delegate ----

  // One camera frame, on "Video Processing Queue": see the class comment. A frame whose texture
  // cannot be made is logged and not drawn (every view keeps its last picture).
  void processingPixelBuffer(const media::PixelBufferRef& pixelBuffer, bool forRecord) override;

  // The recording's stages, each on "Movie Writing Queue"; every change of the interface is
  // handed to the main queue. recordingWillStart disables the record button and the idle timer
  // and takes a background task. recordingDidStart shows the recording look, enters the movie
  // in the library store when its file exists and starts the music when the music button is on
  // (unless a picked song is still being prepared). recordingWillStop asks for the last-frame
  // snapshot (waiting for "Video Processing Queue" to take the request) unless the renderer's
  // m_backForWindow says the application is leaving the foreground, then disables the record
  // button and stops the music. recordingDidStop records the movie's size and thumbnail at
  // once, its length (as reported up to this stop) on the main queue, and takes the recording
  // look down.
  //
  // A start the video processor gave up sends the two stop callbacks without recordingDidStart:
  // there is no movie, so nothing is snapshot or entered in the library, no look is taken down;
  // the background task and the idle timer are given back and the controls put at rest (the
  // record button enabled and not selected, the toolbar enabled).
  //
  // The snapshot is the picture of the first recorded frame drawn into the main view after the
  // request. When the stop is over before such a frame came, it is the picture the main view
  // still shows, if that is a frame of this recording; otherwise there is none. Either way the
  // request ends with its stop, so a later recording's frames never answer it.
  void recordingWillStart() override;
  void recordingDidStart() override;
  void recordingWillStop() override;
  void recordingDidStop() override;
  // Keeps the length and shows it as the elapsed-time text.
  void timeElipsedSinceRecord(float seconds) override;
  // Below kLowDiskStopMegabytes: on the main queue, the running recording is stopped through
  // the camera screen's record action (straight through the video processor when there is no
  // screen) and the alert "Not Enough Disk Space" is shown, once per recording; the reports
  // that follow before the stop has taken effect ask for the stop again but show no alert.
  void diskSpaceAvailable(float megabytes) override;

  // ---- the renderer's delegate ----

  // The snapshot: on "Video Processing Queue", right after the renderer drew a recorded frame
  // into the main view. The main view's pixels are read there; on the main queue they are
  // scaled to the view's size in points and encoded as PNG, the camera screen shows the picture
  // with showRecordingSavedAnimation, and "Movie Writing Queue" stores the PNG as the last-frame
  // image.
  void didGetImage(const std::shared_ptr<gl::Image>& image) override;

  // ---- the editor's delegate (main thread; KCameraRenderControlEditor.cpp) ----

  // The fused curve waiting for the next frame (null until the first fusion).
  std::shared_ptr<const KCurveForFilter> m_dicGamma() const { return dicGamma_.load(); }
  // The curve last received from the editor that had at least one key (null until then). Main.
  const foundation::Value& m_dicTempCurveTable() const { return dicTempCurveTable_; }
  int m_iLastTemperatureIndex() const { return lastTemperatureIndex_; }

  bool respondsTo(Callback callback) const override;
  void beizerValueDelayWithDic(const foundation::Value& curveTable) override;
  void adjustValueRealTimeWithSaturation(float value) override;
  void adjustValueRealTimeWithContrast(float value) override;
  void adjustValueRealTimeWithBrightness(float value) override;
  void adjustValueRealTimeWithHue(float value) override;
  void adjustValueRealTimeWithTemp(float value) override;
  void adjustGetCurrentMaskIndex(int row) override;

  // Fuses the editor's curve (if any) with the current temperature curve into m_dicGamma, for
  // the Filter index now current, then raises the parameter control's flag.
  void fusionNewGamma();

  // The camera screen calls this as the editor closes: a fusion still waiting on the clock is
  // cancelled, a fused curve no frame has applied yet is handed to the render queue for its own
  // filter only, and filter 0 (the one the editor edits) goes back to its own curve at its next
  // load.
  void curveEditorWillClose();
  // After an editor closed without saving: the filter current on the render queue is loaded
  // again there, so an edit of the filter that stays current leaves nothing behind.
  void curveEditorDidCancel();

  // The frame road's curve refresh, on the render thread: when a fused curve is waiting and it
  // was made for the parameter control's current filter, it becomes that filter's live curve.
  void refreshLiveCurve();

 private:
  // ---- the recording's own helpers (KCameraRenderControlRecording.cpp) ----
  void runOnVideoQueue(std::function<void()> fn);
  // Runs `fn` on "Video Processing Queue" and waits; false (logged) when the queue has stopped.
  bool waitOnVideoQueue(const std::function<void()>& fn);
  void onMainQueue(std::function<void(KCameraRenderControl&)> fn);
  // The background music with the recording's title scroll, when the music button is on.
  void startMusicWithRecording(KRenderControlScreen& screen);
  void stopMusicWithRecording(KRenderControlScreen& screen);
  // The main view to take a snapshot of: none without a video processor to store it.
  std::shared_ptr<KOGLView> snapshotView() const;
  // Hands a snapshot read on the video queue to the main queue, which shows and stores it.
  void deliverSnapshot(std::optional<KLastFrameSnapshot::Reading> reading);

  // ---- the recording look's owner (main thread) ----
  KRenderControlScreen* recordingLookScreen() const override { return m_QDCameraController(); }
  void recordingLookFoldedSwitch() override;
  void recordingLookShowedDial() override;
  void recordingLookHidDial() override;

  // ---- creation and the frame road (KCameraRenderControl.cpp) ----
  void setUpGL();
  void restoreIndexes();
  void tearDownGL();
  // Runs `fn` on the render thread and waits; at once when already there or without a queue.
  bool runOnRenderThread(const std::function<void()>& fn);
  // Makes the context current for a frame; false (logged) when it cannot be.
  bool makeCurrentForFrame();
  void resetRendererFlags();
  void drawPreviousPicture(KRenderControlScreen* screen, GLuint texture, float width, float height, bool canDraw);
  void drawStripPreviews(KRenderControlScreen* screen, GLuint texture, bool canDraw);
  // Applies the current indexes to the parameter control and draws the main picture; returns
  // whether it was presented in a main view.
  bool drawMainPicture(KRenderControlScreen* screen, GLuint texture, float width, float height, bool forRecord);
  void sizeForVideo(KOGLView* mainView, float width, float height);
  int fillMode() const;

  foundation::DispatchQueue* videoQueue_;
  int lastTemperatureIndex_;
  std::atomic<std::shared_ptr<const KCurveForFilter>> dicGamma_;
  foundation::Value dicTempCurveTable_;
  std::atomic<KRenderControlScreen*> m_QDCameraController_{nullptr};
  // What the renderer reads of the parameter control; kept as long as the renderer.
  std::unique_ptr<KRenderParamBinding<KRenderParamControl>> paramBinding_;

  // "Video Processing Queue" only.
  KLastFrameSnapshot lastFrame_;
  // "Movie Writing Queue" only: recordingDidStart came for the recording now under way.
  bool recordingStarted_ = false;
  // Main thread only: this recording has shown its low-disk alert.
  bool lowDiskAlertShown_ = false;
};
