#pragma once

#include <memory>

#include "LumoImageTarget.h"
#include "platform/ui/ImageView.h"

// An image view that shows the image of a URL: a placeholder until the image arrives through
// the shared loader, with a progress display while it loads and a show-up effect when it comes.

class LumoImageView;

// Both optional.
class LumoImageViewDelegate {
 public:
  virtual ~LumoImageViewDelegate() = default;
  virtual void imageViewLoadedImage(LumoImageView& view) { (void)view; }
  virtual void imageViewFailedToLoadImage(LumoImageView& view, const net::HttpError& error) {
    (void)view;
    (void)error;
  }
};

class LumoImageView : public ui::ImageView, public LumoImageTarget {
 public:
  explicit LumoImageView(std::shared_ptr<const ui::Image> placeholder,
                         std::weak_ptr<LumoImageViewDelegate> delegate = {});
  ~LumoImageView() override;

  std::shared_ptr<LumoImageViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<LumoImageViewDelegate> delegate) { delegate_ = std::move(delegate); }

 protected:
  std::shared_ptr<ui::View> targetView() override { return sharedView(); }
  void setShownImage(std::shared_ptr<const ui::Image> image) override { setImage(std::move(image)); }
  void tellLoaded() override;
  void tellFailed(const net::HttpError& error) override;

 private:
  std::weak_ptr<LumoImageViewDelegate> delegate_;
};
