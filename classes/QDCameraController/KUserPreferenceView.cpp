/*
 * Connects the settings panel to the camera screen, its capture processor and the shared render
 * model. Attaching the panel first picks the presets of the device model and then marks the button
 * of the running one, so the camera screen should be set before that. The resolution page's
 * buttons and the table's resolution row both end in changePreset, which applies the preset,
 * records it in the render model and brings both displays up to date. Handlers that may close the
 * panel hold a shared pointer to it until they return.
 */
#include "KUserPreferenceView.h"

#include <array>

#include "KGridCell.h"
#include "KNormallyCell.h"
#include "KResolutionCell.h"
#include "QDCameraController.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "classes/KOGLProcessor/KOGLRenderModel.h"
#include "classes/KOGLProcessor/ZToolLib.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/SessionPresets.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/Transform3D.h"

#if !defined(KAPP_STORE_HOST) || !defined(KAPP_STORE_ID_PHONE) || !defined(KAPP_STORE_ID_TABLET) || \
    !defined(KAPP_SUPPORT_ADDRESS) || !defined(KAPP_DISPLAY_NAME)
#error "the store, support and display-name settings come from the build (CMake cache variables of the same names)"
#endif

namespace {

using Panel = KUserPreferenceView;

// The strings are the names by which interface files connect to the members. A member may be
// renamed freely, but a changed string no longer matches the files that use it.
const auto kInterface = ui::InterfaceClass<Panel>("KUserPreferenceView")
                            .outlet("ui_view1", &Panel::ui_view1)
                            .outlet("ui_view2", &Panel::ui_view2)
                            .outlet("ui_viewScroll", &Panel::ui_viewScroll)
                            .outlet("ui_scrollviewQuality", &Panel::ui_scrollviewQuality)
                            .outlet("ui_tableSettingMenu", &Panel::ui_tableSettingMenu)
                            .outlet("ui_switchGrid", &Panel::ui_switchGrid)
                            .outlet("ui_switchMic", &Panel::ui_switchMic)
                            .outlet("ui_switchGradi", &Panel::ui_switchGradi)
                            .outlet("ui_switchInfo", &Panel::ui_switchInfo)
                            .outlet("ui_switchLocation", &Panel::ui_switchLocation)
                            .outlet("ui_switchDateNTime", &Panel::ui_switchDateNTime)
                            .outlet("ui_btHDHigh", &Panel::ui_btHDHigh)
                            .outlet("ui_btHDMedium", &Panel::ui_btHDMedium)
                            .outlet("ui_btHDLow", &Panel::ui_btHDLow)
                            .outlet("ui_btHD640", &Panel::ui_btHD640)
                            .outlet("ui_btResolution", &Panel::ui_btResolution)
                            .outlet("ui_labelReso", &Panel::ui_labelReso)
                            .outlet("ui_btHighQuality", &Panel::ui_btHighQuality)
                            .outlet("ui_btMediumQuality", &Panel::ui_btMediumQuality)
                            .outlet("ui_btLowQuality", &Panel::ui_btLowQuality)
                            .outlet("ui_labelCurQuality", &Panel::ui_labelCurQuality)
                            .outlet("ui_btQuality", &Panel::ui_btQuality)
                            .outlet("ui_btBack", &Panel::ui_btBack)
                            .outlet("ui_btBackFromQuality", &Panel::ui_btBackFromQuality)
                            .outlet("ui_btRateNReview", &Panel::ui_btRateNReview)
                            .outlet("ui_btContactUs", &Panel::ui_btContactUs)
                            .action("onGrid", &Panel::onGrid)
                            .action("onMic", &Panel::onMic)
                            .action("onGradienter", &Panel::onGradienter)
                            .action("onInfo", &Panel::onInfo)
                            .action("onLocation", &Panel::onLocation)
                            .action("onDateNTime", &Panel::onDateNTime)
                            .action("onBackground", &Panel::onBackground)
                            .action("onResolution", &Panel::onResolution)
                            .action("onBack", &Panel::onBack)
                            .action("onQuality", &Panel::onQuality)
                            .action("onBackFromQuality", &Panel::onBackFromQuality)
                            .action("onHDHigh", &Panel::onHDHigh)
                            .action("onHDMedium", &Panel::onHDMedium)
                            .action("onHDLow", &Panel::onHDLow)
                            .action("onHD640", &Panel::onHD640)
                            .action("onQualityHigh", &Panel::onQualityHigh)
                            .action("onQualityMedium", &Panel::onQualityMedium)
                            .action("onQualityLow", &Panel::onQualityLow)
                            .action("onRateNReview", &Panel::onRateNReview)
                            .action("onContactUs", &Panel::onContactUs);

// The spelling is part of the stored settings: with another one, the user's saved grid choice
// would no longer be found.
constexpr const char* kGridStatuesKey = "GridStatues";

// The presets and titles of the resolution buttons by device model. Titles left null keep the
// interface file's; a model with no presets leaves all three empty.
struct ModelPresets {
  int code;
  // An empty string stands for no preset; the code that marks buttons tests for it before
  // comparing, so it never matches a session without one.
  const char* high;
  const char* medium;
  const char* low;
  // In the order high, medium, low, the same as the button array in initDeviceType.
  std::array<const char*, 3> titles;
  bool highAndMediumDisabled;
};

// The code -1 is not compared with anything: presetsForModel hands out this entry when no row of
// the table fits.
constexpr ModelPresets kGenericPresets = {
    -1, media::kSessionPresetHigh, media::kSessionPresetMedium, media::kSessionPresetLow, {}, false};

// The three slots are positions, not quality names. On the iPad 2 the low slot holds the generic
// medium preset under the title "360P", and the high slot holds the generic high one under "720P".
constexpr ModelPresets kModelPresets[] = {
    {ZDeviceModeiPhone3G,
     media::kSessionPresetHigh,
     media::kSessionPresetMedium,
     media::kSessionPresetLow,
     {"  High", "  Medium", "  Low"},
     false},
    {ZDeviceModeiPod4G,
     media::kSessionPresetHigh,
     media::kSessionPresetMedium,
     media::kSessionPresetLow,
     {"  High", "  Medium", "  Low"},
     false},
    {ZDeviceModeiPhone4,
     media::kSessionPreset1280x720,
     media::kSessionPreset640x480,
     media::kSessionPreset352x288,
     {"720P", "480P", "288P"},
     false},
    {ZDeviceModeiPhone4S,
     media::kSessionPreset1920x1080,
     media::kSessionPreset640x480,
     media::kSessionPreset352x288,
     {"1080P", "480P", "288P"},
     false},
    {ZDeviceModeiPod1G, "", "", "", {}, false},
    {ZDeviceModeiPod2G, "", "", "", {}, false},
    {ZDeviceModeiPod3G, "", "", "", {}, false},
    {ZDeviceModeiPad1, "", "", "", {}, false},
    {ZDeviceModeiPad2,
     media::kSessionPresetHigh,
     media::kSessionPreset640x480,
     media::kSessionPresetMedium,
     {"720P", "480P", "360P"},
     true},
    {ZDeviceModeiPad3,
     media::kSessionPreset1920x1080,
     media::kSessionPreset1280x720,
     media::kSessionPreset640x480,
     {"1080P", "720P", "480P"},
     false},
};

// The entries are constants that last as long as the program, so callers may keep the reference.
const ModelPresets& presetsForModel(int code) {
  for (const ModelPresets& model : kModelPresets)
    if (model.code == code) return model;
  return kGenericPresets;
}

// A null sender, or one that is not a switch, counts as off: a handler called that way from code
// turns its feature off.
bool switchOn(ui::Responder* sender) {
  const auto* control = dynamic_cast<ui::Switch*>(sender);
  return control && control->isOn();
}

bool tablet() { return foundation::Device::isTablet(); }

// The outlets may be unset, so a missing button is passed over here and in setSelected.
void setEnabled(const std::shared_ptr<ui::Button>& button, bool enabled) {
  if (button) button->setEnabled(enabled);
}

void setSelected(const std::shared_ptr<ui::Button>& button) {
  if (button) button->setSelected(true);
}

// Null when the screen, its render control or the processor is missing. The result is a bare
// pointer, usable only while the render control keeps the processor.
KNSVideoProcessor* processorOf(const QDCameraController* screen) {
  return screen && screen->m_KCameraRenderControl ? screen->m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
}

// Asks the session itself for its preset; with no processor or no session the answer is an empty
// string.
std::string runningPreset(const KNSVideoProcessor* processor) {
  const auto& session = processor ? processor->captureSession() : nullptr;
  return session ? session->sessionPreset() : std::string();
}

}  // namespace

