#pragma once

#include <functional>
#include <memory>
#include <string>

class KNSVideoProcessor;

// User-defaults key of the capture session preset.
inline constexpr const char* kResolutionString = "ResolutionString";

// Process-wide render and capture settings, made on first use and kept for the run. Making it
// also makes the one capture and recording object. The members are read and written from the
// main thread.
class KOGLRenderModel {
 public:
  using VideoProcessorFactory = std::function<std::shared_ptr<KNSVideoProcessor>()>;

  static std::shared_ptr<KOGLRenderModel> sharedObject();

  // How the one video processor is made: the engine does not link the capture side, so the
  // application's assembly (app/AppAssembly) installs it as a step of its set-up. Without a
  // factory the model has none (engine-only programs and tests never start capture).
  static void setVideoProcessorFactory(VideoProcessorFactory factory);
  // Drops the instance so that the next sharedObject() starts afresh (tests only).
  static void resetSharedObjectForTesting();

  const std::string& m_sessionPreset() const { return m_sessionPreset_; }
  void setM_sessionPreset(const std::string& preset) { m_sessionPreset_ = preset; }
  bool m_bShowFocusIcon() const { return m_bShowFocusIcon_; }
  void setM_bShowFocusIcon(bool show) { m_bShowFocusIcon_ = show; }
  bool m_bDidLaunch() const { return m_bDidLaunch_; }
  void setM_bDidLaunch(bool did) { m_bDidLaunch_ = did; }
  const std::shared_ptr<KNSVideoProcessor>& m_KNSVideoProcessor() const { return m_KNSVideoProcessor_; }
  void setM_KNSVideoProcessor(std::shared_ptr<KNSVideoProcessor> p) { m_KNSVideoProcessor_ = std::move(p); }
  // The focus overlay hands over its touch point; nothing reads it back, so it is not kept.
  void setM_touchCenter(float, float) {}

  KOGLRenderModel(const KOGLRenderModel&) = delete;
  KOGLRenderModel& operator=(const KOGLRenderModel&) = delete;

 private:
  KOGLRenderModel() = default;
  void initialise();

  std::string m_sessionPreset_;
  bool m_bShowFocusIcon_ = true;
  bool m_bDidLaunch_ = false;
  std::shared_ptr<KNSVideoProcessor> m_KNSVideoProcessor_;
};
