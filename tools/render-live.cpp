// Runs the synthetic camera through the render control, as the camera screen does, and writes
// what the live preview shows through several filters and modes, what the second view holds
// during a filter switch, and what recorded frames carry on to the movie writer.
//
//   render-live OUTDIR [--preset PRESET] [--idiom phone|tablet] [--editor]
//
// PRESET is a capture session preset ("AVCaptureSessionPreset640x480" by default); the views
// are the video's size. Time runs on a virtual clock and the camera is paced by hand, so every
// run writes the same pictures. The application home is a fresh temporary folder, removed at
// the end; the filters are the shipped ones.
//
// Written into OUTDIR (made if missing):
//   live-f<F>-m<M>.png      the main view through filter F in mode M, as the screen shows it
//   switch-previous.png     the second view while a switch from filter 2 to 7 runs
//   switch-current.png      the main view in the same frame
//   recorded-f<F>-m<M>.png  a recorded frame's pixel buffer after the road (top row first)
//
// With --editor it opens the curve, adjustment and mask editor over filter 0 instead, as the
// camera screen does, plays an edit with touches (the master curve raised, the saturation slider
// to the top, the "Frame" mask) and writes the live picture before and after each step:
//   editor-0-open.png, editor-1-curve.png, editor-2-saturation.png, editor-3-mask.png
// Sampled pixels must show the curve and the saturation (brighter, then more saturated), and the
// parameter control must hold the "Frame" mask ("multiply_6"), else the run fails. Filter 0's
// colour pass samples no mask picture, so the mask leaves the live picture as it is.
//
// Exit status: 0 when every file is written, 2 for a bad argument, 1 when GL, capture or a file
// fails.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "Bezier/BezierControl/AdjustCircle/ZAdjustCircelMove.h"
#include "Bezier/BezierControl/BezierShow/BeizerShowController.h"
#include "Bezier/BezierControl/BezierShow/QuartzView/QuartzView.h"
#include "Bezier/BezierControl/MaskControl/MaskControl.h"
#include "Bezier/BezierControl/MaskControl/MaskView/MaskView.h"
#include "app/AppAssembly.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "classes/KOGLProcessor/KOGLView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/gl/ImageFile.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/SessionPresets.h"
#include "platform/ui/TouchScript.h"
#include "platform/ui/Window.h"

namespace {

constexpr const char* kUsage = "usage: render-live OUTDIR [--preset PRESET] [--idiom phone|tablet] [--editor]\n";
constexpr double kFrameSeconds = 1.0 / 30.0 + 1e-6;
// Frames between two pictures, so that the scene moves from one to the next.
constexpr int kFramesPerShot = 4;

struct Arguments {
  std::string outDir;
  std::string preset = media::kSessionPreset640x480;
  std::optional<foundation::Idiom> idiom;
  bool editor = false;
};

int badArgument(const std::string& message) {
  std::fprintf(stderr, "render-live: %s\n%s", message.c_str(), kUsage);
  return 2;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "render-live: %s\n", message.c_str());
  return 1;
}

std::string parseArguments(int argc, char** argv, Arguments& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.empty() || arg[0] != '-') {
      if (!out.outDir.empty()) return "more than one output folder";
      out.outDir = arg;
      continue;
    }
    if (arg == "--editor") {
      out.editor = true;
      continue;
    }
    if (i + 1 >= argc) return std::string(arg) + " needs a value";
    const std::string_view value = argv[++i];
    if (arg == "--preset") {
      out.preset = value;
    } else if (arg == "--idiom") {
      if (value == "phone") {
        out.idiom = foundation::Idiom::Phone;
      } else if (value == "tablet") {
        out.idiom = foundation::Idiom::Tablet;
      } else {
        return "--idiom is phone or tablet, not \"" + std::string(value) + "\"";
      }
    } else {
      return "unknown option " + std::string(arg);
    }
  }
  if (out.outDir.empty()) return "no output folder";
  if (!media::frameSizeForPreset(out.preset, media::CameraSensor::Main))
    return "\"" + out.preset + "\" is not a preset the back camera takes";
  return {};
}

