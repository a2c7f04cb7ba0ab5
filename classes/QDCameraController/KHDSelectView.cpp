/*
 * Turns a tap on one of three quality buttons into a preset change and then closes the panel. The
 * three button actions differ just in the preset they hand to choosePreset, which asks the running
 * processor for it, records it in the shared render settings and moves the selection. The screen
 * pointer is read at the time of the tap, and the code copes with its being null.
 */
#include "KHDSelectView.h"

#include "QDCameraController.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "classes/KOGLProcessor/KOGLRenderModel.h"
#include "platform/media/SessionPresets.h"
#include "platform/ui/InterfaceFile.h"

namespace {

const auto kInterface = ui::InterfaceClass<KHDSelectView>("KHDSelectView")
                            .outlet("ui_btHDHigh", &KHDSelectView::ui_btHDHigh)
                            .outlet("ui_btHDMedium", &KHDSelectView::ui_btHDMedium)
                            .outlet("ui_btHDLow", &KHDSelectView::ui_btHDLow)
                            .action("onHDHigh", &KHDSelectView::onHDHigh)
                            .action("onHDMedium", &KHDSelectView::onHDMedium)
                            .action("onHDLow", &KHDSelectView::onHDLow)
                            .action("onBackground", &KHDSelectView::onBackground);

}  // namespace

std::string KHDSelectView::interfaceName() { return ui::interfaceNameForIdiom("KHDSelectView"); }

void KHDSelectView::onHDHigh(ui::Responder* sender) { choosePreset(sender, media::kSessionPresetHigh); }

void KHDSelectView::onHDMedium(ui::Responder* sender) { choosePreset(sender, media::kSessionPresetMedium); }

void KHDSelectView::onHDLow(ui::Responder* sender) { choosePreset(sender, media::kSessionPresetLow); }

void KHDSelectView::onBackground(ui::Responder*) {
  // The null sender tells the screen's action that no button of its own was tapped; without a
  // screen the tap does nothing.
  if (m_QDCameraController) m_QDCameraController->onHD(nullptr);
}

void KHDSelectView::deselectAllBt() {
  for (const auto& button : {ui_btHDHigh, ui_btHDMedium, ui_btHDLow})
    if (button) button->setSelected(false);
}

void KHDSelectView::selectButtonForPreset(const std::string& preset) {
  // Clearing first leaves at most one button selected, whichever was selected before.
  deselectAllBt();
  const std::shared_ptr<ui::Button>& button = preset == media::kSessionPresetHigh     ? ui_btHDHigh
                                              : preset == media::kSessionPresetMedium ? ui_btHDMedium
                                                                                      : ui_btHDLow;
  if (button) button->setSelected(true);
}

void KHDSelectView::choosePreset(ui::Responder* sender, const char* preset) {
  // A sender that is not a button gives null here: no preset changes, but the panel still closes.
  auto* const button = dynamic_cast<ui::Button*>(sender);
  // Kept across the close below, which lets go of the panel.
  const std::shared_ptr<ui::View> keep = sharedView();
  // Closing the panel clears the field, so the calls at the end go through this copy.
  QDCameraController* const screen = m_QDCameraController;
  // Tapping the button already selected skips the preset change and just closes the panel.
  if (button && !button->isSelected()) {
    // Without a screen, render control or processor this is null; the settings and the selection
    // are still updated.
    KNSVideoProcessor* processor =
        screen && screen->m_KCameraRenderControl ? screen->m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
    // Refused (the session cannot take it, or a change is in flight): the running preset and
    // "ResolutionString" stay; the render settings keep the choice for the next restart.
    if (processor) processor->setSessionPreset(preset);
    KOGLRenderModel::sharedObject()->setM_sessionPreset(preset);
    deselectAllBt();
    button->setSelected(true);
  }
  if (!screen) return;
  screen->deselectAllToolBarButtons();
  screen->removeAllSettingMenu();
}