// ---- settings ---------------------------------------------------------------------------------

const KUserPreferenceView::Settings& KUserPreferenceView::settings() {
  // Built at the first call from the build's settings and shared from then on.
  static const Settings settings{KAPP_STORE_HOST, KAPP_STORE_ID_PHONE, KAPP_STORE_ID_TABLET, KAPP_SUPPORT_ADDRESS,
                                 KAPP_DISPLAY_NAME};
  return settings;
}

std::string KUserPreferenceView::reviewURL() {
  // The itms-apps scheme opens the App Store app instead of a web page. Phone and tablet have
  // store ids of their own, so the id follows the idiom.
  const Settings& s = settings();
  return "itms-apps://" + s.storeHost + "/WebObjects/MZStore.woa" + "/wa/viewContentsUserReviews?" +
         "type=Purple+Software&id=" + (tablet() ? s.tabletStoreId : s.phoneStoreId);
}

std::string KUserPreferenceView::contactSubject() { return "From " + settings().displayName + (tablet() ? " HD" : ""); }

std::string KUserPreferenceView::interfaceName() { return ui::interfaceNameForIdiom("KUserPreferenceView"); }

std::shared_ptr<ui::View> KUserPreferenceView::qualityPage() const {
  // The quality page has no outlet of its own and is found as the parent of its scroll view. It
  // may be null, which slide accepts.
  const auto scroll = ui_scrollviewQuality.lock();
  return scroll ? scroll->superview() : nullptr;
}