// Keeps a copy of each frame's buffer as the render control leaves it.
class BufferTap final : public KNSVideoProcessorDelegate {
 public:
  explicit BufferTap(std::shared_ptr<KCameraRenderControl> target) : target_(std::move(target)) {}
  void processingPixelBuffer(const media::PixelBufferRef& pixels, bool forRecord) override {
    target_->processingPixelBuffer(pixels, forRecord);
    std::lock_guard lock(mutex_);
    last_ = pixels->copy();
  }
  void recordingWillStart() override {}
  void recordingDidStart() override {}
  void recordingWillStop() override {}
  void recordingDidStop() override {}
  media::PixelBufferRef last() {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  std::shared_ptr<KCameraRenderControl> target_;
  std::mutex mutex_;
  media::PixelBufferRef last_;
};

// A view's picture as the camera screen shows it: its layers are turned upside down, so the
// drawable's bottom row is on top.
gl::Image asTheScreenShowsIt(const gl::Image& front) {
  gl::Image image(front.width, front.height);
  const size_t rowBytes = static_cast<size_t>(front.width) * 4;
  for (int y = 0; y < front.height; ++y) std::memcpy(image.at(0, y), front.at(0, front.height - 1 - y), rowBytes);
  return image;
}

// Averages over a picture's pixels, 0 to 255: brightness and saturation (max - min of the
// channels) over the whole picture, and brightness over its outer band (a tenth of each side).
struct Sample {
  double brightness = 0, saturation = 0, border = 0;
};

Sample sample(const gl::Image& image) {
  Sample s;
  double borderCount = 0;
  const int bandX = image.width / 10, bandY = image.height / 10;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = image.at(x, y);
      const double lum = (p[0] + p[1] + p[2]) / 3.0;
      s.brightness += lum;
      s.saturation += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
      if (x < bandX || x >= image.width - bandX || y < bandY || y >= image.height - bandY) {
        s.border += lum;
        ++borderCount;
      }
    }
  }
  const double count = static_cast<double>(image.width) * image.height;
  s.brightness /= count;
  s.saturation /= count;
  s.border /= borderCount;
  return s;
}

// A BGRA camera buffer as a picture, top row first.
gl::Image pictureOf(const media::PixelBuffer& buffer) {
  gl::Image image(buffer.width(), buffer.height());
  for (int y = 0; y < buffer.height(); ++y) {
    for (int x = 0; x < buffer.width(); ++x) {
      const uint8_t* in = buffer.pixel(x, y);
      uint8_t* out = image.at(x, y);
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = in[3];
    }
  }
  return image;
}

class LiveRun {
 public:
  LiveRun(const Arguments& args, std::shared_ptr<foundation::VirtualClock> clock, AppAssembly& assembly)
      : args_(args), clock_(std::move(clock)), assembly_(assembly) {}

  std::string run() {
    if (const foundation::Status built = assembly_.buildGraph(); !built) return built.error();
    tap_ = std::make_shared<BufferTap>(assembly_.renderControl());
    processor().setM_delegate(tap_);

    processor().setupAndStartCaptureSessionWithPreset(args_.preset);
    foundation::DispatchQueue::global().sync([] {});
    foundation::RunLoop::main().runOnce();
    if (!processor().captureSession() || !processor().captureSession()->isRunning()) return "capture did not start";

    struct Look {
      int filter;
      int mode;
    };
    const Look looks[] = {{0, 0}, {2, 0}, {4, 0}, {5, 0}, {7, 0}, {8, 0}, {2, 2},
                          {5, 4}, {7, 5}, {8, 6}, {4, 7}, {5, 1}, {7, 3}, {0, -1}};
    for (const Look& look : looks) {
      show(look.filter, look.mode);
      if (!shoot()) return "no frame arrived";
      if (!write(fileName("live", look.filter, look.mode),
                 asTheScreenShowsIt(assembly_.mainView()->surface()->frontImage())))
        return error_;
    }

    show(2, 0);
    if (!shoot()) return "no frame arrived";
    control().m_bShouldProcessLast = true;
    show(7, 0);
    if (!shoot()) return "no frame arrived";
    if (!write("switch-previous.png", asTheScreenShowsIt(assembly_.secondView()->surface()->frontImage())) ||
        !write("switch-current.png", asTheScreenShowsIt(assembly_.mainView()->surface()->frontImage())))
      return error_;
    control().m_bShouldProcessLast = false;

    // Frames drawn as recorded, without a movie: the video processor's still-picture mode.
    processor().setM_bCapturePicMode(true);
    for (const Look& look : {Look{5, 0}, Look{8, 2}, Look{2, 4}}) {
      show(look.filter, look.mode);
      if (!shoot()) return "no frame arrived";
      const media::PixelBufferRef buffer = tap_->last();
      if (!buffer || !write(fileName("recorded", look.filter, look.mode), pictureOf(*buffer))) return error_;
    }
    processor().setM_bCapturePicMode(false);
    return {};
  }

