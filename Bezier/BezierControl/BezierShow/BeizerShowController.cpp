/*
 * Ties the curve view, the arc sliders and the mask list to one delegate and switches the panel
 * between their three tabs. A curve edit arrives in quartzViewCurveDidChangeWithType, which reads
 * the three gamma strings, stores them in members and in m_dicGamma, sends them on at once and
 * restarts the timer for the delayed send. Slider and mask reports pass straight through. The
 * dictionary takes values only after viewDidLoad has created it, and the two sub-panels are made
 * when their tabs first open. Outlets may be missing, so the code tests them before use.
 */
#include "BeizerShowController.h"

#include <cmath>

#include "Bezier/BezierControl/AdjustCircle/ZAdjustCircelMove.h"
#include "Bezier/BezierControl/BezierShow/QuartzView/QuartzView.h"
#include "Bezier/BezierControl/MaskControl/MaskControl.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringFormat.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/InterfaceFile.h"

namespace {

using Callback = BeizerShowControllerDelegate::Callback;

// Names the delayed send for the run loop. Scheduling and cancelling have to use this same name
// with the same owner, or an earlier send would stay pending beside the new one.
constexpr char kDelaySendCall[] = "quartzViewCurveDelayValueChange";
// The picture the workbench starts with, until the user picks another from the photo library.
constexpr char kWorkbenchPhoto[] = "test1.jpg";
constexpr char kSavedFilterFile[] = "filter.plist";

// Binds the names used in the interface file to members and methods. The compiler can't check
// these strings against that file, so a spelling such as m_labelOutoutValue has to change in both
// places or in neither.
const auto kInterface = ui::InterfaceClass<BeizerShowController>()
                            .outlet("m_quartzView", &BeizerShowController::m_quartzView)
                            .outlet("m_buttonCurve", &BeizerShowController::m_buttonCurve)
                            .outlet("m_buttonAdjust", &BeizerShowController::m_buttonAdjust)
                            .outlet("m_buttonMask", &BeizerShowController::m_buttonMask)
                            .outlet("m_buttonRGB", &BeizerShowController::m_buttonRGB)
                            .outlet("m_buttonR", &BeizerShowController::m_buttonR)
                            .outlet("m_buttonG", &BeizerShowController::m_buttonG)
                            .outlet("m_buttonB", &BeizerShowController::m_buttonB)
                            .outlet("m_viewCurveButton", &BeizerShowController::m_viewCurveButton)
                            .outlet("m_imageViewFrame", &BeizerShowController::m_imageViewFrame)
                            .outlet("m_imageViewAdjustFrame", &BeizerShowController::m_imageViewAdjustFrame)
                            .outlet("ui_imgviewBg", &BeizerShowController::ui_imgviewBg)
                            .outlet("m_buttonResetForAdjust", &BeizerShowController::m_buttonResetForAdjust)
                            .outlet("m_viewAdjustContent", &BeizerShowController::m_viewAdjustContent)
                            .outlet("m_viewMaskContent", &BeizerShowController::m_viewMaskContent)
                            .outlet("m_labelInputValue", &BeizerShowController::m_labelInputValue)
                            .outlet("m_labelOutoutValue", &BeizerShowController::m_labelOutoutValue)
                            .outlet("m_sliderAdjust", &BeizerShowController::m_sliderAdjust)
                            .outlet("m_sliderSa", &BeizerShowController::m_sliderSa)
                            .outlet("m_buttonContrast", &BeizerShowController::m_buttonContrast)
                            .outlet("m_buttonBrightness", &BeizerShowController::m_buttonBrightness)
                            .outlet("m_buttonSaturation", &BeizerShowController::m_buttonSaturation)
                            .outlet("m_viewSliderContent", &BeizerShowController::m_viewSliderContent)
                            .outlet("m_labelSaValue", &BeizerShowController::m_labelSaValue)
                            .outlet("m_imageViewPhoto", &BeizerShowController::m_imageViewPhoto)
                            .outlet("m_activityView", &BeizerShowController::m_activityView)
                            .action("onButtonCurve", &BeizerShowController::onButtonCurve)
                            .action("onButtonAdjust", &BeizerShowController::onButtonAdjust)
                            .action("onButtonMask", &BeizerShowController::onButtonMask)
                            .action("onButtonRGB", &BeizerShowController::onButtonRGB)
                            .action("onButtonR", &BeizerShowController::onButtonR)
                            .action("onButtonG", &BeizerShowController::onButtonG)
                            .action("onButtonB", &BeizerShowController::onButtonB)
                            .action("onButtonReset", &BeizerShowController::onButtonReset)
                            .action("onButtonGetPhoto", &BeizerShowController::onButtonGetPhoto)
                            .action("onSliderValueChanging", &BeizerShowController::onSliderValueChanging)
                            .action("onButtonContrast", &BeizerShowController::onButtonContrast)
                            .action("onButtonBrightness", &BeizerShowController::onButtonBrightness)
                            .action("onButtonSaturation", &BeizerShowController::onButtonSaturation)
                            .action("onSliderValueChanged", &BeizerShowController::onSliderValueChanged)
                            .action("onSliderValueChangedEnd", &BeizerShowController::onSliderValueChangedEnd)
                            .action("onButtonSave", &BeizerShowController::onButtonSave);

// This helper and the two below accept a null outlet, so an interface file may leave a view out
// and a tab switch still runs through all its steps.
void setAlpha(const std::shared_ptr<ui::View>& view, float alpha) {
  if (view) view->setAlpha(alpha);
}

void setHidden(const std::shared_ptr<ui::View>& view, bool hidden) {
  if (view) view->setHidden(hidden);
}

void setSelected(const std::shared_ptr<ui::Button>& button, bool selected) {
  if (button) button->setSelected(selected);
}

}  // namespace