// ---- entering the screen ------------------------------------------------------------------------

void KUserPreferenceView::willMoveToSuperview(ui::View* newSuperview) {
  // Detaching needs no work; everything below is for a panel about to be shown.
  if (!newSuperview) return;
  if (ui_viewScroll) {
    ui_viewScroll->setContentSize({kScrollContentWidth, kScrollContentHeight});
    // Each time the panel is attached it starts at the top, wherever it was left.
    ui_viewScroll->setContentOffset({0, 0}, false);
  }
  // Has to come before updateSubviews, which compares the running preset with the names stored
  // here.
  initDeviceType();
  updateSubviews();
}

void KUserPreferenceView::initDeviceType() {
  const int model = ZToolLib::currentDeviceMode();
  const ModelPresets& presets = presetsForModel(model);
  m_strHighRes = presets.high;
  m_strMediumRes = presets.medium;
  m_strLowRes = presets.low;
  const std::array<std::shared_ptr<ui::Button>, 3> buttons = {ui_btHDHigh, ui_btHDMedium, ui_btHDLow};
  // A null title leaves the text from the interface file, so models without titles of their own
  // keep it.
  for (size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i] && presets.titles[i]) buttons[i]->setTitle(std::string(presets.titles[i]), ui::ControlState::Normal);
  // The back camera's path through updateSubviews does not touch whether these buttons are
  // enabled, so they stay off after it.
  if (presets.highAndMediumDisabled) {
    setEnabled(ui_btHDHigh, false);
    setEnabled(ui_btHDMedium, false);
  }
}

// Marks one button from the preset the session is really running, not from the last one asked for.
// The marks are cleared first, so exactly one of high, medium and low is chosen whichever path is
// taken, provided that button exists.
void KUserPreferenceView::updateSubviews() {
  const KNSVideoProcessor* processor = processorOf(m_QDCameraController);
  const auto resolution = ui_btResolution.lock();
  deselectAllBt();
  // With no processor the back camera is assumed, and the choice then falls through to Medium at
  // the end.
  if (processor && processor->m_AVCaptureDevicePosition() != media::kCaptureDevicePositionBack) {
    // The front camera takes none of the HD presets: the page stays shut.
    setEnabled(ui_btHDHigh, false);
    setEnabled(ui_btHDLow, false);
    // The marked button depends on the idiom alone: Low on the tablet, Medium on the phone. No
    // preset is compared while another camera than the back one is in use.
    if (tablet()) {
      setEnabled(ui_btHDMedium, false);
      setSelected(ui_btHDLow);
    } else {
      setEnabled(ui_btHDMedium, true);
      setSelected(ui_btHDMedium);
    }
    // Without this the page could still be opened while its presets do not apply.
    if (resolution) resolution->setEnabled(false);
    return;
  }
  if (resolution) resolution->setEnabled(true);
  const std::string preset = runningPreset(processor);
  // The tablet compares with the model's own names, the phone with generic ones: on an iPhone 4
  // the generic high preset marks High, although its table entry names 1280x720. The reference
  // binds to a temporary string, which then lives to the end of the method.
  const std::string& high = tablet() ? m_strHighRes : std::string(media::kSessionPresetHigh);
  const std::string& medium = tablet() ? m_strMediumRes : std::string(media::kSessionPreset640x480);
  if (!high.empty() && preset == high) {
    setSelected(ui_btHDHigh);
  } else if (!medium.empty() && preset == medium) {
    setSelected(ui_btHDMedium);
  } else if (!m_strLowRes.empty() && preset == m_strLowRes) {
    // Low uses the model's name on both idioms. The order matters where two slots could hold the
    // same name: the first match wins.
    setSelected(ui_btHDLow);
  } else {
    // Reached by a preset that none of the three names, for instance the empty one when there is
    // no session.
    setSelected(ui_btHDMedium);
  }
}

