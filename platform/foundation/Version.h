#pragma once

namespace foundation {

// The application's version as the build gives it.
const char* appVersion();

}  // namespace foundation
