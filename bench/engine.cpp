// Frames per second of the filter engine's whole per-frame road, as a recording drives it: the
// camera frame uploaded from BGRA, drawn through the renderer into the main view and back into
// the frame texture, and the recorded frame read back as BGRA for the movie writer.
//
//   bench-engine [--frames N] [--warmup N] [--sizes 640x480,1280x720] [--filters 0-8]
//                [--modes -1,0,1,2,3,6] [--idiom phone|tablet] [--stages yes]
//
// One CSV line per case on standard output, after the header
//   width,height,filter,mode,fps,floor_fps,ratio
// fps: the case's frames per second; floor_fps: frames per second of this machine's bare GL
// floor at the same size, probed in a context of its own right before the case (so under the
// same load): the same camera frame uploaded as BGRA into a texture's existing storage, one
// textured pass copying it into an RGBA target, and the whole target read back; ratio: fps /
// floor_fps, the share of the bare floor that the engine's road keeps. Progress goes to
// standard error. The filter list is the real one (the built-in filters, then the user's, from
// the application home). Each case starts from the block mosaic's initial state and draws
// `warmup` frames before it measures `frames` frames; mode -1 then spends its first 77 frames
// in one full-frame phase and the rest in its first change and block layout.
//
// With --stages yes each case then draws its frames once more, waiting for the GL work after
// every stage, and tells on standard error the milliseconds a frame spent in each: the upload,
// the pass, the write-back into the frame texture (with the film overlay), the copy into the
// view, and the read-back. Waiting keeps the stages from overlapping, so their sum is more than
// a frame of the measured case.
//
// This is a measurement, run by hand; it checks nothing.
#include <GLES2/gl2.h>
// After gl2.h, which it builds on.
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchOptions.h"
#include "classes/KCameraRenderControl/KRenderParamControl.h"
#include "classes/KOGLProcessor/KOGLRender.h"
#include "classes/KOGLProcessor/KOGLResources.h"
#include "classes/KOGLProcessor/KOGLView.h"
#include "classes/KOGLProcessor/KRenderParamSource.h"
#include "platform/foundation/Device.h"
#include "platform/gl/Context.h"
#include "platform/gl/MemoryFiles.h"
#include "platform/gl/Pixels.h"

