/*
 * Runs the five arc sliders, from a finger's height to a number for the delegate. A press arrives
 * through circleStartWithValue, which records the moving handle in m_iIndexOfMove; pan events then
 * pass through actionForPanGesture to showPointLocationWithPoint, which puts that handle on its
 * arc. The handle turns its new height into v and calls back into circleValueChangeWithValue,
 * where label and output are made. viewDidLoad must run before all this, since it fills in the
 * radii, tags and ranges the other methods rely on.
 */
#include "ZAdjustCircelMove.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringFormat.h"
#include "platform/ui/InterfaceFile.h"

namespace {

constexpr const char* kTitleFont = "ArialMT";
// These two names are the keys under which delayed calls wait on the main run loop. Scheduling and
// cancelling must use the same key, and the keys differ so that dropping a pending rest leaves a
// pending end notice alone.
constexpr const char* kRestCall = "resetAllCircelState";
constexpr const char* kEndNoticeCall = "didRemoveGestureRecognizer";
constexpr const char* kTitles[ZAdjustCircelMove::kHandleCount] = {"Saturation", "Contrast", "Brightness", "Temp.",
                                                                  "Hue"};

ui::Font titleFont(float size) { return ui::Font::fontWithName(kTitleFont, size); }

const auto kInterface = ui::InterfaceClass<ZAdjustCircelMove>()
                            .outlet("m_imageViewCircle0", &ZAdjustCircelMove::m_imageViewCircle0)
                            .outlet("m_imageViewCircle1", &ZAdjustCircelMove::m_imageViewCircle1)
                            .outlet("m_imageViewCircle2", &ZAdjustCircelMove::m_imageViewCircle2)
                            .outlet("m_imageViewCircle3", &ZAdjustCircelMove::m_imageViewCircle3)
                            .outlet("m_imageViewCircle4", &ZAdjustCircelMove::m_imageViewCircle4)
                            .outlet("m_imageViewCircleLine1", &ZAdjustCircelMove::m_imageViewCircleLine1)
                            .outlet("m_imageViewCircleLine2", &ZAdjustCircelMove::m_imageViewCircleLine2)
                            .outlet("m_imageViewCircleLine3", &ZAdjustCircelMove::m_imageViewCircleLine3)
                            .outlet("m_imageViewCircleLine4", &ZAdjustCircelMove::m_imageViewCircleLine4)
                            .outlet("m_imageViewCircleLine5", &ZAdjustCircelMove::m_imageViewCircleLine5);

}  // namespace

// In both sets the reset height lies midway between top and bottom, which makes a reset give v =
// 0.5: 1 - (253 - 50) / (456 - 50) on the tablet, 1 - (135 - 30) / (240 - 30) on the phone. A new
// range therefore needs a new reset height. The ranges also stay inside every circle: the farthest
// height from the centre is 219 on the tablet and 115 on the phone, less than the smallest radius
// of each.
const ZAdjustCircelMove::Geometry& ZAdjustCircelMove::geometryForIdiom() {
  static const Geometry tablet{
      {370, 366, 371, 381, 380}, {-280, -166, -62, 38, 149}, 237, 50, 456, 253, {-50, -20, 150, 20}, 18};
  static const Geometry phone{
      {172, 186, 197, 209, 225}, {-116, -73, -30, 12, 52}, 125, 30, 240, 135, {-20, 0, 80, 20}, 10};
  return foundation::Device::isTablet() ? tablet : phone;
}

// Adding the root picks the right-hand half of the circle. On the tablet, tag 0 at y = 253 has dy
// = 16, so x = -280 + sqrt(136900 - 256), about 89.7.
float ZAdjustCircelMove::arcX(const Geometry& g, int tag, float y) {
  const float r = g.radius[static_cast<size_t>(tag)];
  const float dy = y - g.centerY;
  // The absolute value keeps the place defined where y lies beyond the circle's own height.
  return g.centerX[static_cast<size_t>(tag)] + std::sqrt(std::fabs(r * r - dy * dy));
}

// For v = 0.75 this gives 1.5 for tags 0 and 1, 0.5 for tag 2 and 90 for tag 4. setBarWithValueS
// holds the inverse formulas, so the two must change together.
float ZAdjustCircelMove::outputForTag(int tag, float v) {
  switch (tag) {
    case 0:
    case 1:
      return 2 * v;
    case 2:
      return 2 * v - 1;
    case 4:
      return 2 * (180 * v) - 180;
    default:
      return v;
  }
}

std::string ZAdjustCircelMove::labelForTag(int tag, float v) {
  if (tag == 3) {
    const float kelvin = static_cast<float>((7500.0 * v + 2500.0) / 1000.0);
    return foundation::stringWithFormat("%.2f K", static_cast<double>(kelvin));
  }
  return foundation::stringWithFormat("%.2f", static_cast<double>(outputForTag(tag, v)));
}

