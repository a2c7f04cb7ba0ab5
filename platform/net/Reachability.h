#pragma once

#include <optional>

#include "platform/net/InterfaceList.h"

// Whether the device can reach a network, in the three states the service hub tells apart.
//
// A desktop has no mobile-data interface, so the status is "reachable otherwise" (2) whenever an
// interface other than the loopback is up with an IPv4 address, and "not reachable" (0)
// otherwise. "Mobile data" (1) is only ever a status a test sets. Nothing watches for changes:
// each call reads the interface list afresh, and no change notification exists.

namespace net {

enum class NetworkStatus { NotReachable = 0, ReachableViaMobileData = 1, ReachableViaWiFi = 2 };

class Reachability {
 public:
  // The status now: the one a test set, else the one InterfaceList::current() gives.
  static NetworkStatus currentStatus();
  // The status a given interface list gives.
  static NetworkStatus statusOf(const InterfaceList& interfaces);
  // Fixes the status (nullopt returns to the interface list). For tests.
  static void setStatus(std::optional<NetworkStatus> status);
};

}  // namespace net
