// Entry point. Until the recording road exists this reports what the build found.
#include <cstdio>

#include "platform/foundation/Version.h"
#include "platform/gl/Context.h"

int main() {
  std::printf("quibcam %s\n", foundation::appVersion());
  std::printf("resources: %s\n", KAPP_DEFAULT_RESOURCES);
  auto context = gl::Context::create();
  if (!context) {
    std::printf("GL: unavailable (%s)\n", gl::Display::lastError().c_str());
    return 1;
  }
  std::printf("GL renderer: %s\nGL version: %s\n", context->renderer().c_str(), context->version().c_str());
  return 0;
}