// The editor hands itself to its parts as their delegate through sharedController(), so it has to
// be owned by a shared pointer before its view loads.
std::shared_ptr<BeizerShowController> BeizerShowController::create() {
  return std::make_shared<BeizerShowController>();
}

BeizerShowController::BeizerShowController() : ui::ViewController(ui::interfaceNameForIdiom("BeizerShowController")) {}

// A delayed send still waiting would otherwise run on a freed editor.
BeizerShowController::~BeizerShowController() { foundation::RunLoop::main().cancelAll(this); }

// The order matters: the delegate is set before the curve view's reset, so that the reset's two
// reports arrive here. The first, touch point (0, 0), puts 0 in the input label and 255 in the
// output label.
void BeizerShowController::viewDidLoad() {
  m_imageForSa = ui::Image::imageNamed(kWorkbenchPhoto);
  m_imageCurrent = m_imageForSa;
  if (m_quartzView) {
    m_quartzView->delegate = std::static_pointer_cast<BeizerShowController>(sharedController());
    // The reset reports a curve change before the dictionary exists: that change stores nothing
    // and leaves its delayed send pending, as the opening relies on.
    m_quartzView->setDefaultGammaValue();
  }
  if (m_sliderAdjust) {
    m_sliderAdjust->setThumbImage(ui::Image::imageNamed("z_curve_slider_node"), ui::ControlState::Normal);
    m_sliderAdjust->setMinimumTrackImage(ui::Image::imageNamed("z_curve_slider_bar"), ui::ControlState::Normal);
    m_sliderAdjust->setMaximumTrackImage(ui::Image::imageNamed("z_curve_slider_max"), ui::ControlState::Normal);
  }
  // Goes through the setter so that the stored values, the selected button and the slider position
  // agree from the start.
  setAdjustDefaultValueContrast(0, 0, 0);
  // Still empty at this point, and filled by the next curve change. If the pending send fires
  // before one comes, the delegate is given the empty dictionary.
  m_dicGamma = foundation::Value::dictionary();
}

bool BeizerShowController::shouldAutorotateToInterfaceOrientation(int orientation) {
  if (foundation::Device::isTablet())
    return orientation == ui::InterfaceOrientation::LandscapeRight ||
           orientation == ui::InterfaceOrientation::LandscapeLeft;
  return orientation == ui::InterfaceOrientation::LandscapeRight;
}