void KUserPreferenceView::deselectAllBt() {
  // Includes the 640 button: updateSubviews never marks it, but changePreset does after a tap on
  // it.
  for (const auto& button : {ui_btHDHigh, ui_btHDMedium, ui_btHD640, ui_btHDLow})
    if (button) button->setSelected(false);
}

// ---- switches -----------------------------------------------------------------------------------

void KUserPreferenceView::onGrid(ui::Responder* sender) {
  // Read once from the sender; the picture, the stored setting and both switches below all take
  // this value.
  const bool on = switchOn(sender);
  if (m_QDCameraController && m_QDCameraController->ui_imgviewGrid)
    m_QDCameraController->ui_imgviewGrid->setHidden(!on);
  // Saved even when there is no camera screen to show the grid on.
  foundation::UserDefaults::standard()->setObject(kGridStatuesKey, foundation::Value(on));
  // The page's switch and the table's row show one state.
  if (ui_switchGrid && ui_switchGrid.get() != sender) ui_switchGrid->setOn(on);
  // The grid switch is in section 0, row 1. The cast gives null when the table has no such cell at
  // hand, and the sender is skipped because it already shows the new state.
  if (ui_tableSettingMenu)
    if (const auto row = std::dynamic_pointer_cast<KGridCell>(ui_tableSettingMenu->cellForRowAtIndexPath({0, 1}));
        row && row->ui_gridSwitch && row->ui_gridSwitch.get() != sender)
      row->ui_gridSwitch->setOn(on);
}

void KUserPreferenceView::onMic(ui::Responder* sender) {
  const bool on = switchOn(sender);
  if (m_QDCameraController) m_QDCameraController->setSoundRecorded(on);
}

void KUserPreferenceView::onGradienter(ui::Responder* sender) {
  // Without a screen there is nothing to add the gradienter to or remove it from, so the switch
  // has no effect.
  if (!m_QDCameraController) return;
  if (switchOn(sender)) {
    m_QDCameraController->addGradienter();
  } else {
    m_QDCameraController->removeGradienter();
  }
}

void KUserPreferenceView::onInfo(ui::Responder*) {
  // The tutorial closes this panel; it is kept until the call is over.
  const std::shared_ptr<ui::View> keep = sharedView();
  if (m_QDCameraController) m_QDCameraController->onInfo(nullptr);
}

void KUserPreferenceView::onLocation(ui::Responder*) {}

void KUserPreferenceView::onDateNTime(ui::Responder*) {}

void KUserPreferenceView::onBackground(ui::Responder*) {
  if (!m_QDCameraController) return;
  // Closing the setting menus can release this panel, so the screen is copied to a local and the
  // panel is held until both calls are through.
  QDCameraController* const screen = m_QDCameraController;
  const std::shared_ptr<ui::View> keep = sharedView();
  screen->deselectAllToolBarButtons();
  screen->removeAllSettingMenu();
}

// ---- pages --------------------------------------------------------------------------------------

void KUserPreferenceView::slide(const std::shared_ptr<ui::View>& page, bool away) {
  // The transform is set, not added to, so a repeated call in one direction moves nothing further.
  // Both layers get the same one and keep their places relative to each other.
  const ui::Transform3D to =
      away ? ui::Transform3D::makeTranslation(-kPageDistance, 0, 0) : ui::Transform3D::identity();
  // The block holds both views by copy and does not need the panel. Either may be null and is then
  // left out.
  const auto main = ui_view1;
  ui::View::animateWithDuration(kPageSlideSeconds, [main, page, to] {
    if (main) main->layer()->setTransform(to);
    if (page) page->layer()->setTransform(to);
  });
}

