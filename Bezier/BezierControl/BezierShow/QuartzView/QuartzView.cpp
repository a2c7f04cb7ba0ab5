/*
 * Draws and edits four tone curves, a master and one per colour channel, and turns them into
 * 256-entry level tables. A curve is a list of key points in view coordinates, kept as strings in
 * order of x; BezierModel runs a spline through them, coarsely for drawing and level by level for
 * the tables. m_state picks the curve that touches edit. After a touch, curveDidChange rebuilds
 * the tables, composes each channel with the master and tells the delegate, which can fetch the
 * results as encoded strings. setDefaultGammaValue supplies the two end keys that editing starts
 * from.
 */
#include "QuartzView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Bezier/BezierControl/BezierModel/BezierModel.h"
#include "platform/foundation/Device.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/PointString.h"
#include "platform/ui/Touch.h"

namespace {

const auto kInterface = ui::InterfaceClass<QuartzView>("QuartzView");

// Samples every 5 points for drawing, one per level for the tables.
constexpr double kDrawPrecision = 5.0;
constexpr double kTablePrecision = 1.0;
constexpr float kCurveWidth = 3;
constexpr float kHandleRadius = 6;
// A new key needs this much room from both neighbours; a touch hits a key when the key's
// 10 x 10 square lies inside the 60 x 60 square around the finger.
constexpr float kInsertGap = 30;
constexpr float kHitSquare = 60;
constexpr float kKeySquare = 10;
// A dragged key keeps this far from its neighbours (an inner key closer than that goes).
constexpr float kNeighbourGap = 5;

const ui::Color kMasterColor = ui::Color::rgba(0.8f, 0.8f, 0.8f, 1);
const ui::Color kRedColor = ui::Color::rgba(1, 0, 0, 1);
const ui::Color kGreenColor = ui::Color::rgba(0, 1, 0, 1);
const ui::Color kBlueColor = ui::Color::rgba(0, 0, 1, 1);
const ui::Color kGridColor = ui::Color::white(1, 0.5f);

// Cuts off the fraction and limits the result: 127.9 gives 127 and 260 gives 255. The test is
// written as !(value > 0) so that NaN gives 0 too and never reaches the cast.
std::uint8_t clampLevel(double value) {
  if (!(value > 0)) return 0;
  if (value > 255) return 255;
  return static_cast<std::uint8_t>(value);
}

bool isIdentity(const curvetable::Table& table) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i] != i) return false;
  return true;
}

std::vector<ui::Point> parseKeys(const std::vector<std::string>& keys) {
  std::vector<ui::Point> points;
  points.reserve(keys.size());
  for (const std::string& key : keys) points.push_back(ui::pointFromString(key));
  return points;
}

}  // namespace

QuartzView::QuartzView() : QuartzView(ui::Rect{}) {}

// Sets up only the curve area and the background; the starting keys come from
// setDefaultGammaValue, which the editor calls when its own view loads.
QuartzView::QuartzView(const ui::Rect& frame) : ui::View(frame), m_rectForCurve(curveRectForIdiom()) {
  setBackgroundColor(ui::Color::black());
  setOpaque(true);
}

ui::Rect QuartzView::curveRectForIdiom() {
  const float side = foundation::Device::isTablet() ? kCurveSideTablet : kCurveSidePhone;
  return {kCurveOrigin, kCurveOrigin, side, side};
}

// Maps a distance within the curve area to a level in whole numbers. Both inputs lose their
// fraction first: 100.7 in an extent of 300 gives 100 * 255 / 300 = 85. NaN counts as 0, and an
// extent that truncates to 0 gives 0 instead of a division by zero. The result isn't limited: an
// offset outside the area gives a level outside 0 to 255.
int QuartzView::tableLevel(float offset, float extent) {
  // Clamped first so that the whole numbers fit; the curve area is a few hundred points.
  const double whole = std::trunc(std::clamp<double>(std::isnan(offset) ? 0.0 : offset, -1e6, 1e6));
  const double side = std::trunc(std::clamp<double>(std::isnan(extent) ? 0.0 : extent, -1e6, 1e6));
  if (side == 0) return 0;
  return static_cast<int>(static_cast<long long>(whole) * 255 / static_cast<long long>(side));
}

