// Writes PNGs of screens drawn by the interface layer, to look at what it draws.
//
//   ui-snapshot [--idiom phone|tablet] [--scale S] [--screen NAME] [--alert] [--at SECONDS] OUT.png
//   ui-snapshot [--idiom phone|tablet] [--scale S] [--screen NAME] [--at SECONDS] --script FILE OUTDIR
//   ui-snapshot --app [--idiom phone|tablet] [--scale S] [--home DIR] --script FILE OUTDIR
//
// NAME is "sample" (the default for a picture: a screen of the layer's views, with a GL view's
// presented picture, a strip turned like the picker's, controls, text and a card turned in
// depth), "widgets" (the default for a script: a sheet of the camera screen's widgets at the
// idiom's size: the zoom dial, the spirit level, the tutorial pager over a small copy of the
// camera screen's controls, the toast and loading bands, the song-title ticker and the cube
// panel, with buttons that show the bands, run the ticker and turn the cube), or the name of an
// interface file among the resources, whose first view is shown full screen.
// --alert puts an alert over the screen; --at lets the clock run that long first (a running
// spinner turns, animations move). Runs on a virtual clock, so the picture is the same on
// every run.
//
// --script plays FILE (a step a line; see app/ScriptRunner.h) on the screen and writes its
// shots into OUTDIR, printing a line per step with what the widgets reported. Views are named
// for scripts: on the sample screen "gl", "strip", "card", "switch", "segments", "slider",
// "field", "settings", "filters", "modes", "library" and "rec"; on the widget sheet "dial",
// "knob" and "knob2" (the dial's two knobs), "level", "pager", "bands", "title", "cube" and the
// buttons "btToast", "btLoading", "btHide", "btTitle" and "btCube". tilt steps hold the
// accelerometer's reading. Scripts live in tools/scripts/.
//
// --app plays the script on the application itself through the headless driver (see
// shell/HeadlessDriver.h; `quibcam --headless` is its other front): launched from its delegate on
// a virtual clock (the logo screen appears at 0 s), with the synthetic camera and microphone, in a
// fresh home removed afterwards, or in DIR (kept, so that a second run finds what the first left).
//
// Exit status: 0 done, 1 a picture that cannot be made or written, 2 a bad command line or a
// script that fails (the failing line is named).

#include <GLES2/gl2.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/ScriptRunner.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KNSVideoProcessor/KNSMediaFiles.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "classes/QDCameraController/HorizonMainView.h"
#include "classes/QDCameraController/KUIMessageBands.h"
#include "classes/QDCameraController/KUIScrollingLabel.h"
#include "classes/QDCameraController/KUITutorialView.h"
#include "classes/QDCameraController/QDCameraController.h"
#include "classes/QDCameraController/TransitionView.h"
#include "classes/QDCameraController/ZTempAndZoom.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gl/Context.h"
#include "platform/gl/ImageFile.h"
#include "platform/gl/ViewSurface.h"
#include "platform/media/Accelerometer.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/DeviceOrientation.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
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
#include "shell/HeadlessDriver.h"
#include "shell/KNSShakeWindow.h"

namespace {

using ui::Color;
using ui::Rect;

struct Options {
  std::string screen;  // "sample" for a picture, "widgets" for a script, unless given
  std::string out;
  std::string script;
  std::string outDir;
  std::string home;  // --app: the home to run in; a fresh one when empty
  bool app = false;
  bool alert = false;
  float scale = 1;
  double at = 0;
};

int usage() {
  std::fprintf(stderr,
               "usage: ui-snapshot [--idiom phone|tablet] [--scale S] [--screen sample|widgets|NAME] [--alert] "
               "[--at SECONDS] OUT.png\n"
               "       ui-snapshot [--idiom phone|tablet] [--scale S] [--screen sample|widgets|NAME] [--alert] "
               "[--at SECONDS] --script FILE OUTDIR\n"
               "       ui-snapshot --app [--idiom phone|tablet] [--scale S] [--home DIR] --script FILE OUTDIR\n");
  return kScriptExitError;
}

// The views a script may name, and what they report between two steps.
struct Named {
  std::map<std::string, std::shared_ptr<ui::View>, std::less<>> views;
  std::vector<std::string> events;
  std::map<std::string, std::string> latest;  // of values reported at every move: the last one

