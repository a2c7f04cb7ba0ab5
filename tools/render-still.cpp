// Runs one picture through the filter engine as the camera road does, and writes what the
// preview shows and what the movie would record, so that the engine's pictures can be looked at.
//
//   render-still INPUT --filter N --mode M [--idiom phone|tablet] --view OUT.png --frame OUT.png
//   render-still INPUT --filter N --mode M [--idiom phone|tablet] --frames COUNT --out-pattern DIR/f%03d.png
//
// INPUT is a PNG or JPEG file; it stands in for one camera frame of its size. N is a position in
// the real filter list (the built-in filters, then the user's, from the application home), M a
// Mode index from -1 to 7. The idiom defaults to the platform's setting.
//
// The preview is drawn as the render control draws the main view while not recording, and
// written as the camera screen shows it (its views' layers are turned upside down, see
// KOGLRender.h on orientation); the frame is drawn on the recording road and written as the
// movie writer reads it back from the frame texture. Both pictures are the input's size.
//
// With --frames, the input is recorded as COUNT camera frames in a row instead, each written as
// the movie writer reads it back, to the file named by the pattern with the frame number (from 0)
// in place of its one %d (flags and width allowed: %03d). That shows what changes from frame to
// frame: the block mosaic of Mode index -1 with its phases and fades, the film look's pulse,
// specks and scratches. The filter and mode are applied before every frame, as the render
// control does.
//
// Exit status: 0 when both files are written, 2 for a bad argument, 1 when the input cannot be
// read, GL is missing or a file cannot be written.
#include <GLES2/gl2.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "classes/KCameraRenderControl/KRenderParamControl.h"
#include "classes/KOGLProcessor/KOGLRender.h"
#include "classes/KOGLProcessor/KOGLView.h"
#include "classes/KOGLProcessor/KRenderParamSource.h"
#include "platform/foundation/Device.h"
#include "platform/gl/Context.h"
#include "platform/gl/ImageFile.h"

namespace {

constexpr const char* kUsage =
    "usage: render-still INPUT --filter N --mode M [--idiom phone|tablet] --view OUT.png --frame OUT.png\n"
    "       render-still INPUT --filter N --mode M [--idiom phone|tablet] --frames COUNT --out-pattern PATTERN\n";

struct Arguments {
  std::string input;
  int filter = 0;
  int mode = 0;
  std::optional<foundation::Idiom> idiom;
  std::string view;
  std::string frame;
  int frames = 0;  // a sequence of this many recorded frames, when above 0
  std::string outPattern;
};

// The pattern split around its one integer conversion: "%", optional "0", optional width, "d".
// "%%" stands for a percent sign. Nothing when the pattern has no such conversion, or more.
struct FramePattern {
  std::string before, after;
  bool zeroPad = false;
  int width = 0;

  std::string name(int number) const {
    std::string digits = std::to_string(number);
    if (static_cast<int>(digits.size()) < width)
      digits.insert(0, static_cast<size_t>(width) - digits.size(), zeroPad ? '0' : ' ');
    return before + digits + after;
  }
};

std::optional<FramePattern> parseFramePattern(std::string_view text) {
  FramePattern pattern;
  bool found = false;
  std::string* out = &pattern.before;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      out->push_back('%');
      ++i;
      continue;
    }
    if (found) return std::nullopt;
    size_t j = i + 1;
    if (j < text.size() && text[j] == '0') {
      pattern.zeroPad = true;
      ++j;
    }
    while (j < text.size() && text[j] >= '0' && text[j] <= '9' && pattern.width < 100)
      pattern.width = pattern.width * 10 + (text[j++] - '0');
    if (j >= text.size() || text[j] != 'd') return std::nullopt;
    found = true;
    out = &pattern.after;
    i = j;
  }
  if (!found) return std::nullopt;
  return pattern;
}

int badArgument(const std::string& message) {
  std::fprintf(stderr, "render-still: %s\n%s", message.c_str(), kUsage);
  return 2;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "render-still: %s\n", message.c_str());
  return 1;
}

