#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "BeizerShowControllerDelegate.h"
#include "Bezier/BezierControl/AdjustCircle/ZAdjustCircelMoveDelegate.h"
#include "Bezier/BezierControl/BezierShow/QuartzView/QuartzViewDelegate.h"
#include "Bezier/BezierControl/MaskControl/MaskControlDelegate.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ViewController.h"

class QuartzView;
class ZAdjustCircelMove;
class MaskControl;

// The editing panel laid over the camera preview while the user tunes a filter, with three
// tabs: Curve (the tone-curve view and its master, red, green and blue buttons, with the input
// and output level under the finger), Adjust (the arc sliders, made when the tab first opens)
// and Mask (the mask list, likewise). What they report becomes the delegate's callbacks, each
// sent only when the delegate responds to it.
//
// A tab button that is selected means its tab is NOT showing. Curve changes reach the delegate
// at once as three gamma strings and 0.25 s after the last change as the strings again and then
// m_dicGamma itself: one dictionary kept for the editor's life and updated in place, so a
// receiver that keeps it sees every later curve.
//
// The host opens the panel by making it, framing and inserting its view (which loads it),
// sending onButtonReset(nullptr) and then setting its delegate; it closes by clearing the
// delegate first. A delayed send still pending when the editor goes is cancelled with it.
//
// The view comes from "BeizerShowController_iPad" on the tablet and "BeizerShowController" on
// the phone. Made with create(). Main thread only.
class BeizerShowController : public ui::ViewController,
                             public QuartzViewDelegate,
                             public ZAdjustCircelMoveDelegate,
                             public MaskControlDelegate,
                             public ui::ImagePickerControllerDelegate {
 public:
  static constexpr double kCurveSendDelay = 0.25;

  static std::shared_ptr<BeizerShowController> create();
  BeizerShowController();
  ~BeizerShowController() override;

  void viewDidLoad() override;
  // On the tablet either landscape orientation, on the phone landscape right only.
  bool shouldAutorotateToInterfaceOrientation(int orientation) override;

  std::shared_ptr<BeizerShowControllerDelegate> getDelegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<BeizerShowControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // ---- actions ----
  void onButtonCurve(ui::Responder* sender);
  void onButtonAdjust(ui::Responder* sender);
  void onButtonMask(ui::Responder* sender);
  void onButtonRGB();
  void onButtonR();
  void onButtonG();
  void onButtonB();
  // With the Curve tab not showing: the arc sliders back to neutral (nothing before the Adjust
  // tab was first opened). Otherwise: every curve straight and the master curve active. The
  // chosen mask stays.
  void onButtonReset(ui::Responder* sender);

  // The workbench: actions that only an interface file wiring them makes reachable.
  void onButtonGetPhoto(ui::Responder* sender);
  void onSliderValueChanging(ui::Responder* sender);
  void onButtonContrast(ui::Responder* sender);
  void onButtonBrightness(ui::Responder* sender);
  void onButtonSaturation(ui::Responder* sender);
  void onSliderValueChanged(ui::Responder* sender);
  void onSliderValueChangedEnd(ui::Responder* sender);
  // Writes Documents/"filter.plist" (the three gamma strings and the saturation slider) and says
  // whether that worked.
  void onButtonSave(ui::Responder* sender);
  void showWaiting();
  void hideWaiting();

  // ---- the parts' reports ----
  bool respondsToQuartzViewCurveDidChangeWithType() const override { return true; }
  bool respondsToQuartzViewTouchPoint() const override { return true; }
  void quartzViewCurveDidChangeWithType(std::int32_t type) override;
  void quartzViewTouchPoint(ui::Point point) override;
  // The delayed send: the strings read again, then the dictionary.
  void quartzViewCurveDelayValueChange();

  void circelMoveSaturationValueChange(float value) override;
  void circelMoveContrastValueChange(float value) override;
  void circelMoveBrightnessValueChange(float value) override;
  void circelMoveHueValueChange(float value) override;
  void circelMoveTempValueChange(float value) override;
  void circelMoveStartPanGesture() override {}
  void circelMoveEndPanGesture() override {}

  void maskViewSelectedWithTag(std::int32_t row) override;

  void imagePickerControllerDidFinishPickingImage(ui::ImagePickerController& picker,
                                                  const std::shared_ptr<const ui::Image>& image) override;
  void imagePickerControllerDidCancel(ui::ImagePickerController& picker) override;

  // ---- outlets ----
  std::shared_ptr<QuartzView> m_quartzView;
  std::shared_ptr<ui::Button> m_buttonCurve, m_buttonAdjust, m_buttonMask;
  std::shared_ptr<ui::Button> m_buttonRGB, m_buttonR, m_buttonG, m_buttonB;
  std::shared_ptr<ui::View> m_viewCurveButton;
  std::shared_ptr<ui::ImageView> m_imageViewFrame, m_imageViewAdjustFrame, ui_imgviewBg;
  std::shared_ptr<ui::Button> m_buttonResetForAdjust;
  std::shared_ptr<ui::View> m_viewAdjustContent, m_viewMaskContent;
  std::shared_ptr<ui::Label> m_labelInputValue, m_labelOutoutValue;
  // Workbench outlets.
  std::shared_ptr<ui::Slider> m_sliderAdjust, m_sliderSa;
  std::shared_ptr<ui::Button> m_buttonContrast, m_buttonBrightness, m_buttonSaturation;
  std::shared_ptr<ui::View> m_viewSliderContent;
  std::shared_ptr<ui::Label> m_labelSaValue;
  std::shared_ptr<ui::ImageView> m_imageViewPhoto;
  std::shared_ptr<ui::ActivityIndicatorView> m_activityView;

  // ---- state ----
  std::shared_ptr<ZAdjustCircelMove> m_zAdjustCircleMove;  // made on the Adjust tab's first opening
  std::shared_ptr<MaskControl> m_maskControl;              // made on the Mask tab's first opening
  // The curve table dictionary ("gamma_r", "gamma_g", "gamma_b"); null until the view loaded.
  foundation::Value m_dicGamma;
  std::string m_strGammaR, m_strGammaG, m_strGammaB;
  float m_fValueContrast = 0, m_fValueBrightness = 0, m_fValueSaturation = 0;
  float m_fContrast = 0, m_fBrightness = 0, m_fSaturation = 0;
  std::shared_ptr<const ui::Image> m_imageCurrent, m_imageForSa;
  std::shared_ptr<ui::ImagePickerController> m_pickerController;

 private:
  void resetCurveAdjust();
  void initAdjustCircleMove();
  void initMaskControl();
  void selectCurveButton(const std::shared_ptr<ui::Button>& button);
  void setAdjustDefaultValueContrast(float contrast, float brightness, float saturation);
  void updateGammaDictonary(const std::string& r, const std::string& g, const std::string& b);
  void storeSliderValue();
  // The delegate when it responds to `callback`.
  std::shared_ptr<BeizerShowControllerDelegate> delegateFor(BeizerShowControllerDelegate::Callback callback) const;

  std::weak_ptr<BeizerShowControllerDelegate> delegate_;
};
