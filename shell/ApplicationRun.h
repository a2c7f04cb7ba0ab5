#pragma once

// One run of the application from its delegate: the process set-up of the application's
// assembly, the launch with QDAppDelegate (which shows the logo screen; the camera screen
// follows), and the end of the run. The process entry runs it on the real clock until a
// signal; ui-snapshot and the tests run it on a virtual clock. Main thread only.
//
//   auto run = ApplicationRun::launch(options);
//   if (!run) return fail(run.error());
//   foundation::RunLoop::main().run();   // or runFor(...) on a virtual clock
//   (*run)->finish();                     // terminate: a running recording is finished

#include <memory>

#include "QDAppDelegate.h"
#include "app/AppAssembly.h"

class ApplicationRun {
 public:
  // How long the end of the run waits for a recording that the termination stopped to be
  // finished, in clock seconds.
  static constexpr double kFinishTimeout = 10.0;

  static foundation::Result<std::unique_ptr<ApplicationRun>> launch(AppAssemblyOptions options);
  // finish(), if it has not run.
  ~ApplicationRun();
  ApplicationRun(const ApplicationRun&) = delete;
  ApplicationRun& operator=(const ApplicationRun&) = delete;

  const std::shared_ptr<QDAppDelegate>& delegate() const { return delegate_; }
  AppAssembly& assembly() { return *assembly_; }
  // The camera screen the logo screen presents, or nullptr before it (and while it is away).
  std::shared_ptr<QDCameraController> cameraScreen() const;

  // The platform's terminate (will resign active, will terminate: the camera screen stops a
  // running recording), then the main loop turned until the recording is finished, capture
  // stopped with its queues drained, the windows and screens let go and the assembly torn down.
  // Safe to call again.
  void finish();

 private:
  explicit ApplicationRun(std::unique_ptr<AppAssembly> assembly) : assembly_(std::move(assembly)) {}

  std::unique_ptr<AppAssembly> assembly_;
  std::shared_ptr<QDAppDelegate> delegate_;
  bool finished_ = false;
};