const char* ZAdjustCircelMove::titleForTag(int tag) { return tag >= 0 && tag < kHandleCount ? kTitles[tag] : ""; }

// Several methods cast sharedController() to this class, so the panel has to be owned by a shared
// pointer.
std::shared_ptr<ZAdjustCircelMove> ZAdjustCircelMove::create() { return std::make_shared<ZAdjustCircelMove>(); }

ZAdjustCircelMove::ZAdjustCircelMove() : ui::ViewController(ui::interfaceNameForIdiom("ZAdjustCircelMove")) {}

// The rest and the end notice still waiting would otherwise run on a freed panel.
ZAdjustCircelMove::~ZAdjustCircelMove() { foundation::RunLoop::main().cancelAll(this); }

// Built afresh from the outlets at each call, so an entry is null if its outlet was not connected
// or viewDidUnload has released it. Callers must test each entry, and the pointers own nothing.
std::array<AdjustCircleView*, ZAdjustCircelMove::kHandleCount> ZAdjustCircelMove::handles() const {
  return {m_imageViewCircle0.get(), m_imageViewCircle1.get(), m_imageViewCircle2.get(), m_imageViewCircle3.get(),
          m_imageViewCircle4.get()};
}

AdjustCircleView* ZAdjustCircelMove::handleWithTag(int tag) const {
  return tag >= 0 && tag < kHandleCount ? handles()[static_cast<size_t>(tag)] : nullptr;
}

const std::string& ZAdjustCircelMove::titleFieldForTag(int tag) const {
  switch (tag) {
    case 0:
      return m_strShowSturation;
    case 1:
      return m_strShowContrast;
    case 2:
      return m_strShowBrightness;
    case 3:
      return m_strShowHueOrTemp;
    default:
      return m_strShowHueOnly;
  }
}

void ZAdjustCircelMove::viewDidLoad() {
  // The title strings come first because the labels made further down read them through
  // titleFieldForTag.
  m_strShowSturation = kTitles[0];
  m_strShowContrast = kTitles[1];
  m_strShowBrightness = kTitles[2];
  m_strShowHueOrTemp = kTitles[3];
  m_strShowHueOnly = kTitles[4];

  const Geometry& g = geometryForIdiom();
  // placeHandle reads these copies, not the Geometry, so a handle can't be placed on its arc
  // before they are filled.
  m_fRadius0 = g.radius[0], m_fRadius1 = g.radius[1], m_fRadius2 = g.radius[2], m_fRadius3 = g.radius[3],
  m_fRadius4 = g.radius[4];
  m_fCenterX0 = g.centerX[0], m_fCenterX1 = g.centerX[1], m_fCenterX2 = g.centerX[2], m_fCenterX3 = g.centerX[3],
  m_fCenterX4 = g.centerX[4];
  m_fCenterY0 = m_fCenterY1 = m_fCenterY2 = m_fCenterY3 = m_fCenterY4 = g.centerY;
  m_iIndexOfMove = -1;

  const auto self = std::static_pointer_cast<ZAdjustCircelMove>(sharedController());
  const auto all = handles();
  for (int tag = 0; tag < kHandleCount; ++tag) {
    AdjustCircleView* handle = all[static_cast<size_t>(tag)];
    if (!handle) continue;  // a broken interface file: logged by the loader
    // The tag must be set before the first touch: it comes back with every report of the handle
    // and selects the arc, the title and the output. The range set next lets the handle turn its
    // height into v.
    handle->setTag(tag);
    handle->setMinValue(g.top, g.bottom);
    handle->delegatge = self;
  }
  for (int tag = 0; tag < kHandleCount; ++tag) {
    AdjustCircleView* handle = all[static_cast<size_t>(tag)];
    if (!handle) continue;
    auto title = std::make_shared<ui::Label>(g.titleFrame);
    title->setBackgroundColor(std::nullopt);
    title->setTextColor(ui::Color::white(1));
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setFont(titleFont(g.titleSizeAtRest));
    title->setText(titleFieldForTag(tag));
    handle->addSubview(title);
    handle->m_lableTitle = std::move(title);
  }

  // The one recogniser of the panel: a press does not add another, so each pan event is handled
  // once however many presses came before.
  const std::weak_ptr<ZAdjustCircelMove> weak = self;
  // The panel owns the recogniser, so a strong pointer in this callback would form a cycle and
  // keep the panel from ever being freed.
  m_panGestureRecognizer = std::make_shared<ui::PanGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
    if (const auto panel = weak.lock()) panel->actionForPanGesture(static_cast<ui::PanGestureRecognizer&>(recognizer));
  });
  view()->addGestureRecognizer(m_panGestureRecognizer);
}