  // The editor over filter 0, opened and closed as the camera screen does it, with an edit
  // played on the virtual clock.
  std::string runEditor() {
    if (const foundation::Status built = assembly_.buildGraph(); !built) return built.error();
    processor().setupAndStartCaptureSessionWithPreset(args_.preset);
    foundation::DispatchQueue::global().sync([] {});
    foundation::RunLoop::main().runOnce();
    if (!processor().captureSession() || !processor().captureSession()->isRunning()) return "capture did not start";
    show(0, 0);
    control().m_render->m_bRenderNormalMovieEffect = true;

    const bool tablet = foundation::Device::isTablet();
    const ui::Rect screen = tablet ? ui::Rect{0, 0, 1024, 768} : ui::Rect{0, 0, 480, 320};
    auto window = std::make_shared<ui::Window>(screen);
    window->makeKeyAndVisible();
    auto editor = BeizerShowController::create();
    editor->view()->setFrame(screen);
    window->addSubview(editor->view());
    editor->onButtonReset(nullptr);
    editor->setDelegate(assembly_.renderControl());
    wait(0.3);  // the opening's straight curves

    Sample before;
    if (!shootEditor("editor-0-open.png", before)) return error_;

    // The master curve raised through its middle.
    const QuartzView& curves = *editor->m_quartzView;
    const ui::Rect& area = curves.m_rectForCurve;
    const auto onCurves = [&](float fx, float fy) {
      return ui::TouchScript::in(curves, {area.origin.x + area.size.width * fx, area.origin.y + area.size.height * fy});
    };
    ui::TouchScript().drag(onCurves(0.5f, 0.5f), onCurves(0.5f, 0.25f), 0.3, 6);
    wait(0.3);
    Sample curve;
    if (!shootEditor("editor-1-curve.png", curve)) return error_;

    // The saturation slider to the top of its arc.
    editor->onButtonAdjust(nullptr);
    const AdjustCircleView& saturation = *editor->m_zAdjustCircleMove->m_imageViewCircle0;
    const ui::View& panel = *saturation.superview();
    const ui::Point from = saturation.center();
    ui::TouchScript finger;
    finger.down(1, ui::TouchScript::in(panel, from));
    for (int i = 1; i <= 10; ++i)
      finger.move(1, ui::TouchScript::in(panel, {from.x, from.y - 30.f * static_cast<float>(i)}));
    finger.up(1);
    wait(0.6);
    Sample saturated;
    if (!shootEditor("editor-2-saturation.png", saturated)) return error_;

    // The "Frame" mask, the list's last row.
    editor->onButtonMask(nullptr);
    const auto& table = editor->m_maskControl->m_tableViewMask;
    const int last = table->numberOfRowsInSection(0) - 1;
    table->scrollToRowAtIndexPath(ui::IndexPath::forRow(last), ui::TableViewScrollPosition::Middle, false);
    window->layoutIfNeeded();
    const auto cell = table->cellForRowAtIndexPath(ui::IndexPath::forRow(last));
    if (!cell || cell->contentView()->subviews().empty()) return "the mask list has no last row";
    const auto row = std::dynamic_pointer_cast<MaskView>(cell->contentView()->subviews().front());
    if (!row || !row->m_buttonMaskBg) return "the mask list's last row has no button";
    ui::TouchScript().tap(ui::TouchScript::in(*row->m_buttonMaskBg, row->m_buttonMaskBg->bounds().center()));
    wait(0.1);
    Sample masked;
    if (!shootEditor("editor-3-mask.png", masked)) return error_;

    editor->setDelegate({});
    control().curveEditorWillClose();
    editor->view()->removeFromSuperview();
    editor.reset();
    window.reset();

    const std::string mask = control().m_KRenderParamControl->m_strCurMaskBelow();
    std::printf("editor: brightness %.1f -> %.1f, saturation %.1f -> %.1f, mask %s (border %.1f -> %.1f)\n",
                before.brightness, curve.brightness, curve.saturation, saturated.saturation, mask.c_str(),
                saturated.border, masked.border);
    if (!(curve.brightness > before.brightness + 5)) return "the raised curve did not brighten the picture";
    if (!(saturated.saturation > curve.saturation + 5)) return "the saturation did not rise";
    if (mask != "multiply_6") return "the frame mask did not reach the parameter control";
    return {};
  }