// The returned pointer keeps the delegate alive while the callback runs. Null stands both for a
// delegate that is gone and for one that doesn't respond, so callers need a single test.
std::shared_ptr<BeizerShowControllerDelegate> BeizerShowController::delegateFor(Callback callback) const {
  auto d = delegate_.lock();
  return d && d->respondsTo(callback) ? d : nullptr;
}

// ---- tabs ----

void BeizerShowController::resetCurveAdjust() {
  // The common starting point of every tab switch: no tab showing, and all frames and contents
  // transparent. It leaves the hidden flags alone, so each tab handler must itself set those of
  // the curve view, the curve buttons and the reset button.
  setSelected(m_buttonCurve, true);
  setSelected(m_buttonAdjust, true);
  setSelected(m_buttonMask, true);
  setAlpha(m_imageViewFrame, 0);
  setAlpha(m_imageViewAdjustFrame, 0);
  setAlpha(m_viewAdjustContent, 0);
  setAlpha(m_viewMaskContent, 0);
  setAlpha(m_buttonResetForAdjust, 0);
}

void BeizerShowController::onButtonCurve(ui::Responder*) {
  resetCurveAdjust();
  setSelected(m_buttonCurve, false);
  setHidden(m_quartzView, false);
  setHidden(m_viewCurveButton, false);
  setHidden(m_buttonResetForAdjust, true);
  setAlpha(m_imageViewFrame, 1);
}

void BeizerShowController::initAdjustCircleMove() {
  // The delegate is in place before view() is asked for, so a report sent while that view is being
  // set up would already reach the editor.
  m_zAdjustCircleMove = ZAdjustCircelMove::create();
  m_zAdjustCircleMove->setDelegate(std::static_pointer_cast<BeizerShowController>(sharedController()));
  if (m_viewAdjustContent) m_viewAdjustContent->addSubview(m_zAdjustCircleMove->view());
}

void BeizerShowController::onButtonAdjust(ui::Responder*) {
  // Made once and then kept, so later visits to the tab find the same sliders in the state they
  // were left in.
  if (!m_zAdjustCircleMove) initAdjustCircleMove();
  resetCurveAdjust();
  setSelected(m_buttonAdjust, false);
  setHidden(m_quartzView, true);
  setHidden(m_viewCurveButton, true);
  // Two properties govern the reset button: the other tabs hide it and resetCurveAdjust makes it
  // transparent. Both have to be undone to show it.
  setHidden(m_buttonResetForAdjust, false);
  setAlpha(m_imageViewAdjustFrame, 1);
  setAlpha(m_viewAdjustContent, 1);
  setAlpha(m_buttonResetForAdjust, 1);
}

void BeizerShowController::initMaskControl() {
  m_maskControl = MaskControl::create();
  m_maskControl->setDelegate(std::static_pointer_cast<BeizerShowController>(sharedController()));
  if (m_viewMaskContent) m_viewMaskContent->addSubview(m_maskControl->view());
}

void BeizerShowController::onButtonMask(ui::Responder*) {
  if (!m_maskControl) initMaskControl();
  resetCurveAdjust();
  setSelected(m_buttonMask, false);
  setHidden(m_quartzView, true);
  setHidden(m_viewCurveButton, true);
  setHidden(m_buttonResetForAdjust, true);
  // The Mask tab shares this frame image with the Curve tab, while the Adjust tab has one of its
  // own.
  setAlpha(m_imageViewFrame, 1);
  setAlpha(m_viewMaskContent, 1);
}

// ---- curve buttons ----

void BeizerShowController::selectCurveButton(const std::shared_ptr<ui::Button>& button) {
  // Here selected means active, the opposite of the tab buttons. Clearing all four first leaves
  // just the given one lit, whichever was lit before.
  for (const auto& b : {m_buttonRGB, m_buttonR, m_buttonG, m_buttonB}) setSelected(b, false);
  setSelected(button, true);
}

// In these four handlers the button only shows the choice; the curve view's own state decides
// which curve a touch edits, so the two must change together. Switching reports nothing to the
// delegate.
void BeizerShowController::onButtonRGB() {
  selectCurveButton(m_buttonRGB);
  if (m_quartzView) m_quartzView->switchToRGB();
}

