/*
 * Looks the device's machine name up in a fixed table by linear search, keeping no state between
 * calls.
 */
#include "ZToolLib.h"

#include <cstring>
#include <string>

#include "platform/foundation/Device.h"

namespace {

struct ModelCode {
  const char* machine;
  int code;
};

constexpr ModelCode kModelCodes[] = {
    {"iPhone1,1", ZDeviceModeiPhone1G}, {"iPhone1,2", ZDeviceModeiPhone3G}, {"iPhone3,1", ZDeviceModeiPhone4},
    {"iPhone4,1", ZDeviceModeiPhone4S}, {"iPod1,1", ZDeviceModeiPod1G},     {"iPod2,1", ZDeviceModeiPod2G},
    {"iPod3,1", ZDeviceModeiPod3G},     {"iPod4,1", ZDeviceModeiPod4G},     {"iPad1,1", ZDeviceModeiPad1},
    {"iPad2,1", ZDeviceModeiPad2},      {"iPad3,1", ZDeviceModeiPad3},
};

}  // namespace

int ZToolLib::deviceModeForMachineName(const char* machineName) {
  // Null must leave here, since strcmp may not be given it.
  if (!machineName) return ZDeviceModeiPhone4;
  for (const ModelCode& m : kModelCodes) {
    // The whole string must match: "iPad2,1" gives 21, but "iPad2,2" has no row and ends as 2.
    if (std::strcmp(m.machine, machineName) == 0) return m.code;
  }
  return ZDeviceModeiPhone4;
}

int ZToolLib::currentDeviceMode() {
  // Held in a local so the pointer from c_str() stays valid during the lookup.
  const std::string name = foundation::Device::machineName();
  return deviceModeForMachineName(name.c_str());
}
