#include "QDCameraController.h"

#include "KCameraRenderControl.h"
#include "KFiltersPreview.h"
#include "KOGLView.h"

QDCameraController::~QDCameraController() {
  // The render control may outlive the screen by a frame that holds it; once this returns no
  // frame reads the screen any more.
  if (m_KCameraRenderControl) m_KCameraRenderControl->setM_QDCameraController(nullptr);
}
