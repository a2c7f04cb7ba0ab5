#include "ApplicationRun.h"

#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "classes/KOGLProcessor/KOGLRenderModel.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

foundation::Result<std::unique_ptr<ApplicationRun>> ApplicationRun::launch(AppAssemblyOptions options) {
  using R = foundation::Result<std::unique_ptr<ApplicationRun>>;
  // The process set-up only: the camera screen builds its own part of the graph when it loads.
  options.cameraScreen = false;
  auto assembly = std::make_unique<AppAssembly>(std::move(options));
  if (const foundation::Status set = assembly->setUp(); !set) return R::failure(set.error());
  std::unique_ptr<ApplicationRun> run(new ApplicationRun(std::move(assembly)));
  run->delegate_ = std::make_shared<QDAppDelegate>();
  if (!ui::Application::shared().launch(run->delegate_)) {
    run->finished_ = true;
    return R::failure("the application is launched already");
  }
  return R(std::move(run));
}

ApplicationRun::~ApplicationRun() { finish(); }

std::shared_ptr<QDCameraController> ApplicationRun::cameraScreen() const {
  const auto& logo = delegate_ ? delegate_->mainViewController : nullptr;
  return logo ? std::dynamic_pointer_cast<QDCameraController>(logo->presentedViewController()) : nullptr;
}

void ApplicationRun::finish() {
  if (finished_) return;
  finished_ = true;
  ui::Application& application = ui::Application::shared();
  application.terminate();
  // The run's one processor, whether or not a camera screen is up now.
  const std::shared_ptr<KNSVideoProcessor> processor = KOGLRenderModel::sharedObject()->m_KNSVideoProcessor();
  if (processor) {
    // The termination's stop of a recording finishes the movie on the writing queue and reports
    // on the main queue: the loop turns until the processor has let go of it.
    foundation::RunLoop::main().runUntil(
        [&] { return !processor->isRecording() && !processor->m_bMainQueueRecording(); }, kFinishTimeout);
    processor->stopAndTearDownCaptureSession();
    processor->m_videoProcessingQueue().sync([] {});
    processor->movieWritingQueue().sync([] {});
    // What the queues handed to the main queue last.
    foundation::RunLoop::main().runFor(0);
  }
  // The window goes, and with it the logo screen and the camera screen over it.
  delegate_->window.reset();
  delegate_->mainViewController.reset();
  assembly_->tearDown();
  if (processor) processor->stopQueues();
}
