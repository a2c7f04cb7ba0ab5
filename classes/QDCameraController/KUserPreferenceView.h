#pragma once

#include <memory>
#include <string>

#include "platform/ui/Switch.h"
#include "platform/ui/View.h"

class QDCameraController;

// The camera screen's preference panel, as far as the screen hosts it: the main page
// `ui_view1`, whose superview is the box that slides in, and the grid, microphone and spirit-level
// switches, which the screen sets from its own state at each opening. The panel's background
// closes every settings panel; its tutorial action opens the tutorial. Main thread only.
class KUserPreferenceView : public ui::View {
 public:
  KUserPreferenceView() = default;

  // "KUserPreferenceView_iPad" on the tablet idiom, "KUserPreferenceView" otherwise.
  static std::string interfaceName();

  // The host screen; not owned. Set when the panel opens, cleared when it closes.
  QDCameraController* m_QDCameraController = nullptr;

  std::shared_ptr<ui::View> ui_view1;
  std::shared_ptr<ui::Switch> ui_switchGrid;
  std::shared_ptr<ui::Switch> ui_switchMic;
  std::shared_ptr<ui::Switch> ui_switchGradi;

  // The box that slides in and out: the superview of ui_view1 (null without one).
  std::shared_ptr<ui::View> box() const { return ui_view1 ? ui_view1->superview() : nullptr; }

  // The grid over the preview, kept under "GridStatues" for the next start.
  void onGrid(ui::Responder* sender);
  // Sound with the recordings: the microphone sign shows while it is off.
  void onMic(ui::Responder* sender);
  // The spirit level.
  void onGradienter(ui::Responder* sender);
  // Closes every settings panel.
  void onBackground(ui::Responder* sender);
  // Opens the tutorial.
  void onInfo(ui::Responder* sender);
};
