/*
 * Lists the network interfaces into parallel tables and keeps the primary one's hardware address
 * as text. One mutex guards the tables, the kept address and the counter; the three filling steps
 * take no lock and rely on their caller's. They must run in order, since hardware addresses are
 * looked up by the names stored before. KNSDeviceIdentifier makes its own listing and uses none of
 * this state.
 */
#include "DeviceMacAddress.h"

#include "platform/security/Crypto.h"

namespace {

std::mutex g_mutex;
DeviceMacAddress::Tables g_tables;
std::optional<std::string> g_theMACAddress;
std::size_t g_listings = 0;

}  // namespace

void DeviceMacAddress::InitAddresses(Tables& tables) { tables = Tables{}; }

void DeviceMacAddress::GetIPAddresses(Tables& tables, const net::InterfaceList& list) {
  for (const auto& interface : list.upIPv4Interfaces()) {
    // nextAddr is both the row count and the next free index, so interfaces beyond the capacity
    // are left out.
    if (tables.nextAddr >= net::InterfaceList::kMaxListed) break;
    tables.g_if_names[tables.nextAddr] = interface.name;
    tables.g_ip_names[tables.nextAddr] = interface.ipv4Text();
    tables.g_ip_addrs[tables.nextAddr] = interface.ipv4.value_or(0);
    ++tables.nextAddr;
  }
}

void DeviceMacAddress::GetHWAddresses(Tables& tables, const net::InterfaceList& list) {
  for (std::size_t i = 0; i < tables.nextAddr; ++i) {
    const net::NetworkInterface* interface = list.find(tables.g_if_names[i]);
    // A row without a hardware address keeps its empty text, so the indexes stay aligned across
    // the tables.
    if (interface && interface->hardwareAddress) {
      tables.g_hw_addrs[i] = net::hardwareAddressText(*interface->hardwareAddress);
    }
  }
}

std::string DeviceMacAddress::getDeviceMacAddress() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_theMACAddress) return *g_theMACAddress;
  ++g_listings;
  net::InterfaceList list = net::InterfaceList::current();
  InitAddresses(g_tables);
  GetIPAddresses(g_tables, list);
  GetHWAddresses(g_tables, list);
  auto primary = list.primary();
  // The fallback isn't kept, so an interface that appears later can still be found.
  if (!primary || !primary->hardwareAddress) return kNoAddress;
  g_theMACAddress = net::hardwareAddressText(*primary->hardwareAddress);
  return *g_theMACAddress;
}

DeviceMacAddress::Tables DeviceMacAddress::tables() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_tables;
}

std::size_t DeviceMacAddress::listingCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_listings;
}

void DeviceMacAddress::resetForTesting() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_theMACAddress.reset();
  g_tables = Tables{};
  g_listings = 0;
}

std::optional<std::string> KNSDeviceIdentifier() {
  auto primary = net::InterfaceList::current().primary();
  if (!primary || !primary->hardwareAddress) return std::nullopt;
  return security::md5Hex(net::hardwareAddressText(*primary->hardwareAddress));
}
