#pragma once

#include <memory>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/View.h"

// The image loader framework's busy feedback drawn over an existing view. So far the busy
// spinner: one activity indicator in the middle of a view, found again by its tag. (The load
// progress displays of the image view and image button join it here.)

// The tag of the spinner that showIndicator adds.
inline constexpr int kKNSIndicatorTag = 1122335;

// Puts a started spinner of `style` (the platform's style number: 0 large white, 1 white,
// 2 grey) in the middle of `view` (nullptr: the application's key window), with flexible
// margins so that it stays centred when the view is resized, and returns it. When the view (or
// anything inside it) already has a view with the spinner tag, that one is returned untouched
// and nothing is added, whatever the style. Nothing happens (nullptr) without a view and a key
// window. Main thread.
std::shared_ptr<ui::View> showIndicator(const std::shared_ptr<ui::View>& view, int style);

// Stops the view's spinner (nullptr: the key window's) and takes it out; nothing happens when
// there is none.
void hideIndicator(const std::shared_ptr<ui::View>& view);
