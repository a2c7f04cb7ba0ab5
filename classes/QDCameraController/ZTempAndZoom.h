#pragma once

#include <memory>

#include "CircleView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/ViewController.h"

// What the zoom dial tells its host. All optional.
class ZTempAndZoomDelegate {
 public:
  virtual ~ZTempAndZoomDelegate() = default;
  // Knob 0's value, 0 (bottom) to 1 (top).
  virtual void tempAndZoomTempValueChange(float value) { (void)value; }
  // Knob 1's factor, 1 to 4.
  virtual void tempAndZoomZoomValueChange(float value) { (void)value; }
  virtual void tempAndZoomStartPanGesture() {}
  // 0.5 s after the finger of a drag has lifted.
  virtual void tempAndZoomEndPanGesture() {}
  // At every step of the panel's pan.
  virtual void tempAndZoomDidMove() {}
};

// The zoom dial: a small panel that the camera screen shows beside the record button while it
// records, with two knobs that slide along arcs of their own. Dragging a knob up or down sets a
// value from 0 to 1, shown in its title as a factor "1.0 X" to "4.0 X" and reported to the
// delegate; knob 0 (m_imageViewTemp) is the zoom control the camera screen uses, knob 1
// (m_imageViewZoom) works the same way on its own arc. The arc picture's container follows the
// dragged knob, so the picture shows from the knob down.
//
// A finger on a knob gives the knob its touch-down (the knob grows, its title lifts); the
// panel's pan recogniser then moves it, and once the pan is recognised the knob's touch is
// cancelled, so the lift of a drag reaches the knob as a cancel and the pan's end resets the
// dial and sends the end notice 0.5 s later. A finger that lifts without a pan ends through the
// knob's touch-up: the dial resets and no end notice is sent. The panel keeps one pan
// recogniser on its view.
//
// The view comes from the interface file "ZTempAndZoom_iPad" on the tablet and "ZTempAndZoom"
// on the phone. Made with create(). Main thread only.
class ZTempAndZoom : public ui::ViewController, public CircleViewDelegate {
 public:
  static constexpr double kTitleSeconds = 0.25;
  static constexpr double kEndNoticeDelay = 0.5;
  static constexpr float kTitleLift = 30;  // points the held knob's title rises

  static std::shared_ptr<ZTempAndZoom> create();
  ZTempAndZoom();
  ~ZTempAndZoom() override;

  void viewDidLoad() override;
  void viewDidUnload() override;
  // On the phone landscape right only; on the tablet either landscape orientation.
  bool shouldAutorotateToInterfaceOrientation(int orientation) override;

  // Moves the knob being dragged to the height of `point` (in the panel's view), within the
  // knobs' range; the other knob shows its picture at rest.
  void showPointLocationWithPoint(ui::Point point);
  // The action of the pan recogniser.
  void actionForPanGesture(ui::PanGestureRecognizer& recognizer);
  // Sends the end notice.
  void didRemoveGestureRecognizer();

  void circleStartWithValue(float value, int tag) override;
  void circleValueChangeWithValue(float value, int tag) override;
  void circleEndWithValue(float value, int tag) override;

  // The arcs: knob 0's, knob 1's.
  float m_fRadiusTemp = 0, m_fCenterTempX = 0, m_fCenterTempY = 0;
  float m_fRadiusZoom = 0, m_fCenterZoomX = 0, m_fCenterZoomY = 0;
  // The tag of the knob being dragged; -1 when none.
  int m_iIndexOfMove = -1;
  std::shared_ptr<ui::PanGestureRecognizer> m_panGestureRecognizer;
  std::shared_ptr<CircleView> m_imageViewTemp;
  std::shared_ptr<CircleView> m_imageViewZoom;
  // The arc picture; its superview is the container that follows the dragged knob.
  std::shared_ptr<ui::ImageView> ui_imgviewCircleRotateBg;
  std::weak_ptr<ZTempAndZoomDelegate> delegate;

 private:
  CircleView* knobWithTag(int tag) const;
  // Puts a pan recogniser on the panel's view unless the one it holds is there.
  void attachPanGestureRecognizer();
  // Both knobs at rest, titled "Zoom" in the font at rest, none dragged.
  void resetKnobs();
};
