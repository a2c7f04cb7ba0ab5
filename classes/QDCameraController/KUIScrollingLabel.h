#pragma once

#include "platform/ui/Label.h"

// The camera screen's scrolling song title, as far as the recording look meets it: a label
// whose text scrolls while the music plays. Only whether it scrolls is kept so far; the
// scrolling itself is drawn later. Main thread only.
class KUIScrollingLabel : public ui::Label {
 public:
  using ui::Label::Label;

  void showTextAnimation() { scrolling_ = true; }
  void stopTextAnimation() { scrolling_ = false; }
  bool isScrolling() const { return scrolling_; }

 private:
  bool scrolling_ = false;
};
