// Makes the film-look overlay pictures of the renderer: three noise point sprites and the
// vignette. Run by hand when the pictures should change; its output is kept in resources/.
//
//   make-overlays OUTPUT_DIR [--preview PREVIEW_DIR]
//
// How the pictures are drawn decides their shape:
// - A noise sprite is drawn as a point of 0 to 36 pixels whose colour is the point's grey times
//   (1 - sprite rgb), with the sprite's alpha as coverage. So the sprites are black, and the
//   speck's shape lives in alpha alone: the grey of each point then makes it a white or a black
//   speck of dust. The border stays fully transparent, or the square of the sprite would show.
// - The vignette is stretched over the whole picture and pulses between 1.01 and 1.10 times that
//   size, so its outer few per cent are rarely seen. It is black with alpha rising from a clear
//   centre to opaque corners; stretched to the frame it follows the frame's aspect.
//
// Everything is computed from fixed seeds, so a run makes the same files byte for byte.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gl/ImageFile.h"

namespace {

constexpr int kSpriteSize = 64;
constexpr int kVignetteSize = 512;
constexpr double kPi = 3.14159265358979323846;

// A small generator of our own: the standard distributions differ between libraries, and the
// pictures must not.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed ? seed : 1u) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  double uniform(double lo, double hi) { return lo + (hi - lo) * (next() / 4294967296.0); }

 private:
  uint32_t state_;
};

double smoothstep(double edge0, double edge1, double x) {
  const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// Smooth value noise on a lattice, 0 to 1: gives the blotches their uneven density.
class ValueNoise {
 public:
  explicit ValueNoise(uint32_t seed) {
    Random random(seed);
    for (double& v : lattice_) v = random.uniform(0.0, 1.0);
  }
  double at(double x, double y) const {
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const double tx = smoothstep(0.0, 1.0, x - fx), ty = smoothstep(0.0, 1.0, y - fy);
    const double a = cell(ix, iy), b = cell(ix + 1, iy), c = cell(ix, iy + 1), d = cell(ix + 1, iy + 1);
    return (a + (b - a) * tx) * (1.0 - ty) + (c + (d - c) * tx) * ty;
  }

 private:
  static constexpr int kCells = 16;
  double cell(int x, int y) const { return lattice_[static_cast<size_t>(((y & 15) * kCells) + (x & 15))]; }
  double lattice_[kCells * kCells];
};

// A round shape with a wobbly outline: the radius varies with the angle by a few low harmonics.
struct Blob {
  double cx, cy;     // centre, sprite coordinates -1 to 1
  double radius;     // mean radius
  double softness;   // width of the soft edge
  double opacity;    // alpha of the core
  double wobble[4];  // amplitudes of harmonics 2 to 5, relative to the radius
  double phase[4];

  double coverage(double x, double y) const {
    const double dx = x - cx, dy = y - cy;
    const double angle = std::atan2(dy, dx);
    double r = radius;
    for (int k = 0; k < 4; ++k) r += radius * wobble[k] * std::sin((k + 2) * angle + phase[k]);
    const double distance = std::sqrt(dx * dx + dy * dy);
    return opacity * (1.0 - smoothstep(r - softness, r + softness * 0.5, distance));
  }
};

Blob makeBlob(Random& random, double cx, double cy, double radius, double wobble, double opacity) {
  Blob blob{cx, cy, radius, std::max(0.04, radius * 0.35), opacity, {}, {}};
  for (int k = 0; k < 4; ++k) {
    blob.wobble[k] = random.uniform(-wobble, wobble) / (k + 1);
    blob.phase[k] = random.uniform(0.0, 2.0 * kPi);
  }
  return blob;
}

// Pixel centre of a sprite pixel in -1..1; row 0 is the top of the picture.
double spriteCoordinate(int i) { return (i + 0.5) / kSpriteSize * 2.0 - 1.0; }

gl::Image renderSprite(const std::vector<Blob>& blobs, const ValueNoise* grain, double grainAmount) {
  gl::Image image(kSpriteSize, kSpriteSize);
  for (int row = 0; row < kSpriteSize; ++row) {
    for (int column = 0; column < kSpriteSize; ++column) {
      const double x = spriteCoordinate(column), y = spriteCoordinate(row);
      double alpha = 0.0;
      for (const Blob& blob : blobs) alpha = 1.0 - (1.0 - alpha) * (1.0 - blob.coverage(x, y));
      if (grain) alpha *= 1.0 - grainAmount + grainAmount * grain->at((x + 1.0) * 4.0, (y + 1.0) * 4.0);
      // Nothing may reach the sprite's border.
      alpha *= 1.0 - smoothstep(0.82, 0.97, std::sqrt(x * x + y * y));
      uint8_t* p = image.at(column, row);
      p[0] = p[1] = p[2] = 0;
      p[3] = static_cast<uint8_t>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255.0));
    }
  }
  return image;
}