void BeizerShowController::onButtonR() {
  selectCurveButton(m_buttonR);
  if (m_quartzView) m_quartzView->switchToR();
}

void BeizerShowController::onButtonG() {
  selectCurveButton(m_buttonG);
  if (m_quartzView) m_quartzView->switchToG();
}

void BeizerShowController::onButtonB() {
  selectCurveButton(m_buttonB);
  if (m_quartzView) m_quartzView->switchToB();
}

void BeizerShowController::onButtonReset(ui::Responder*) {
  // A selected Curve button means another tab is showing, so a reset from the Mask tab also goes
  // to the arc sliders and not to the curves. A missing button counts as the Curve tab showing.
  if (m_buttonCurve && m_buttonCurve->isSelected()) {
    if (m_zAdjustCircleMove) m_zAdjustCircleMove->resetAllBarValueDefault();
    return;
  }
  // setDefaultGammaValue returns the curve view to its master curve, so the master button has to
  // be selected to match.
  selectCurveButton(m_buttonRGB);
  if (m_quartzView) m_quartzView->setDefaultGammaValue();
}

// ---- the curve view's reports ----

void BeizerShowController::updateGammaDictonary(const std::string& r, const std::string& g, const std::string& b) {
  // The strings are kept twice: in members, which onButtonSave writes out, and in the dictionary
  // for the delayed send. The members are already filled by the reset in viewDidLoad.
  m_strGammaR = r;
  m_strGammaG = g;
  m_strGammaB = b;
  // Before the view has loaded there is no dictionary yet, and nothing is stored.
  m_dicGamma.set("gamma_r", r);
  m_dicGamma.set("gamma_g", g);
  m_dicGamma.set("gamma_b", b);
}

// Runs on every touch step, including those that leave the curve as it was. The type is ignored: a
// master edit alters all three output curves, so all three strings are read each time.
void BeizerShowController::quartzViewCurveDidChangeWithType(std::int32_t) {
  auto& loop = foundation::RunLoop::main();
  // Each change drops the waiting send and starts the delay again. With changes at 0, 0.1 and 0.2
  // s the delayed send runs once, at about 0.45 s.
  loop.cancelPrevious(this, kDelaySendCall);
  if (!m_quartzView) return;
  const std::string r = m_quartzView->getRGammaString();
  const std::string g = m_quartzView->getGGammaString();
  const std::string b = m_quartzView->getBGammaString();
  updateGammaDictonary(r, g, b);
  // The delegate is looked up anew for each callback, since the one before may have cleared or
  // replaced it.
  if (const auto d = delegateFor(Callback::BeizerValueRealTimeWithR)) d->beizerValueRealTimeWithR(r);
  if (const auto d = delegateFor(Callback::BeizerValueRealTimeWithG)) d->beizerValueRealTimeWithG(g);
  if (const auto d = delegateFor(Callback::BeizerValueRealTimeWithB)) d->beizerValueRealTimeWithB(b);
  // A weak reference and the editor's own cancel in its destructor: a send due after the editor
  // went reaches nobody.
  const std::weak_ptr<BeizerShowController> weak = std::static_pointer_cast<BeizerShowController>(sharedController());
  loop.after(
      kCurveSendDelay,
      [weak] {
        if (const auto self = weak.lock()) self->quartzViewCurveDelayValueChange();
      },
      this, kDelaySendCall);
}

void BeizerShowController::quartzViewCurveDelayValueChange() {
  if (!m_quartzView) return;
  // The strings come from the curve view's tables as they stand when the timer fires, while the
  // dictionary, sent last, holds what the latest change report stored in it.
  if (const auto d = delegateFor(Callback::BeizerValueDelayWithR))
    d->beizerValueDelayWithR(m_quartzView->getRGammaString());
  if (const auto d = delegateFor(Callback::BeizerValueDelayWithG))
    d->beizerValueDelayWithG(m_quartzView->getGGammaString());
  if (const auto d = delegateFor(Callback::BeizerValueDelayWithB))
    d->beizerValueDelayWithB(m_quartzView->getBGammaString());
  if (const auto d = delegateFor(Callback::BeizerValueDelayWithDic)) d->beizerValueDelayWithDic(m_dicGamma);
}