  void finish() {
    tap_.reset();
    assembly_.tearDown();
  }

  int written() const { return written_; }

 private:
  KNSVideoProcessor& processor() { return *assembly_.processor(); }
  KCameraRenderControl& control() { return *assembly_.renderControl(); }

  // Lets clock time pass on the main run loop, with the camera's frames due meanwhile.
  void wait(double seconds) {
    foundation::RunLoop::main().runFor(seconds);
    processor().captureSession()->deliverDueSamples();
    processor().m_videoProcessingQueue().sync([] {});
  }

  bool shootEditor(const std::string& name, Sample& out) {
    if (!shoot()) {
      error_ = "no frame arrived";
      return false;
    }
    const gl::Image picture = asTheScreenShowsIt(assembly_.mainView()->surface()->frontImage());
    out = sample(picture);
    return write(name, picture);
  }

  void show(int filter, int mode) {
    control().m_iCurFilterIndex = filter;
    control().m_iCurModeIndex = mode;
  }

  // A few frames through the road, the last of them in the look just set.
  bool shoot() {
    size_t delivered = 0;
    for (int i = 0; i < kFramesPerShot; ++i) {
      clock_->advance(kFrameSeconds);
      delivered += processor().captureSession()->deliverDueSamples();
    }
    processor().m_videoProcessingQueue().sync([] {});
    return delivered > 0;
  }

  static std::string fileName(const char* kind, int filter, int mode) {
    return std::string(kind) + "-f" + std::to_string(filter) + "-m" + std::to_string(mode) + ".png";
  }

  bool write(const std::string& name, const gl::Image& image) {
    const std::string path = (std::filesystem::path(args_.outDir) / name).string();
    if (image.width == 0 || !gl::writePngFile(path, image)) {
      error_ = "cannot write " + path;
      return false;
    }
    std::printf("%s (%dx%d)\n", path.c_str(), image.width, image.height);
    ++written_;
    return true;
  }

  const Arguments& args_;
  std::shared_ptr<foundation::VirtualClock> clock_;
  AppAssembly& assembly_;
  std::shared_ptr<BufferTap> tap_;
  std::string error_ = "a frame was missing";
  int written_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (const std::string problem = parseArguments(argc, argv, args); !problem.empty()) return badArgument(problem);

  std::error_code ec;
  std::filesystem::create_directories(args.outDir, ec);
  if (ec) return failure("cannot make " + args.outDir + ": " + ec.message());
  char homeTemplate[] = "/tmp/render-live-XXXXXX";
  if (!mkdtemp(homeTemplate)) return failure(std::string("cannot make a temporary home: ") + std::strerror(errno));
  const std::string home = homeTemplate;

  auto clock = std::make_shared<foundation::VirtualClock>(0.0);
  AppAssemblyOptions options;
  options.homeRoot = home;
  options.idiom = args.idiom;
  options.captureDevices = AppAssemblyOptions::CaptureDevices{"synthetic", "none"};
  options.virtualClock = clock;
  options.capturePacing = media::CapturePacing::Manual;
  const media::FrameSize size = *media::frameSizeForPreset(args.preset, media::CameraSensor::Main);
  options.previewSize = ui::Size(static_cast<float>(size.width), static_cast<float>(size.height));
  AppAssembly assembly(std::move(options));
  if (const foundation::Status set = assembly.setUp(); !set) {
    std::filesystem::remove_all(home, ec);
    return failure(set.error());
  }

  std::string problem;
  int written = 0;
  {
    LiveRun run(args, clock, assembly);
    problem = args.editor ? run.runEditor() : run.run();
    written = run.written();
    run.finish();
  }
  foundation::UserDefaults::flushAll();
  std::filesystem::remove_all(home, ec);
  if (!problem.empty()) return failure(problem);
  std::printf("%d pictures of %s through the render control\n", written, args.preset.c_str());
  return 0;
}