// A speck of dust: one soft dot, slightly out of round, with a tiny companion.
gl::Image speckSprite() {
  Random random(0x5eed0001u);
  std::vector<Blob> blobs = {makeBlob(random, -0.04, 0.02, 0.34, 0.12, 0.92),
                             makeBlob(random, 0.46, -0.38, 0.09, 0.05, 0.7)};
  return renderSprite(blobs, nullptr, 0.0);
}

// A few grains scattered close together.
gl::Image clusterSprite() {
  Random random(0x5eed0002u);
  std::vector<Blob> blobs;
  for (int i = 0; i < 7; ++i) {
    const double angle = random.uniform(0.0, 2.0 * kPi);
    const double distance = random.uniform(0.05, 0.55);
    blobs.push_back(makeBlob(random, distance * std::cos(angle), distance * std::sin(angle), random.uniform(0.07, 0.17),
                             0.15, random.uniform(0.6, 0.95)));
  }
  return renderSprite(blobs, nullptr, 0.0);
}

// A larger blotch with a ragged outline and uneven density, like a smear on the film.
gl::Image blotchSprite() {
  Random random(0x5eed0003u);
  std::vector<Blob> blobs = {makeBlob(random, 0.0, 0.0, 0.5, 0.3, 0.85), makeBlob(random, 0.28, 0.22, 0.24, 0.25, 0.75),
                             makeBlob(random, -0.3, -0.2, 0.2, 0.25, 0.7)};
  const ValueNoise grain(0x5eed0013u);
  return renderSprite(blobs, &grain, 0.45);
}

// Black, clear in the middle, opaque in the corners. The distance is a superellipse, a little
// squarer than a circle, so the darkening follows the frame's edges as an old lens gate does.
gl::Image vignette() {
  gl::Image image(kVignetteSize, kVignetteSize);
  constexpr double kExponent = 2.6;
  const double corner = std::pow(2.0, 1.0 / kExponent);
  for (int row = 0; row < kVignetteSize; ++row) {
    for (int column = 0; column < kVignetteSize; ++column) {
      const double x = (column + 0.5) / kVignetteSize * 2.0 - 1.0;
      const double y = (row + 0.5) / kVignetteSize * 2.0 - 1.0;
      const double r = std::pow(std::pow(std::abs(x), kExponent) + std::pow(std::abs(y), kExponent), 1.0 / kExponent);
      const double alpha = std::pow(smoothstep(0.5, corner, r), 1.25);
      uint8_t* p = image.at(column, row);
      p[0] = p[1] = p[2] = 0;
      p[3] = static_cast<uint8_t>(std::lround(alpha * 255.0));
    }
  }
  return image;
}

// ---- previews: the pictures as the renderer would show them, for looking at ----

// A colourful stand-in for a camera frame.
gl::Image previewScene(int width, int height) {
  gl::Image image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
      uint8_t* p = image.at(x, y);
      p[0] = static_cast<uint8_t>(120 + 100 * u);
      p[1] = static_cast<uint8_t>(150 + 80 * std::sin(v * kPi));
      p[2] = static_cast<uint8_t>(200 - 120 * v);
      p[3] = 255;
    }
  }
  return image;
}

