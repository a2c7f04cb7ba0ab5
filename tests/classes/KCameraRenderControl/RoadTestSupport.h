#pragma once

// What the frame-road tests share: a temporary home with the shipped filters, the virtual
// clock, the synthetic camera paced by hand, a camera screen with its two GL views around a
// real render control (all built by the application's assembly), a tap that keeps each frame's
// pixels as they came and as they left, and the engine on its own (its own context, renderer
// and parameter control on the test thread) to draw the pictures the road must match.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/AppAssembly.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KCameraRenderControl/KRenderParamControl.h"
#include "classes/KCameraRenderControl/TemperatureData.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "classes/KOGLProcessor/KOGLRender.h"
#include "classes/KOGLProcessor/KOGLRenderModel.h"
#include "classes/KOGLProcessor/KOGLView.h"
#include "classes/QDCameraController/KFiltersPreview.h"
#include "classes/QDCameraController/QDCameraController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/gl/Context.h"
#include "platform/gl/Pixels.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/DeviceOrientation.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SessionPresets.h"
#include "support/CaptureFixture.h"

namespace roadtest {

// One frame as the render control saw it.
struct TappedFrame {
  media::PixelBufferRef before;  // a copy as the camera delivered it
  media::PixelBufferRef after;   // a copy as it went on towards the writer
  bool forRecord = false;
};

// Stands between the video processor and the render control, as its delegate.
class FrameTap final : public KNSVideoProcessorDelegate {
 public:
  explicit FrameTap(std::shared_ptr<KCameraRenderControl> target) : target_(std::move(target)) {}

  void processingPixelBuffer(const media::PixelBufferRef& pixels, bool forRecord) override {
    TappedFrame frame{pixels->copy(), nullptr, forRecord};
    target_->processingPixelBuffer(pixels, forRecord);
    frame.after = pixels->copy();
    std::lock_guard lock(mutex_);
    frames_.push_back(std::move(frame));
  }
  void recordingWillStart() override {}
  void recordingDidStart() override {}
  void recordingWillStop() override {}
  void recordingDidStop() override {}

  std::vector<TappedFrame> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(frames_, {});
  }

 private:
  std::shared_ptr<KCameraRenderControl> target_;
  std::mutex mutex_;
  std::vector<TappedFrame> frames_;
};

// The largest difference of any channel between two pictures of one size (256 when the sizes
// differ).
inline int maxDifference(const gl::Image& a, const gl::Image& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
  return worst;
}

inline int maxDifference(const media::PixelBuffer& a, const media::PixelBuffer& b) {
  if (a.width() != b.width() || a.height() != b.height()) return 256;
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width() * 4; ++x) worst = std::max(worst, std::abs(a.row(y)[x] - b.row(y)[x]));
  return worst;
}

// The engine alone, as a still picture goes through it: what the render control's road must
// draw for a frame. Made and used on the test thread, in a context of its own.
class StillEngine {
 public:
  StillEngine() {
    context_ = gl::Context::create();
    if (!context_ || !context_->makeCurrent()) return;
    params_ = std::make_unique<KRenderParamControl>();
    binding_ = std::make_unique<KRenderParamBinding<KRenderParamControl>>(*params_);
    render_ = std::make_unique<KOGLRender>();
    render_->m_KRenderParamControl = binding_.get();
    glGenTextures(1, &texture_);
    gl::Context::clearCurrent();
  }
  ~StillEngine() {
    if (!context_ || !context_->makeCurrent()) return;
    glDeleteTextures(1, &texture_);
    render_->m_oglView.reset();
    render_.reset();
    params_.reset();
    gl::Context::clearCurrent();
  }
  StillEngine(const StillEngine&) = delete;
  StillEngine& operator=(const StillEngine&) = delete;

  bool ready() const { return render_ != nullptr; }

  // The picture a view of `viewWidth` x `viewHeight` shows for `frame` through filter and mode
  // (the front image as presented).
  gl::Image preview(const media::PixelBuffer& frame, int filter, int mode, int viewWidth, int viewHeight,
                    int fillMode = kKOGLViewFillModeFill) {
    gl::ScopedCurrent current(*context_);
    auto view = KOGLView::create();
    view->setFrameSize(static_cast<float>(viewWidth), static_cast<float>(viewHeight));
    view->initWithContext(context_);
    view->resetViewportWithSize(static_cast<float>(frame.width()), static_cast<float>(frame.height()), fillMode);
    draw(frame, filter, mode, false, view);
    view->presentRenderbuffer();
    gl::Image image = view->surface()->frontImage();
    render_->m_oglView.reset();
    return image;
  }

