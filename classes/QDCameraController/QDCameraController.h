#pragma once

#include <atomic>
#include <memory>

class KCameraRenderControl;
class KFiltersPreview;
class KOGLView;

// The camera screen: the application's one working screen, which owns the render control and
// the two preview GL views. What is here so far is what the render control's frame road reads
// of it.
//
// Threads. The screen's members are set on the main thread; the frame road reads the two views,
// the picker strip and m_bShowFilters on "Video Processing Queue". Each is therefore swapped
// and read as a whole (a frame sees the old or the new one, never half of either).
class QDCameraController {
 public:
  QDCameraController() = default;
  ~QDCameraController();
  QDCameraController(const QDCameraController&) = delete;
  QDCameraController& operator=(const QDCameraController&) = delete;

  // Made when the screen builds its views, kept for the screen's life.
  std::shared_ptr<KCameraRenderControl> m_KCameraRenderControl;

  // The live preview.
  std::shared_ptr<KOGLView> m_KOGLViewMain() const { return m_KOGLViewMain_.load(); }
  void setM_KOGLViewMain(std::shared_ptr<KOGLView> view) { m_KOGLViewMain_.store(std::move(view)); }
  // The second preview, which holds the previous filter's or mode's picture during a switch.
  std::shared_ptr<KOGLView> ui_KOGLViewMain2() const { return ui_KOGLViewMain2_.load(); }
  void setUi_KOGLViewMain2(std::shared_ptr<KOGLView> view) { ui_KOGLViewMain2_.store(std::move(view)); }

  // The picker strip while it exists (null otherwise).
  std::shared_ptr<KFiltersPreview> m_KFiltersPreview() const { return m_KFiltersPreview_.load(); }
  void setM_KFiltersPreview(std::shared_ptr<KFiltersPreview> strip) { m_KFiltersPreview_.store(std::move(strip)); }
  // True while the picker strip is on screen; every frame then also draws the strip's cells.
  std::atomic<bool> m_bShowFilters{false};

 private:
  std::atomic<std::shared_ptr<KOGLView>> m_KOGLViewMain_;
  std::atomic<std::shared_ptr<KOGLView>> ui_KOGLViewMain2_;
  std::atomic<std::shared_ptr<KFiltersPreview>> m_KFiltersPreview_;
};
