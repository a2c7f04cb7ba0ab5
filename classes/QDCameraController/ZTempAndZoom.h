#pragma once

#include <memory>

#include "platform/ui/View.h"

// The zoom dial of the camera screen, as far as the recording look meets it: the view that
// slides in beside the record button while a recording runs. The dial's arcs, its touch
// handling and its delegate are not here yet. Main thread only.
class ZTempAndZoom {
 public:
  explicit ZTempAndZoom(const ui::Rect& frame) : view_(std::make_shared<ui::View>(frame)) {}
  ZTempAndZoom(const ZTempAndZoom&) = delete;
  ZTempAndZoom& operator=(const ZTempAndZoom&) = delete;

  const std::shared_ptr<ui::View>& view() const { return view_; }

 private:
  std::shared_ptr<ui::View> view_;
};