void KUserPreferenceView::onResolution(ui::Responder*) { slide(ui_view2, true); }

void KUserPreferenceView::onBack(ui::Responder*) { slide(ui_view2, false); }

void KUserPreferenceView::onQuality(ui::Responder*) { slide(qualityPage(), true); }

void KUserPreferenceView::onBackFromQuality(ui::Responder*) { slide(qualityPage(), false); }

// ---- presets ------------------------------------------------------------------------------------

void KUserPreferenceView::onHDHigh(ui::Responder* sender) {
  // The tablet marks High by the model's high preset, so that is what its button applies; the
  // phone marks it by the generic one.
  changePreset(sender, tablet() && !m_strHighRes.empty() ? m_strHighRes : media::kSessionPresetHigh, true);
}

void KUserPreferenceView::onHDMedium(ui::Responder* sender) {
  // Asks the session before using the model's medium preset, since the active camera may not take
  // it. On an iPad 3 this gives 1280x720 if the session accepts it and the generic medium preset
  // otherwise, also when there is no session to ask.
  const KNSVideoProcessor* processor = processorOf(m_QDCameraController);
  const auto& session = processor ? processor->captureSession() : nullptr;
  const bool takesModelPreset = session && !m_strMediumRes.empty() && session->canSetSessionPreset(m_strMediumRes);
  changePreset(sender, takesModelPreset ? m_strMediumRes : media::kSessionPresetMedium, true);
}

void KUserPreferenceView::onHDLow(ui::Responder* sender) { changePreset(sender, m_strLowRes, true); }

// Applies the generic medium preset, and is the one button that leaves the render control's stop
// flag alone.
void KUserPreferenceView::onHD640(ui::Responder* sender) { changePreset(sender, media::kSessionPresetMedium, false); }

// The single way to a new preset. The button passed as sender becomes the marked one, but only
// after the session has accepted; a refusal leaves the marks, the render model and the table's row
// as they were.
void KUserPreferenceView::changePreset(ui::Responder* sender, const std::string& preset, bool stopGPU) {
  auto* const button = dynamic_cast<ui::Button*>(sender);
  // The button already marked does nothing, which spares the session a needless change. A null
  // sender, as from a missing outlet, ends here too.
  if (!button || button->isSelected()) return;
  QDCameraController* const screen = m_QDCameraController;
  KNSVideoProcessor* const processor = processorOf(screen);
  if (!processor) return;
  // A shared pointer of its own keeps the render control, and with it the flag below, alive
  // throughout the call.
  const std::shared_ptr<KCameraRenderControl> control = screen->m_KCameraRenderControl;
  bool accepted = false;
  if (stopGPU) {
    // Raised before the session is asked, so that GPU work is already told to stop when the change
    // begins.
    control->m_bStopGPUProcess = true;
    // Counts the changes whose completion is still due. If one is pending and a second is refused,
    // the count goes from 1 to 2 and back to 1, so the flag stays up until the first completes.
    ++*runningStopChanges_;
    std::weak_ptr<KCameraRenderControl> weakControl = control;
    // The block takes the counter's pointer and a weak reference to the render control instead of
    // the panel, which may be closed before the change completes. If the control is gone by then,
    // only the count is lowered.
    accepted = processor->setSessionPreset(preset, [weakControl, running = runningStopChanges_] {
      --*running;
      if (const auto held = weakControl.lock()) held->m_bStopGPUProcess = false;
    });
    if (!accepted) {
      // Refused, so no completion comes for it: frames flow again now, unless a change of this
      // panel's is still under way (its completion lets them flow).
      --*runningStopChanges_;
      if (*runningStopChanges_ == 0) control->m_bStopGPUProcess = false;
    }
  } else {
    accepted = processor->setSessionPreset(preset);
  }
  if (!accepted) {
    KLOG("the capture session refuses \"%s\" now", preset.c_str());
    return;
  }
  // Has to precede the update of the table's row, because configureResolutionCell reads the preset
  // from the render model.
  KOGLRenderModel::sharedObject()->setM_sessionPreset(preset);
  // Clears all four marks first: the new button may be the 640 one, which lies outside the three
  // slots.
  deselectAllBt();
  button->setSelected(true);
  // The table's resolution row follows, when it is shown.
  if (ui_tableSettingMenu)
    if (const auto row = std::dynamic_pointer_cast<KResolutionCell>(ui_tableSettingMenu->cellForRowAtIndexPath({0, 0})))
      configureResolutionCell(*row);
}

