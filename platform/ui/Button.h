#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

// A button: a title, an image and a background image per control state, shown by three
// subviews (background image view at the back, then image view and title label, centred
// together by the content alignment). A value for a state that has none of its own falls back
// as the platform's do: highlighted + selected to selected, then to highlighted; a disabled
// state to the same state enabled, then to disabled; any other state to normal.
//
// Button types only choose the default look: Custom draws nothing but what it is given;
// RoundedRect adds a white rounded box with a grey border and a blue title.

namespace ui {

enum class ButtonType {
  Custom = 0,
  RoundedRect = 1,
  DetailDisclosure = 2,
  InfoLight = 3,
  InfoDark = 4,
  ContactAdd = 5
};

class Button : public Control {
 public:
  explicit Button(ButtonType type = ButtonType::Custom);
  explicit Button(const Rect& frame, ButtonType type = ButtonType::Custom);
  static std::shared_ptr<Button> buttonWithType(ButtonType type) { return std::make_shared<Button>(type); }

  ButtonType buttonType() const { return type_; }

  // Per state; setting nullopt / nullptr / "" removes the state's own value.
  void setTitle(std::optional<std::string> title, unsigned state);
  void setTitleColor(std::optional<Color> color, unsigned state);
  void setTitleShadowColor(std::optional<Color> color, unsigned state);
  void setImage(std::shared_ptr<const Image> image, unsigned state);
  void setBackgroundImage(std::shared_ptr<const Image> image, unsigned state);
  std::optional<std::string> titleForState(unsigned state) const;
  std::optional<Color> titleColorForState(unsigned state) const;
  std::shared_ptr<const Image> imageForState(unsigned state) const;
  std::shared_ptr<const Image> backgroundImageForState(unsigned state) const;

  // The values for the current state.
  std::string currentTitle() const;
  Color currentTitleColor() const;
  std::shared_ptr<const Image> currentImage() const;
  std::shared_ptr<const Image> currentBackgroundImage() const;

  // The subviews; the label's font is the button's title font (bold system 15 until set).
  const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

  EdgeInsets contentEdgeInsets() const { return contentInsets_; }
  void setContentEdgeInsets(EdgeInsets insets) {
    contentInsets_ = insets;
    setNeedsLayout();
  }
  EdgeInsets titleEdgeInsets() const { return titleInsets_; }
  void setTitleEdgeInsets(EdgeInsets insets) {
    titleInsets_ = insets;
    setNeedsLayout();
  }
  EdgeInsets imageEdgeInsets() const { return imageInsets_; }
  void setImageEdgeInsets(EdgeInsets insets) {
    imageInsets_ = insets;
    setNeedsLayout();
  }
  // The image darkens while highlighted and fades while disabled, unless turned off.
  bool adjustsImageWhenHighlighted() const { return adjustsHighlighted_; }
  void setAdjustsImageWhenHighlighted(bool adjusts) {
    adjustsHighlighted_ = adjusts;
    refresh();
  }
  bool adjustsImageWhenDisabled() const { return adjustsDisabled_; }
  void setAdjustsImageWhenDisabled(bool adjusts) {
    adjustsDisabled_ = adjusts;
    refresh();
  }

  Size sizeThatFits(Size size) const override;
  void layoutSubviews() override;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

 protected:
  void stateDidChange() override { refresh(); }

 private:
  void make();
  // Puts the current state's values into the subviews.
  void refresh();
  template <class T>
  static const T* lookup(const std::map<unsigned, T>& values, unsigned state);

  ButtonType type_;
  std::map<unsigned, std::string> titles_;
  std::map<unsigned, Color> titleColors_;
  std::map<unsigned, Color> titleShadowColors_;
  std::map<unsigned, std::shared_ptr<const Image>> images_;
  std::map<unsigned, std::shared_ptr<const Image>> backgrounds_;
  std::shared_ptr<ImageView> backgroundView_;
  std::shared_ptr<ImageView> imageView_;
  std::shared_ptr<Label> titleLabel_;
  EdgeInsets contentInsets_, titleInsets_, imageInsets_;
  bool adjustsHighlighted_ = true;
  bool adjustsDisabled_ = true;
};

}  // namespace ui
