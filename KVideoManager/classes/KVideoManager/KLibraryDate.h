#pragma once

#include <string>

#include "platform/foundation/Date.h"

// The library's date text: "yyyy-MM-dd HH:mm:ss" in the device's time zone (the TZ setting).
std::string libraryDateText(foundation::Date date);
