/*
 * Wires a button to the image loading of its target base, passing each loaded or failed result to
 * a delegate held weakly.
 */
#include "LumoImageButton.h"

LumoImageButton::LumoImageButton(std::shared_ptr<const ui::Image> placeholder,
                                 std::weak_ptr<LumoImageButtonDelegate> delegate)
    : ui::Button(ui::Rect{0, 0, 0, 0}), LumoImageTarget(placeholder, true), delegate_(std::move(delegate)) {
  setImage(placeholder, ui::ControlState::Normal);
}

LumoImageButton::~LumoImageButton() { leaveLoader(); }

void LumoImageButton::tellLoaded() {
  // The lock keeps the delegate alive through the call; one already gone is skipped.
  if (auto d = delegate()) d->imageButtonLoadedImage(*this);
}

void LumoImageButton::tellFailed(const net::HttpError& error) {
  if (auto d = delegate()) d->imageButtonFailedToLoadImage(*this, error);
}