// ---- quality ------------------------------------------------------------------------------------

void KUserPreferenceView::chooseQuality(float factor) {
  for (const auto& weak : {ui_btHighQuality, ui_btMediumQuality, ui_btLowQuality})
    if (const auto button = weak.lock()) button->setSelected(false);
  // This processor comes from the shared render model, not from the camera screen as in
  // processorOf, so the factor arrives without a screen too. With no processor the choice is
  // dropped.
  if (const auto& processor = KOGLRenderModel::sharedObject()->m_KNSVideoProcessor()) processor->setM_fBitRates(factor);
  updateSubviews();
}

// The three handlers differ only in the bit rate factor they pass; the sender plays no part.
void KUserPreferenceView::onQualityHigh(ui::Responder*) { chooseQuality(kQualityHigh); }

void KUserPreferenceView::onQualityMedium(ui::Responder*) { chooseQuality(kQualityMedium); }

void KUserPreferenceView::onQualityLow(ui::Responder*) { chooseQuality(kQualityLow); }

// ---- the store and the makers -------------------------------------------------------------------

void KUserPreferenceView::onRateNReview(ui::Responder*) { ui::Application::shared().openURL(reviewURL()); }

void KUserPreferenceView::onContactUs(ui::Responder*) {
  const auto composer = ui::MailComposeViewController::create();
  // Both are needed: the composer to write the message and the screen to present it. Otherwise the
  // tap does nothing.
  if (!composer || !m_QDCameraController) return;
  // The panel has to be the delegate, because the composer is dismissed only by the callback
  // below.
  composer->setMailComposeDelegate(std::static_pointer_cast<KUserPreferenceView>(sharedView()));
  composer->setSubject(contactSubject());
  composer->setMessageBody("", false);
  composer->setToRecipients({settings().supportAddress});
  // Presented only after subject, body and recipient are filled in, so the user meets a finished
  // draft.
  m_QDCameraController->presentViewController(composer, true);
  composer->becomeFirstResponder();
}

void KUserPreferenceView::mailComposeControllerDidFinishWithResult(ui::MailComposeViewController& controller,
                                                                   ui::MailComposeResult, const std::string&) {
  // The result is ignored: the composer goes away whether the mail was sent, saved, cancelled or
  // failed.
  controller.dismissViewControllerAnimated(true);
}

// ---- the settings table -------------------------------------------------------------------------

int KUserPreferenceView::tableViewNumberOfRowsInSection(ui::TableView&, int) { return kNumberOfRows; }

float KUserPreferenceView::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  // Row 0 holds the resolution segments and has a height of its own; the other rows share one.
  return indexPath.row == 0 ? kResolutionRowHeight : kRowHeight;
}

// Sets the row's segments from the render model's recorded preset and the camera in use. Runs when
// the cell is made and again after each accepted change, so it must be able to work on a cell that
// has been set before.
void KUserPreferenceView::configureResolutionCell(KResolutionCell& cell) const {
  const auto& segments = cell.ui_switchResolution;
  if (!segments) return;
  const int model = ZToolLib::currentDeviceMode();
  if (model == ZDeviceModeiPad2) {
    const char* titles[] = {"720P", "480P", "360P"};
    // The second bound protects against a control with fewer segments than titles.
    for (int i = 0; i < 3 && i < segments->numberOfSegments(); ++i) segments->setTitle(titles[i], i);
  }
  const KNSVideoProcessor* processor = processorOf(m_QDCameraController);
  // As in updateSubviews, a missing processor counts as the back camera.
  const int position = processor ? processor->m_AVCaptureDevicePosition() : media::kCaptureDevicePositionBack;
  if (position == media::kCaptureDevicePositionFront) {
    // The front camera rules out the first segment on every model; only the two iPads named below
    // also lose another one.
    segments->setEnabled(false, 0);
    // On both iPads the segment left over is the slot that holds 640x480 in kModelPresets: the
    // middle one on the iPad 2, the last one on the iPad 3. Other models keep the segment that was
    // selected.
    if (model == ZDeviceModeiPad2) {
      segments->setEnabled(false, 2);
      segments->setSelectedSegmentIndex(1);
    } else if (model == ZDeviceModeiPad3) {
      segments->setEnabled(false, 1);
      segments->setSelectedSegmentIndex(2);
    }
    return;
  }
  // Undoes what the front camera's path may have switched off in this cell for the first two
  // segments.
  segments->setEnabled(true, 0);
  segments->setEnabled(true, 1);
  // On an iPad 3 a recorded 1280x720 is the medium preset and selects segment 1. A preset that
  // fits no slot leaves the selection as it is.
  const std::string& preset = KOGLRenderModel::sharedObject()->m_sessionPreset();
  // The tablet's High button applies the model's high preset: that one marks the first segment too.
  if (preset == media::kSessionPresetHigh || (!m_strHighRes.empty() && preset == m_strHighRes)) {
    segments->setSelectedSegmentIndex(0);
  } else if (!m_strMediumRes.empty() && preset == m_strMediumRes) {
    segments->setSelectedSegmentIndex(1);
  } else if (!m_strLowRes.empty() && preset == m_strLowRes) {
    segments->setSelectedSegmentIndex(2);
  }
}

