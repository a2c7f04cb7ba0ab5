// Writes the interface art into resources/images/ (or the folder given): the pictures the
// screens name for their buttons, markers, cells, backgrounds, the logo frames and the
// tutorial pages, drawn with the interface layer's own drawing. Simple, clean shapes on
// transparency, in one palette, so that every screen has real art rather than blanks.
//
//   make-ui-art [folder]
//
// The drawing kit is tools/ui-art/ArtKit.h; each area of the art (camera screen, editor, library,
// ...) is a file of its own in tools/ui-art/ that registers itself.
//
// Run by hand after changing a drawing; the output is committed.

#include "tools/ui-art/ArtKit.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/gl/ImageFile.h"

namespace art {

namespace {

std::string g_folder = "resources/images";
int g_written = 0;

std::vector<std::pair<const char*, void (*)()>>& areas() {
  static std::vector<std::pair<const char*, void (*)()>> list;
  return list;
}

}  // namespace

Area::Area(const char* name, void (*write)()) { areas().emplace_back(name, write); }

bool save(const std::string& name, Size size, const std::function<void(GraphicsContext&)>& draw, bool opaque) {
  ui::ImageContext context(size, opaque, 1);
  draw(context.context());
  const auto image = context.image();
  gl::Image out(image->pixelWidth(), image->pixelHeight());
  std::memcpy(out.pixels.data(), image->pixels().data(), out.pixels.size());
  const std::string path = g_folder + "/" + name;
  const bool jpeg = name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0;
  const bool ok = jpeg ? gl::writeJpegFile(path, out, 90) : gl::writePngFile(path, out);
  if (!ok) std::fprintf(stderr, "make-ui-art: cannot write %s\n", path.c_str());
  g_written += ok;
  return ok;
}

void disc(GraphicsContext& g, Point c, float r, Color color) {
  g.setFillColor(color);
  g.fillEllipse({c.x - r, c.y - r, 2 * r, 2 * r});
}

void ring(GraphicsContext& g, Point c, float r, float width, Color color) {
  g.setStrokeColor(color);
  g.setLineWidth(width);
  g.strokeEllipse({c.x - r, c.y - r, 2 * r, 2 * r});
}

void roundRect(GraphicsContext& g, const Rect& r, float radius, Color color) {
  g.setFillColor(color);
  g.fillRoundedRect(r, radius);
}

void frame(GraphicsContext& g, const Rect& r, float radius, float width, Color color) {
  g.setStrokeColor(color);
  g.setLineWidth(width);
  g.strokeRoundedRect(r, radius);
}

void line(GraphicsContext& g, Point a, Point b, float width, Color color) {
  g.setStrokeColor(color);
  g.setLineWidth(width);
  cairo_set_line_cap(g.cairo(), CAIRO_LINE_CAP_ROUND);
  g.strokeLine(a, b);
}

void polygon(GraphicsContext& g, const std::vector<Point>& points, Color color) {
  g.beginPath();
  g.moveTo(points.front());
  for (size_t i = 1; i < points.size(); ++i) g.lineTo(points[i]);
  g.closePath();
  g.setFillColor(color);
  g.fillPath();
}

void text(GraphicsContext& g, const std::string& s, const Font& font, const Rect& r, Color color,
          ui::TextAlignment alignment) {
  g.setFillColor(color);
  const float h = font.lineHeight() *
                  static_cast<float>(ui::layoutText(s, font, r.size.width, ui::LineBreakMode::WordWrap, 0).size());
  g.drawText(s, font, Rect{r.origin.x, r.midY() - h / 2, r.size.width, h}, alignment);
}

void cameraGlyph(GraphicsContext& g, Rect r, Color color) {
  roundRect(g, {r.origin.x, r.origin.y + r.size.height * 0.2f, r.size.width, r.size.height * 0.7f},
            r.size.width * 0.12f, color);
  roundRect(g,
            {r.midX() - r.size.width * 0.18f, r.origin.y + r.size.height * 0.05f, r.size.width * 0.36f,
             r.size.height * 0.25f},
            r.size.width * 0.05f, color);
  disc(g, {r.midX(), r.origin.y + r.size.height * 0.55f}, r.size.width * 0.22f, kInk);
  disc(g, {r.midX(), r.origin.y + r.size.height * 0.55f}, r.size.width * 0.14f, color);
}

void microphone(GraphicsContext& g, Point c, float s, Color color) {
  roundRect(g, {c.x - 0.18f * s, c.y - 0.45f * s, 0.36f * s, 0.6f * s}, 0.18f * s, color);
  g.setStrokeColor(color);
  g.setLineWidth(0.07f * s);
  g.beginPath();
  g.addArc({c.x, c.y - 0.05f * s}, 0.3f * s, 0, kPi, true);
  g.strokePath();
  line(g, {c.x, c.y + 0.25f * s}, {c.x, c.y + 0.42f * s}, 0.07f * s, color);
  line(g, {c.x - 0.15f * s, c.y + 0.42f * s}, {c.x + 0.15f * s, c.y + 0.42f * s}, 0.07f * s, color);
}

}  // namespace art

// Writes every registered area into the folder given (resources/images/ by default).
int main(int argc, char** argv) {
  if (argc > 1) art::g_folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(art::g_folder, error);
  for (const auto& [name, write] : art::areas()) write();
  std::printf("make-ui-art: %d pictures in %s\n", art::g_written, art::g_folder.c_str());
  return 0;
}
