#pragma once

#include <memory>

#include "platform/ui/View.h"

// A container laid over other views that takes no touch itself: a touch that lands on none of
// its subviews goes on to whatever lies below it. The camera screen's controls container is
// one, so that taps and drags between its buttons reach the focus overlay on the live picture.
class KUIPassThroughView : public ui::View {
 public:
  using ui::View::View;

  std::shared_ptr<ui::View> hitTest(ui::Point point, const ui::Event* event) override;
};