// Passes the page's own button as sender, so a choice in the table follows the same rules as a tap
// on the page: an already marked button does nothing, and a missing one makes the choice void.
void KUserPreferenceView::resolutionRowDidChoose(int segment) {
  const std::shared_ptr<ui::View> keep = sharedView();
  switch (segment) {
    case 0:
      onHDHigh(ui_btHDHigh.get());
      break;
    case 1:
      onHDMedium(ui_btHDMedium.get());
      break;
    case 2:
      onHDLow(ui_btHDLow.get());
      break;
    // Any other index, such as -1 for no selected segment, is ignored.
    default:
      break;
  }
}

std::shared_ptr<ui::TableViewCell> KUserPreferenceView::tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                                       const ui::IndexPath& indexPath) {
  // The cells are given the panel as a shared pointer so that they can call it back; the panel
  // therefore has to be owned by one when the table asks for rows.
  const auto self = std::static_pointer_cast<KUserPreferenceView>(sharedView());
  std::shared_ptr<ui::TableViewCell> made;
  // Each request loads a new cell from its file and sets its whole state here; cells are not taken
  // back from the table for reuse.
  if (indexPath.row == 0) {
    const auto cell = ui::loadFirstObject<KResolutionCell>("KResolutionCell");
    if (cell) {
      cell->ui_userPerferenceView = self;
      // A new cell has to be brought to the current preset and camera before it is shown, since
      // changePreset updates only the cell the table has at that time.
      configureResolutionCell(*cell);
    }
    made = cell;
  } else if (indexPath.row == 1) {
    const auto cell = ui::loadFirstObject<KGridCell>("KGridCell");
    if (cell) {
      cell->ui_userPerferenceView = self;
      // The switch starts from what the screen shows, not from the stored setting; without a
      // screen or a grid picture it is off.
      const QDCameraController* screen = m_QDCameraController;
      if (cell->ui_gridSwitch)
        cell->ui_gridSwitch->setOn(screen && screen->ui_imgviewGrid && !screen->ui_imgviewGrid->isHidden());
    }
    made = cell;
  } else {
    const auto cell = ui::loadFirstObject<KNormallyCell>("KNormallyCell");
    // Indexed by row - 2: row 2 is "Tutorial" and row 4 "Contact Us". The order has to match the
    // cases in tableViewDidSelectRowAtIndexPath.
    static const char* const kTitles[] = {"Tutorial", "Rate and Review", "Contact Us"};
    if (cell && cell->ui_title && indexPath.row >= 2 && indexPath.row < kNumberOfRows)
      cell->ui_title->setText(kTitles[indexPath.row - 2]);
    made = cell;
  }
  // A row whose file is missing still takes its place in the table.
  if (!made) {
    KLOG("no cell for row %d of the settings table", indexPath.row);
    made = std::make_shared<ui::TableViewCell>();
  }
  // Removes only the highlight; a tap on the row is still reported to the delegate.
  made->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  return made;
}

void KUserPreferenceView::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  // The tutorial row closes this panel, so it is held until the handler has returned.
  const std::shared_ptr<ui::View> keep = sharedView();
  // Rows 0 and 1 work through controls of their own and do nothing when tapped. The handlers
  // called here ignore their sender, so null will do.
  switch (indexPath.row) {
    case 2:
      onInfo(nullptr);
      break;
    case 3:
      onRateNReview(nullptr);
      break;
    case 4:
      onContactUs(nullptr);
      break;
    default:
      break;
  }
}

