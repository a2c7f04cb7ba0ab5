/*
 * Hands out the build's KAPP_VERSION macro as a C string.
 */
#include "platform/foundation/Version.h"

namespace foundation {

const char* appVersion() { return KAPP_VERSION; }

}  // namespace foundation
