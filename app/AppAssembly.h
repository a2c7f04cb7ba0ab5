#pragma once

// The one place that builds the application's object graph: the process set-up (home, idiom,
// clock, main thread, FFmpeg's log, capture pacing and devices, how the render settings make the
// video processor), then the render settings with their one video processor, the render
// control, the camera screen with its back-pointer and its two preview views attached to the
// render control's context. The application's start-up, the tools, the benchmarks and the test
// fixtures all build through it, so the steps run once, in one order, everywhere.
//
// Everything here runs on the main thread: the thread that calls setUp() becomes it.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Value.h"
#include "platform/media/CaptureSession.h"
#include "platform/ui/Geometry.h"

class KCameraRenderControl;
class KNSVideoProcessor;
class KOGLView;
class QDCameraController;

// What differs between the programs that build the graph. An unset optional keeps the
// platform's own setting (the environment, the machine).
struct AppAssemblyOptions {
  // The capture devices as media::CaptureDeviceRegistry::configure takes them ("synthetic",
  // "file:PATH", "none", ...).
  struct CaptureDevices {
    std::string camera;
    std::string microphone;
  };

  // The application home's root; unset keeps the root in force (KAPP_HOME, a test's home).
  std::optional<std::string> homeRoot;
  // One application per home: the home's lock is taken before anything else touches it.
  bool lockHome = true;
  std::optional<foundation::Idiom> idiom;
  std::optional<CaptureDevices> captureDevices;
  // A virtual clock the caller owns and turns; null runs on the real clock.
  std::shared_ptr<foundation::VirtualClock> virtualClock;
  // Frames by the clock, or only when the caller delivers them (media::CapturePacing::Manual).
  std::optional<media::CapturePacing> capturePacing;
  // "Video Processing Queue" drained by the main run loop instead of a thread of its own, so that
  // a test of the screens runs the queue's work on its own turns of the clock. The render
  // context is then current on the main thread.
  bool clockDrainedVideoQueue = false;
  // Whether the camera screen and its two preview views are built around the render control
  // (the application itself leaves the screen to the logo screen, which presents it).
  bool cameraScreen = true;
  // The preview views' sizes in points; the second one (the previous picture during a switch)
  // is the main one's size unless given.
  ui::Size previewSize{640, 480};
  std::optional<ui::Size> secondPreviewSize;
};

class AppAssembly {
 public:
  explicit AppAssembly(AppAssemblyOptions options);
  // Lets go of the parts without stopping anything: capture and the processor's queues are
  // stopped by tearDown(), explicitly, not by destructor order.
  ~AppAssembly();
  AppAssembly(const AppAssembly&) = delete;
  AppAssembly& operator=(const AppAssembly&) = delete;

  // setUp() and buildGraph(); a graph that fails is torn down again. The error names the step.
  static foundation::Result<std::unique_ptr<AppAssembly>> build(AppAssemblyOptions options);

  // The process set-up, each step once and in this order: the home's root and its lock, the
  // idiom, the clock, this thread as the main thread, FFmpeg's messages into the application
  // log, the capture pacing, the capture devices, and the factory through which the render
  // settings make the one video processor when they are first used. Stops at the first step
  // that fails; nothing after it is done. A second call does nothing.
  foundation::Status setUp();

  // The graph, after setUp(): the render settings (which make and own the video processor),
  // the render control, and, when the options ask for it, the camera screen from its interface
  // file, given the render control and the two preview views (attached to its context) before
  // its view loads; the view is loaded, so the screen's set-up has run (its back-pointer, its
  // observers, the first song, and capture and the tool buttons' reset 0.5 s later). Refused
  // while a graph is built and after tearDown(); after releaseGraph() it builds a new one
  // around the same processor.
  foundation::Status buildGraph();

  // The sizes of the preview views, for the views already built and the next graph.
  void setPreviewSize(ui::Size main, std::optional<ui::Size> second = std::nullopt);

  // The parts; null where not built (the processor from buildGraph() on).
  const std::shared_ptr<KNSVideoProcessor>& processor() const { return processor_; }
  const std::shared_ptr<KCameraRenderControl>& renderControl() const { return renderControl_; }
  const std::shared_ptr<QDCameraController>& cameraScreen() const { return cameraScreen_; }
  const std::shared_ptr<KOGLView>& mainView() const { return mainView_; }
  const std::shared_ptr<KOGLView>& secondView() const { return secondView_; }

  // The capture session stopped and released, then the video and the writing queues drained:
  // nothing is under way on them afterwards.
  void stopCapture();
  // Lets go of the camera screen, its views and the render control (the screen's going clears
  // the render control's back-pointer once a frame in flight has finished). Capture and the
  // processor are left as they are.
  void releaseGraph();
  // The end of the run: stopCapture(), releaseGraph(), then the processor's queues stopped.
  // Safe to call again.
  void tearDown();

  const AppAssemblyOptions& options() const { return options_; }

 private:
  std::shared_ptr<KOGLView> makeView(ui::Size size) const;
  ui::Size secondSize() const { return options_.secondPreviewSize.value_or(options_.previewSize); }

  AppAssemblyOptions options_;
  bool setUp_ = false;
  bool tornDown_ = false;
  std::shared_ptr<KNSVideoProcessor> processor_;
  std::shared_ptr<KCameraRenderControl> renderControl_;
  std::shared_ptr<QDCameraController> cameraScreen_;
  std::shared_ptr<KOGLView> mainView_;
  std::shared_ptr<KOGLView> secondView_;
};
