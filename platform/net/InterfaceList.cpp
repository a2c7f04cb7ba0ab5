/*
 * Turns the flat per-address entries of getifaddrs, or of an injected source, into one object per
 * interface, and picks the primary one from them. Data runs from systemRecords() or the source
 * through the constructor, which merges the records, to the const queries, which read only the
 * finished list. The source and the name override are process-wide and share one mutex; a built
 * list is a snapshot and does not see later changes to the source.
 */
#include "platform/net/InterfaceList.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/foundation/Log.h"

namespace net {

namespace {

std::mutex g_mutex;
InterfaceList::Source g_source;
std::optional<std::string> g_setting;

bool isZero(const HardwareAddress& address) {
  return std::all_of(address.begin(), address.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::string hardwareAddressText(const HardwareAddress& address) {
  // Six pairs of digits, five colons and the terminating NUL make 12 + 5 + 1 = 18.
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", address[0], address[1], address[2], address[3],
                address[4], address[5]);
  return text;
}

std::string NetworkInterface::ipv4Text() const {
  if (!ipv4) return {};
  in_addr address{};
  address.s_addr = htonl(*ipv4);
  char text[INET_ADDRSTRLEN] = {};
  if (!inet_ntop(AF_INET, &address, text, sizeof text)) return {};
  return text;
}

InterfaceList::InterfaceList(const std::vector<InterfaceRecord>& records) {
  for (const auto& record : records) {
    // "eth0:1" is cut at index 4 to "eth0"; without a colon find gives npos and substr keeps the
    // whole name.
    const std::string name = record.name.substr(0, record.name.find(':'));
    if (name.empty()) continue;
    auto it = std::find_if(interfaces_.begin(), interfaces_.end(),
                           [&](const NetworkInterface& item) { return item.name == name; });
    if (it == interfaces_.end()) {
      NetworkInterface item;
      item.name = name;
      // Flags come from the first record of a name; later records add only addresses.
      item.up = (record.flags & IFF_UP) != 0;
      item.loopback = (record.flags & IFF_LOOPBACK) != 0;
      interfaces_.push_back(std::move(item));
      // push_back may reallocate the vector, so the iterator is taken anew before the address
      // steps below use it.
      it = interfaces_.end() - 1;
    }
    if (record.family == InterfaceRecord::Family::IPv4 && !it->ipv4) it->ipv4 = record.ipv4;
    if (record.family == InterfaceRecord::Family::Link && !it->hardwareAddress &&
        record.linkAddress.size() == HardwareAddress{}.size()) {
      HardwareAddress address{};
      std::copy(record.linkAddress.begin(), record.linkAddress.end(), address.begin());
      it->hardwareAddress = address;
    }
  }
}

InterfaceList InterfaceList::current() {
  Source source;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Copied so that the source runs after the lock is released; a source that calls setSource
    // would otherwise block on the same mutex.
    source = g_source;
  }
  return InterfaceList(source ? source() : systemRecords());
}

void InterfaceList::setSource(Source source) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_source = std::move(source);
}

std::vector<InterfaceRecord> InterfaceList::systemRecords() {
  std::vector<InterfaceRecord> records;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    FOUNDATION_LOG("getifaddrs failed: %s", std::strerror(errno));
    return records;
  }
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_name) continue;
    InterfaceRecord record;
    record.name = entry->ifa_name;
    record.flags = entry->ifa_flags;
    // ifa_addr may be null. Such an entry stays in the result as Other, so its interface is still
    // listed with its flags.
    if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET) {
      record.family = InterfaceRecord::Family::IPv4;
      record.ipv4 = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
    } else if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_PACKET) {
      const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
      record.family = InterfaceRecord::Family::Link;
      // sll_halen is clamped to the size of the sll_addr array, which keeps the copy within it.
      const std::size_t length = std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr);
      record.linkAddress.assign(link->sll_addr, link->sll_addr + length);
    }
    records.push_back(std::move(record));
  }
  freeifaddrs(list);
  return records;
}

std::optional<std::string> InterfaceList::interfaceSetting() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // An empty override ends here as nullopt and so hides the environment variable.
    if (g_setting) return g_setting->empty() ? std::nullopt : g_setting;
  }
  if (const char* env = std::getenv("KAPP_NET_INTERFACE"); env && *env) return std::string(env);
  return std::nullopt;
}

void InterfaceList::setInterfaceSetting(std::optional<std::string> name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_setting = std::move(name);
}

// The pointer refers into this list and must not outlive it.
const NetworkInterface* InterfaceList::find(std::string_view name) const {
  for (const auto& item : interfaces_) {
    if (item.name == name) return &item;
  }
  return nullptr;
}

std::vector<NetworkInterface> InterfaceList::upIPv4Interfaces() const {
  std::vector<NetworkInterface> listed;
  for (const auto& item : interfaces_) {
    if (listed.size() == kMaxListed) break;
    if (item.up && item.ipv4) listed.push_back(item);
  }
  return listed;
}

std::optional<NetworkInterface> InterfaceList::primary(const std::optional<std::string>& setting) const {
  if (setting && !setting->empty()) {
    const NetworkInterface* named = find(*setting);
    // A named interface may be down, loopback or have an all-zero address; those tests apply only
    // to the automatic choice.
    if (named && named->hardwareAddress) return *named;
    return std::nullopt;
  }
  const NetworkInterface* fallback = nullptr;
  for (const auto& item : interfaces_) {
    if (item.loopback || !item.hardwareAddress) continue;
    if (item.up && !isZero(*item.hardwareAddress)) return item;
    // Remembers the first candidate that is down or all-zero while the search goes on: with eth0
    // down and wlan0 up with a non-zero address, wlan0 is returned, and eth0 only if nothing
    // better follows.
    if (!fallback) fallback = &item;
  }
  if (fallback) return *fallback;
  return std::nullopt;
}

}  // namespace net