  void add(const std::string& name, std::shared_ptr<ui::View> view) { views[name] = std::move(view); }
  void note(std::string event) { events.push_back(std::move(event)); }
  void noteLatest(const std::string& what, std::string value) { latest[what] = std::move(value); }
  // Everything noted since the last call, in one line.
  std::string take() {
    for (const auto& [what, value] : latest) events.push_back(what + " " + value);
    latest.clear();
    std::string report;
    for (const auto& event : events) report += (report.empty() ? "" : ", ") + event;
    events.clear();
    return report;
  }
  // A button that notes its taps and runs `action`.
  void button(const std::string& name, const std::shared_ptr<ui::Button>& b, std::function<void()> action = {}) {
    add(name, b);
    b->addTarget(
        [this, name, action = std::move(action)](ui::Control&, const ui::Event*) {
          note(name + " tapped");
          if (action) action();
        },
        ui::ControlEvent::TouchUpInside);
  }
};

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

std::string decimal(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::shared_ptr<ui::View> sampleScreen(GlPreview& preview, std::shared_ptr<StripSource>& strip, Named& named) {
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
  named.add("gl", gl);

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
  named.add("strip", table);

  // A card turned in depth.
  auto card = std::make_shared<ui::View>(Rect{W - 150 * k, 130 * k, 110 * k, 80 * k});
  card->setBackgroundColor(Color::rgba(0.95f, 0.95f, 0.9f));
  card->layer()->setCornerRadius(6 * k);
  card->layer()->setTransform(
      ui::Transform3D::rotate(ui::Transform3D::makePerspective(400 * k), static_cast<float>(M_PI / 5), 0, 1, 0));
  card->addSubview(label({0, 0, 110 * k, 80 * k}, "3-D", ui::Font::boldSystemFontOfSize(28 * k),
                         Color::rgba(0.8f, 0.2f, 0.2f), ui::TextAlignment::Center));
  root->addSubview(card);
  named.add("card", card);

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
  named.add("switch", toggle);
  toggle->addTarget(
      [&named, t = toggle.get()](ui::Control&, const ui::Event*) {
        named.note(std::string("switch ") + (t->isOn() ? "on" : "off"));
      },
      ui::ControlEvent::ValueChanged);
  auto segments = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"720P", "480P", "360P"});
  segments->setFrame({100 * k, 30 * k, 140 * k, 27});
  segments->setSelectedSegmentIndex(1);
  panel->addSubview(segments);
  named.add("segments", segments);
  segments->addTarget(
      [&named, t = segments.get()](ui::Control&, const ui::Event*) {
        named.note("segment " + std::to_string(t->selectedSegmentIndex()));
      },
      ui::ControlEvent::ValueChanged);
  auto slider = std::make_shared<ui::Slider>(Rect{10 * k, 62 * k, 230 * k, 23});
  slider->setValue(0.35f);
  panel->addSubview(slider);
  named.add("slider", slider);
  slider->addTarget(
      [&named, t = slider.get()](ui::Control&, const ui::Event*) { named.noteLatest("slider", decimal(t->value())); },
      ui::ControlEvent::ValueChanged);
  auto field = std::make_shared<ui::TextField>(Rect{10 * k, 88 * k, 150 * k, 26});
  field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
  field->setPlaceholder("Save filter name as");
  panel->addSubview(field);
  named.add("field", field);
  auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
  spinner->setCenter({205 * k, 101 * k});
  spinner->startAnimating();
  panel->addSubview(spinner);