void QuartzView::setDefaultGammaValue() {
  m_rectForCurve = curveRectForIdiom();
  // Identity matches the straight line between the two corner keys set below, so the tables need
  // no rebuilding here.
  for (Table* table :
       {&m_rgbGammaData, &m_rGammaData, &m_gGammaData, &m_bGammaData, &m_rGammaDataO, &m_gGammaDataO, &m_bGammaDataO})
    *table = curvetable::identity();
  m_bRGammaChanged = m_bGGammaChanged = m_bBGammaChanged = m_bRGBGammaChanged = false;
  const ui::Rect& r = m_rectForCurve;
  for (std::vector<std::string>* keys :
       {&getKeyPtRGBArray(), &getKeyPtRArray(), &getKeyPtGArray(), &getKeyPtBArray()}) {
    keys->clear();
    // y grows downwards, so this key on the area's lower edge is level 0 and the next, on its
    // upper edge, is level 255.
    keys->push_back(ui::stringFromPoint({r.origin.x, r.origin.y + r.size.height}));
    keys->push_back(ui::stringFromPoint({r.origin.x + r.size.width, r.origin.y}));
  }
  auto d = delegate.lock();
  if (d && d->respondsToQuartzViewTouchPoint()) d->quartzViewTouchPoint({0, 0});
  m_state = 0;
  setNeedsDisplay();
  // Locked again because the callback above may have cleared or replaced the delegate. The change
  // is reported last, when keys, tables and state agree.
  d = delegate.lock();
  if (d && d->respondsToQuartzViewCurveDidChangeWithType()) d->quartzViewCurveDidChangeWithType(0);
}

// The four switches change only which curve is edited and drawn with handles. The tables don't
// depend on that, so no change is reported.
void QuartzView::switchToRGB() {
  m_state = 0;
  setNeedsDisplay();
}

void QuartzView::switchToR() {
  m_state = 1;
  setNeedsDisplay();
}

void QuartzView::switchToG() {
  m_state = 2;
  setNeedsDisplay();
}

void QuartzView::switchToB() {
  m_state = 3;
  setNeedsDisplay();
}

// The three channel strings already include the master curve. getRGBGammaString gives the master
// alone, so applying it on top of them would count it twice.
std::string QuartzView::getRGammaString() const { return curvetable::encode(m_rGammaDataO); }
std::string QuartzView::getGGammaString() const { return curvetable::encode(m_gGammaDataO); }
std::string QuartzView::getBGammaString() const { return curvetable::encode(m_bGammaDataO); }
std::string QuartzView::getRGBGammaString() const { return curvetable::encode(m_rgbGammaData); }

// Returns the list itself, not a copy, because the touch handlers edit it in place.
std::vector<std::string>& QuartzView::activeKeys() {
  switch (m_state) {
    case 1:
      return getKeyPtRArray();
    case 2:
      return getKeyPtGArray();
    case 3:
      return getKeyPtBArray();
    default:
      return getKeyPtRGBArray();
  }
}

