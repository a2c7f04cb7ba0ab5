#pragma once

// What the benchmarks that run the whole record road share: the application assembled in a
// temporary home on a virtual clock with the camera paced by hand, and the pace at which frames
// go to the writer. Header only: each benchmark is one program of one file.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/AppAssembly.h"
#include "bench/BenchOptions.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/media/CaptureSession.h"

namespace bench {

// One frame of a 30 fps camera on the virtual clock (a little over, so that the frame is due).
constexpr double kFrameSeconds = 1.0 / 30.0 + 1e-6;
// Frames handed to the writer and not yet taken up by it, at most: the drawing queue and the
// writing queue overlap as they do live.
constexpr int kMaxFramesInFlight = 2;

// The application's whole graph in a temporary home, on a virtual clock the bench turns, with
// the camera paced by hand: a frame is made when the bench delivers it. When this goes the
// assembly is torn down, the defaults are written and the home is removed.
class ManualRoad {
 public:
  explicit ManualRoad(const char* program)
      : program_(program), clock_(std::make_shared<foundation::VirtualClock>(0.0)) {}
  ~ManualRoad() {
    std::error_code ec;
    if (setUp_) {
      assembly_->tearDown();
      foundation::UserDefaults::flushAll();
    }
    if (!home_.empty()) std::filesystem::remove_all(home_, ec);
  }
  ManualRoad(const ManualRoad&) = delete;
  ManualRoad& operator=(const ManualRoad&) = delete;

  // Makes the home and sets the process up in it: the camera file (looped) or the synthetic
  // camera, the synthetic microphone, and what `adjust` changes for the bench.
  foundation::Status setUp(const std::optional<std::string>& camera,
                           const std::function<void(AppAssemblyOptions&)>& adjust = {}) {
    std::string homeTemplate = "/tmp/" + std::string(program_) + "-XXXXXX";
    if (!mkdtemp(homeTemplate.data()))
      return foundation::Status::failure(std::string("cannot make a temporary home: ") + std::strerror(errno));
    home_ = homeTemplate;
    std::error_code ec;
    AppAssemblyOptions options;
    options.homeRoot = home_;
    options.captureDevices = AppAssemblyOptions::CaptureDevices{
        camera ? "file:" + std::filesystem::absolute(*camera, ec).string() : "synthetic", "synthetic"};
    options.virtualClock = clock_;
    options.capturePacing = media::CapturePacing::Manual;
    if (adjust) adjust(options);
    assembly_ = std::make_unique<AppAssembly>(std::move(options));
    if (foundation::Status set = assembly_->setUp(); !set) return set;
    setUp_ = true;
    return foundation::Status::success();
  }

  // A graph built and capture started with `preset`; `hooks` get the count of the frames the
  // writer takes up added to them. Torn down by the assembly (tearDown, or stopCapture and
  // releaseGraph for the next graph).
  foundation::Status startCapture(const std::string& preset, KNSVideoProcessor::RecordingHooks hooks = {}) {
    if (foundation::Status built = assembly_->buildGraph(); !built) return built;
    hooks.writeSampleBuffer = [this](const media::SampleBufferRef&, media::MediaType type) {
      if (type != media::MediaType::Video) return;
      std::lock_guard lock(mutex_);
      ++taken_;
      takenChanged_.notify_all();
    };
    processor().setRecordingHooks(std::move(hooks));
    if (!processor().setupAndStartCaptureSessionWithPreset(preset))
      return foundation::Status::failure("capture did not start");
    foundation::DispatchQueue::global().sync([] {});
    foundation::RunLoop::main().runOnce();
    return foundation::Status::success();
  }

  AppAssembly& assembly() { return *assembly_; }
  // The temporary home; empty before setUp.
  const std::string& home() const { return home_; }
  KNSVideoProcessor& processor() { return *assembly_->processor(); }

  // One frame due on the clock and delivered (the frame road runs before this returns), with
  // the sound due by then, and the main loop turned once. Gives the wall seconds the delivery
  // took.
  double nextFrame() {
    clock_->advance(kFrameSeconds);
    const auto before = std::chrono::steady_clock::now();
    processor().captureSession()->deliverDueSamples();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    foundation::RunLoop::main().runOnce();
    return seconds;
  }

  // The clock turned on by `seconds` with the main loop running what falls due, what the
  // background queue holds finished, and the main loop drained of what that handed to it.
  void settle(double seconds) {
    foundation::RunLoop::main().runFor(seconds);
    foundation::DispatchQueue::global().sync([] {});
    while (foundation::RunLoop::main().runOnce() > 0) {
    }
  }

  // The count of video frames the writing queue has taken up starts again from none.
  void restartWriterCount() {
    std::lock_guard lock(mutex_);
    taken_ = 0;
  }

  // Waits until the writer has taken up all but kMaxFramesInFlight of the `delivered` frames
  // since the count was restarted; false when it took none for 10 s.
  bool waitForWriter(long delivered) {
    std::unique_lock lock(mutex_);
    return takenChanged_.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return taken_ >= delivered - kMaxFramesInFlight; });
  }

 private:
  const char* program_;
  std::shared_ptr<foundation::VirtualClock> clock_;
  std::string home_;
  std::unique_ptr<AppAssembly> assembly_;
  bool setUp_ = false;
  std::mutex mutex_;
  std::condition_variable takenChanged_;
  long taken_ = 0;  // video samples the writing queue has taken up since the restart
};

}  // namespace bench
