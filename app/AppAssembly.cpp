/*
 * Brings the application up in two stages and takes it down again. setUp() fixes process-wide
 * settings such as the home, clock, main thread and capture devices; buildGraph() then makes the
 * video processor, the render control and, if asked for, the camera screen with its two views.
 * build() runs both in that order. tearDown() is final: it stops capture, releases the objects and
 * stops the queues, after which buildGraph() refuses to run.
 */
#include "AppAssembly.h"

#include <thread>
#include <utility>

#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "classes/KOGLProcessor/KOGLRenderModel.h"
#include "classes/KOGLProcessor/KOGLView.h"
#include "classes/QDCameraController/QDCameraController.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gl/Context.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/FfmpegLog.h"

using foundation::Status;

AppAssembly::AppAssembly(AppAssemblyOptions options) : options_(std::move(options)) {}

// Does not run tearDown(), so an owner that needs the ordered stop calls it first.
AppAssembly::~AppAssembly() = default;

foundation::Result<std::unique_ptr<AppAssembly>> AppAssembly::build(AppAssemblyOptions options) {
  using R = foundation::Result<std::unique_ptr<AppAssembly>>;
  auto assembly = std::make_unique<AppAssembly>(std::move(options));
  // No tear-down is needed here, since the processor and the graph are first made in buildGraph().
  // A failure there can leave some of them behind, so that path does tear down.
  if (const Status set = assembly->setUp(); !set) return R::failure(set.error());
  if (const Status built = assembly->buildGraph(); !built) {
    assembly->tearDown();
    return R::failure(built.error());
  }
  return R(std::move(assembly));
}

// Does nothing once it has succeeded. After a failure the flag stays unset, so another call runs
// all the steps again.
Status AppAssembly::setUp() {
  if (setUp_) return Status::success();
  // The home, and one application in it: the lock comes before anything reads or writes there.
  if (options_.homeRoot) foundation::AppHome::setRoot(*options_.homeRoot);
  if (options_.lockHome) {
    if (const Status locked = foundation::AppHome::acquireInstanceLock(); !locked) return locked;
  }
  foundation::Device::setIdiom(options_.idiom);
  foundation::Clock::setCurrent(options_.virtualClock);
  // The calling thread becomes the main thread, so setUp() must run on the thread that will drive
  // the run loop.
  foundation::RunLoop::setMainThread(std::this_thread::get_id());
  media::routeFfmpegLog();
  if (options_.capturePacing) media::CaptureSession::setDefaultPacing(*options_.capturePacing);
  if (options_.captureDevices) {
    const auto& devices = *options_.captureDevices;
    if (const Status configured = media::CaptureDeviceRegistry::configure(devices.camera, devices.microphone);
        !configured)
      return Status::failure("capture devices: " + configured.error());
  }
  // The render settings make the one video processor when they are first used, through this.
  const auto videoQueueDrain = options_.clockDrainedVideoQueue ? foundation::DispatchQueue::Drain::MainLoop
                                                               : foundation::DispatchQueue::Drain::OwnThread;
  // The drain mode is captured by value because the factory runs later, after this function's
  // locals are gone.
  KOGLRenderModel::setVideoProcessorFactory([videoQueueDrain] { return KNSVideoProcessor::create(videoQueueDrain); });
  setUp_ = true;
  return Status::success();
}

// The torn-down check needs its own flag: tearDown() clears renderControl_, so the check for an
// existing graph would let a second build through.
Status AppAssembly::buildGraph() {
  if (!setUp_) return Status::failure("the graph is built after the set-up");
  if (tornDown_) return Status::failure("the run's queues are stopped: no graph after the tear-down");
  if (renderControl_) return Status::failure("the graph is built already");
  processor_ = KOGLRenderModel::sharedObject()->m_KNSVideoProcessor();
  // Render settings made before the factory was in place hold no processor, and a render
  // control without one would draw nothing and record nothing.
  if (!processor_)
    return Status::failure("the render settings have no video processor: they were made before the set-up");

  renderControl_ = KCameraRenderControl::create();
  if (!renderControl_->m_oglContext || !renderControl_->m_render)
    return Status::failure("no GL context for the render control: " + gl::Display::lastError());
  // Without a screen the two views stay null, which is why setPreviewSize() tests them.
  if (!options_.cameraScreen) return Status::success();

  // The screen with this render control and these views; loading its view runs its set-up
  // around them (observers, the first song, capture 0.5 s later) as the application's does.
  cameraScreen_ = QDCameraController::create();
  cameraScreen_->m_KCameraRenderControl = renderControl_;
  mainView_ = makeView(options_.previewSize);
  secondView_ = makeView(secondSize());
  cameraScreen_->setM_KOGLViewMain(mainView_);
  cameraScreen_->setUi_KOGLViewMain2(secondView_);
  cameraScreen_->view();
  return Status::success();
}

// Attaches the view to renderControl_, so it may be called only once buildGraph() has made and
// checked that.
std::shared_ptr<KOGLView> AppAssembly::makeView(ui::Size size) const {
  auto view = KOGLView::create();
  view->setFrameSize(size.width, size.height);
  renderControl_->attachView(view);
  return view;
}

// The sizes are stored first, so a call before buildGraph() still decides how large the views are
// made. Passing no second size clears one given earlier.
void AppAssembly::setPreviewSize(ui::Size main, std::optional<ui::Size> second) {
  options_.previewSize = main;
  options_.secondPreviewSize = second;
  if (mainView_) mainView_->setFrameSize(main.width, main.height);
  if (secondView_) secondView_->setFrameSize(secondSize().width, secondSize().height);
}

// The empty blocks are there to wait for work already queued. Processing is waited for before
// writing, so movie work that a processing block hands on is covered too.
void AppAssembly::stopCapture() {
  if (!processor_) return;
  processor_->stopAndTearDownCaptureSession();
  processor_->m_videoProcessingQueue().sync([] {});
  processor_->movieWritingQueue().sync([] {});
}

// Drops the screen before the render control and views it was given. The processor is kept,
// because tearDown() still has to stop its queues.
void AppAssembly::releaseGraph() {
  cameraScreen_.reset();
  renderControl_.reset();
  mainView_.reset();
  secondView_.reset();
}

// Capture stops first, while the queues still run, because stopCapture() waits on them; stopping
// the queues comes last. A second call finds no processor and changes nothing.
void AppAssembly::tearDown() {
  stopCapture();
  releaseGraph();
  if (processor_) processor_->stopQueues();
  processor_.reset();
  tornDown_ = true;
}