// Fills the table in three parts. With keys at levels 10 and 200, entries 0 to 9 take the first
// key's value, 200 to 255 the last one's, and spline samples fill 10 to 200. First and last go by
// position, so the keys must be in ascending x. The result says whether the table differs from
// identity; an empty list leaves the table as it was.
bool QuartzView::buildTable(const std::vector<std::string>& keys, Table& table) const {
  const ui::Rect& r = m_rectForCurve;
  std::vector<std::string> tableKeys;
  int firstX = 0, firstY = 0, lastX = 0, lastY = 0;
  for (const ui::Point& p : parseKeys(keys)) {
    const int x = tableLevel(p.x - r.origin.x, r.size.width);
    // Flipped so that up means brighter: 75 points down in an area 300 high is 63 levels from the
    // top, hence level 192.
    const int y = 255 - tableLevel(p.y - r.origin.y, r.size.height);
    if (tableKeys.empty()) firstX = x, firstY = y;
    lastX = x, lastY = y;
    tableKeys.push_back(ui::stringFromPoint({static_cast<float>(x), static_cast<float>(y)}));
  }
  if (tableKeys.empty()) return !isIdentity(table);

  for (int i = 0; i < std::min(firstX, 256); ++i) table[i] = clampLevel(firstY);
  for (int i = std::max(lastX, 0); i <= 255; ++i) table[i] = clampLevel(lastY);

  BezierModel model;
  model.setDataWithPoints(tableKeys);
  model.setPrecision(kTablePrecision);
  const std::vector<VectorObj>& samples = model.getBezierPointF();
  // The model gives each segment both of its ends, so a segment's first sample repeats the
  // last one of the segment before. Written once, the samples of whole-number keys fill
  // X(first) ... X(last) exactly and every key lands on its own entry.
  const std::vector<std::size_t>& starts = model.segmentStarts();
  // With the first two keys at X 0 and 100, samples 0 to 100 fill entries 0 to 100. Sample 101 is
  // X 100 again and is skipped, so sample 102 lands on entry 101.
  std::size_t nextStart = 1;
  int entry = firstX;
  for (std::size_t k = 0; k < samples.size() && entry <= 255; ++k) {
    if (nextStart < starts.size() && k == starts[nextStart]) {
      ++nextStart;
      continue;
    }
    // A spline can swing past its keys, so samples beyond 0 to 255 are clamped. Entries below 0
    // are counted but not written.
    if (entry >= 0) table[entry] = clampLevel(std::trunc(samples[k].toPoint().y));
    ++entry;
  }
  return !isIdentity(table);
}

void QuartzView::composeOutput(const Table& channel, Table& output) const {
  // The channel curve applies first, then the master: if channel[100] is 120 and the master maps
  // 120 to 140, output[100] is 140.
  for (std::size_t i = 0; i < output.size(); ++i) output[i] = m_rgbGammaData[channel[i]];
}

void QuartzView::getImageGammaRGB() {
  m_bRGBGammaChanged = buildTable(getKeyPtRGBArray(), m_rgbGammaData);
  // The master is part of every output, so all three are composed anew. The channel functions
  // below compose only their own and use the master table as it stands.
  composeOutput(m_rGammaData, m_rGammaDataO);
  composeOutput(m_gGammaData, m_gGammaDataO);
  composeOutput(m_bGammaData, m_bGammaDataO);
}

void QuartzView::getImageGammaR() {
  m_bRGammaChanged = buildTable(getKeyPtRArray(), m_rGammaData);
  composeOutput(m_rGammaData, m_rGammaDataO);
}

void QuartzView::getImageGammaG() {
  m_bGGammaChanged = buildTable(getKeyPtGArray(), m_gGammaData);
  composeOutput(m_gGammaData, m_gGammaDataO);
}

void QuartzView::getImageGammaB() {
  m_bBGammaChanged = buildTable(getKeyPtBArray(), m_bGammaData);
  composeOutput(m_bGammaData, m_bGammaDataO);
}

// ---- drawing ----

void QuartzView::drawRect(ui::GraphicsContext& context, const ui::Rect&) { drawInContext(context); }

void QuartzView::drawInContext(ui::GraphicsContext& context) {
  const ui::Rect& r = m_rectForCurve;
  context.setStrokeColor(kGridColor);
  for (int i = 1; i <= 3; ++i) {
    const float y = r.origin.y + r.size.height * i / 4;
    const float x = r.origin.x + r.size.width * i / 4;
    context.strokeLine({r.origin.x, y}, {r.origin.x + r.size.width, y});
    context.strokeLine({x, r.origin.y}, {x, r.origin.y + r.size.height});
  }

  switch (m_state) {
    case 0:
      // Beside the master, a channel curve is shown only once it has an inner key. The master is
      // drawn last, so it lies on top and alone carries handles.
      if (m_keyPtR.size() >= 3) drawCurve(context, m_keyPtR, kRedColor, false);
      if (m_keyPtG.size() >= 3) drawCurve(context, m_keyPtG, kGreenColor, false);
      if (m_keyPtB.size() >= 3) drawCurve(context, m_keyPtB, kBlueColor, false);
      drawCurve(context, m_keyPtRGB, kMasterColor, true);
      break;
    case 1:
      drawCurve(context, m_keyPtR, kRedColor, true);
      break;
    case 2:
      drawCurve(context, m_keyPtG, kGreenColor, true);
      break;
    case 3:
      drawCurve(context, m_keyPtB, kBlueColor, true);
      break;
    default:
      break;
  }
}