namespace {

constexpr const char* kProgram = "bench-engine";
constexpr const char* kUsage =
    "usage: bench-engine [--frames N] [--warmup N] [--sizes WxH,...] [--filters A-B|A,B,...]\n"
    "                    [--modes M,...] [--idiom phone|tablet] [--stages yes]\n";

struct Size {
  int width, height;
};

struct Arguments {
  int frames = 120;
  int warmup = 10;
  std::vector<Size> sizes{{640, 480}, {1280, 720}};
  std::vector<int> filters{0, 1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<int> modes{-1, 0, 1, 2, 3, 6};
  std::optional<foundation::Idiom> idiom;
  bool stages = false;
};

std::optional<int> parseInt(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// "A-B" or "A,B,C" (numbers may be negative in a list).
std::optional<std::vector<int>> parseIndexes(std::string_view text) {
  std::vector<int> out;
  const size_t dash = text.find('-', 1);
  if (dash != std::string_view::npos && text.find(',') == std::string_view::npos) {
    const auto first = parseInt(text.substr(0, dash)), last = parseInt(text.substr(dash + 1));
    if (!first || !last || *last < *first || *last - *first > 1000) return std::nullopt;
    for (int i = *first; i <= *last; ++i) out.push_back(i);
    return out;
  }
  for (std::string_view part : split(text, ',')) {
    const auto value = parseInt(part);
    if (!value) return std::nullopt;
    out.push_back(*value);
  }
  return out;
}

std::optional<std::vector<Size>> parseSizes(std::string_view text) {
  std::vector<Size> out;
  for (std::string_view part : split(text, ',')) {
    const size_t x = part.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const auto w = parseInt(part.substr(0, x)), h = parseInt(part.substr(x + 1));
    if (!w || !h || *w < 16 || *h < 16 || *w > 4096 || *h > 4096) return std::nullopt;
    out.push_back({*w, *h});
  }
  return out;
}

// Empty when the arguments are well formed; else what is wrong with them.
std::string parseArguments(int argc, char** argv, Arguments& out) {
  const std::string problem =
      bench::parseOptions(argc, argv, [&](std::string_view arg, const std::string& value) -> std::string {
        if (arg == "--frames" || arg == "--warmup") {
          const auto number = parseInt(value);
          if (!number || *number < (arg == "--frames" ? 1 : 0) || *number > 100000)
            return std::string(arg) + " takes a count, not \"" + value + "\"";
          (arg == "--frames" ? out.frames : out.warmup) = *number;
        } else if (arg == "--sizes") {
          const auto sizes = parseSizes(value);
          if (!sizes) return "--sizes takes WxH,WxH,..., not \"" + value + "\"";
          out.sizes = *sizes;
        } else if (arg == "--filters" || arg == "--modes") {
          const auto indexes = parseIndexes(value);
          if (!indexes) return std::string(arg) + " takes A-B or A,B,..., not \"" + value + "\"";
          (arg == "--filters" ? out.filters : out.modes) = *indexes;
        } else if (arg == "--stages") {
          if (value != "yes" && value != "no") return "--stages is yes or no";
          out.stages = value == "yes";
        } else if (arg == "--idiom") {
          if (value != "phone" && value != "tablet") return "--idiom is phone or tablet";
          out.idiom = value == "phone" ? foundation::Idiom::Phone : foundation::Idiom::Tablet;
        } else {
          return "unknown option " + std::string(arg);
        }
        return {};
      });
  if (!problem.empty()) return problem;
  for (int mode : out.modes) {
    if (mode < -1 || mode > 7) return "--modes takes Mode indexes from -1 to 7";
  }
  return {};
}

// A colourful camera frame, BGRA with its top row first, that moves a little every frame. Made
// before the measurement: a camera hands its frames over ready.
constexpr int kCameraFrames = 8;
// The filter whose film overlay the frame entry draws over the recorded frame.
constexpr int kFilmFilter = 3;

void fillCameraFrame(std::vector<uint8_t>& bgra, int width, int height, int frame) {
  for (int y = 0; y < height; ++y) {
    uint8_t* row = &bgra[static_cast<size_t>(y) * static_cast<size_t>(width) * 4];
    for (int x = 0; x < width; ++x) {
      row[x * 4 + 0] = static_cast<uint8_t>((x + frame * 3) * 255 / width);
      row[x * 4 + 1] = static_cast<uint8_t>(y * 255 / height);
      row[x * 4 + 2] = static_cast<uint8_t>(((x / 32 + y / 32 + frame / 8) % 2) * 160 + 60);
      row[x * 4 + 3] = 255;
    }
  }
}

// The least a frame of the road can cost here: the upload, one textured pass and the read-back,
// with nothing of the engine. Drawn in a context of its own, so that none of its GL state meets
// the renderer's.
constexpr char kFloorVertex[] =
    "attribute vec4 a_position;\n"
    "attribute vec2 a_texCoord;\n"
    "varying vec2 v_texCoord;\n"
    "void main() { gl_Position = a_position; v_texCoord = a_texCoord; }\n";
constexpr char kFloorFragment[] =
    "precision mediump float;\n"
    "varying vec2 v_texCoord;\n"
    "uniform sampler2D s_texture;\n"
    "void main() { gl_FragColor = texture2D(s_texture, v_texCoord); }\n";

class Floor {
 public:
  // Made in `context`, which is current for the constructor and the destructor and left as it
  // was; ready() tells whether everything was made.
  Floor(const gl::Context& context, int width, int height)
      : context_(context), width_(width), height_(height), read_(static_cast<size_t>(width) * height * 4) {
    const gl::ScopedCurrent current(context);
    if (!context.isCurrent()) return;
    gl::MemoryFiles::registerFile("benchFloorCopy.vsh", kFloorVertex, sizeof kFloorVertex - 1, false);
    gl::MemoryFiles::registerFile("benchFloorCopy.fsh", kFloorFragment, sizeof kFloorFragment - 1, false);
    program_ = KOGLResources::createProgramWithMemShader("benchFloorCopy");
    const bool bgraTextures = gl::hasExtension("GL_EXT_texture_format_BGRA8888");
    uploadFormat_ = bgraTextures ? GL_BGRA_EXT : GL_RGBA;
    readFormat_ = gl::canReadBGRA() ? GL_BGRA_EXT : GL_RGBA;

    glGenTextures(1, &source_);
    glBindTexture(GL_TEXTURE_2D, source_);
    setParameters();
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(uploadFormat_), width, height, 0, uploadFormat_, GL_UNSIGNED_BYTE,
                 nullptr);
    glGenTextures(1, &target_);
    glBindTexture(GL_TEXTURE_2D, target_);
    setParameters();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
    complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

    // The quad as the renderer feeds it: position (x, y, z) and texture coordinate interleaved.
    const GLfloat quad[] = {-1, -1, 0, 0, 0, 1, -1, 0, 1, 0, -1, 1, 0, 0, 1, 1, 1, 0, 1, 1};
    glGenBuffers(1, &quad_);
    glBindBuffer(GL_ARRAY_BUFFER, quad_);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(GLfloat), nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(GLfloat),
                          reinterpret_cast<const void*>(3 * sizeof(GLfloat)));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glUseProgram(program_);
    glUniform1i(glGetUniformLocation(program_, "s_texture"), 0);
    glActiveTexture(GL_TEXTURE0);
    glViewport(0, 0, width, height);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
  }
  ~Floor() {
    const gl::ScopedCurrent current(context_);
    if (!context_.isCurrent()) return;
    glDeleteBuffers(1, &quad_);
    glDeleteFramebuffers(1, &framebuffer_);
    const GLuint textures[] = {source_, target_};
    glDeleteTextures(2, textures);
    if (program_) glDeleteProgram(program_);
  }
  Floor(const Floor&) = delete;
  Floor& operator=(const Floor&) = delete;

