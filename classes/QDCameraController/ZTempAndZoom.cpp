/*
 * Runs a panel of two knobs that slide along circular arcs and reports their values. viewDidLoad
 * copies the device's arcs into the members, sets up the knobs and puts the pan recogniser on the
 * view. A knob's touch-down arrives in circleStartWithValue, which records the knob's tag in
 * m_iIndexOfMove, and the pan steps read that tag to decide which knob to move. resetKnobs sets it
 * back to -1, after which a pan step moves neither knob. The end of a pan is reported later,
 * through the main run loop.
 */
#include "ZTempAndZoom.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringFormat.h"
#include "platform/ui/InterfaceFile.h"

namespace {

constexpr const char* kTitleAtRest = "Zoom";
constexpr const char* kTitleFont = "ArialMT";
constexpr const char* kEndNoticeCall = "didRemoveGestureRecognizer";

// The panel's geometry in its view's coordinates, tablet first, phone second.
struct DialGeometry {
  float tempCenterX, tempCenterY, tempRadius;
  float zoomCenterX, zoomCenterY, zoomRadius;
  int top, bottom;  // the knobs' range of heights
  // The arc picture's container at knob height y: (x, y, width, bottom - y).
  float containerX, containerWidth, containerBottom;
  ui::Rect title;  // within its knob
  float titleSizeAtRest, titleSizeHeld;
};

// Both tables are built on first use and last until exit, so the returned reference stays valid.
const DialGeometry& geometry() {
  static const DialGeometry tablet{176, 145, 132, 500, 376, 230, 17, 273, 40, 166, 285, {-20, 0, 100, 22}, 18, 18};
  static const DialGeometry phone{110, 95, 85, 250, 160, 115, 12, 178, 19, 121, 190, {-20, 0, 100, 20}, 10, 18};
  return foundation::Device::isTablet() ? tablet : phone;
}

ui::Font titleFont(float size) { return ui::Font::fontWithName(kTitleFont, size); }

// The names by which the interface file fills these members; a change here needs the same change
// there.
const auto kInterface = ui::InterfaceClass<ZTempAndZoom>()
                            .outlet("m_imageViewTemp", &ZTempAndZoom::m_imageViewTemp)
                            .outlet("m_imageViewZoom", &ZTempAndZoom::m_imageViewZoom)
                            .outlet("ui_imgviewCircleRotateBg", &ZTempAndZoom::ui_imgviewCircleRotateBg);

}  // namespace

std::shared_ptr<ZTempAndZoom> ZTempAndZoom::create() { return std::make_shared<ZTempAndZoom>(); }

ZTempAndZoom::ZTempAndZoom() : ui::ViewController(ui::interfaceNameForIdiom("ZTempAndZoom")) {}

// Drops an end notice still waiting on the run loop, which was booked with this object as its
// owner.
ZTempAndZoom::~ZTempAndZoom() { foundation::RunLoop::main().cancelAll(this); }

void ZTempAndZoom::viewDidLoad() {
  const DialGeometry& g = geometry();
  m_fRadiusTemp = g.tempRadius;
  m_fCenterTempX = g.tempCenterX;
  m_fCenterTempY = g.tempCenterY;
  m_fRadiusZoom = g.zoomRadius;
  m_fCenterZoomX = g.zoomCenterX;
  m_fCenterZoomY = g.zoomCenterY;
  m_iIndexOfMove = -1;
  // Needs a shared owner to exist already, so this setup could not run in the constructor.
  const auto self = std::static_pointer_cast<ZTempAndZoom>(sharedController());
  int tag = 0;
  for (const auto& knob : {m_imageViewTemp, m_imageViewZoom}) {
    if (!knob) continue;  // a broken interface file: logged by the loader
    knob->setMinValue(g.top, g.bottom);
    knob->setTag(tag++);
    knob->delegatge = self;
    auto title = std::make_shared<ui::Label>(g.title);
    title->setBackgroundColor(std::nullopt);
    title->setTextColor(ui::Color::white(1));
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setFont(titleFont(g.titleSizeAtRest));
    title->setText(kTitleAtRest);
    // Comes before the move below, which leaves this pointer empty.
    knob->addSubview(title);
    knob->m_lableTitle = std::move(title);
  }
  attachPanGestureRecognizer();
}