// Keys taken from touches pass through here and stay inside the area; in drawing, a spline that
// overshoots runs along the edge instead.
ui::Point QuartzView::clampToCurve(ui::Point p) const {
  const ui::Rect& r = m_rectForCurve;
  return {std::clamp(p.x, r.origin.x, r.origin.x + r.size.width),
          std::clamp(p.y, r.origin.y, r.origin.y + r.size.height)};
}

void QuartzView::drawCurve(ui::GraphicsContext& context, const std::vector<std::string>& keys, const ui::Color& color,
                           bool withHandles) const {
  BezierModel model;
  model.setDataWithPoints(keys);
  model.setPrecision(kDrawPrecision);
  const std::vector<VectorObj>& samples = model.getBezierPointF();
  if (samples.empty()) return;

  const ui::Rect& r = m_rectForCurve;
  context.setStrokeColor(color);
  context.setLineWidth(kCurveWidth);
  context.beginPath();
  const ui::Point first = clampToCurve(samples.front().toPoint());
  context.moveTo(first);
  for (std::size_t i = 1; i < samples.size(); ++i) context.lineTo(clampToCurve(samples[i].toPoint()));
  const ui::Point last = clampToCurve(samples.back().toPoint());
  // Flat lead-in and lead-out to the area's edges when the curve's ends stop short of them.
  if (first.x > r.origin.x) {
    context.moveTo(first);
    context.lineTo({r.origin.x, first.y});
  }
  if (last.x < r.origin.x + r.size.width) {
    context.moveTo(last);
    context.lineTo({r.origin.x + r.size.width, last.y});
  }
  context.strokePath();

  if (!withHandles) return;
  context.beginPath();
  for (const ui::Point& key : parseKeys(keys)) {
    const ui::Point c = clampToCurve(key);
    // Starts at the arc's own starting point, so no line joins one handle to the next.
    context.moveTo({c.x + kHandleRadius, c.y});
    context.addArc(c, kHandleRadius, 0, static_cast<float>(2 * std::numbers::pi), true);
    context.closePath();
  }
  context.strokePath();
}

// ---- touches ----

void QuartzView::reportTouchPoint(ui::Point location) {
  // In levels, as the keys map to table space, so that the editor's labels read 0 ... 255 over
  // the whole curve area on either idiom.
  const ui::Rect& r = m_rectForCurve;
  const int a = std::clamp(tableLevel(location.x - r.origin.x, r.size.width), 0, 255);
  // y stays counted from the top; the editor turns it into an output level.
  const int b = std::clamp(tableLevel(location.y - r.origin.y, r.size.height), 0, 255);
  auto d = delegate.lock();
  if (d && d->respondsToQuartzViewTouchPoint()) d->quartzViewTouchPoint({static_cast<float>(a), static_cast<float>(b)});
}

void QuartzView::curveDidChange() {
  // A master edit leaves the channel tables valid. Otherwise the channels are rebuilt first, and
  // the master step at the end composes all three outputs from them.
  if (m_state == 0) {
    getImageGammaRGB();
  } else {
    getImageGammaR();
    getImageGammaG();
    getImageGammaB();
    getImageGammaRGB();
  }
  auto d = delegate.lock();
  if (d && d->respondsToQuartzViewCurveDidChangeWithType()) d->quartzViewCurveDidChangeWithType(m_state);
}