// Source-over with the overlay's alpha, colour as the noise program makes it.
void blendPixel(uint8_t* dst, double r, double g, double b, double alpha) {
  const double c[3] = {r, g, b};
  for (int i = 0; i < 3; ++i) dst[i] = static_cast<uint8_t>(std::lround(c[i] * 255.0 * alpha + dst[i] * (1.0 - alpha)));
}

gl::Image vignettePreview(const gl::Image& overlay, double scale) {
  const int width = 640, height = 360;
  gl::Image scene = previewScene(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The overlay quad is scaled about the centre, so a frame pixel samples nearer the middle.
      const double u = 0.5 + ((x + 0.5) / width - 0.5) / scale;
      const double v = 0.5 + ((y + 0.5) / height - 0.5) / scale;
      const int sx = std::clamp(static_cast<int>(u * overlay.width), 0, overlay.width - 1);
      const int sy = std::clamp(static_cast<int>(v * overlay.height), 0, overlay.height - 1);
      blendPixel(scene.at(x, y), 0, 0, 0, overlay.at(sx, sy)[3] / 255.0);
    }
  }
  return scene;
}

// Each sprite large, then at 36 and 18 pixels, as white and as black specks on the scene.
gl::Image spritePreview(const std::vector<gl::Image>& sprites) {
  const int width = 3 * 200, height = 2 * 200;
  gl::Image scene = previewScene(width, height);
  for (size_t s = 0; s < sprites.size(); ++s) {
    const gl::Image& sprite = sprites[s];
    for (int shade = 0; shade < 2; ++shade) {
      const double grey = shade == 0 ? 1.0 : 0.0;
      const int sizes[] = {128, 36, 18};
      int left = static_cast<int>(s) * 200 + 8;
      for (int size : sizes) {
        const int top = shade * 200 + (200 - size) / 2;
        for (int y = 0; y < size; ++y) {
          for (int x = 0; x < size; ++x) {
            const uint8_t* p = sprite.at(x * sprite.width / size, y * sprite.height / size);
            const double k = 1.0 - p[0] / 255.0;
            blendPixel(scene.at(left + x, top + y), grey * k, grey * k, grey * k, p[3] / 255.0);
          }
        }
        left += size + 6;
      }
    }
  }
  return scene;
}

bool write(const std::string& path, const gl::Image& image) {
  if (gl::writePngFile(path, image)) {
    std::printf("wrote %s\n", path.c_str());
    return true;
  }
  std::fprintf(stderr, "make-overlays: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string output, preview;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--preview" && i + 1 < argc) {
      preview = argv[++i];
    } else if (output.empty() && !arg.starts_with("-")) {
      output = arg;
    } else {
      output.clear();
      break;
    }
  }
  if (output.empty()) {
    std::fprintf(stderr, "usage: make-overlays OUTPUT_DIR [--preview PREVIEW_DIR]\n");
    return 2;
  }

  const std::vector<gl::Image> sprites = {speckSprite(), clusterSprite(), blotchSprite()};
  const gl::Image vignetteImage = vignette();
  bool ok = true;
  for (size_t i = 0; i < sprites.size(); ++i) {
    ok = write(output + "/movie_noisepoint" + std::to_string(i + 1) + ".png", sprites[i]) && ok;
  }
  ok = write(output + "/movie_vignette1.png", vignetteImage) && ok;

  if (!preview.empty()) {
    ok = write(preview + "/preview_noisepoints.png", spritePreview(sprites)) && ok;
    ok = write(preview + "/preview_vignette_1.01.png", vignettePreview(vignetteImage, 1.01)) && ok;
    ok = write(preview + "/preview_vignette_1.10.png", vignettePreview(vignetteImage, 1.10)) && ok;
  }
  return ok ? 0 : 1;
}
