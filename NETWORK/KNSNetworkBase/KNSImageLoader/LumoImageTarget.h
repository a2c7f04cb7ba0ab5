#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "LumoImageLoader.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

// What the image view and the image button share: a placeholder shown until the URL's image
// arrives (from the cache at once, or through the shared loader with a progress display and a
// show-up effect), and the loader's notifications for the URL held. Main thread.

class LumoImageTarget : public LumoImageLoaderObserver {
 public:
  ~LumoImageTarget() override;

  // Shows the URL's image (none: the placeholder).
  void setImageURL(std::optional<std::string> url);
  const std::optional<std::string>& imageURL() const { return imageURL_; }
  // Stops waiting for the held URL (which stays held); the download goes on while other
  // observers of the URL wait for it.
  void cancelImageLoad();
  // Whether the cache holds an unexpired image of the URL (false without a URL).
  bool hasLoadedImg() const;
  // Whether the object waits for its URL's image (a progress display may show).
  bool isWaiting() const { return waiting_; }

  const std::shared_ptr<const ui::Image>& placeholderImage() const { return placeholder_; }
  void setPlaceholderImage(std::shared_ptr<const ui::Image> image) { placeholder_ = std::move(image); }
  std::uint64_t llImageSize() const { return llImageSize_; }
  std::uint64_t llDownloadedSize() const { return llDownloadedSize_; }
  // The show-up effect of the arrived image (KNSShowUpAnimationType); 0 at first.
  int animationType() const { return animationType_; }
  void setAnimationType(int type) { animationType_ = type; }
  // The progress display while loading (KNSLoadingProgressType); 0, the spinner, at first.
  int progressType() const { return progressType_; }
  void setProgressType(int type) { progressType_ = type; }
  // The cache expiry to give the arrived image; 0 (at first) or the cache's default keeps the
  // loader's seven days.
  double m_timeoutInterval = 0;

  // LumoImageLoaderObserver.
  unsigned observedEvents() const override;
  void imageLoaderDidReceiveResponse(const LumoImageNotification& notification) override;
  void imageLoaderDidReceiveData(const LumoImageNotification& notification) override;
  void imageLoaderDidLoad(const LumoImageNotification& notification) override;
  void imageLoaderDidFailToLoad(const LumoImageNotification& notification) override;

 protected:
  // `isButton`: the button's road (no second removal in setImageURL, cancel leaves the display).
  LumoImageTarget(std::shared_ptr<const ui::Image> placeholder, bool isButton);

  virtual std::shared_ptr<ui::View> targetView() = 0;
  virtual void setShownImage(std::shared_ptr<const ui::Image> image) = 0;
  virtual void tellLoaded() = 0;
  virtual void tellFailed(const net::HttpError& error) = 0;

  // For the destructor of the class that is the view: leaves the loader without touching views.
  void leaveLoader();

 private:
  bool isHeld(const LumoImageNotification& notification) const;
  void progress(std::shared_ptr<const ui::Image> newImage, float amount);

  const bool isButton_;
  std::optional<std::string> imageURL_;
  std::shared_ptr<const ui::Image> placeholder_;
  std::uint64_t llImageSize_ = 0;
  std::uint64_t llDownloadedSize_ = 0;
  int animationType_ = 0;
  int progressType_ = 0;
  bool waiting_ = false;
  bool left_ = false;
};
