#pragma once

#include <string>

#include "platform/ui/View.h"

// Short feedback over any view: a toast band that slides in, holds for 3 s and slides away, and
// a small loading band with a spinner and a caption, at most one per view. Main thread; each
// returns at once and its animations go on by themselves.

// The tag by which a host view's loading band is found again.
inline constexpr int kLoadingBandTag = 4851557;

// A band across the whole width of `view`, anchored at `y` (in the view's coordinates): in the
// upper half it opens downward from y, in the lower half upward. Several calls stack bands.
void showMsg(const std::string& text, float y, ui::View& view);

// A centred 170 x 45 band with a running spinner of `style` (the activity indicator's style
// number; 1 is white) and the caption. Nothing happens while the view (or a view inside it)
// already holds one.
void showLoading(const std::string& text, ui::View& view, int style);

// Fades the view's loading band out from where it is and removes it; nothing without one. A
// band that is fading out is no longer the view's loading band: showLoading makes a new one.
void hideLoading(ui::View& view);