std::optional<int> parseInt(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Empty when the arguments are complete and well formed; else what is wrong with them.
std::string parseArguments(int argc, char** argv, Arguments& out) {
  bool haveFilter = false, haveMode = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool isOption = arg.size() > 1 && arg[0] == '-';
    if (!isOption) {
      if (!out.input.empty()) return "more than one input: " + out.input + " and " + std::string(arg);
      out.input = arg;
      continue;
    }
    if (i + 1 >= argc) return std::string(arg) + " needs a value";
    const std::string_view value = argv[++i];
    if (arg == "--frames") {
      const auto number = parseInt(value);
      if (!number || *number < 1 || *number > 100000)
        return "--frames takes a count from 1 to 100000, not \"" + std::string(value) + "\"";
      out.frames = *number;
    } else if (arg == "--out-pattern") {
      out.outPattern = value;
    } else if (arg == "--filter" || arg == "--mode") {
      const auto number = parseInt(value);
      if (!number) return std::string(arg) + " takes a whole number, not \"" + std::string(value) + "\"";
      (arg == "--filter" ? out.filter : out.mode) = *number;
      (arg == "--filter" ? haveFilter : haveMode) = true;
    } else if (arg == "--idiom") {
      if (value == "phone") {
        out.idiom = foundation::Idiom::Phone;
      } else if (value == "tablet") {
        out.idiom = foundation::Idiom::Tablet;
      } else {
        return "--idiom is phone or tablet, not \"" + std::string(value) + "\"";
      }
    } else if (arg == "--view") {
      out.view = value;
    } else if (arg == "--frame") {
      out.frame = value;
    } else {
      return "unknown option " + std::string(arg);
    }
  }
  if (out.input.empty()) return "no input picture";
  if (!haveFilter) return "no --filter";
  if (!haveMode) return "no --mode";
  if (out.mode < -1 || out.mode > 7) return "--mode " + std::to_string(out.mode) + " is not a Mode index (-1 to 7)";
  if (out.frames > 0 || !out.outPattern.empty()) {
    if (out.frames == 0) return "--out-pattern needs --frames";
    if (out.outPattern.empty()) return "--frames needs --out-pattern";
    if (!parseFramePattern(out.outPattern)) return "--out-pattern needs exactly one %d (such as %03d)";
    if (!out.view.empty() || !out.frame.empty()) return "--frames writes a sequence, not --view or --frame";
    return {};
  }
  if (out.view.empty()) return "no --view file";
  if (out.frame.empty()) return "no --frame file";
  return {};
}

// The picture as a camera frame: BGRA, top row first.
std::vector<uint8_t> cameraFrame(const gl::Image& picture) {
  std::vector<uint8_t> bgra(picture.pixels.size());
  for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
    bgra[i] = picture.pixels[i + 2];
    bgra[i + 1] = picture.pixels[i + 1];
    bgra[i + 2] = picture.pixels[i];
    bgra[i + 3] = picture.pixels[i + 3];
  }
  return bgra;
}

gl::Image fromCameraFrame(const std::vector<uint8_t>& bgra, int width, int height) {
  gl::Image image(width, height);
  for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
    image.pixels[i] = bgra[i + 2];
    image.pixels[i + 1] = bgra[i + 1];
    image.pixels[i + 2] = bgra[i];
    image.pixels[i + 3] = bgra[i + 3];
  }
  return image;
}

// The camera screen's turn of its views' layers: the drawable's bottom row on top.
gl::Image asTheCameraScreenShowsIt(const gl::Image& front) {
  gl::Image image(front.width, front.height);
  const size_t rowBytes = static_cast<size_t>(front.width) * 4;
  for (int y = 0; y < front.height; ++y) std::memcpy(image.at(0, y), front.at(0, front.height - 1 - y), rowBytes);
  return image;
}

struct Pictures {
  gl::Image view;
  gl::Image frame;
};

// Both roads of one frame through the engine, as the render control drives it for the main view.
std::optional<Pictures> render(const std::shared_ptr<gl::Context>& context, const gl::Image& picture,
                               KRenderParamControl& control, const Arguments& args, std::string& error) {
  const int width = picture.width, height = picture.height;
  KOGLRender renderer;
  KRenderParamBinding<KRenderParamControl> params(control);
  renderer.m_KRenderParamControl = &params;
  renderer.updateBackingSize(static_cast<float>(width), static_cast<float>(height));

  auto view = std::make_shared<KOGLView>();
  view->setFrameSize(static_cast<float>(width), static_cast<float>(height));
  view->initWithContext(context);
  view->resetViewportWithSize(static_cast<float>(width), static_cast<float>(height), kKOGLViewFillModeFill);

  control.setM_iCurFilterIndex(args.filter);
  control.setM_iCurModeIndex(args.mode);
  renderer.m_bAndOffsetRender = false;
  renderer.m_bForPreview = false;

  GLuint texture = 0;
  glGenTextures(1, &texture);
  const std::vector<uint8_t> frame = cameraFrame(picture);
  std::optional<Pictures> out = Pictures{};

  renderer.m_bRecording = false;
  renderer.m_bAddSimpleBlock = true;
  renderer.uploadCameraFrame(texture, frame.data(), width, height, width * 4);
  renderer.renderWithView(view, texture, args.filter);
  if (!view->presentRenderbuffer()) {
    error = "the view could not be presented";
    out.reset();
  } else {
    out->view = asTheCameraScreenShowsIt(view->surface()->frontImage());
  }

  if (out) {
    renderer.m_bRecording = true;
    renderer.m_bAddSimpleBlock = true;
    renderer.uploadCameraFrame(texture, frame.data(), width, height, width * 4);
    renderer.renderWithView(view, texture, args.filter);
    std::vector<uint8_t> written(frame.size());
    if (renderer.readFrameTexture(texture, written.data(), width, height, width * 4)) {
      out->frame = fromCameraFrame(written, width, height);
    } else {
      error = "the recorded frame could not be read back";
      out.reset();
    }
  }

  renderer.m_oglView.reset();
  view.reset();
  glDeleteTextures(1, &texture);
  renderer.destroyGPUResource();
  return out;
}

