// Writes a PNG of a screen drawn by the interface layer, to look at what it draws.
//
//   ui-snapshot [--idiom phone|tablet] [--scale S] [--screen NAME] [--alert] [--at SECONDS] OUT.png
//
// NAME is "sample" (the default: a screen of the layer's views, with a GL view's presented
// picture, a strip turned like the picker's, controls, text and a card turned in depth) or the
// name of an interface file among the resources, whose first view is shown full screen.
// --alert puts an alert over the screen; --at lets the clock run that long first (a running
// spinner turns, animations move). Runs on a virtual clock, so the picture is the same on
// every run.

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gl/Context.h"
#include "platform/gl/ImageFile.h"
#include "platform/gl/ViewSurface.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/GLSurfaceLayer.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace {

using ui::Color;
using ui::Rect;

struct Options {
  std::string screen = "sample";
  std::string out;
  bool alert = false;
  float scale = 1;
  double at = 0;
};

int usage() {
  std::fprintf(stderr,
               "usage: ui-snapshot [--idiom phone|tablet] [--scale S] [--screen sample|NAME] [--alert] "
               "[--at SECONDS] OUT.png\n");
  return 2;
}

// A picture for the GL view, presented through a real GL context: bands of colour, the top
// band (GL's highest rows) red, so that the preview's vertical flip shows on the screen.
struct GlPreview {
  std::shared_ptr<gl::Context> context;
  std::shared_ptr<gl::ViewSurface> surface = std::make_shared<gl::ViewSurface>();
  GLuint framebuffer = 0, renderbuffer = 0;

  bool present(int width, int height) {
    context = gl::Context::create();
    if (!context || !context->makeCurrent()) return false;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    if (!surface->allocateStorage(width, height)) return false;
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    glEnable(GL_SCISSOR_TEST);
    const float bands[5][3] = {
        {0.2f, 0.3f, 0.7f}, {0.1f, 0.6f, 0.6f}, {0.3f, 0.7f, 0.3f}, {0.9f, 0.7f, 0.2f}, {0.8f, 0.2f, 0.2f}};
    for (int i = 0; i < 5; ++i) {
      glScissor(0, height * i / 5, width, height / 5 + 1);
      glClearColor(bands[i][0], bands[i][1], bands[i][2], 1);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    const bool ok = surface->present(framebuffer);
    glDeleteRenderbuffers(1, &renderbuffer);
    glDeleteFramebuffers(1, &framebuffer);
    gl::Context::clearCurrent();
    return ok;
  }
};

class StripSource : public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 12; }
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                    const ui::IndexPath& ip) override {
    auto cell = table.dequeueReusableCellWithIdentifier("cell");
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "cell");
    for (const auto& sub : cell->contentView()->subviews()) sub->removeFromSuperview();
    cell->contentView()->setTransform(ui::AffineTransform::makeRotation(static_cast<float>(M_PI / 2)));
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    const float side = table.bounds().size.width;
    auto tile = std::make_shared<ui::View>(Rect{6, 6, side - 12, side - 12});
    tile->setBackgroundColor(Color::rgba(0.15f + 0.07f * ip.row, 0.35f, 0.75f - 0.05f * ip.row));
    tile->layer()->setCornerRadius(10);
    auto label = std::make_shared<ui::Label>(Rect{0, side - 30, side - 12, 20});
    label->setText("Filter " + std::to_string(ip.row));
    label->setFont(ui::Font::fontWithName("Trebuchet MS", 11));
    label->setTextColor(Color::white(1));
    label->setTextAlignment(ui::TextAlignment::Center);
    tile->addSubview(label);
    cell->contentView()->addSubview(tile);
    return cell;
  }
  float tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath&) override {
    return table.bounds().size.width;
  }
};

std::shared_ptr<ui::Label> label(const Rect& frame, const std::string& text, const ui::Font& font, Color color,
                                 ui::TextAlignment alignment = ui::TextAlignment::Left) {
  auto l = std::make_shared<ui::Label>(frame);
  l->setText(text);
  l->setFont(font);
  l->setTextColor(color);
  l->setTextAlignment(alignment);
  return l;
}

