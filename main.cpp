// Entry point. Until the application's start-up and window exist this builds the object graph
// headlessly, on the platform's home, devices and real clock, and reports what the build found.
#include <cstdio>
#include <string>

#include "app/AppAssembly.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Version.h"
#include "platform/gl/Context.h"

int main() {
  std::printf("quibcam %s\n", foundation::appVersion());
  std::printf("resources: %s\n", KAPP_DEFAULT_RESOURCES);
  auto built = AppAssembly::build(AppAssemblyOptions{});
  if (!built) {
    std::printf("GL: unavailable (%s)\n", built.error().c_str());
    return 1;
  }
  const std::unique_ptr<AppAssembly> assembly = built.take();
  // The render control's context is current on the video queue only, so it is asked there.
  std::string renderer;
  std::string version;
  const auto& context = assembly->renderControl()->m_oglContext;
  assembly->processor()->m_videoProcessingQueue().sync([&] {
    renderer = context->renderer();
    version = context->version();
  });
  std::printf("GL renderer: %s\nGL version: %s\n", renderer.c_str(), version.c_str());
  assembly->tearDown();
  foundation::UserDefaults::flushAll();
  return 0;
}