// The recording road frame after frame, each recorded frame written as the pattern names it.
// Returns how many were written; `error` tells why it stopped early.
int renderSequence(const std::shared_ptr<gl::Context>& context, const gl::Image& picture, KRenderParamControl& control,
                   const Arguments& args, std::string& error) {
  const int width = picture.width, height = picture.height;
  const FramePattern pattern = *parseFramePattern(args.outPattern);
  KOGLRender renderer;
  KRenderParamBinding<KRenderParamControl> params(control);
  renderer.m_KRenderParamControl = &params;
  renderer.updateBackingSize(static_cast<float>(width), static_cast<float>(height));

  auto view = std::make_shared<KOGLView>();
  view->setFrameSize(static_cast<float>(width), static_cast<float>(height));
  view->initWithContext(context);
  view->resetViewportWithSize(static_cast<float>(width), static_cast<float>(height), kKOGLViewFillModeFill);

  GLuint texture = 0;
  glGenTextures(1, &texture);
  const std::vector<uint8_t> frame = cameraFrame(picture);
  std::vector<uint8_t> written(frame.size());
  int count = 0;
  for (; count < args.frames; ++count) {
    // As the render control prepares each frame: the block mosaic leaves the parameter control
    // at its last block's filter, and the user's filter comes back here.
    control.setM_iCurModeIndex(args.mode);
    control.setM_iCurFilterIndex(args.filter);
    renderer.m_bAndOffsetRender = false;
    renderer.m_bForPreview = false;
    renderer.m_bRecording = true;
    renderer.m_bAddSimpleBlock = true;
    renderer.uploadCameraFrame(texture, frame.data(), width, height, width * 4);
    renderer.renderWithView(view, texture, args.filter);
    if (!renderer.readFrameTexture(texture, written.data(), width, height, width * 4)) {
      error = "recorded frame " + std::to_string(count) + " could not be read back";
      break;
    }
    const std::string name = pattern.name(count);
    if (!gl::writePngFile(name, fromCameraFrame(written, width, height))) {
      error = "cannot write " + name;
      break;
    }
  }

  renderer.m_oglView.reset();
  view.reset();
  glDeleteTextures(1, &texture);
  renderer.destroyGPUResource();
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (const std::string problem = parseArguments(argc, argv, args); !problem.empty()) return badArgument(problem);
  if (args.idiom) foundation::Device::setIdiom(args.idiom);

  const gl::Image picture = gl::loadImageFile(args.input);
  if (picture.width == 0 || picture.height == 0)
    return failure("cannot read " + args.input + " as a PNG or JPEG picture");

  auto context = gl::Context::create();
  if (!context || !context->makeCurrent()) return failure("no GL context: " + gl::Display::lastError());
  GLint maxTexture = 0, maxRenderbuffer = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
  const int largest = std::min(maxTexture, maxRenderbuffer);
  if (picture.width > largest || picture.height > largest) {
    return failure(args.input + " is " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                   ", larger than GL takes here (" + std::to_string(largest) + " on a side)");
  }

  std::optional<Pictures> pictures;
  std::string error, filterName;
  int sequenceWritten = 0;
  {
    // The parameter control makes its textures in this context and deletes them with it current.
    KRenderParamControl control;
    if (args.filter < 0 || args.filter >= control.filterCount()) {
      return badArgument("--filter " + std::to_string(args.filter) + " is not in the filter list (0 to " +
                         std::to_string(control.filterCount() - 1) + ")");
    }
    filterName = control.getFilterModeDictWithIndex(args.filter).get(filterkey::kFilterName).stringValue();
    if (args.frames > 0) {
      sequenceWritten = renderSequence(context, picture, control, args, error);
    } else {
      pictures = render(context, picture, control, args, error);
    }
  }
  if (args.frames > 0) {
    if (sequenceWritten < args.frames) return failure(error);
    std::printf("filter %d (%s), mode %d, %s, %dx%d: %d recorded frames, %s\n", args.filter, filterName.c_str(),
                args.mode, foundation::Device::isTablet() ? "tablet" : "phone", picture.width, picture.height,
                sequenceWritten, args.outPattern.c_str());
    gl::Context::clearCurrent();
    return 0;
  }
  if (!pictures) return failure(error);
  if (!gl::writePngFile(args.view, pictures->view)) return failure("cannot write " + args.view);
  if (!gl::writePngFile(args.frame, pictures->frame)) return failure("cannot write " + args.frame);
  std::printf("filter %d (%s), mode %d, %s, %dx%d: view %s, frame %s\n", args.filter, filterName.c_str(), args.mode,
              foundation::Device::isTablet() ? "tablet" : "phone", picture.width, picture.height, args.view.c_str(),
              args.frame.c_str());
  gl::Context::clearCurrent();
  return 0;
}