void QuartzView::touchesBegan(const ui::TouchSet& touches, const ui::Event&) {
  if (touches.empty()) return;
  const ui::Point location = touches.front()->locationInView(this);
  reportTouchPoint(location);
  const ui::Point p = clampToCurve(location);

  std::vector<std::string>& keys = activeKeys();
  m_bDrag = false;
  const std::size_t count = keys.size();
  for (std::size_t i = 0; i + 1 < count; ++i) {
    const ui::Point left = ui::pointFromString(keys[i]);
    const ui::Point right = ui::pointFromString(keys[i + 1]);
    // With keys at x 10 and 310, a touch at 150 inserts a key between them. At most one goes in:
    // for the following pairs the left key is the new one or lies beyond it.
    if (left.x + kInsertGap < p.x && p.x < right.x - kInsertGap && 0 < p.y && p.y < bounds().size.height) {
      keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(i) + 1, ui::stringFromPoint(p));
      m_bDrag = true;
      m_moveflag = static_cast<std::int32_t>(i + 1);
    }
  }
  // A key is hit within roughly 25 points of the finger on both axes, and the last one hit wins.
  // Neighbours of a key just inserted are over 30 points away, so they can't take the drag from
  // it.
  const ui::Rect hit{std::trunc(p.x - kHitSquare / 2), std::trunc(p.y - kHitSquare / 2), kHitSquare, kHitSquare};
  for (std::size_t i = 0; i < count && i < keys.size(); ++i) {
    const ui::Point key = ui::pointFromString(keys[i]);
    if (hit.contains(ui::Rect{key.x - kKeySquare / 2, key.y - kKeySquare / 2, kKeySquare, kKeySquare})) {
      m_bDrag = true;
      m_moveflag = static_cast<std::int32_t>(i);
    }
  }
  setNeedsDisplay();
  curveDidChange();
}

void QuartzView::touchesMoved(const ui::TouchSet& touches, const ui::Event&) {
  if (touches.empty()) return;
  const ui::Point location = touches.front()->locationInView(this);
  reportTouchPoint(location);
  const ui::Point p = clampToCurve(location);

  std::vector<std::string>& keys = activeKeys();
  const std::size_t n = keys.size();
  const std::size_t k = static_cast<std::size_t>(m_moveflag);
  const ui::Rect b = bounds();
  // m_moveflag may be out of date or negative, so it is checked against the list before any key is
  // read.
  if (m_bDrag && m_moveflag >= 0 && k < n && n >= 2 && b.contains(ui::Rect{p.x, p.y, kKeySquare, kKeySquare})) {
    if (k > 0 && k + 1 < n) {
      const float left = ui::pointFromString(keys[k - 1]).x;
      const float right = ui::pointFromString(keys[k + 1]).x;
      // With neighbours at 100 and 200 the key follows the finger between 105 and 195. Beyond that
      // it is removed and the drag ends, which keeps the keys in ascending x.
      if (left + kNeighbourGap < p.x && p.x < right - kNeighbourGap) {
        keys[k] = ui::stringFromPoint(p);
      } else {
        keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(k));
        m_bDrag = false;
      }
    } else if (k == 0) {
      // End keys are never removed: too close to the neighbour, they just stay where they were.
      if (p.x < ui::pointFromString(keys[1]).x - kNeighbourGap) keys[0] = ui::stringFromPoint(p);
    } else if (p.x > ui::pointFromString(keys[n - 2]).x + kNeighbourGap) {
      keys[k] = ui::stringFromPoint(p);
    }
  }
  setNeedsDisplay();
  curveDidChange();
}

void QuartzView::touchesEnded(const ui::TouchSet& touches, const ui::Event&) {
  if (touches.empty()) return;
  reportTouchPoint(touches.front()->locationInView(this));
  // The keys don't change here, but the report goes out again and so restarts the editor's delayed
  // send.
  curveDidChange();
}

// Edits made before the cancel stay, since each step has already rebuilt the tables and reported
// them.
void QuartzView::touchesCancelled(const ui::TouchSet&, const ui::Event&) {}