  // The frame as the recording road leaves it: filtered, read back from the frame texture.
  media::PixelBufferRef recorded(const media::PixelBuffer& frame, int filter, int mode) {
    gl::ScopedCurrent current(*context_);
    auto view = KOGLView::create();
    view->setFrameSize(static_cast<float>(frame.width()), static_cast<float>(frame.height()));
    view->initWithContext(context_);
    view->resetViewportWithSize(static_cast<float>(frame.width()), static_cast<float>(frame.height()),
                                kKOGLViewFillModeFill);
    draw(frame, filter, mode, true, view);
    media::PixelBufferRef out = media::PixelBuffer::create(frame.width(), frame.height());
    EXPECT_TRUE(
        render_->readFrameTexture(texture_, out->baseAddress(), out->width(), out->height(), out->bytesPerRow()));
    render_->m_oglView.reset();
    return out;
  }

 private:
  void draw(const media::PixelBuffer& frame, int filter, int mode, bool recording,
            const std::shared_ptr<KOGLView>& view) {
    render_->updateBackingSize(static_cast<float>(frame.width()), static_cast<float>(frame.height()));
    params_->setM_iCurFilterIndex(filter);
    params_->setM_iCurModeIndex(mode);
    render_->m_bAndOffsetRender = false;
    render_->m_bForPreview = false;
    render_->m_bRecording = recording;
    render_->m_bAddSimpleBlock = true;
    ASSERT_TRUE(
        render_->uploadCameraFrame(texture_, frame.baseAddress(), frame.width(), frame.height(), frame.bytesPerRow()));
    render_->renderWithView(view, texture_, filter);
  }

  std::shared_ptr<gl::Context> context_;
  std::unique_ptr<KRenderParamControl> params_;
  std::unique_ptr<KRenderParamBinding<KRenderParamControl>> binding_;
  std::unique_ptr<KOGLRender> render_;
  GLuint texture_ = 0;
};

// The picker strip as the frame road sees it: counts its calls and what the renderer and the
// parameter control were set to at each; it may move the parameter control's indexes, as the
// real strip does while it draws its cells.
class FakeStrip final : public KFiltersPreview {
 public:
  struct Call {
    GLuint rawTexture;
    GLuint outputTexture;
    bool onRenderThread;
    bool recording;
    bool forPreview;
    bool addSimpleBlock;
  };

  void processWithRawTex(GLuint rawTexture, GLuint outputTexture) override {
    calls.push_back({rawTexture, outputTexture, queue && queue->isCurrent(), render->m_bRecording.load(),
                     render->m_bForPreview.load(), render->m_bAddSimpleBlock.load()});
    if (onCall) onCall();
    if (moveFilterTo >= 0) params->setM_iCurFilterIndex(moveFilterTo);
    if (moveModeTo >= -1) params->setM_iCurModeIndex(moveModeTo);
  }

  // Read by the test after the render queue has finished the frame.
  std::vector<Call> calls;
  KOGLRender* render = nullptr;
  KRenderParamControl* params = nullptr;
  foundation::DispatchQueue* queue = nullptr;
  std::function<void()> onCall;
  int moveFilterTo = -1;
  int moveModeTo = -2;
};

class RoadTest : public testsupport::CaptureFixture {
 protected:
  RoadTest() : CaptureFixture({.camera = "synthetic", .microphone = "none", .idiom = foundation::Idiom::Tablet}) {}

  static constexpr int kVideoWidth = 192;  // the Low preset of the back camera
  static constexpr int kVideoHeight = 144;
  // The second view by default: smaller than the video and of another aspect, so that it needs
  // a viewport of its own.
  static constexpr int kSecondWidth = 96;
  static constexpr int kSecondHeight = 64;

  // The application's set-up for a test: the tablet idiom, this test's clock and home, the
  // synthetic camera paced by hand without a microphone.
  static AppAssemblyOptions testOptions(std::shared_ptr<foundation::VirtualClock> clock) {
    AppAssemblyOptions options;
    options.lockHome = false;  // a fresh home per test, never shared
    options.idiom = foundation::Idiom::Tablet;
    options.captureDevices = AppAssemblyOptions::CaptureDevices{"synthetic", "none"};
    options.virtualClock = std::move(clock);
    options.capturePacing = media::CapturePacing::Manual;
    return options;
  }

