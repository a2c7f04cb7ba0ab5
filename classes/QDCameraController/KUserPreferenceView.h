#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/MailComposeViewController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

class QDCameraController;
class KResolutionCell;

// The camera screen's preference panel: the main page `ui_view1` (grid, microphone, spirit
// level and tutorial switches, the way to the resolution and quality pages, the review page and
// the mail to the makers), the resolution page `ui_view2`, the quality page (the superview of
// `ui_scrollviewQuality`) and a settings table whose rows mirror the main actions. The pages lie
// side by side in the box (the superview of ui_view1) and slide by kPageDistance.
//
// The three resolution buttons carry presets chosen by the device model (initDeviceType); the
// selected one marks the active preset. A change of preset stops the frame road's GPU work
// until the processor has applied it; a change the processor refuses lets frames flow again at
// once unless one of this panel's changes is still under way, whose completion then does.
// The camera screen makes a panel at every opening and lets go of it at every closing, and sets
// the grid, microphone and spirit-level switches from its own state. Main thread only.
class KUserPreferenceView : public ui::View,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate,
                            public ui::MailComposeViewControllerDelegate {
 public:
  // How far the pages slide, on both idioms.
  static constexpr float kPageDistance = 322;
  static constexpr double kPageSlideSeconds = 0.25;
  // The main page's scrolling content.
  static constexpr float kScrollContentWidth = 244;
  static constexpr float kScrollContentHeight = 270;
  // The recording quality factors of the quality buttons.
  static constexpr float kQualityHigh = 11.4f;
  static constexpr float kQualityMedium = 4.05f;
  static constexpr float kQualityLow = 2.5f;
  static constexpr float kResolutionRowHeight = 130;
  static constexpr float kRowHeight = 86;
  static constexpr int kNumberOfRows = 5;

  // What the build sets: the platform store's host and the application's two store identifiers
  // (the review page's address), the makers' support address and the application's display name.
  struct Settings {
    std::string storeHost;
    std::string phoneStoreId;
    std::string tabletStoreId;
    std::string supportAddress;
    std::string displayName;
  };
  static const Settings& settings();
  // The store's review page of this idiom's build.
  static std::string reviewURL();
  // The subject of the mail to the makers on this idiom.
  static std::string contactSubject();

  KUserPreferenceView() = default;

  // "KUserPreferenceView_iPad" on the tablet idiom, "KUserPreferenceView" otherwise.
  static std::string interfaceName();

  // The host screen; not owned. Set when the panel opens, cleared when it closes.
  QDCameraController* m_QDCameraController = nullptr;

  std::shared_ptr<ui::View> ui_view1;
  std::shared_ptr<ui::View> ui_view2;
  std::shared_ptr<ui::ScrollView> ui_viewScroll;
  std::weak_ptr<ui::ScrollView> ui_scrollviewQuality;
  std::shared_ptr<ui::TableView> ui_tableSettingMenu;
  std::shared_ptr<ui::Switch> ui_switchGrid;
  std::shared_ptr<ui::Switch> ui_switchMic;
  std::shared_ptr<ui::Switch> ui_switchGradi;
  std::shared_ptr<ui::Switch> ui_switchInfo;
  std::shared_ptr<ui::Switch> ui_switchLocation;
  std::shared_ptr<ui::Switch> ui_switchDateNTime;
  std::shared_ptr<ui::Button> ui_btHDHigh;
  std::shared_ptr<ui::Button> ui_btHDMedium;
  std::shared_ptr<ui::Button> ui_btHDLow;
  std::shared_ptr<ui::Button> ui_btHD640;
  std::weak_ptr<ui::Button> ui_btResolution;
  std::weak_ptr<ui::Label> ui_labelReso;
  std::weak_ptr<ui::Button> ui_btHighQuality;
  std::weak_ptr<ui::Button> ui_btMediumQuality;
  std::weak_ptr<ui::Button> ui_btLowQuality;
  std::weak_ptr<ui::Label> ui_labelCurQuality;

  // The session presets behind the High, Medium and Low buttons (empty on the models that have
  // none).
  std::string m_strHighRes;
  std::string m_strMediumRes;
  std::string m_strLowRes;

  // The box that slides in and out: the superview of ui_view1 (null without one).
  std::shared_ptr<ui::View> box() const { return ui_view1 ? ui_view1->superview() : nullptr; }
  // The quality page: the superview of ui_scrollviewQuality.
  std::shared_ptr<ui::View> qualityPage() const;

  // ---- actions ----
  // The grid over the preview, kept under "GridStatues" for the next start.
  void onGrid(ui::Responder* sender);
  // Sound with the recordings: the microphone sign shows while it is off.
  void onMic(ui::Responder* sender);
  // The spirit level.
  void onGradienter(ui::Responder* sender);
  // Opens the tutorial.
  void onInfo(ui::Responder* sender);
  void onLocation(ui::Responder* sender);
  void onDateNTime(ui::Responder* sender);
  // Closes every settings panel.
  void onBackground(ui::Responder* sender);
  void onResolution(ui::Responder* sender);
  void onBack(ui::Responder* sender);
  void onQuality(ui::Responder* sender);
  void onBackFromQuality(ui::Responder* sender);
  void onHDHigh(ui::Responder* sender);
  void onHDMedium(ui::Responder* sender);
  void onHDLow(ui::Responder* sender);
  void onHD640(ui::Responder* sender);
  void onQualityHigh(ui::Responder* sender);
  void onQualityMedium(ui::Responder* sender);
  void onQualityLow(ui::Responder* sender);
  void onRateNReview(ui::Responder* sender);
  void onContactUs(ui::Responder* sender);

  // The presets and titles of this device's model.
  void initDeviceType();
  // Enables the resolution controls for the camera in use and marks the active preset.
  void updateSubviews();
  void deselectAllBt();

  // A segment of the resolution row chosen: the matching resolution button's action.
  void resolutionRowDidChoose(int segment);
  // Sets the resolution row's segments from the camera and the render settings.
  void configureResolutionCell(KResolutionCell& cell) const;

  // The panel's controls by name, for scripts: the outlets above, "ui_btQuality", "ui_btBack",
  // "ui_btBackFromQuality", "ui_btRateNReview", "ui_btContactUs" and "row0" to "row4" (the
  // table's cells while shown).
  std::shared_ptr<ui::View> viewNamed(std::string_view name) const;

  // ---- the view, the table, the mail sheet ----
  void willMoveToSuperview(ui::View* newSuperview) override;
  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                    const ui::IndexPath& indexPath) override;
  float tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  void mailComposeControllerDidFinishWithResult(ui::MailComposeViewController& controller, ui::MailComposeResult result,
                                                const std::string& error) override;

  // Buttons that lead elsewhere, which scripts name.
  std::weak_ptr<ui::Button> ui_btQuality;
  std::weak_ptr<ui::Button> ui_btBack;
  std::weak_ptr<ui::Button> ui_btBackFromQuality;
  std::weak_ptr<ui::Button> ui_btRateNReview;
  std::weak_ptr<ui::Button> ui_btContactUs;

 private:
  // Asks the processor for `preset` on behalf of `sender` (a resolution button that is not
  // selected yet); with `stopGPU` the frame road draws nothing until the change has landed.
  void changePreset(ui::Responder* sender, const std::string& preset, bool stopGPU);
  void slide(const std::shared_ptr<ui::View>& page, bool away);
  void chooseQuality(float factor);

  // This panel's preset changes with the GPU stop that the processor took and has not
  // finished; shared with their completions, which may come after the panel has gone.
  std::shared_ptr<int> runningStopChanges_ = std::make_shared<int>(0);
};
