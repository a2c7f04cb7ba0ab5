/*
 * Records what a capture session delivers and announces, so that tests can check it afterwards
 * from their own thread. The fixture wires video and audio outputs each to a recorder and a
 * dispatch queue of its own; a test builds the session, starts it, and moves virtual time on in
 * steps to make samples fall due. Each callback is turned into a Delivery and stored under a
 * mutex, and the readers return copies taken under the same mutex. Session notifications are
 * gathered in the same way by a separate log.
 */
#pragma once

// Shared helpers of the capture tests: a delegate that records what it is given, and the capture
// fixture (virtual clock, manually paced sessions over the synthetic devices) with a session whose
// outputs deliver to two such delegates on queues of their own.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/SyntheticCamera.h"
#include "support/CaptureFixture.h"

namespace capturetest {

struct Delivery {
  media::MediaType type = media::MediaType::Video;
  media::SampleBufferRef sample;
  media::FrameSize size;
  std::optional<std::uint32_t> counter;  // frame number read back from the blocks
  bool onExpectedQueue = false;
};

// Must be constructed with the queue that is also given to setSampleBufferDelegate(), because
// onExpectedQueue compares against it.
class SampleRecorder : public media::CaptureOutputSampleBufferDelegate {
 public:
  explicit SampleRecorder(std::shared_ptr<foundation::DispatchQueue> queue) : queue_(std::move(queue)) {}

  void captureOutput(media::CaptureOutput& output, const media::SampleBufferRef& sample,
                     media::CaptureConnection&) override {
    const int now = ++busy_;
    int seen = maxBusy_.load();
    // Raises the maximum without a lock. A failed exchange reloads `seen`, so the loop ends once
    // the stored value is at least `now`: if callbacks 1 and 2 overlap, the one holding 1 gives up
    // when it sees 2.
    while (now > seen && !maxBusy_.compare_exchange_weak(seen, now)) {
    }
    Delivery d;
    d.type = output.mediaType();
    d.sample = sample;
    d.onExpectedQueue = queue_->isCurrent();
    if (sample->imageBuffer()) {
      d.size = {sample->imageBuffer()->width(), sample->imageBuffer()->height()};
      d.counter = media::FrameCounterCode::read(*sample->imageBuffer());
    }
    // Runs outside the lock, so a hook may call video() or clear() without deadlocking; the
    // current sample is not in the list yet. It still counts as busy, so a slow hook makes
    // overlapping callbacks visible in maxConcurrent().
    if (hook) hook(sample);
    {
      std::lock_guard lock(mutex_);
      deliveries_.push_back(std::move(d));
    }
    --busy_;
  }

  std::vector<Delivery> of(media::MediaType type) const {
    std::lock_guard lock(mutex_);
    std::vector<Delivery> out;
    for (const auto& d : deliveries_)
      if (d.type == type) out.push_back(d);
    return out;
  }
  std::vector<Delivery> video() const { return of(media::MediaType::Video); }
  std::vector<Delivery> audio() const { return of(media::MediaType::Audio); }
  // Forgets the deliveries only; maxConcurrent() keeps its peak.
  void clear() {
    std::lock_guard lock(mutex_);
    deliveries_.clear();
  }
  int maxConcurrent() const { return maxBusy_.load(); }

  std::function<void(const media::SampleBufferRef&)> hook;  // set before delivery starts

 private:
  std::shared_ptr<foundation::DispatchQueue> queue_;
  mutable std::mutex mutex_;
  std::vector<Delivery> deliveries_;
  std::atomic<int> busy_{0};
  std::atomic<int> maxBusy_{0};
};

// Counts the session notifications, in order.
class NotificationLog {
 public:
  // The observers capture `this`, so the log has to stay where it was built for as long as they
  // can be called.
  explicit NotificationLog(const void* sender) {
    for (const char* name :
         {media::kCaptureSessionDidStartRunningNotification, media::kCaptureSessionDidStopRunningNotification,
          media::kCaptureSessionWasInterruptedNotification, media::kCaptureSessionRuntimeErrorNotification}) {
      tokens_.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
          name, sender, [this](const foundation::Notification& n) {
            std::lock_guard lock(mutex_);
            // Both lists grow under one lock, so an index in names_ always finds its own user info
            // in infos_.
            names_.push_back(n.name);
            infos_.push_back(n.userInfo);
          }));
    }
  }
  std::vector<std::string> names() const {
    std::lock_guard lock(mutex_);
    return names_;
  }
  // The user info of the last notification called `name`.
  foundation::Value infoOf(const std::string& name) const {
    std::lock_guard lock(mutex_);
    // Testing before decrementing lets the unsigned index run 2, 1, 0 for three entries and stop
    // without wrapping; an empty log yields an empty Value.
    for (size_t i = names_.size(); i-- > 0;)
      if (names_[i] == name) return infos_[i];
    return {};
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
  std::vector<foundation::Value> infos_;
  // Declared last and therefore destroyed first, while the mutex and lists that the observers use
  // still exist.
  std::vector<foundation::ObserverToken> tokens_;
};

class CaptureTest : public testsupport::CaptureFixture {
 protected:
  void TearDown() override {
    // Stops delivery while the recorders and queues are still alive. The session is null when a
    // test never built one.
    if (session) session->stopRunning();
    session.reset();
    CaptureFixture::TearDown();
  }

  // A session with the camera at `position` (0: none) and optionally the microphone, both
  // outputs delivering to `recorder`. Not started.
  void buildSession(int position, bool withMicrophone) {
    // A failed ASSERT returns from this function only, leaving later members such as audioOutput
    // null while the test goes on.
    session = media::CaptureSession::create();
    if (position != 0) {
      cameraInput = media::CaptureDeviceInput::deviceInputWithDevice(camera(position));
      ASSERT_TRUE(session->addInput(cameraInput));
    }
    if (withMicrophone) {
      ASSERT_TRUE(session->addInput(media::CaptureDeviceInput::deviceInputWithDevice(
          media::CaptureDevice::defaultDeviceWithMediaType(media::MediaType::Audio))));
    }
    videoOutput = media::CaptureVideoDataOutput::create();
    videoOutput->setSampleBufferDelegate(videoRecorder, videoQueue);
    ASSERT_TRUE(session->addOutput(videoOutput));
    audioOutput = media::CaptureAudioDataOutput::create();
    audioOutput->setSampleBufferDelegate(audioRecorder, audioQueue);
    ASSERT_TRUE(session->addOutput(audioOutput));
  }

  // Moves time on and delivers what fell due.
  size_t step(double seconds, bool waitForEach = true) {
    // The clock moves first, since what is due depends on its new time.
    clock->advance(seconds);
    return session->deliverDueSamples(waitForEach);
  }

  std::shared_ptr<foundation::DispatchQueue> videoQueue =
      std::make_shared<foundation::DispatchQueue>("Video Processing Queue");
  std::shared_ptr<foundation::DispatchQueue> audioQueue =
      std::make_shared<foundation::DispatchQueue>("Audio Processing Queue");
  // Initialisers run in declaration order, so the queues must stay declared above the recorders
  // that copy their pointers.
  std::shared_ptr<SampleRecorder> videoRecorder = std::make_shared<SampleRecorder>(videoQueue);
  std::shared_ptr<SampleRecorder> audioRecorder = std::make_shared<SampleRecorder>(audioQueue);
  std::shared_ptr<media::CaptureSession> session;
  media::CaptureDeviceInputRef cameraInput;
  std::shared_ptr<media::CaptureVideoDataOutput> videoOutput;
  std::shared_ptr<media::CaptureAudioDataOutput> audioOutput;
};

}  // namespace capturetest
