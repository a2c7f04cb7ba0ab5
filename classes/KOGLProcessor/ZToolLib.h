#pragma once

// Hardware model codes, from the machine name the system reports.
enum ZDeviceMode : int {
  ZDeviceModeiPhone1G = 0,
  ZDeviceModeiPhone3G = 1,
  ZDeviceModeiPhone4 = 2,
  ZDeviceModeiPhone4S = 3,
  ZDeviceModeiPod1G = 10,
  ZDeviceModeiPod2G = 11,
  ZDeviceModeiPod3G = 12,
  ZDeviceModeiPod4G = 13,
  ZDeviceModeiPad1 = 20,
  ZDeviceModeiPad2 = 21,
  ZDeviceModeiPad3 = 22,
};

class ZToolLib {
 public:
  // The code of this device's model; any model not in the table (newer ones, a desktop)
  // counts as ZDeviceModeiPhone4. The machine name is read again on every call.
  static int currentDeviceMode();
  // The code for a given machine name.
  static int deviceModeForMachineName(const char* machineName);
};
