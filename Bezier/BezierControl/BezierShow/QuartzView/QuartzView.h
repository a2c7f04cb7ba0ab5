#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QuartzViewDelegate.h"
#include "classes/KCameraRenderControl/KCurveTable.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"

// The tone-curve editor: a master curve for all three channels and one curve each for red,
// green and blue, edited with one finger and turned into 256-entry tables.
//
// Each curve is a natural cubic spline through its key points, kept as point strings in view
// coordinates (y down), in increasing x; the first and the last key stay, inner keys are
// inserted, dragged and deleted. A key maps to table space as
//   X = (trunc(px - rect.x) * 255) div trunc(rect.width)
//   Y = 255 - (trunc(py - rect.y) * 255) div trunc(rect.height)
// so the curve area's left edge is input 0, its right edge input 255, its bottom edge output 0
// and its top edge output 255. The outputs are the channel curve followed by the master curve:
// O[i] = master[channel[i]].
//
// Every touch began, moved and ended rebuilds the tables of the active curve and tells the
// delegate; a cancelled touch does nothing. The frame must hold the curve area and 10 points of
// room right of and below it, for the end keys to follow a finger along its right and bottom
// edges. Main thread only.
class QuartzView : public ui::View {
 public:
  using Table = curvetable::Table;

  // The curve area's corner, and its side on the tablet and phone idioms.
  static constexpr float kCurveOrigin = 25;
  static constexpr float kCurveSideTablet = 470;
  static constexpr float kCurveSidePhone = 250;

  QuartzView();
  explicit QuartzView(const ui::Rect& frame);

  // Identity tables and two keys per curve (bottom-left and top-right corner), then the touch
  // point (0, 0), the master curve active, and the change type 0.
  void setDefaultGammaValue();
  // Make a curve the active one and redraw; tables and delegate are left alone.
  void switchToRGB();
  void switchToR();
  void switchToG();
  void switchToB();

  // The gamma strings of the three outputs, and of the master table.
  std::string getRGammaString() const;
  std::string getGGammaString() const;
  std::string getBGammaString() const;
  std::string getRGBGammaString() const;
  // The outputs' and the master table's 256 bytes.
  const std::uint8_t* getRGammaData() const { return m_rGammaDataO.data(); }
  const std::uint8_t* getGGammaData() const { return m_gGammaDataO.data(); }
  const std::uint8_t* getBGammaData() const { return m_bGammaDataO.data(); }
  const std::uint8_t* getRGBGammaData() const { return m_rgbGammaData.data(); }
  // Taken and ignored: the tables come from the curves only.
  void setRGammaData(const std::uint8_t*) {}
  void setGGammaData(const std::uint8_t*) {}
  void setBGammaData(const std::uint8_t*) {}

  // Rebuild one curve's table from its keys; a channel build recomputes its output, the master
  // build all three.
  void getImageGammaRGB();
  void getImageGammaR();
  void getImageGammaG();
  void getImageGammaB();

  std::vector<std::string>& getKeyPtRGBArray() { return m_keyPtRGB; }
  std::vector<std::string>& getKeyPtRArray() { return m_keyPtR; }
  std::vector<std::string>& getKeyPtGArray() { return m_keyPtG; }
  std::vector<std::string>& getKeyPtBArray() { return m_keyPtB; }

  void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;
  void drawInContext(ui::GraphicsContext& context);

  void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;

  // One coordinate of the curve area in table space: (trunc(offset) * 255) div trunc(extent).
  static int tableLevel(float offset, float extent);

  std::vector<std::string> m_keyPtRGB, m_keyPtR, m_keyPtG, m_keyPtB;
  std::int32_t m_state = 0;  // 0 master, 1 red, 2 green, 3 blue
  ui::Rect m_rectForCurve;
  Table m_rgbGammaData = curvetable::identity();
  Table m_rGammaData = curvetable::identity();
  Table m_gGammaData = curvetable::identity();
  Table m_bGammaData = curvetable::identity();
  Table m_rGammaDataO = curvetable::identity();
  Table m_gGammaDataO = curvetable::identity();
  Table m_bGammaDataO = curvetable::identity();
  // Whether each table differs from the identity.
  bool m_bRGammaChanged = false;
  bool m_bGGammaChanged = false;
  bool m_bBGammaChanged = false;
  bool m_bRGBGammaChanged = false;
  // Whether a key of the active curve is being dragged, and its index.
  bool m_bDrag = false;
  std::int32_t m_moveflag = 0;
  std::weak_ptr<QuartzViewDelegate> delegate;

 private:
  static ui::Rect curveRectForIdiom();
  std::vector<std::string>& activeKeys();
  ui::Point clampToCurve(ui::Point p) const;
  // Builds `table` from the keys; false when the keys give the identity.
  bool buildTable(const std::vector<std::string>& keys, Table& table) const;
  void composeOutput(const Table& channel, Table& output) const;
  void drawCurve(ui::GraphicsContext& context, const std::vector<std::string>& keys, const ui::Color& color,
                 bool withHandles) const;
  // The first step of every touch event: where the finger is, in levels.
  void reportTouchPoint(ui::Point location);
  // The last step: rebuild the tables the active curve feeds and tell the delegate.
  void curveDidChange();
};