std::shared_ptr<ui::View> sampleScreen(GlPreview& preview, std::shared_ptr<StripSource>& strip) {
  const Rect screen = ui::Screen::bounds();
  const float W = screen.size.width, H = screen.size.height, k = W / 480;
  auto root = std::make_shared<ui::View>(screen);
  root->setBackgroundColor(Color::white(0.12f));

  // The preview: a GL view's presented picture, turned over as the camera screen shows it.
  auto gl = std::make_shared<ui::GLSurfaceView>(Rect{0, 0, W, H - 50 * k}, preview.surface);
  gl->setBackgroundColor(Color::white(0.3f));
  gl->layer()->setTransform(ui::Transform3D::makeScale(1, -1, 1));
  root->addSubview(gl);
  preview.present(static_cast<int>(W / 2), static_cast<int>((H - 50 * k) / 2));

  // The strip: a table turned by -90 degrees, rows from left to right.
  const float stripHeight = 90 * k;
  auto table = std::make_shared<ui::TableView>(Rect{0, 0, stripHeight, W});
  table->setCenter({W / 2, 20 * k + stripHeight / 2});
  table->setTransform(ui::AffineTransform::makeRotation(static_cast<float>(-M_PI / 2)));
  table->setBackgroundColor(Color::black().withAlpha(0.35f));
  strip = std::make_shared<StripSource>();
  table->setDataSource(strip);
  table->setDelegate(strip);
  root->addSubview(table);
  table->reloadData();
  table->setContentOffset({0, 30 * k});

  // A card turned in depth.
  auto card = std::make_shared<ui::View>(Rect{W - 150 * k, 130 * k, 110 * k, 80 * k});
  card->setBackgroundColor(Color::rgba(0.95f, 0.95f, 0.9f));
  card->layer()->setCornerRadius(6 * k);
  card->layer()->setTransform(
      ui::Transform3D::rotate(ui::Transform3D::makePerspective(400 * k), static_cast<float>(M_PI / 5), 0, 1, 0));
  card->addSubview(label({0, 0, 110 * k, 80 * k}, "3-D", ui::Font::boldSystemFontOfSize(28 * k),
                         Color::rgba(0.8f, 0.2f, 0.2f), ui::TextAlignment::Center));
  root->addSubview(card);

  // Controls.
  auto panel = std::make_shared<ui::View>(Rect{12 * k, 125 * k, 250 * k, 120 * k});
  panel->setBackgroundColor(Color::black().withAlpha(0.55f));
  panel->layer()->setCornerRadius(8 * k);
  root->addSubview(panel);
  panel->addSubview(label({10 * k, 6 * k, 230 * k, 20 * k}, "Quib Tune", ui::Font::fontWithName("Trebuchet MS", 12 * k),
                          Color::white(0.9f)));
  auto toggle = std::make_shared<ui::Switch>(Rect{10 * k, 30 * k, 0, 0});
  toggle->setOn(true);
  panel->addSubview(toggle);
  auto segments = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"720P", "480P", "360P"});
  segments->setFrame({100 * k, 30 * k, 140 * k, 27});
  segments->setSelectedSegmentIndex(1);
  panel->addSubview(segments);
  auto slider = std::make_shared<ui::Slider>(Rect{10 * k, 62 * k, 230 * k, 23});
  slider->setValue(0.35f);
  panel->addSubview(slider);
  auto field = std::make_shared<ui::TextField>(Rect{10 * k, 88 * k, 150 * k, 26});
  field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
  field->setPlaceholder("Save filter name as");
  panel->addSubview(field);
  auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
  spinner->setCenter({205 * k, 101 * k});
  spinner->startAnimating();
  panel->addSubview(spinner);

  // The toolbar.
  auto bar = std::make_shared<ui::View>(Rect{0, H - 50 * k, W, 50 * k});
  bar->setBackgroundColor(Color::white(0.08f));
  root->addSubview(bar);
  const char* icons[] = {"toolbar_settings.png", "toolbar_filters.png", "toolbar_modes.png", "toolbar_library.png"};
  for (int i = 0; i < 4; ++i) {
    auto button = std::make_shared<ui::Button>(Rect{(20 + 95 * i) * k, 5 * k, 40 * k, 40 * k});
    if (auto image = ui::Image::imageNamed(icons[i])) {
      button->setImage(image, ui::ControlState::Normal);
    } else {
      button->setTitle("B" + std::to_string(i), ui::ControlState::Normal);
      button->setBackgroundColor(Color::white(0.25f));
    }
    bar->addSubview(button);
  }
  auto rec = std::make_shared<ui::Button>(ui::ButtonType::RoundedRect);
  rec->setFrame({W - 100 * k, 8 * k, 80 * k, 34 * k});
  rec->setTitle("REC", ui::ControlState::Normal);
  bar->addSubview(rec);
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--idiom") {
      const char* v = next();
      if (!v) return usage();
      foundation::Device::setIdiom(std::strcmp(v, "phone") == 0 ? foundation::Idiom::Phone : foundation::Idiom::Tablet);
    } else if (arg == "--scale") {
      const char* v = next();
      if (!v) return usage();
      options.scale = std::strtof(v, nullptr);
      ui::Screen::setScale(options.scale);
    } else if (arg == "--screen") {
      const char* v = next();
      if (!v) return usage();
      options.screen = v;
    } else if (arg == "--at") {
      const char* v = next();
      if (!v) return usage();
      options.at = std::strtod(v, nullptr);
    } else if (arg == "--alert") {
      options.alert = true;
    } else if (!arg.empty() && arg[0] != '-') {
      options.out = arg;
    } else {
      return usage();
    }
  }
  if (options.out.empty()) return usage();

  auto clock = std::make_shared<foundation::VirtualClock>(1000);
  foundation::Clock::setCurrent(clock);

  auto window = std::make_shared<ui::Window>();
  window->setBackgroundColor(Color::black());
  window->makeKeyAndVisible();
  GlPreview preview;
  std::shared_ptr<StripSource> strip;
  std::vector<std::shared_ptr<ui::Responder>> objects;  // kept for the run
  if (options.screen == "sample") {
    window->addSubview(sampleScreen(preview, strip));
  } else {
    objects = ui::loadInterfaceFile(options.screen);
    std::shared_ptr<ui::View> first = objects.empty() ? nullptr : std::dynamic_pointer_cast<ui::View>(objects.front());
    if (!first) {
      std::fprintf(stderr, "ui-snapshot: no view in the interface file %s\n", options.screen.c_str());
      return 1;
    }
    first->setFrame(window->bounds());
    window->addSubview(first);
  }
  if (options.alert) {
    auto alert = ui::AlertView::create("Save filter name as", "", {}, "Cancel", {"OK"});
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    alert->show();
    ui::Keyboard::type("Warm evening");
  }
  foundation::RunLoop::main().runFor(options.at);

  const std::shared_ptr<ui::Image> picture = ui::Renderer::renderScreen(options.scale);
  gl::Image out(picture->pixelWidth(), picture->pixelHeight());
  std::memcpy(out.pixels.data(), picture->pixels().data(), out.pixels.size());
  if (!gl::writePngFile(options.out, out)) {
    std::fprintf(stderr, "ui-snapshot: cannot write %s\n", options.out.c_str());
    return 1;
  }
  std::printf("%s: %d x %d\n", options.out.c_str(), out.width, out.height);
  return 0;
}