void ZTempAndZoom::viewDidUnload() {
  m_imageViewTemp.reset();
  m_imageViewZoom.reset();
  ui_imgviewCircleRotateBg.reset();
}

bool ZTempAndZoom::shouldAutorotateToInterfaceOrientation(int orientation) {
  if (foundation::Device::isTablet())
    return orientation == ui::InterfaceOrientation::LandscapeRight ||
           orientation == ui::InterfaceOrientation::LandscapeLeft;
  return orientation == ui::InterfaceOrientation::LandscapeRight;
}

// Null for an unknown tag, and also for a knob whose outlet is empty, as after viewDidUnload.
CircleView* ZTempAndZoom::knobWithTag(int tag) const {
  if (tag == 0) return m_imageViewTemp.get();
  if (tag == 1) return m_imageViewZoom.get();
  return nullptr;
}

void ZTempAndZoom::attachPanGestureRecognizer() {
  // A recogniser added while a finger is down does not watch that finger, so the touch-down of
  // a drag keeps the recogniser that already watches it rather than putting a new one beside it.
  const std::shared_ptr<ui::View>& panel = view();
  if (m_panGestureRecognizer && m_panGestureRecognizer->view() == panel) return;
  // The held recogniser sits on some other view, so it is taken off there before a new one
  // replaces it.
  if (m_panGestureRecognizer)
    if (const auto old = m_panGestureRecognizer->view()) old->removeGestureRecognizer(m_panGestureRecognizer.get());
  // The controller owns the recogniser and the recogniser keeps this callback. A strong pointer in
  // it would close a cycle, and neither would be freed.
  const std::weak_ptr<ZTempAndZoom> weak = std::static_pointer_cast<ZTempAndZoom>(sharedController());
  m_panGestureRecognizer = std::make_shared<ui::PanGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
    if (const auto self = weak.lock()) self->actionForPanGesture(static_cast<ui::PanGestureRecognizer&>(recognizer));
  });
  panel->addGestureRecognizer(m_panGestureRecognizer);
}

// Text and font change at once; only the title's return to its place is animated, over 0.25 s.
void ZTempAndZoom::resetKnobs() {
  const float size = geometry().titleSizeAtRest;
  for (const auto& knob : {m_imageViewTemp, m_imageViewZoom}) {
    if (!knob) continue;
    knob->showImageAtRest();
    if (const auto& title = knob->m_lableTitle) {
      title->setText(kTitleAtRest);
      title->setFont(titleFont(size));
    }
  }
  m_iIndexOfMove = -1;
  ui::View::animateWithDuration(kTitleSeconds, 0, ui::AnimationOption::CurveEaseOut, [this] {
    for (const auto& knob : {m_imageViewTemp, m_imageViewZoom})
      if (knob && knob->m_lableTitle) knob->m_lableTitle->setTransform(ui::AffineTransform::identity());
  });
}

// ---- the knobs' reports ----

void ZTempAndZoom::circleStartWithValue(float value, int tag) {
  // The host hears of the start before the first value, which the last line of this method sends.
  if (const auto d = delegate.lock()) d->tempAndZoomStartPanGesture();
  attachPanGestureRecognizer();
  if (CircleView* knob = knobWithTag(tag); knob && knob->m_lableTitle) {
    // A shared copy, so the callback below does not depend on the knob still holding its title.
    const std::shared_ptr<ui::Label> title = knob->m_lableTitle;
    ui::View::animateWithDuration(kTitleSeconds, 0, ui::AnimationOption::CurveEaseOut, [title] {
      title->setFont(titleFont(geometry().titleSizeHeld));
      title->setTransform(ui::AffineTransform::makeTranslation(0, -kTitleLift));
    });
  }
  m_iIndexOfMove = tag;
  // Replaces "Zoom" with the current factor at touch-down, before the finger has moved.
  circleValueChangeWithValue(value, tag);
}

