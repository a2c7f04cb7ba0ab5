#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

// An action sheet: a column of buttons that rises from the bottom of the view it is shown in,
// over a shade that takes every touch meant for that view. Buttons are indexed as the platform
// numbers them: the destructive button first when there is one, then the other buttons in
// order, then the cancel button; buttons added later follow. A tap on a button (tapButtonAtIndex
// from a test, or a finger) tells the delegate actionSheetClickedButtonAtIndex, then the sheet
// is dismissed with that index: "will dismiss" at once, "did dismiss" once it has faded out
// (kDismissDuration, or at once when not animated). Main thread.

namespace ui {

class ActionSheet;

// The platform's numbering.
enum class ActionSheetStyle { Automatic = -1, Default = 0, BlackTranslucent = 2, BlackOpaque = 1 };

// All optional.
class ActionSheetDelegate {
 public:
  virtual ~ActionSheetDelegate() = default;
  virtual void actionSheetClickedButtonAtIndex(ActionSheet& sheet, int buttonIndex) { (void)sheet, (void)buttonIndex; }
  virtual void willPresentActionSheet(ActionSheet& sheet) { (void)sheet; }
  virtual void didPresentActionSheet(ActionSheet& sheet) { (void)sheet; }
  virtual void actionSheetWillDismissWithButtonIndex(ActionSheet& sheet, int buttonIndex) {
    (void)sheet, (void)buttonIndex;
  }
  virtual void actionSheetDidDismissWithButtonIndex(ActionSheet& sheet, int buttonIndex) {
    (void)sheet, (void)buttonIndex;
  }
};

class ActionSheet : public View {
 public:
  static constexpr double kDismissDuration = 0.2;
  static constexpr float kButtonHeight = 44;

  ActionSheet(std::optional<std::string> title, std::weak_ptr<ActionSheetDelegate> delegate,
              std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
              std::vector<std::string> otherButtonTitles);
  static std::shared_ptr<ActionSheet> create(std::optional<std::string> title,
                                             std::weak_ptr<ActionSheetDelegate> delegate,
                                             std::optional<std::string> cancelButtonTitle,
                                             std::optional<std::string> destructiveButtonTitle,
                                             std::vector<std::string> otherButtonTitles);

  std::shared_ptr<ActionSheetDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ActionSheetDelegate> delegate) { delegate_ = std::move(delegate); }
  ActionSheetStyle actionSheetStyle() const { return style_; }
  void setActionSheetStyle(ActionSheetStyle style);
  const std::optional<std::string>& title() const { return title_; }

  int addButtonWithTitle(std::string title);
  int numberOfButtons() const { return static_cast<int>(titles_.size()); }
  std::string buttonTitleAtIndex(int index) const;
  int cancelButtonIndex() const { return cancelIndex_; }
  int destructiveButtonIndex() const { return destructiveIndex_; }
  int firstOtherButtonIndex() const { return firstOtherIndex_; }
  const std::shared_ptr<Button>& buttonAtIndex(int index) const;

  // Covers `view` and raises the buttons from its bottom edge.
  void showInView(const std::shared_ptr<View>& view);
  bool isVisible() const { return visible_; }
  // A user's tap on the button; false when the sheet is not up or there is no such button.
  bool tapButtonAtIndex(int index);
  // Takes the sheet down from code: no click, only the will and did dismiss calls.
  void dismissWithClickedButtonIndex(int index, bool animated);

  void layoutSubviews() override;

 private:
  void addButtonView(const std::string& title, int index);
  float panelHeight() const;

  std::optional<std::string> title_;
  std::weak_ptr<ActionSheetDelegate> delegate_;
  ActionSheetStyle style_ = ActionSheetStyle::Automatic;
  std::vector<std::string> titles_;
  std::vector<std::shared_ptr<Button>> buttons_;
  std::shared_ptr<View> panel_;
  std::shared_ptr<Label> titleLabel_;
  int cancelIndex_ = -1;
  int destructiveIndex_ = -1;
  int firstOtherIndex_ = -1;
  bool visible_ = false;
};

}  // namespace ui
