#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/View.h"

class QDCameraController;

// The capture-quality panel of the camera screen's HD button: three buttons for the high,
// medium and low capture presets. The selected button marks the preset in use; the camera screen
// selects it from the running session when it opens the panel (selectButtonForPreset).
//
// A button that is not selected yet asks the video processor for its preset (which applies it in
// the background and stores it under "ResolutionString" when the session takes it) and keeps the
// preset in the render settings, which the screen passes to capture at its next restart; then it
// becomes the selected one. Whatever was tapped, the panel then closes. A preset the session
// refused is not applied, so the next opening, which reads the running session, selects the
// running preset's button again. Main thread only.
class KHDSelectView : public ui::View {
 public:
  KHDSelectView() = default;

  // "KHDSelectView_iPad" on the tablet idiom, "KHDSelectView" otherwise.
  static std::string interfaceName();

  // The host screen; not owned. Set when the panel opens, cleared when it closes.
  QDCameraController* m_QDCameraController = nullptr;

  std::shared_ptr<ui::Button> ui_btHDHigh;
  std::shared_ptr<ui::Button> ui_btHDMedium;
  std::shared_ptr<ui::Button> ui_btHDLow;

  void onHDHigh(ui::Responder* sender);
  void onHDMedium(ui::Responder* sender);
  void onHDLow(ui::Responder* sender);
  // The panel's background: the screen's HD action, which closes the panel.
  void onBackground(ui::Responder* sender);
  void deselectAllBt();

  // Selects the button of `preset`: High and Medium their own, any other preset Low.
  void selectButtonForPreset(const std::string& preset);

 private:
  void choosePreset(ui::Responder* sender, const char* preset);
};