void BeizerShowController::quartzViewTouchPoint(ui::Point point) {
  // The point is in levels with y counted from the top, so the output is turned round here: (64,
  // 191) shows 64 in and 64 out, and the bottom edge, y 255, shows 0 out.
  if (m_labelInputValue) m_labelInputValue->setText(foundation::stringWithFormat("%d", static_cast<int>(point.x)));
  if (m_labelOutoutValue)
    m_labelOutoutValue->setText(foundation::stringWithFormat("%d", static_cast<int>(255 - point.y)));
}

// ---- the arc sliders' and the mask list's reports ----

void BeizerShowController::circelMoveSaturationValueChange(float value) {
  // Arc-slider values go on unchanged and are not stored here; the m_fValue members belong to the
  // workbench slider alone.
  if (const auto d = delegateFor(Callback::AdjustValueRealTimeWithSaturation))
    d->adjustValueRealTimeWithSaturation(value);
}

void BeizerShowController::circelMoveContrastValueChange(float value) {
  if (const auto d = delegateFor(Callback::AdjustValueRealTimeWithContrast)) d->adjustValueRealTimeWithContrast(value);
}

void BeizerShowController::circelMoveBrightnessValueChange(float value) {
  if (const auto d = delegateFor(Callback::AdjustValueRealTimeWithBrightness))
    d->adjustValueRealTimeWithBrightness(value);
}

void BeizerShowController::circelMoveHueValueChange(float value) {
  if (const auto d = delegateFor(Callback::AdjustValueRealTimeWithHue)) d->adjustValueRealTimeWithHue(value);
}

void BeizerShowController::circelMoveTempValueChange(float value) {
  if (const auto d = delegateFor(Callback::AdjustValueRealTimeWithTemp)) d->adjustValueRealTimeWithTemp(value);
}

void BeizerShowController::maskViewSelectedWithTag(std::int32_t row) {
  // No copy of the chosen row is kept in the editor, so nothing here can send it again later.
  if (const auto d = delegateFor(Callback::AdjustGetCurrentMaskIndex)) d->adjustGetCurrentMaskIndex(row);
}

// ---- the workbench ----

void BeizerShowController::setAdjustDefaultValueContrast(float contrast, float brightness, float saturation) {
  // Stores all three values but lands on Contrast: its button is selected and the slider moves to
  // the contrast value. The other two stay off the slider until their own button is pressed.
  setSelected(m_buttonBrightness, false);
  setSelected(m_buttonSaturation, false);
  setSelected(m_buttonContrast, true);
  m_fValueContrast = contrast;
  m_fValueBrightness = brightness;
  m_fValueSaturation = saturation;
  if (m_sliderAdjust) m_sliderAdjust->setValue(m_fValueContrast);
}

void BeizerShowController::onButtonGetPhoto(ui::Responder*) {
  // One picker is made on first use and shown again on later requests.
  if (!m_pickerController) {
    m_pickerController = ui::ImagePickerController::create();
    m_pickerController->setDelegate(std::static_pointer_cast<BeizerShowController>(sharedController()));
  }
  m_pickerController->setSourceType(ui::ImagePickerSourceType::PhotoLibrary);
  presentModalViewController(m_pickerController, true);
}

void BeizerShowController::imagePickerControllerDidFinishPickingImage(ui::ImagePickerController& picker,
                                                                      const std::shared_ptr<const ui::Image>& image) {
  // Both picture members move together, as in viewDidLoad. Picking and cancelling each have to
  // dismiss the picker themselves.
  m_imageForSa = image;
  m_imageCurrent = image;
  if (m_imageViewPhoto) m_imageViewPhoto->setImage(image);
  picker.dismissModalViewControllerAnimated(true);
}

void BeizerShowController::imagePickerControllerDidCancel(ui::ImagePickerController& picker) {
  picker.dismissModalViewControllerAnimated(true);
}

void BeizerShowController::onSliderValueChanging(ui::Responder*) {
  // Only the label follows this slider, to two decimals, so 0.5 reads 0.50. Nothing is stored;
  // onButtonSave reads the slider directly.
  if (m_labelSaValue && m_sliderSa)
    m_labelSaValue->setText(foundation::stringWithFormat("%.2f", static_cast<double>(m_sliderSa->value())));
}

