#pragma once

#include <memory>
#include <optional>
#include <string>

#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetworkRequestError.h"
#include "platform/foundation/Value.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class Label;
}  // namespace ui

// The server-environment screen: one row per environment of the bundle's
// "lookup_base_url_list.plist", the current one in dark red. A tap on a row switches the hub to
// that environment (also to the current one, which then runs the whole switch again): it stores
// the environment and looks up its nodes with "Connecting ..." showing, then forgets the device's
// key so that the sign-in it starts registers the device anew there, and posts
// kNotificationDidChangeServerEnvironment right after starting that sign-in.
//
// Taps are ignored while the hub looks up, registers or signs in: a switch in the middle of a
// registration would let the old environment's key arrive after the switch forgot it, and the
// switch's own sign-in would be refused as busy.
//
// Rows keep the order in which the file lists its keys (the property-list reader keeps it), for
// drawing and for taps alike. The views are built in code; the interface layer has no navigation
// stack, so Back dismisses the screen. Made with create(); main thread only.
class KUIServerEnvironmentSwitch : public ui::ViewController,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate {
 public:
  static constexpr const char* kBackTitle = "Back";
  static constexpr const char* kConnectingText = "Connecting ...";
  static constexpr const char* kCellIdentifier = "Cell";
  static constexpr const char* kNotificationDidChangeServerEnvironment = "notification_didChangeServerEnvironment";
  static constexpr float kBarHeight = 45;
  static constexpr float kRowHeight = 42;

  static std::shared_ptr<KUIServerEnvironmentSwitch> create();
  KUIServerEnvironmentSwitch();
  ~KUIServerEnvironmentSwitch() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewDidUnload() override;
  bool shouldAutorotateToInterfaceOrientation(int) override { return true; }

  const std::shared_ptr<ui::Button>& backButton() const { return back_; }
  // The Back button's action.
  void onBack();

  // The end of a switch once its lookup has ended: forgets the device's key and signs in, so that
  // the device registers anew in the new environment first.
  static void signInAnew(KNSCompletion completion);

  // Loads the environment list into m_dicData (null when it can't be read).
  void initDataSource();
  // The environment name of a row, in the list's order; nullopt outside the list.
  std::optional<std::string> environmentAtRow(int row) const;

  int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                    const ui::IndexPath& indexPath) override;
  float tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

  std::shared_ptr<ui::TableView> ui_tableView;
  // "Connecting ..." in the top bar, shown from a tap until the switch's lookup has ended.
  std::shared_ptr<ui::Label> ui_labelTitle;
  // Environment name -> {"look_up_base_urls", "name_cn"}, as the file lists them.
  foundation::Value m_dicData;

 private:
  void switchEnded(const KNSOptionalError& error);

  std::shared_ptr<ui::Button> back_;
  bool leaving_ = false;
};
