/*
 * Makes the shared settings object on first request and fills it from the user defaults. One mutex
 * guards both the instance and the factory, so a factory has to be installed before the first
 * sharedObject() call to have an effect on that instance.
 */
#include "KOGLRenderModel.h"

#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/SessionPresets.h"

namespace {

// Recursive, and the instance is published before it initialises: the video processor made
// during initialisation may itself ask for the model.
std::recursive_mutex g_mutex;
std::shared_ptr<KOGLRenderModel> g_instance;
KOGLRenderModel::VideoProcessorFactory g_factory;

}  // namespace

std::shared_ptr<KOGLRenderModel> KOGLRenderModel::sharedObject() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  if (!g_instance) {
    g_instance.reset(new KOGLRenderModel());
    // This second reference keeps the object alive through initialise(), even if the factory
    // resets g_instance on the same thread.
    auto instance = g_instance;
    instance->initialise();
  }
  return g_instance;
}

void KOGLRenderModel::setVideoProcessorFactory(VideoProcessorFactory factory) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_factory = std::move(factory);
}

void KOGLRenderModel::resetSharedObjectForTesting() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_instance.reset();
}

void KOGLRenderModel::initialise() {
  auto defaults = foundation::UserDefaults::standard();
  if (defaults->hasObject(kResolutionString)) {
    m_sessionPreset_ = defaults->objectForKey(kResolutionString).stringValue();
  } else {
    // Written back at once, so later runs take the stored preset and skip the device check.
    m_sessionPreset_ = foundation::Device::isTablet() ? media::kSessionPreset1280x720 : media::kSessionPreset640x480;
    defaults->setString(kResolutionString, m_sessionPreset_);
  }
  m_bShowFocusIcon_ = true;
  m_bDidLaunch_ = false;
  // Last, so a factory that asks for the model finds the preset and flags already set.
  if (g_factory) m_KNSVideoProcessor_ = g_factory();
}
