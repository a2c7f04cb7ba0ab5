/*
 * Answers whether a network is reachable, from a fixed status if one is set and otherwise from a
 * fresh look at the interfaces.
 */
#include "platform/net/Reachability.h"

#include <mutex>

namespace net {

namespace {

std::mutex g_mutex;
std::optional<NetworkStatus> g_status;

}  // namespace

NetworkStatus Reachability::currentStatus() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_status) return *g_status;
  }
  // Reached with the lock released, as it guards only the fixed status.
  return statusOf(InterfaceList::current());
}

NetworkStatus Reachability::statusOf(const InterfaceList& interfaces) {
  for (const auto& item : interfaces.interfaces()) {
    if (item.up && !item.loopback && item.ipv4) return NetworkStatus::ReachableViaWiFi;
  }
  return NetworkStatus::NotReachable;
}

void Reachability::setStatus(std::optional<NetworkStatus> status) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_status = status;
}

}  // namespace net