// After this handles() yields only nulls, so a reset or move that still arrives finds nothing to
// change.
void ZAdjustCircelMove::viewDidUnload() {
  m_imageViewCircle0.reset(), m_imageViewCircle1.reset(), m_imageViewCircle2.reset(), m_imageViewCircle3.reset(),
      m_imageViewCircle4.reset();
  m_imageViewCircleLine1.reset(), m_imageViewCircleLine2.reset(), m_imageViewCircleLine3.reset(),
      m_imageViewCircleLine4.reset(), m_imageViewCircleLine5.reset();
  m_panGestureRecognizer.reset();
}

bool ZAdjustCircelMove::shouldAutorotateToInterfaceOrientation(int orientation) {
  if (foundation::Device::isTablet())
    return orientation == ui::InterfaceOrientation::LandscapeRight ||
           orientation == ui::InterfaceOrientation::LandscapeLeft;
  return orientation == ui::InterfaceOrientation::LandscapeRight;
}

// ---- rest and reset ----

void ZAdjustCircelMove::resetAllCircelState() {
  const Geometry& g = geometryForIdiom();
  const auto all = handles();
  for (AdjustCircleView* handle : all)
    if (handle) handle->showImageAtRest();
  // No handle has the tag -1, so pan events that still arrive move nothing until the next press.
  // That holds, for example, when a second finger ended the move and the first one stays down.
  m_iIndexOfMove = -1;
  for (int tag = 0; tag < kHandleCount; ++tag) {
    AdjustCircleView* handle = all[static_cast<size_t>(tag)];
    if (!handle || !handle->m_lableTitle) continue;
    handle->m_lableTitle->setText(titleFieldForTag(tag));
    handle->m_lableTitle->setFont(titleFont(g.titleSizeAtRest));
  }
  // Undoes the lift made by circleStartWithValue. Titles already in place are unaffected, so the
  // release, the timer and the pan can each call this method, even one after another.
  ui::View::animateWithDuration(kTitleSeconds, 0, ui::AnimationOption::CurveEaseOut, [all] {
    for (AdjustCircleView* handle : all)
      if (handle && handle->m_lableTitle) handle->m_lableTitle->setTransform(ui::AffineTransform::identity());
  });
}

// Borrows the path of a pan: naming each handle in turn as the moving one makes
// showPointLocationWithPoint place and report it. The delegate receives 1, 1, 0, 0.5 and 0 for
// tags 0 to 4. The x of the point is not used.
void ZAdjustCircelMove::resetAllBarValueDefault() {
  const float y = geometryForIdiom().resetY;
  for (int tag = 0; tag < kHandleCount; ++tag) {
    m_iIndexOfMove = tag;
    showPointLocationWithPoint({0, y});
  }
  // The loop leaves numbers in the labels and the last tag in m_iIndexOfMove; the rest state
  // clears both.
  resetAllCircelState();
}

// ---- the handles' reports ----

void ZAdjustCircelMove::circleStartWithValue(float value, std::int32_t tag) {
  // The delegate hears of the press before it receives the first value, which the end of this
  // method reports.
  if (const auto d = delegate.lock()) d->circelMoveStartPanGesture();
  auto& loop = foundation::RunLoop::main();
  // A rest left over from an earlier press must not end this one early.
  loop.cancelPrevious(this, kRestCall);
  const std::weak_ptr<ZAdjustCircelMove> weak = std::static_pointer_cast<ZAdjustCircelMove>(sharedController());
  // This runs only if neither a pan event nor another press comes within kRestDelay, as both
  // cancel it. The weak pointer keeps the waiting call from prolonging the panel's life.
  loop.after(
      kRestDelay,
      [weak] {
        if (const auto self = weak.lock()) self->resetAllCircelState();
      },
      this, kRestCall);
  if (AdjustCircleView* handle = handleWithTag(tag); handle && handle->m_lableTitle) {
    const std::shared_ptr<ui::Label> title = handle->m_lableTitle;
    ui::View::animateWithDuration(kTitleSeconds, 0, ui::AnimationOption::CurveEaseOut, [title] {
      title->setTransform(ui::AffineTransform::makeTranslation(0, -kTitleLift));
      title->setFont(titleFont(kTitleSizeHeld));
    });
  }
  // From here on the pan moves this handle. The report that follows goes out although nothing has
  // moved yet, so the label changes from title to number at once.
  m_iIndexOfMove = tag;
  circleValueChangeWithValue(value, tag);
}

