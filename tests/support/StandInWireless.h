#pragma once

#include <net/if.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/net/InterfaceList.h"

namespace testsupport {

// The device's own network as a wireless interface "wlan0" with the hardware address
// 02:00:00:00:00:01 and the IPv4 address 192.0.2.10, whatever the machine has: the address the
// Wi-Fi backup shows. forgetStandInWireless() gives the machine's interfaces back.
inline void useStandInWireless() {
  net::InterfaceList::setInterfaceSetting(std::string());
  net::InterfaceList::setSource([] {
    return std::vector<net::InterfaceRecord>{
        {"wlan0", IFF_UP, net::InterfaceRecord::Family::Link, 0, {2, 0, 0, 0, 0, 1}},
        {"wlan0", IFF_UP, net::InterfaceRecord::Family::IPv4, 0xC000020A, {}}};
  });
}

inline void forgetStandInWireless() {
  net::InterfaceList::setSource(nullptr);
  net::InterfaceList::setInterfaceSetting(std::nullopt);
}

}  // namespace testsupport