  // The toolbar.
  auto bar = std::make_shared<ui::View>(Rect{0, H - 50 * k, W, 50 * k});
  bar->setBackgroundColor(Color::white(0.08f));
  root->addSubview(bar);
  const char* icons[] = {"toolbar_settings.png", "toolbar_filters.png", "toolbar_modes.png", "toolbar_library.png"};
  const char* names[] = {"settings", "filters", "modes", "library"};
  for (int i = 0; i < 4; ++i) {
    auto button = std::make_shared<ui::Button>(Rect{(20 + 95 * i) * k, 5 * k, 40 * k, 40 * k});
    if (auto image = ui::Image::imageNamed(icons[i])) {
      button->setImage(image, ui::ControlState::Normal);
    } else {
      button->setTitle("B" + std::to_string(i), ui::ControlState::Normal);
      button->setBackgroundColor(Color::white(0.25f));
    }
    bar->addSubview(button);
    named.button(names[i], button);
  }
  auto rec = std::make_shared<ui::Button>(ui::ButtonType::RoundedRect);
  rec->setFrame({W - 100 * k, 8 * k, 80 * k, 34 * k});
  rec->setTitle("REC", ui::ControlState::Normal);
  bar->addSubview(rec);
  named.button("rec", rec);
  return root;
}

// ---- the widget sheet ----

// Where the widgets sit on the sheet, per idiom. The dial and the level keep their frames of the
// camera screen where they fit; the pager is drawn scaled down over a copy of the screen's
// controls (a page of the pager is the whole screen).
struct SheetLayout {
  Rect cube, pagerFrame, level, dial, title, bands;
  float buttonY, buttonHeight, buttonWidth, buttonGap;
  float titleFontSize;
};

const SheetLayout& sheetLayout() {
  static const SheetLayout phone{.cube = {0, 0, 480, 50},
                                 .pagerFrame = {8, 58, 192, 128},
                                 .level = {214, 58, 70, 70},
                                 .dial = {340, 58, 140, 190},
                                 .title = {210, 150, 124, 22},
                                 .bands = {0, 192, 334, 96},
                                 .buttonY = 292,
                                 .buttonHeight = 24,
                                 .buttonWidth = 60,
                                 .buttonGap = 6,
                                 .titleFontSize = 12};
  static const SheetLayout tablet{.cube = {272, 8, 480, 50},
                                  .pagerFrame = {24, 80, 384, 288},
                                  .level = {470, 90, 70, 70},
                                  .dial = {780, 202, 206, 285},
                                  .title = {450, 200, 260, 32},
                                  .bands = {0, 400, 740, 300},
                                  .buttonY = 716,
                                  .buttonHeight = 36,
                                  .buttonWidth = 110,
                                  .buttonGap = 14,
                                  .titleFontSize = 20};
  return foundation::Device::isTablet() ? tablet : phone;
}

// Notes what the dial and the cube tell their delegates, for the script's lines.
class SheetDelegate : public ZTempAndZoomDelegate, public TransitionViewDelegate {
 public:
  explicit SheetDelegate(Named& named) : named_(named) {}

  void tempAndZoomTempValueChange(float value) override { named_.noteLatest("dial value", decimal(value)); }
  void tempAndZoomZoomValueChange(float value) override { named_.noteLatest("dial zoom", decimal(value)); }
  void tempAndZoomStartPanGesture() override { named_.note("dial drag began"); }
  void tempAndZoomEndPanGesture() override { named_.note("dial drag ended"); }
  void TransitionViewDidStart(TransitionView&) override { named_.note("cube turning"); }
  void TransitionViewDidFinish(TransitionView&) override { named_.note("cube turned"); }
  void TransitionViewDidCancel(TransitionView&) override { named_.note("cube turn cancelled"); }

 private:
  Named& named_;
};

