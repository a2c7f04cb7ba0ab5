#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/net/InterfaceList.h"

// The hardware address that names this device to the service, from the platform's primary
// interface (net::InterfaceList::primary), the same one the device identifier is made from, so a
// restore's "mac_addr" always matches its "client_id".
//
// The address identifies the device: it is never written to a log.
class DeviceMacAddress {
 public:
  static constexpr const char* kNoAddress = "00:00:00:00:00:00";

  // The chosen address text, kept for the rest of the run once found; "00:00:00:00:00:00" when
  // there is none, and then the next call lists the interfaces again.
  static std::string getDeviceMacAddress();

  // The tables of the last listing: the up IPv4 interfaces, at most 32, with their addresses.
  struct Tables {
    std::array<std::string, net::InterfaceList::kMaxListed> g_if_names;
    std::array<std::string, net::InterfaceList::kMaxListed> g_ip_names;
    std::array<std::uint32_t, net::InterfaceList::kMaxListed> g_ip_addrs{};
    std::array<std::string, net::InterfaceList::kMaxListed> g_hw_addrs;
    std::size_t nextAddr = 0;
  };
  static Tables tables();
  // How many times the interfaces were listed, for tests of the kept address.
  static std::size_t listingCount();
  // Forgets the kept address and the tables.
  static void resetForTesting();

 private:
  static void InitAddresses(Tables& tables);
  static void GetIPAddresses(Tables& tables, const net::InterfaceList& list);
  static void GetHWAddresses(Tables& tables, const net::InterfaceList& list);
};

// The device identifier: MD5 of the primary interface's hardware-address text, as 32 lower-case
// hexadecimal digits; none when the platform has no such interface. Computed afresh each time.
std::optional<std::string> KNSDeviceIdentifier();