// Called by the handle's showCurrentValue on each move and directly by a press. The range test
// leaves tag 4 as the only one that reaches the default case. The label is updated even when there
// is no delegate.
void ZAdjustCircelMove::circleValueChangeWithValue(float value, std::int32_t tag) {
  if (tag < 0 || tag >= kHandleCount) return;
  if (AdjustCircleView* handle = handleWithTag(tag); handle && handle->m_lableTitle)
    handle->m_lableTitle->setText(labelForTag(tag, value));
  const float output = outputForTag(tag, value);
  const auto d = delegate.lock();
  if (!d) return;
  switch (tag) {
    case 0:
      d->circelMoveSaturationValueChange(output);
      break;
    case 1:
      d->circelMoveContrastValueChange(output);
      break;
    case 2:
      d->circelMoveBrightnessValueChange(output);
      break;
    case 3:
      d->circelMoveTempValueChange(output);
      break;
    default:
      d->circelMoveHueValueChange(output);
      break;
  }
}

// The release sends no value to the delegate, because the press and each move have already
// reported theirs.
void ZAdjustCircelMove::circleEndWithValue(float, std::int32_t) { resetAllCircelState(); }

// ---- the pan ----

void ZAdjustCircelMove::actionForPanGesture(ui::PanGestureRecognizer& recognizer) {
  auto& loop = foundation::RunLoop::main();
  // Every pan event drops the timer started by the press; otherwise a drag lasting past kRestDelay
  // would lose its handle midway. The timer is not restarted, so a finger that pauses after moving
  // keeps its handle.
  loop.cancelPrevious(this, kRestCall);
  if (recognizer.numberOfTouches() == 1) {
    showPointLocationWithPoint(recognizer.locationOfTouch(0, view().get()));
    return;
  }
  // A second finger, or the end of the pan.
  resetAllCircelState();
  const std::weak_ptr<ZAdjustCircelMove> weak = std::static_pointer_cast<ZAdjustCircelMove>(sharedController());
  loop.after(
      kEndNoticeDelay,
      [weak] {
        if (const auto self = weak.lock()) self->didRemoveGestureRecognizer();
      },
      this, kEndNoticeCall);
}

void ZAdjustCircelMove::didRemoveGestureRecognizer() {
  if (const auto d = delegate.lock()) d->circelMoveEndPanGesture();
}

// Uses the same formula as arcX on the copies made in viewDidLoad. Callers pass a height already
// inside the range. Nothing is reported from here, which setBarWithValueS relies on.
void ZAdjustCircelMove::placeHandle(AdjustCircleView& handle, float y) const {
  const int tag = handle.tag();
  const float radius[] = {m_fRadius0, m_fRadius1, m_fRadius2, m_fRadius3, m_fRadius4};
  const float centerX[] = {m_fCenterX0, m_fCenterX1, m_fCenterX2, m_fCenterX3, m_fCenterX4};
  const float centerY[] = {m_fCenterY0, m_fCenterY1, m_fCenterY2, m_fCenterY3, m_fCenterY4};
  if (tag < 0 || tag >= kHandleCount) return;
  const auto i = static_cast<size_t>(tag);
  const float dy = y - centerY[i];
  handle.setCenter({centerX[i] + std::sqrt(std::fabs(radius[i] * radius[i] - dy * dy)), y});
}

void ZAdjustCircelMove::showPointLocationWithPoint(ui::Point point) {
  const Geometry& g = geometryForIdiom();
  // A finger beyond the range pins the handle to its end: y = 500 on the tablet becomes 456, which
  // gives v = 0.
  const float y = std::clamp(point.y, static_cast<float>(g.top), static_cast<float>(g.bottom));
  for (AdjustCircleView* handle : handles()) {
    if (!handle) continue;
    if (handle->tag() == m_iIndexOfMove) {
      placeHandle(*handle, y);
      // The value is read back from the handle's centre, so the handle has to be placed first.
      handle->showCurrentValue();
    } else {
      handle->showImageAtRest();
    }
  }
}

// Inverts outputForTag and then turns v into a height: on the tablet a saturation of 1.5 gives v =
// 0.75 and y = 456 - 0.75 * 406 = 151.5. A value above its range stops at the top. The -1 marks
// the temperature, whose handle stays where it is. Labels and m_iIndexOfMove are left alone.
void ZAdjustCircelMove::setBarWithValueS(float saturation, float contrast, float brightness, float hue) {
  const Geometry& g = geometryForIdiom();
  const float values[] = {saturation / 2, contrast / 2, (brightness + 1) / 2, -1, (hue + 180) / 360};
  const float top = static_cast<float>(g.top), bottom = static_cast<float>(g.bottom);
  for (int tag = 0; tag < kHandleCount; ++tag) {
    AdjustCircleView* handle = handleWithTag(tag);
    const float v = values[tag];
    if (!handle || v < 0) continue;  // the temperature has no value here
    placeHandle(*handle, bottom - std::clamp(v, 0.0f, 1.0f) * (bottom - top));
  }
}