class WidgetSheet {
 public:
  explicit WidgetSheet(Named& named) : named_(named), delegate_(std::make_shared<SheetDelegate>(named)) {}
  WidgetSheet(const WidgetSheet&) = delete;
  WidgetSheet& operator=(const WidgetSheet&) = delete;
  ~WidgetSheet() {
    if (level_) level_->hideHorizonView();
  }

  std::shared_ptr<ui::View> build() {
    const SheetLayout& l = sheetLayout();
    root_ = std::make_shared<ui::View>(ui::Screen::bounds());
    root_->setBackgroundColor(Color::white(0.16f));
    addCube(l);
    addPager(l);
    addLevel(l);
    addDial(l);
    addTitle(l);
    addBands(l);
    addButtons(l);
    return root_;
  }

  // What changed on the widgets since the last call, after the events noted meanwhile.
  void observe() {
    if (dial_ && dial_->m_imageViewTemp && dial_->m_imageViewTemp->m_lableTitle)
      changed("dial title", "\"" + dial_->m_imageViewTemp->m_lableTitle->text() + "\"");
    if (level_ && level_->m_labelNumber) {
      changed("level", level_->m_labelNumber->text());
      const auto guide = level_->m_imageViewGuide ? level_->m_imageViewGuide->image() : nullptr;
      changed("level guide", guide ? guide->name() : "none");
    }
    if (pager_) {
      const float c = KUITutorialView::pageLength();
      const float y = pager_->ui_tableview ? pager_->ui_tableview->contentOffset().y : 0;
      if (pager_->hasLeft()) {
        changed("pager", "gone, controls at opacity " + decimal(container_->layer()->opacity()));
      } else {
        changed("pager", "page " + decimal(y / c + 1) + ", alpha " + decimal(pager_->alpha()));
      }
    }
    if (title_) changed("title", title_->isScrolling() ? "scrolling" : "at rest");
  }

 private:
  // Notes "what value" when the value differs from the last one noted for `what`.
  void changed(const std::string& what, const std::string& value) {
    auto& last = last_[what];
    if (last == value) return;
    last = value;
    named_.note(what + " " + value);
  }

  std::shared_ptr<ui::View> bar(const std::string& text, Color color) {
    auto b = std::make_shared<ui::View>(Rect{{0, 0}, TransitionView::kFaceSize});
    b->setBackgroundColor(color);
    b->addSubview(label({0, 0, TransitionView::kFaceSize.width, TransitionView::kFaceSize.height}, text,
                        ui::Font::fontWithName("Trebuchet MS", 16), Color::white(0.95f), ui::TextAlignment::Center));
    return b;
  }

  void addCube(const SheetLayout& l) {
    cube_ = std::make_shared<TransitionView>(l.cube);
    cube_->delegate = delegate_;
    root_->addSubview(cube_);
    advancedBar_ = bar("Filters   Modes   Library   Settings", Color::rgba(0.15f, 0.32f, 0.55f));
    smartBar_ = bar("Smart", Color::rgba(0.55f, 0.25f, 0.2f));
    cube_->addSubview(advancedBar_);
    named_.add("cube", cube_);
  }

  void turnCube() {
    const bool toSmart = cube_->mySubView() != smartBar_;
    cube_->replaceSubviewInCube(toSmart ? smartBar_ : advancedBar_, toSmart ? 2 : 3, 0.5f);
  }