  bool ready() const { return program_ != 0 && complete_; }

  // One frame of the floor; needs the floor's context current.
  void frame(const std::vector<uint8_t>& bgra) {
    glBindTexture(GL_TEXTURE_2D, source_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, uploadFormat_, GL_UNSIGNED_BYTE, bgra.data());
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glReadPixels(0, 0, width_, height_, readFormat_, GL_UNSIGNED_BYTE, read_.data());
  }

 private:
  static void setParameters() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }

  const gl::Context& context_;
  int width_, height_;
  std::vector<uint8_t> read_;
  GLuint program_ = 0, source_ = 0, target_ = 0, framebuffer_ = 0, quad_ = 0;
  GLenum uploadFormat_ = GL_RGBA, readFormat_ = GL_RGBA;
  bool complete_ = false;
};

// Frames per second of the floor over the camera frames, after `warmup` frames; 0 when the
// floor cannot be drawn or GL reported an error. The context current before is current after.
double floorFramesPerSecond(Floor& floor, const gl::Context& floorContext,
                            const std::vector<std::vector<uint8_t>>& camera, int warmup, int frames) {
  const gl::ScopedCurrent current(floorContext);
  if (!floorContext.isCurrent() || !floor.ready()) return 0;
  gl::takeErrors();
  for (int i = 0; i < warmup; ++i) floor.frame(camera[static_cast<size_t>(i % kCameraFrames)]);
  glFinish();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) floor.frame(camera[static_cast<size_t>((warmup + i) % kCameraFrames)]);
  glFinish();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return gl::takeErrors().empty() ? frames / elapsed.count() : 0;
}

// The frames of one case, as the render control drives a recorded frame: the Mode index and
// the user's filter applied, the recording flags set, the frame uploaded, drawn into the view
// and the frame texture, and read back.
struct Road {
  KOGLRender& renderer;
  KRenderParamControl& control;
  std::shared_ptr<KOGLView> view;
  GLuint texture;
  int width, height;
  std::vector<std::vector<uint8_t>> camera;  // kCameraFrames frames
  std::vector<uint8_t> written;

  bool frame(int filter, int mode, int number) {
    control.setM_iCurModeIndex(mode);
    control.setM_iCurFilterIndex(filter);
    renderer.m_bAndOffsetRender = false;
    renderer.m_bForPreview = false;
    renderer.m_bRecording = true;
    renderer.m_bAddSimpleBlock = true;
    const std::vector<uint8_t>& bgra = camera[static_cast<size_t>(number % kCameraFrames)];
    if (!renderer.uploadCameraFrame(texture, bgra.data(), width, height, width * 4)) return false;
    renderer.renderWithView(view, texture, filter);
    return renderer.readFrameTexture(texture, written.data(), width, height, width * 4);
  }

