#pragma once

#include <memory>
#include <string>

#include "LumoImageTarget.h"
#include "platform/ui/Button.h"

// A button whose image for the normal state is the image of a URL, as LumoImageView shows one;
// it also carries a photo's identity in four texts it only stores.

class LumoImageButton;

// Both optional.
class LumoImageButtonDelegate {
 public:
  virtual ~LumoImageButtonDelegate() = default;
  virtual void imageButtonLoadedImage(LumoImageButton& button) { (void)button; }
  virtual void imageButtonFailedToLoadImage(LumoImageButton& button, const net::HttpError& error) {
    (void)button;
    (void)error;
  }
};

class LumoImageButton : public ui::Button, public LumoImageTarget {
 public:
  // A zero frame, the placeholder as the image of the normal state.
  explicit LumoImageButton(std::shared_ptr<const ui::Image> placeholder,
                           std::weak_ptr<LumoImageButtonDelegate> delegate = {});
  ~LumoImageButton() override;

  std::shared_ptr<LumoImageButtonDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<LumoImageButtonDelegate> delegate) { delegate_ = std::move(delegate); }

  std::string m_strStreamEntryKey;
  std::string m_strPhotoID;
  std::string m_strPhotoURL;
  std::string m_strUserID;

 protected:
  std::shared_ptr<ui::View> targetView() override { return sharedView(); }
  void setShownImage(std::shared_ptr<const ui::Image> image) override {
    setImage(std::move(image), ui::ControlState::Normal);
  }
  void tellLoaded() override;
  void tellFailed(const net::HttpError& error) override;

 private:
  std::weak_ptr<LumoImageButtonDelegate> delegate_;
};