  void addPager(const SheetLayout& l) {
    const Rect screen = ui::Screen::bounds();
    auto frame = std::make_shared<ui::View>(l.pagerFrame);
    frame->setClipsToBounds(true);
    frame->setBackgroundColor(Color::black());
    root_->addSubview(frame);
    // A copy of the camera screen's controls at full size, shrunk as the pager's opening leaves
    // them, with the pager over them; the whole scaled into the frame.
    auto holder = std::make_shared<ui::View>(screen);
    holder->setCenter(Rect{{0, 0}, l.pagerFrame.size}.center());
    const float k = l.pagerFrame.size.width / screen.size.width;
    holder->setTransform(ui::AffineTransform::makeScale(k, k));
    frame->addSubview(holder);
    // The pager leaves by shrinking the screen's controls container: a stand-in container here,
    // without the screen's own view (which would start the camera).
    camera_ = std::make_shared<QDCameraController>();
    container_ = std::make_shared<ui::View>(screen);
    camera_->ui_viewCommonCon = container_;
    container_->setBackgroundColor(Color::rgba(0.2f, 0.45f, 0.4f));
    container_->addSubview(label(screen, "Camera controls", ui::Font::boldSystemFontOfSize(screen.size.width / 12),
                                 Color::white(0.9f), ui::TextAlignment::Center));
    holder->addSubview(container_);
    container_->layer()->setTransform(ui::Transform3D::makeScale(0.01f, 0.01f, 1));
    pager_ = ui::loadFirstObject<KUITutorialView>(KUITutorialView::interfaceName());
    if (!pager_) {
      std::fprintf(stderr, "ui-snapshot: no tutorial pager in %s\n", KUITutorialView::interfaceName().c_str());
      return;
    }
    pager_->setFrame(container_->bounds());
    pager_->m_QDCameraController = camera_.get();
    pager_->m_fHeight = 0;
    holder->addSubview(pager_);
    named_.add("pager", pager_);
  }

  void addLevel(const SheetLayout& l) {
    level_ = HorizonMainView::create();
    const auto& view = level_->view();
    if (!view) return;
    view->setFrame(l.level);
    root_->addSubview(view);
    level_->showHorizonView();
    named_.add("level", view);
  }

  void addDial(const SheetLayout& l) {
    dial_ = ZTempAndZoom::create();
    dial_->delegate = delegate_;
    const auto& view = dial_->view();
    if (!view) return;
    view->setFrame(l.dial);
    root_->addSubview(view);
    named_.add("dial", view);
    if (dial_->m_imageViewTemp) named_.add("knob", dial_->m_imageViewTemp);
    if (dial_->m_imageViewZoom) named_.add("knob2", dial_->m_imageViewZoom);
  }

  void addTitle(const SheetLayout& l) {
    title_ = std::make_shared<KUIScrollingLabel>(l.title);
    title_->setText("QuibTune - Maybe (evening mix)");
    title_->setFont(ui::Font::fontWithName("Trebuchet MS", l.titleFontSize));
    title_->setTextColor(Color::white(0.85f));
    title_->setClipsToBounds(true);
    root_->addSubview(title_);
    title_->stopTextAnimation();  // rests until its button starts it
    named_.add("title", title_);
  }

  void addBands(const SheetLayout& l) {
    bands_ = std::make_shared<ui::View>(l.bands);
    bands_->setBackgroundColor(Color::white(0.24f));
    root_->addSubview(bands_);
    named_.add("bands", bands_);
  }

  void addButtons(const SheetLayout& l) {
    struct Spec {
      const char* name;
      const char* title;
      std::function<void()> action;
    };
    const Spec specs[] = {
        {"btToast", "Toast", [this] { showMsg("Saved to the album", 8, *bands_); }},
        {"btLoading", "Loading", [this] { showLoading("Loading...", *bands_, 1); }},
        {"btHide", "Hide", [this] { hideLoading(*bands_); }},
        {"btTitle", "Title",
         [this] {
           if (title_->isScrolling())
             title_->stopTextAnimation();
           else
             title_->showTextAnimation();
         }},
        {"btCube", "Cube", [this] { turnCube(); }},
    };
    float x = l.buttonGap;
    for (const Spec& spec : specs) {
      auto b = std::make_shared<ui::Button>(ui::ButtonType::RoundedRect);
      b->setFrame({x, l.buttonY, l.buttonWidth, l.buttonHeight});
      b->setTitle(spec.title, ui::ControlState::Normal);
      root_->addSubview(b);
      named_.button(spec.name, b, spec.action);
      x += l.buttonWidth + l.buttonGap;
    }
  }

