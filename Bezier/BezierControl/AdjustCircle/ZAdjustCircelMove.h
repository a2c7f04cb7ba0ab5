#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "AdjustCircleView.h"
#include "ZAdjustCircelMoveDelegate.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/ViewController.h"

// The Adjust tab's arc sliders: five handles, each running along a circular arc of its own, for
// saturation (tag 0), contrast (1), brightness (2), colour temperature (3) and hue (4). A press
// on a handle raises its title; the panel's one-finger pan then moves it to the finger's height
// on its arc, and every step reports the tag's output to the delegate:
//   saturation 2v, contrast 2v, brightness 2v - 1, temperature v, hue 2 * (180v) - 180,
// neutral at v = 0.5. The handle's label shows the output while it moves ("%.2f", for the
// temperature "%.2f K" of (7500v + 2500) / 1000) and its title at rest.
//
// Holding a handle still for 2.0 s brings the rest state while the finger is down; a second
// finger (or the pan's end) brings it at once and the end notice 0.5 s later. Both are delayed
// calls on the main run loop, cancelled when the panel goes. The panel keeps exactly one pan
// recogniser, the one made when its view loaded.
//
// The view comes from "ZAdjustCircelMove_iPad" on the tablet and "ZAdjustCircelMove" on the
// phone; it places the handles at their reset heights. Made with create(). Main thread only.
class ZAdjustCircelMove : public ui::ViewController, public AdjustCircleViewDelegate {
 public:
  static constexpr double kRestDelay = 2.0;
  static constexpr double kEndNoticeDelay = 0.5;
  static constexpr double kTitleSeconds = 0.25;
  static constexpr float kTitleLift = 20;
  static constexpr float kTitleSizeHeld = 16;
  static constexpr int kHandleCount = 5;

  // One idiom's geometry: per tag the arc's radius and centre x; the centre y of every arc, the
  // handles' range of heights, their reset height, the title's frame in its handle and its size.
  struct Geometry {
    std::array<float, kHandleCount> radius;
    std::array<float, kHandleCount> centerX;
    float centerY;
    std::int32_t top, bottom;
    float resetY;
    ui::Rect titleFrame;
    float titleSizeAtRest;
  };
  static const Geometry& geometryForIdiom();
  // x of the point at height y on the arc of `tag`: cx + sqrt|R^2 - (y - cy)^2|.
  static float arcX(const Geometry& geometry, int tag, float y);
  // The output of `tag` for v (v itself for a tag outside 0 to 4), and its label text.
  static float outputForTag(int tag, float v);
  static std::string labelForTag(int tag, float v);
  static const char* titleForTag(int tag);

  static std::shared_ptr<ZAdjustCircelMove> create();
  ZAdjustCircelMove();
  ~ZAdjustCircelMove() override;

  void viewDidLoad() override;
  void viewDidUnload() override;
  // On the phone landscape right only; on the tablet either landscape orientation.
  bool shouldAutorotateToInterfaceOrientation(int orientation) override;

  std::shared_ptr<ZAdjustCircelMoveDelegate> getDelegate() const { return delegate.lock(); }
  void setDelegate(std::weak_ptr<ZAdjustCircelMoveDelegate> d) { delegate = std::move(d); }

  // Every handle to its reset height, tags 0 to 4 in order, each reporting its neutral output;
  // then the rest state.
  void resetAllBarValueDefault();
  // The rest state: every handle at rest, titles back, nothing being moved.
  void resetAllCircelState();
  void actionForPanGesture(ui::PanGestureRecognizer& recognizer);
  // Moves the handle being moved to the height of `point` (clamped to the range) on its arc.
  void showPointLocationWithPoint(ui::Point point);
  // Sends the end notice.
  void didRemoveGestureRecognizer();

  // Detail mode: nothing in the application turns it on.
  void setForDetailAdjust() { m_bForDetailAdjust = true; }
  // Places the handles for the given outputs (saturation, contrast, brightness, hue), without
  // reporting them.
  void setBarWithValueS(float saturation, float contrast, float brightness, float hue);

  void circleStartWithValue(float value, std::int32_t tag) override;
  void circleValueChangeWithValue(float value, std::int32_t tag) override;
  void circleEndWithValue(float value, std::int32_t tag) override;

  AdjustCircleView* handleWithTag(int tag) const;

  std::shared_ptr<AdjustCircleView> m_imageViewCircle0, m_imageViewCircle1, m_imageViewCircle2, m_imageViewCircle3,
      m_imageViewCircle4;
  std::shared_ptr<ui::ImageView> m_imageViewCircleLine1, m_imageViewCircleLine2, m_imageViewCircleLine3,
      m_imageViewCircleLine4, m_imageViewCircleLine5;
  float m_fRadius0 = 0, m_fRadius1 = 0, m_fRadius2 = 0, m_fRadius3 = 0, m_fRadius4 = 0;
  float m_fCenterX0 = 0, m_fCenterX1 = 0, m_fCenterX2 = 0, m_fCenterX3 = 0, m_fCenterX4 = 0;
  float m_fCenterY0 = 0, m_fCenterY1 = 0, m_fCenterY2 = 0, m_fCenterY3 = 0, m_fCenterY4 = 0;
  std::int32_t m_iIndexOfMove = -1;
  std::shared_ptr<ui::PanGestureRecognizer> m_panGestureRecognizer;
  std::string m_strShowSturation, m_strShowContrast, m_strShowBrightness, m_strShowHueOrTemp, m_strShowHueOnly;
  bool m_bForDetailAdjust = false;
  std::weak_ptr<ZAdjustCircelMoveDelegate> delegate;

 private:
  std::array<AdjustCircleView*, kHandleCount> handles() const;
  const std::string& titleFieldForTag(int tag) const;
  void placeHandle(AdjustCircleView& handle, float y) const;
};