void ZTempAndZoom::circleValueChangeWithValue(float value, int tag) {
  // Value 0.5 gives 1 + 3 * 0.5 = 2.5, shown as "2.5 X". Knob 0 passes on the plain 0.5 but knob 1
  // the factor 2.5, so the host cannot treat the two reports alike. Other tags are ignored.
  if (tag == 0) {
    if (m_imageViewTemp && m_imageViewTemp->m_lableTitle)
      m_imageViewTemp->m_lableTitle->setText(
          foundation::stringWithFormat("%.1f X", 1 + 3 * static_cast<double>(value)));
    if (const auto d = delegate.lock()) d->tempAndZoomTempValueChange(value);
  } else if (tag == 1) {
    const float factor = 1 + 3 * value;
    if (m_imageViewZoom && m_imageViewZoom->m_lableTitle)
      m_imageViewZoom->m_lableTitle->setText(foundation::stringWithFormat("%.1f x", static_cast<double>(factor)));
    if (const auto d = delegate.lock()) d->tempAndZoomZoomValueChange(factor);
  }
}

// Both arguments are dropped: no closing value goes to the host, which has had each change
// already.
void ZTempAndZoom::circleEndWithValue(float, int) { resetKnobs(); }

// ---- the pan ----

void ZTempAndZoom::actionForPanGesture(ui::PanGestureRecognizer& recognizer) {
  if (const auto d = delegate.lock()) d->tempAndZoomDidMove();
  // A count other than one ends the drag, so a second finger does too. The tag is then -1, and
  // later one-finger steps of the same pan move no knob.
  if (recognizer.numberOfTouches() == 1) {
    showPointLocationWithPoint(recognizer.locationOfTouch(0, view().get()));
    return;
  }
  // The finger has lifted (or the pan was taken away).
  resetKnobs();
  const std::weak_ptr<ZTempAndZoom> weak = std::static_pointer_cast<ZTempAndZoom>(sharedController());
  // Booked under this object, which is what lets the destructor cancel it.
  foundation::RunLoop::main().after(
      kEndNoticeDelay,
      [weak] {
        if (const auto self = weak.lock()) self->didRemoveGestureRecognizer();
      },
      this, kEndNoticeCall);
}

void ZTempAndZoom::didRemoveGestureRecognizer() {
  if (const auto d = delegate.lock()) d->tempAndZoomEndPanGesture();
}

void ZTempAndZoom::showPointLocationWithPoint(ui::Point point) {
  const DialGeometry& g = geometry();
  // On the tablet a finger at height 300 gives 273, so the knob waits at the end of its range
  // while the finger goes on.
  const float y = std::clamp(point.y, static_cast<float>(g.top), static_cast<float>(g.bottom));
  // The absolute value keeps the place defined where y lies beyond the circle's own height.
  const auto ride = [y](CircleView& knob, float cx, float cy, float r, float side) {
    // Solves the circle for x at height y. On the tablet, knob 0 at y = 145 is level with its
    // centre and sits at 176 - 132 = 44; at y = 17 the root is sqrt(1040), about 32, which puts it
    // near 144.
    knob.setCenter({cx + side * std::sqrt(std::fabs(r * r - (y - cy) * (y - cy))), y});
    knob.showCurrentValue();
  };
  const auto followKnob = [&] {
    if (!ui_imgviewCircleRotateBg) return;
    // The top edge goes with the knob while the bottom edge stays put: on the tablet, y = 145
    // gives a height of 140 and still ends at 285.
    if (const auto container = ui_imgviewCircleRotateBg->superview())
      container->setFrame({g.containerX, y, g.containerWidth, g.containerBottom - y});
  };
  if (m_imageViewTemp) {
    // The tag decides, not the point: a pan that began off both knobs finds -1 here and leaves
    // both at rest.
    if (m_iIndexOfMove == 0) {
      ride(*m_imageViewTemp, m_fCenterTempX, m_fCenterTempY, m_fRadiusTemp, -1);  // the circle's left side
      followKnob();
    } else {
      m_imageViewTemp->showImageAtRest();
    }
  }
  if (m_imageViewZoom) {
    if (m_iIndexOfMove == 1) {
      ride(*m_imageViewZoom, m_fCenterZoomX, m_fCenterZoomY, m_fRadiusZoom, 1);  // the right side
      followKnob();
    } else {
      m_imageViewZoom->showImageAtRest();
    }
  }
}
