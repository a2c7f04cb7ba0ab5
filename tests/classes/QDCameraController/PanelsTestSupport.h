#pragma once

// The camera screen's panels on the shown screen: opening and closing them and letting their
// looks and the hops to the processing queue finish.

#include <algorithm>
#include <memory>
#include <string>

#include "CameraScreenTestSupport.h"
#include "classes/QDCameraController/KFiltersPreview.h"
#include "classes/QDCameraController/KHDSelectView.h"
#include "classes/QDCameraController/KUserPreferenceView.h"

namespace camerascreen {

class PanelsTest : public CameraScreenTest {
 protected:
  // The queues' work, then `seconds` of the main loop's clock.
  void settle(double seconds = 0.6) {
    drain();
    settleLook(seconds);
    drain();
  }
  // Opens a strip straight through the hosting and lets its look finish.
  std::shared_ptr<KFiltersPreview> openStrip(bool filters) {
    screen->addFilterPreviewOfDiy(filters);
    settle();
    return screen->m_KFiltersPreview();
  }
  // How many views of type T the controls container holds.
  template <class T>
  int countInContainer() const {
    const auto all = container()->subviews();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [](const std::shared_ptr<ui::View>& v) {
      return std::dynamic_pointer_cast<T>(v) != nullptr;
    }));
  }
  std::shared_ptr<ui::View> levelMeter() const { return screen->ui_imgviewVolumeSpeaker->superview(); }
};

}  // namespace camerascreen