// ---- names for scripts --------------------------------------------------------------------------

std::shared_ptr<ui::View> KUserPreferenceView::viewNamed(std::string_view name) const {
  using Lookup = std::shared_ptr<ui::View> (*)(const Panel&);
  // None of the lambdas captures anything, so they convert to plain function pointers and one
  // static table serves all panels. Outlets held weakly are locked at the time of the lookup and
  // give null once their view is gone.
  static const std::pair<const char*, Lookup> kOutlets[] = {
      {"ui_view1", [](const Panel& p) -> std::shared_ptr<ui::View> { return p.ui_view1; }},
      {"ui_view2", [](const Panel& p) -> std::shared_ptr<ui::View> { return p.ui_view2; }},
      {"ui_viewScroll", [](const Panel& p) -> std::shared_ptr<ui::View> { return p.ui_viewScroll; }},
      {"ui_tableSettingMenu", [](const Panel& p) -> std::shared_ptr<ui::View> { return p.ui_tableSettingMenu; }},
      {"ui_switchGrid", [](const Panel& p) -> std::shared_ptr<ui::View> { return p.ui_switchGrid; }},
      {"ui_switchMic", [](const Panel& p) -> std::shared_ptr<ui::View> { return p.ui_switchMic; }},
      {"ui_switchGradi", [](const Panel& p) -> std::shared_ptr<ui::View> { return p.ui_switchGradi; }},
      {"ui_switchInfo", [](const Panel& p) -> std::shared_ptr<ui::View> { return p.ui_switchInfo; }},
      {"ui_btHDHigh", [](const Panel& p) -> std::shared_ptr<ui::View> { return p.ui_btHDHigh; }},
      {"ui_btHDMedium", [](const Panel& p) -> std::shared_ptr<ui::View> { return p.ui_btHDMedium; }},
      {"ui_btHDLow", [](const Panel& p) -> std::shared_ptr<ui::View> { return p.ui_btHDLow; }},
      {"ui_btHD640", [](const Panel& p) -> std::shared_ptr<ui::View> { return p.ui_btHD640; }},
      {"ui_btResolution", [](const Panel& p) -> std::shared_ptr<ui::View> { return p.ui_btResolution.lock(); }},
      {"ui_btHighQuality", [](const Panel& p) -> std::shared_ptr<ui::View> { return p.ui_btHighQuality.lock(); }},
      {"ui_btMediumQuality", [](const Panel& p) -> std::shared_ptr<ui::View> { return p.ui_btMediumQuality.lock(); }},
      {"ui_btLowQuality", [](const Panel& p) -> std::shared_ptr<ui::View> { return p.ui_btLowQuality.lock(); }},
      {"ui_btQuality", [](const Panel& p) -> std::shared_ptr<ui::View> { return p.ui_btQuality.lock(); }},
      {"ui_btBack", [](const Panel& p) -> std::shared_ptr<ui::View> { return p.ui_btBack.lock(); }},
      {"ui_btBackFromQuality",
       [](const Panel& p) -> std::shared_ptr<ui::View> { return p.ui_btBackFromQuality.lock(); }},
      {"ui_btRateNReview", [](const Panel& p) -> std::shared_ptr<ui::View> { return p.ui_btRateNReview.lock(); }},
      {"ui_btContactUs", [](const Panel& p) -> std::shared_ptr<ui::View> { return p.ui_btContactUs.lock(); }},
  };
  // The first matching name decides, even if its outlet is null; the row names are tried only when
  // no entry matches.
  for (const auto& [outlet, lookup] : kOutlets)
    if (name == outlet) return lookup(*this);
  // Accepts "row" and one digit below the number of rows: "row3" gives section 0, row 3, while
  // "row12" fails on its length. The cell may be null if the table has none at hand.
  if (name.size() == 4 && name.substr(0, 3) == "row" && name[3] >= '0' && name[3] < '0' + kNumberOfRows &&
      ui_tableSettingMenu)
    return ui_tableSettingMenu->cellForRowAtIndexPath({0, name[3] - '0'});
  // An unknown name, or a row name without a table, gives null rather than an error.
  return nullptr;
}
