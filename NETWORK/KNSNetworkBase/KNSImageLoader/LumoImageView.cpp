/*
 * Binds the URL image logic to an image view and passes each outcome to a weakly held delegate, if
 * it still exists.
 */
#include "LumoImageView.h"

LumoImageView::LumoImageView(std::shared_ptr<const ui::Image> placeholder,
                             std::weak_ptr<LumoImageViewDelegate> delegate)
    : ui::ImageView(placeholder), LumoImageTarget(placeholder, false), delegate_(std::move(delegate)) {}

// Leaves while the overrides that notifications rely on still exist.
LumoImageView::~LumoImageView() { leaveLoader(); }

void LumoImageView::tellLoaded() {
  if (auto d = delegate()) d->imageViewLoadedImage(*this);
}

void LumoImageView::tellFailed(const net::HttpError& error) {
  if (auto d = delegate()) d->imageViewFailedToLoadImage(*this, error);
}