void BeizerShowController::onButtonContrast(ui::Responder*) {
  // Passing the stored values back in leaves them unchanged, so the effect is just to select
  // Contrast and show its value on the slider.
  setAdjustDefaultValueContrast(m_fValueContrast, m_fValueBrightness, m_fValueSaturation);
}

void BeizerShowController::onButtonBrightness(ui::Responder*) {
  // The selected button decides which value the shared slider writes from now on. The slider
  // therefore has to move to the stored brightness too, or the next store would copy the previous
  // setting's position into it.
  setSelected(m_buttonContrast, false);
  setSelected(m_buttonSaturation, false);
  setSelected(m_buttonBrightness, true);
  if (m_sliderAdjust) m_sliderAdjust->setValue(m_fValueBrightness);
}

void BeizerShowController::onButtonSaturation(ui::Responder*) {
  setSelected(m_buttonContrast, false);
  setSelected(m_buttonBrightness, false);
  setSelected(m_buttonSaturation, true);
  if (m_sliderAdjust) m_sliderAdjust->setValue(m_fValueSaturation);
}

void BeizerShowController::storeSliderValue() {
  // One slider serves three settings, and the selected button says which of them takes its
  // position. If no button is selected or wired, the position is dropped.
  if (!m_sliderAdjust) return;
  const float value = m_sliderAdjust->value();
  if (m_buttonSaturation && m_buttonSaturation->isSelected()) m_fValueSaturation = value;
  if (m_buttonContrast && m_buttonContrast->isSelected()) m_fValueContrast = value;
  if (m_buttonBrightness && m_buttonBrightness->isSelected()) m_fValueBrightness = value;
}

void BeizerShowController::onSliderValueChanged(ui::Responder*) {
  // Storing comes first so that the values sent are the new ones. All three go out on every move,
  // although only the selected setting can have changed.
  storeSliderValue();
  if (const auto d = delegateFor(Callback::AdjustValueRealTimeWithContrast))
    d->adjustValueRealTimeWithContrast(m_fValueContrast);
  if (const auto d = delegateFor(Callback::AdjustValueRealTimeWithBrightness))
    d->adjustValueRealTimeWithBrightness(m_fValueBrightness);
  if (const auto d = delegateFor(Callback::AdjustValueRealTimeWithSaturation))
    d->adjustValueRealTimeWithSaturation(m_fValueSaturation);
}

// Keeps the final position without telling the delegate.
void BeizerShowController::onSliderValueChangedEnd(ui::Responder*) { storeSliderValue(); }

void BeizerShowController::onButtonSave(ui::Responder*) {
  // The gamma strings are those of the last curve change. Saturation is read from m_sliderSa, not
  // from m_fValueSaturation, and is 0 when that outlet is missing.
  foundation::Value entry = foundation::Value::dictionary();
  entry.set("gamma_r", m_strGammaR);
  entry.set("gamma_g", m_strGammaG);
  entry.set("gamma_b", m_strGammaB);
  entry.set("saturation", m_sliderSa ? static_cast<double>(m_sliderSa->value()) : 0.0);
  // The root of the file is a list holding this single entry; a list saved earlier is not read
  // back in or added to.
  foundation::Value list = foundation::Value::array();
  list.push(entry);
  const std::string path = foundation::AppHome::documentsPath() + "/" + kSavedFilterFile;
  const foundation::Status written = foundation::PropertyList::writeXml(path, list);
  if (!written) FOUNDATION_LOG("Saving %s failed: %s", kSavedFilterFile, written.error().c_str());
  // The user is told what really happened to the file.
  ui::AlertView::create("", written ? "Save Success" : "Save Failed", {}, "OK")->show();
}

// No count of nested calls is kept here, so a single hideWaiting answers any number of showWaiting
// calls.
void BeizerShowController::showWaiting() {
  if (m_activityView) m_activityView->startAnimating();
}

void BeizerShowController::hideWaiting() {
  if (m_activityView) m_activityView->stopAnimating();
}