  Named& named_;
  std::shared_ptr<SheetDelegate> delegate_;
  std::map<std::string, std::string> last_;
  std::shared_ptr<ui::View> root_;
  std::shared_ptr<TransitionView> cube_;
  std::shared_ptr<ui::View> advancedBar_, smartBar_;
  std::shared_ptr<QDCameraController> camera_;
  std::shared_ptr<ui::View> container_;
  std::shared_ptr<KUITutorialView> pager_;
  std::shared_ptr<HorizonMainView> level_;
  std::shared_ptr<ZTempAndZoom> dial_;
  std::shared_ptr<KUIScrollingLabel> title_;
  std::shared_ptr<ui::View> bands_;
};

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
    } else if (arg == "--app") {
      options.app = true;
    } else if (arg == "--home") {
      const char* v = next();
      if (!v) return usage();
      options.home = v;
    } else if (arg == "--script") {
      const char* file = next();
      const char* dir = next();
      if (!file || !dir) return usage();
      options.script = file;
      options.outDir = dir;
    } else if (!arg.empty() && arg[0] != '-') {
      options.out = arg;
    } else {
      return usage();
    }
  }
  if (options.out.empty() == options.script.empty()) return usage();  // a picture or a script
  // The application plays a script, on its own screens.
  if (options.app && (options.script.empty() || !options.screen.empty() || options.alert)) return usage();
  if (!options.home.empty() && !options.app) return usage();
  if (options.screen.empty()) options.screen = options.script.empty() ? "sample" : "widgets";

  // Read before anything is drawn, so that a mistake costs nothing.
  foundation::Result<Script> script = Script::parse("");
  if (!options.script.empty()) {
    script = Script::load(options.script);
    if (!script) {
      std::fprintf(stderr, "ui-snapshot: %s\n", script.error().c_str());
      return kScriptExitError;
    }
  }

  if (options.app) {
    HeadlessDriverOptions driver;
    driver.home = options.home;
    driver.startAt = options.at;
    driver.scale = options.scale;
    driver.outDir = options.outDir;
    driver.program = "ui-snapshot";
    driver.scriptName = options.script;
    return runHeadlessDriver(driver, *script);
  }

  auto clock = std::make_shared<foundation::VirtualClock>(1000);
  foundation::Clock::setCurrent(clock);

  auto window = std::make_shared<ui::Window>();
  window->setBackgroundColor(Color::black());
  window->makeKeyAndVisible();
  GlPreview preview;
  std::shared_ptr<StripSource> strip;
  Named named;
  std::unique_ptr<WidgetSheet> sheet;
  std::vector<std::shared_ptr<ui::Responder>> objects;  // kept for the run
  if (options.screen == "sample") {
    window->addSubview(sampleScreen(preview, strip, named));
  } else if (options.screen == "widgets") {
    sheet = std::make_unique<WidgetSheet>(named);
    window->addSubview(sheet->build());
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

  if (!options.script.empty()) {
    ScriptHost host;
    host.viewNamed = [&named](std::string_view name) -> std::shared_ptr<ui::View> {
      auto it = named.views.find(name);
      return it == named.views.end() ? nullptr : it->second;
    };
    host.takeReport = [&named, &sheet] {
      if (sheet) sheet->observe();
      return named.take();
    };
    host.tilt = [](double x, double y, double z) {
      const auto accelerometer = media::Accelerometer::sharedAccelerometer();
      accelerometer->hold(x, y, z);
      accelerometer->inject(x, y, z);
    };
    host.shotScale = options.scale;
    host.takeReport();  // what the widgets show at the start is the baseline, not news
    ScriptRunner runner(host);
    const foundation::Status played = runner.run(*script, options.outDir);
    if (!played) {
      std::fprintf(stderr, "ui-snapshot: %s: %s\n", options.script.c_str(), played.error().c_str());
      return kScriptExitError;
    }
    return kScriptExitOk;
  }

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
