#pragma once

#include <memory>
#include <string>

#include "classes/KOGLProcessor/KOGLActionOverlay.h"
#include "classes/KOGLProcessor/KOGLView.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

// The focus and exposure overlay over the camera screen's live GL view ("KUIActionView(_iPad)",
// added by KOGLView::addActionView). Taps, drags and long presses on the picture become focus
// and exposure requests to the GL view's delegate, with the point in picture coordinates (0 to
// 1, y up); the markers show where they apply: one combined icon for a point of both, or a
// focus and an exposure icon moved by fingers of their own.
//
// A focus request goes 0.5 s after the gesture that stored its point (a newer one replaces it),
// an exposure request on the next turn of the main run loop; the lock variants likewise. Every
// callback of a gesture puts the fading of all markers 3 s later. In a render mode other than 0
// the markers stay hidden but every request is still sent. Device code 21 has no two-finger
// gestures and shows the exposure picture as its combined icon.
//
// Touch points are taken in the GL view's own coordinates, through whatever transforms lie
// between (the GL view's vertical flip, the tablet's half turn of the overlay), so the point
// requested is always the picture's point under the finger. Main thread only.
class KUIActionView : public ui::View, public KOGLActionOverlay {
 public:
  static constexpr double kFocusDelaySeconds = 0.5;
  static constexpr double kHideDelaySeconds = 3.0;
  static constexpr double kHideSeconds = 0.5;
  static constexpr const char* kCombinedIconForCode21 = "icon_camera_exposure.png";

  KUIActionView() = default;
  ~KUIActionView() override;

  // "KUIActionView_iPad" on the tablet idiom, "KUIActionView" otherwise.
  static std::string interfaceName();

  KOGLPoint m_pointToFocus;
  KOGLPoint m_pointToExposure;
  bool m_bPoint1ForFocus = false;
  bool m_bUseForBothNow = false;
  bool m_bBeginTwoFinger = false;
  bool m_bBeginTwoFingerChangeOnce = false;
  bool m_bOneFingerChangeOnce = false;
  bool m_bUseForFocusNow = false;
  bool m_bOutputGLParam = false;

  std::shared_ptr<KOGLView> m_KOGLView() const { return glView_.lock(); }
  void setM_KOGLView(const std::shared_ptr<KOGLView>& view) override { glView_ = view; }

  // Outlets: the surface of the tap and drag recognizers, the split markers and the combined
  // marker, whose superview is its container (hidden while the split markers are in use).
  std::weak_ptr<ui::View> ui_viewFocusExpo;
  std::weak_ptr<ui::ImageView> ui_imageViewFocusIcon;
  std::weak_ptr<ui::ImageView> ui_imageViewExposureIcon;
  std::weak_ptr<ui::ImageView> ui_imgviewBothIcon;

  // ---- gestures ----
  void actionForTap(ui::GestureRecognizer& recognizer);
  void actionForPanGesture(ui::GestureRecognizer& recognizer);
  void handleLongPress(ui::GestureRecognizer& recognizer);
  void addGesture();

  // ---- delayed calls ----
  void focusAtCurrentPoint();
  void exposureAtCurrentPoint();
  void focusAtCurrentPointAndLock();
  void exposureAtCurrentPointAndLock();
  void hideAll();
  // Shows the split markers (nothing on device code 21).
  void onSplit(ui::Responder* sender);

  void willMoveToSuperview(ui::View* newSuperview) override;

  // The picture point of a point in the overlay (not a number without a GL view).
  KOGLPoint normalizedPoint(ui::Point p) const;

 private:
  struct Frames;
  Frames readFrames() const;
  std::shared_ptr<ui::View> container() const;
  bool showMarkers() const;
  void showSplitIcons();
  void showCombinedIconAt(ui::Point p);
  void moveFocusIcon(ui::Point p);
  void moveExposureIcon(ui::Point p);
  void requestFocus(KOGLPoint n, bool lock);
  void requestExposure(KOGLPoint n, bool lock, double delay = 0);
  void writeTouchCenter(KOGLPoint n);
  void rescheduleHide();
  void oneFingerTap(ui::Point p, const Frames& f);
  void twoFingerTap(ui::Point a, ui::Point b, const Frames& f);
  void oneFingerPan(ui::GestureRecognizer& recognizer, const Frames& f);
  void twoFingerPan(ui::GestureRecognizer& recognizer, const Frames& f);
  void oneFingerPress(ui::GestureRecognizer& recognizer, const Frames& f);
  void twoFingerPress(ui::GestureRecognizer& recognizer, const Frames& f);
  void pulse(const std::shared_ptr<ui::View>& view, const std::vector<double>& durations);
  void removeGestures();

  std::weak_ptr<KOGLView> glView_;
  std::vector<std::shared_ptr<ui::GestureRecognizer>> focusExpoRecognizers_;
};
