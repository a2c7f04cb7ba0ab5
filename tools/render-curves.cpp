// The tone-curve view after a scripted edit, as PNG files, on both idioms:
//
//   render-curves OUTDIR [SCALE]
//
// writes OUTDIR/<idiom>-1-master.png (the master curve raised through a new key),
// <idiom>-2-red.png (a three-key red curve, seen with the master curve active) and
// <idiom>-3-green.png (the green curve being edited, with its handles), for the idioms phone
// and tablet. The edits are touches played on a virtual clock, as a finger would make them.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Bezier/BezierControl/BezierShow/QuartzView/QuartzView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gl/ImageFile.h"
#include "platform/gl/Pixels.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TouchScript.h"
#include "platform/ui/Window.h"

namespace {

bool writeShot(ui::View& view, float scale, const std::string& path) {
  const auto size = ui::Renderer::writeViewPng(view, scale, path);
  if (!size) return false;
  std::printf("%s: %d x %d\n", path.c_str(), size->first, size->second);
  return true;
}

bool renderIdiom(foundation::Idiom idiom, const std::string& dir, float scale) {
  foundation::Device::setIdiom(idiom);
  const bool tablet = idiom == foundation::Idiom::Tablet;
  const float side = tablet ? QuartzView::kCurveSideTablet : QuartzView::kCurveSidePhone;
  const float extent = QuartzView::kCurveOrigin + side + 10;
  auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, tablet ? 1024.f : 480.f, tablet ? 768.f : 320.f});
  auto view = std::make_shared<QuartzView>(ui::Rect{0, 0, extent, extent});
  window->addSubview(view);
  window->makeKeyAndVisible();
  view->setDefaultGammaValue();

  const ui::Rect r = view->m_rectForCurve;
  auto at = [&](float fx, float fy) {
    return ui::TouchScript::in(*view, {r.origin.x + r.size.width * fx, r.origin.y + r.size.height * fy});
  };
  ui::TouchScript script;
  const std::string prefix = dir + "/" + (tablet ? "tablet" : "phone");

  // The master curve lifted through a new key in its middle.
  script.drag(at(0.5f, 0.5f), at(0.5f, 0.3f), 0.3, 8);
  if (!writeShot(*view, scale, prefix + "-1-master.png")) return false;

  // A red curve pulled down through a key of its own, seen from the master curve.
  view->switchToR();
  script.wait(0.1).drag(at(0.35f, 0.65f), at(0.35f, 0.85f), 0.3, 8);
  view->switchToRGB();
  if (!writeShot(*view, scale, prefix + "-2-red.png")) return false;

  // The green curve with two keys of its own, being edited.
  view->switchToG();
  script.wait(0.1).drag(at(0.25f, 0.75f), at(0.25f, 0.6f), 0.3, 8);
  script.wait(0.1).drag(at(0.75f, 0.25f), at(0.75f, 0.1f), 0.3, 8);
  if (!writeShot(*view, scale, prefix + "-3-green.png")) return false;

  window->removeFromSuperview();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: render-curves OUTDIR [SCALE]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const float scale = argc == 3 ? std::strtof(argv[2], nullptr) : 1;
  if (!(scale > 0)) {
    std::fprintf(stderr, "render-curves: the scale must be a positive number\n");
    return 2;
  }
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "render-curves: cannot make %s: %s\n", dir.c_str(), error.message().c_str());
    return 1;
  }
  foundation::Clock::setCurrent(std::make_shared<foundation::VirtualClock>(1000));
  for (foundation::Idiom idiom : {foundation::Idiom::Phone, foundation::Idiom::Tablet}) {
    if (!renderIdiom(idiom, dir, scale)) {
      std::fprintf(stderr, "render-curves: cannot write the pictures in %s\n", dir.c_str());
      return 1;
    }
  }
  foundation::RunLoop::main().discardAll();
  return 0;
}
