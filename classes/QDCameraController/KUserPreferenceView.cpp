#include "KUserPreferenceView.h"

#include "QDCameraController.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceFile.h"

namespace {

const auto kInterface = ui::InterfaceClass<KUserPreferenceView>("KUserPreferenceView")
                            .outlet("ui_view1", &KUserPreferenceView::ui_view1)
                            .outlet("ui_switchGrid", &KUserPreferenceView::ui_switchGrid)
                            .outlet("ui_switchMic", &KUserPreferenceView::ui_switchMic)
                            .outlet("ui_switchGradi", &KUserPreferenceView::ui_switchGradi)
                            .action("onGrid", &KUserPreferenceView::onGrid)
                            .action("onMic", &KUserPreferenceView::onMic)
                            .action("onGradienter", &KUserPreferenceView::onGradienter)
                            .action("onBackground", &KUserPreferenceView::onBackground)
                            .action("onInfo", &KUserPreferenceView::onInfo);

bool switchOn(ui::Responder* sender) {
  const auto* control = dynamic_cast<ui::Switch*>(sender);
  return control && control->isOn();
}

}  // namespace

std::string KUserPreferenceView::interfaceName() { return ui::interfaceNameForIdiom("KUserPreferenceView"); }

void KUserPreferenceView::onGrid(ui::Responder* sender) {
  const bool on = switchOn(sender);
  if (m_QDCameraController && m_QDCameraController->ui_imgviewGrid)
    m_QDCameraController->ui_imgviewGrid->setHidden(!on);
  foundation::UserDefaults::standard()->setObject("GridStatues", foundation::Value(on));
}

void KUserPreferenceView::onMic(ui::Responder* sender) {
  const bool on = switchOn(sender);
  QDCameraController* const screen = m_QDCameraController;
  if (!screen) return;
  if (screen->m_KCameraRenderControl && screen->m_KCameraRenderControl->m_videoProcessor)
    screen->m_KCameraRenderControl->m_videoProcessor->setM_bRecordSound(on);
  if (const auto& mic = screen->ui_imgviewMic) {
    mic->setHidden(on);
    if (!on) {
      mic->stopAnimating();
      mic->setAnimationImages({});
      mic->setImage(ui::Image::imageNamed("icon_setting_mic_off.png"));
    }
  }
}

void KUserPreferenceView::onGradienter(ui::Responder* sender) {
  if (!m_QDCameraController) return;
  if (switchOn(sender)) {
    m_QDCameraController->addGradienter();
  } else {
    m_QDCameraController->removeGradienter();
  }
}

void KUserPreferenceView::onBackground(ui::Responder*) {
  if (!m_QDCameraController) return;
  QDCameraController* const screen = m_QDCameraController;
  const std::shared_ptr<ui::View> keep = sharedView();
  screen->deselectAllToolBarButtons();
  screen->removeAllSettingMenu();
}

void KUserPreferenceView::onInfo(ui::Responder*) {
  if (m_QDCameraController) m_QDCameraController->onInfo(nullptr);
}