  // The same frame stage by stage, each waited for: the pass alone (its result stays in target
  // 6), then the write-back and the view's copy as the frame entry makes them.
  static constexpr int kStageCount = 5;
  bool stagedFrame(int filter, int mode, int number, std::array<double, kStageCount>& ms) {
    control.setM_iCurModeIndex(mode);
    control.setM_iCurFilterIndex(filter);
    renderer.m_bForPreview = false;
    renderer.m_bRecording = true;
    renderer.m_bAddSimpleBlock = true;
    auto last = std::chrono::steady_clock::now();
    size_t stage = 0;
    const auto lap = [&] {
      glFinish();
      const auto now = std::chrono::steady_clock::now();
      ms[stage++] += std::chrono::duration<double, std::milli>(now - last).count();
      last = now;
    };
    const std::vector<uint8_t>& bgra = camera[static_cast<size_t>(number % kCameraFrames)];
    if (!renderer.uploadCameraFrame(texture, bgra.data(), width, height, width * 4)) return false;
    lap();
    renderer.m_bAndOffsetRender = true;
    renderer.renderWithView(view, texture, filter);
    lap();
    renderer.renderToSurfaceIO();
    if (filter == kFilmFilter) {
      renderer.drawVignette();
      renderer.drawNoise();
    }
    lap();
    renderer.renderToScreen();
    lap();
    const bool read = renderer.readFrameTexture(texture, written.data(), width, height, width * 4);
    lap();
    return read;
  }
};

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (const std::string problem = parseArguments(argc, argv, args); !problem.empty())
    return bench::usageFailed(kProgram, problem, kUsage);
  if (args.idiom) foundation::Device::setIdiom(args.idiom);
  auto context = gl::Context::create();
  auto floorContext = gl::Context::create();
  if (!context || !floorContext || !context->makeCurrent())
    return bench::failed(kProgram, "no GL context: " + gl::Display::lastError());
  std::fprintf(stderr, "bench-engine: %s, %s, %d frames per case after %d\n",
               reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
               foundation::Device::isTablet() ? "tablet" : "phone", args.frames, args.warmup);
  std::printf("width,height,filter,mode,fps,floor_fps,ratio\n");
  std::fflush(stdout);

  int status = 0;
  {
    // The parameter control makes its textures in this context and deletes them with it current.
    KRenderParamControl control;
    KRenderParamBinding<KRenderParamControl> params(control);
    for (const Size& size : args.sizes) {
      KOGLRender renderer;
      renderer.m_KRenderParamControl = &params;
      renderer.updateBackingSize(static_cast<float>(size.width), static_cast<float>(size.height));
      auto view = std::make_shared<KOGLView>();
      view->setFrameSize(static_cast<float>(size.width), static_cast<float>(size.height));
      view->initWithContext(context);
      view->resetViewportWithSize(static_cast<float>(size.width), static_cast<float>(size.height),
                                  kKOGLViewFillModeFill);
      GLuint texture = 0;
      glGenTextures(1, &texture);
      const size_t bytes = static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 4;
      Road road{renderer, control, view, texture, size.width, size.height, {}, std::vector<uint8_t>(bytes)};
      for (int i = 0; i < kCameraFrames; ++i) {
        road.camera.emplace_back(bytes);
        fillCameraFrame(road.camera.back(), size.width, size.height, i);
      }
      Floor floor(*floorContext, size.width, size.height);

      for (int mode : args.modes) {
        for (int filter : args.filters) {
          if (filter < 0 || filter >= control.filterCount()) continue;
          const double floorFps = floorFramesPerSecond(floor, *floorContext, road.camera, args.warmup, args.frames);
          if (!context->isCurrent()) return bench::failed(kProgram, "the GL context cannot be made current again");
          KBlockMosaicState::reset();
          renderer.m_fTime = 0.0f;
          bool ok = true;
          for (int i = 0; i < args.warmup && ok; ++i) ok = road.frame(filter, mode, i);
          const auto start = std::chrono::steady_clock::now();
          for (int i = 0; i < args.frames && ok; ++i) ok = road.frame(filter, mode, args.warmup + i);
          glFinish();
          const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
          if (!ok) {
            std::fprintf(stderr, "bench-engine: %dx%d filter %d mode %d: a frame could not be drawn or read\n",
                         size.width, size.height, filter, mode);
            status = 1;
            continue;
          }
          const double fps = args.frames / elapsed.count();
          if (floorFps > 0) {
            std::printf("%d,%d,%d,%d,%.1f,%.1f,%.3f\n", size.width, size.height, filter, mode, fps, floorFps,
                        fps / floorFps);
          } else {
            std::fprintf(stderr, "bench-engine: %dx%d: the floor could not be drawn\n", size.width, size.height);
            std::printf("%d,%d,%d,%d,%.1f,,\n", size.width, size.height, filter, mode, fps);
            status = 1;
          }
          std::fflush(stdout);
          if (args.stages) {
            std::array<double, Road::kStageCount> ms{};
            KBlockMosaicState::reset();
            renderer.m_fTime = 0.0f;
            for (int i = 0; i < args.warmup + args.frames && ok; ++i) {
              std::array<double, Road::kStageCount> frameMs{};
              ok = road.stagedFrame(filter, mode, i, frameMs);
              if (i < args.warmup) continue;
              for (size_t s = 0; s < ms.size(); ++s) ms[s] += frameMs[s] / args.frames;
            }
            std::fprintf(stderr,
                         "bench-engine: %dx%d filter %d mode %d, ms a frame: upload %.2f, pass %.2f, write-back "
                         "%.2f, view %.2f, read-back %.2f\n",
                         size.width, size.height, filter, mode, ms[0], ms[1], ms[2], ms[3], ms[4]);
          }
        }
      }
      renderer.m_oglView.reset();
      view.reset();
      glDeleteTextures(1, &texture);
      renderer.destroyGPUResource();
    }
  }
  gl::Context::clearCurrent();
  return status;
}
