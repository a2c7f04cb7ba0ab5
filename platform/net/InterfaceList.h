#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The device's network interfaces, read from the system's interface list (getifaddrs), and the
// one interface that stands for the device's primary one.
//
// The service protocol names its device by the hardware address of "en0", an interface name
// Linux does not have. The platform's choice stands in for it: the interface the setting
// KAPP_NET_INTERFACE names, else the first interface, in the system's order, that is not the
// loopback, is up and has a non-zero hardware address, else the first non-loopback one with a
// hardware address at all. The device identifier and the address a restore sends both come from
// this one choice, so they always describe the same interface.
//
// Hardware addresses identify the device: nothing here writes one (or anything else it reads) to
// a log.

namespace net {

using HardwareAddress = std::array<std::uint8_t, 6>;

// Six upper-case hexadecimal pairs joined by ":", "02:FC:00:00:00:01".
std::string hardwareAddressText(const HardwareAddress& address);

// One entry of the system's list as getifaddrs gives it: the name (an IPv4 alias carries its label,
// "eth0:1"), the interface flags (IFF_UP, IFF_LOOPBACK, ...) and one address. Tests build lists of
// these to stand for other machines.
struct InterfaceRecord {
  enum class Family { IPv4, Link, Other };
  std::string name;
  unsigned flags = 0;
  Family family = Family::Other;
  std::uint32_t ipv4 = 0;                 // IPv4: the address in host byte order
  std::vector<std::uint8_t> linkAddress;  // Link: the link-level address bytes
};

struct NetworkInterface {
  std::string name;
  bool up = false;
  bool loopback = false;
  std::optional<std::uint32_t> ipv4;  // the first IPv4 address, in host byte order
  // From the link-level entry; only six-byte addresses count.
  std::optional<HardwareAddress> hardwareAddress;

  // The IPv4 address in dotted form, "" without one.
  std::string ipv4Text() const;
};

class InterfaceList {
 public:
  // The restore's tables have room for this many up IPv4 interfaces.
  static constexpr std::size_t kMaxListed = 32;

  using Source = std::function<std::vector<InterfaceRecord>()>;

  InterfaceList() = default;
  // One interface per name (an alias's label cut at its first ":"), in the order the records
  // first name them; each takes its first IPv4 address and its first six-byte link address.
  explicit InterfaceList(const std::vector<InterfaceRecord>& records);

  // The list as it is now, from the injected source when one is set, else from the system.
  static InterfaceList current();
  // Replaces the system's list (an empty function returns to it). For tests.
  static void setSource(Source source);
  // getifaddrs read into records; empty when it fails.
  static std::vector<InterfaceRecord> systemRecords();

  // The platform setting naming the primary interface: KAPP_NET_INTERFACE (read afresh on each
  // call), unless setInterfaceSetting overrides it (an empty name overrides it with none; nullopt
  // returns to the environment). nullopt when no interface is named.
  static std::optional<std::string> interfaceSetting();
  static void setInterfaceSetting(std::optional<std::string> name);

  const std::vector<NetworkInterface>& interfaces() const { return interfaces_; }
  const NetworkInterface* find(std::string_view name) const;

  // The interfaces that are up and have an IPv4 address, at most kMaxListed, in order.
  std::vector<NetworkInterface> upIPv4Interfaces() const;

  // The primary interface as the header describes; `setting` names one explicitly (empty: none),
  // and an interface it names counts only when that interface has a hardware address (no other
  // one is taken in its place). nullopt when there is none.
  std::optional<NetworkInterface> primary(const std::optional<std::string>& setting) const;
  std::optional<NetworkInterface> primary() const { return primary(interfaceSetting()); }

 private:
  std::vector<NetworkInterface> interfaces_;
};

}  // namespace net