  void SetUp() override {
    CaptureFixture::SetUp();
    TemperatureData::resetSharedObjectForTesting();
    KOGLRenderModel::resetSharedObjectForTesting();
    assembly = std::make_unique<AppAssembly>(appOptions);
    const foundation::Status set = assembly->setUp();
    ASSERT_TRUE(set) << set.error();
  }

  void TearDown() override {
    if (processor()) processor()->stopAndTearDownCaptureSession();
    tap.reset();
    screen.reset();
    mainView.reset();
    secondView.reset();
    control.reset();
    if (assembly) assembly->tearDown();
    assembly.reset();
    KOGLRenderModel::resetSharedObjectForTesting();
    KOGLRenderModel::setVideoProcessorFactory(nullptr);
    TemperatureData::resetSharedObjectForTesting();
    CaptureFixture::TearDown();
  }

  KNSVideoProcessor* processor() const { return control ? control->m_videoProcessor.get() : nullptr; }
  foundation::DispatchQueue& videoQueue() const { return processor()->m_videoProcessingQueue(); }

  // The camera screen as the application builds it: the render control with the back-pointer,
  // and the two views of these sizes attached to its context.
  void buildScreen(float mainWidth, float mainHeight, float secondWidth, float secondHeight) {
    assembly->setPreviewSize(ui::Size(mainWidth, mainHeight), ui::Size(secondWidth, secondHeight));
    const foundation::Status built = assembly->buildGraph();
    ASSERT_TRUE(built) << built.error();
    control = assembly->renderControl();
    screen = assembly->cameraScreen();
    mainView = assembly->mainView();
    secondView = assembly->secondView();
    ASSERT_NE(control->m_videoProcessor, nullptr);
  }

  // The camera screen; frames go through the tap.
  void makeScreen(int mainWidth = kVideoWidth, int mainHeight = kVideoHeight, int secondWidth = kSecondWidth,
                  int secondHeight = kSecondHeight) {
    buildScreen(static_cast<float>(mainWidth), static_cast<float>(mainHeight), static_cast<float>(secondWidth),
                static_cast<float>(secondHeight));
    if (HasFatalFailure()) return;
    tap = std::make_shared<FrameTap>(control);
    control->m_videoProcessor->setM_delegate(tap);
  }

  // Starts capture at `preset` and lets the preset land (applied in the background, the gate
  // reopened on the main queue); the frame due at the start goes through the road.
  void startCapture(const std::string& preset = media::kSessionPresetLow) {
    ASSERT_TRUE(processor()->setupAndStartCaptureSessionWithPreset(preset));
    settlePreset();
    processor()->captureSession()->deliverDueSamples();
    videoQueue().sync([] {});
    tap->take();
  }

  // One camera frame through the road; returns it as the tap saw it.
  TappedFrame frame() {
    clock->advance(1.0 / 30.0 + 1e-6);
    const size_t delivered = processor()->captureSession()->deliverDueSamples();
    videoQueue().sync([] {});
    std::vector<TappedFrame> frames = tap->take();
    EXPECT_EQ(delivered, 1u);
    EXPECT_EQ(frames.size(), 1u);
    return frames.empty() ? TappedFrame{} : frames.back();
  }

  // Frames then reach the render control as recorded (the record flag set) without a movie
  // being written: the video processor's still-picture mode.
  void setRecording(bool recording) { processor()->setM_bCapturePicMode(recording); }

  // Runs `fn` where the render context is current.
  void onRenderThread(const std::function<void()>& fn) { videoQueue().sync(fn); }

  // What the assembly is built with; a fixture may change it before SetUp.
  AppAssemblyOptions appOptions = testOptions(clock);
  std::unique_ptr<AppAssembly> assembly;
  // The assembly's parts once a screen is made (a test may also make a render control itself).
  std::shared_ptr<KCameraRenderControl> control;
  std::shared_ptr<QDCameraController> screen;
  std::shared_ptr<KOGLView> mainView;
  std::shared_ptr<KOGLView> secondView;
  std::shared_ptr<FrameTap> tap;
};

}  // namespace roadtest
