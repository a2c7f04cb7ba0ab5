// One PNG of many screenshots, in the order given, each under its name, for a person to look
// through a whole scripted run at once:
//
//   contact-sheet [--columns N] [--width W] OUT.png SHOT.png...
//
// Each shot is scaled to W points wide (240 unless given), keeping its proportions, in rows of N
// (4 unless given), with its file name (without ".png") and its place in the run under it.
// Exit status 0 when the sheet was written, 2 for bad arguments, 1 when a shot can't be read
// or the sheet can't be written.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

namespace {

constexpr float kMargin = 12;
constexpr float kCaption = 18;

int usage() {
  std::fprintf(stderr, "usage: contact-sheet [--columns N] [--width W] OUT.png SHOT.png...\n");
  return 2;
}

bool wholeNumber(const char* text, int low, int high, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < low || v > high) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int columns = 4, width = 240;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--columns" || arg == "--width") {
      if (i + 1 >= argc) return usage();
      if (!wholeNumber(argv[++i], 1, arg == "--columns" ? 20 : 2000, arg == "--columns" ? columns : width))
        return usage();
    } else if (!arg.empty() && arg[0] == '-') {
      return usage();
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() < 2) return usage();
  const std::string out = paths.front();
  paths.erase(paths.begin());

  std::vector<std::shared_ptr<const ui::Image>> shots;
  float cellHeight = 0;
  for (const std::string& path : paths) {
    auto image = ui::Image::imageWithContentsOfFile(path);
    if (!image || image->size().width <= 0) {
      std::fprintf(stderr, "contact-sheet: cannot read %s\n", path.c_str());
      return 1;
    }
    cellHeight = std::max(cellHeight, image->size().height * static_cast<float>(width) / image->size().width);
    shots.push_back(std::move(image));
  }
  const int rows = static_cast<int>((shots.size() + columns - 1) / columns);
  const int shown = std::min<int>(columns, static_cast<int>(shots.size()));
  const ui::Size sheet{kMargin + shown * (width + kMargin), kMargin + rows * (cellHeight + kCaption + kMargin)};
  ui::ImageContext canvas(sheet, true, 1);
  ui::GraphicsContext& context = canvas.context();
  context.setFillColor(ui::Color::rgba(0.16f, 0.16f, 0.17f));
  context.fillRect({0, 0, sheet.width, sheet.height});
  const ui::Font font = ui::Font::systemFontOfSize(11);
  for (size_t i = 0; i < shots.size(); ++i) {
    const float x = kMargin + static_cast<float>(i % columns) * (width + kMargin);
    const float y = kMargin + static_cast<float>(i / columns) * (cellHeight + kCaption + kMargin);
    const ui::Size size = shots[i]->size();
    const float height = size.height * static_cast<float>(width) / size.width;
    context.drawImage(*shots[i], {x, y, static_cast<float>(width), height});
    context.setFillColor(ui::Color::rgba(0.92f, 0.92f, 0.92f));
    const std::string name = std::filesystem::path(paths[i]).stem().string();
    context.drawText(std::to_string(i + 1) + ". " + name, font,
                     {x, y + cellHeight + 2, static_cast<float>(width), kCaption}, ui::TextAlignment::Left,
                     ui::LineBreakMode::TailTruncation, 1);
  }
  const std::vector<uint8_t> png = canvas.image()->pngData();
  const auto written = png.empty() ? foundation::Status::failure("nothing drawn")
                                   : foundation::writeFileAtomically(
                                         out, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
  if (!written) {
    std::fprintf(stderr, "contact-sheet: cannot write %s: %s\n", out.c_str(), written.error().c_str());
    return 1;
  }
  std::printf("%s: %zu shots, %d x %d\n", out.c_str(), shots.size(), static_cast<int>(sheet.width),
              static_cast<int>(sheet.height));
  return 0;
}
