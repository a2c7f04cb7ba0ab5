/*
 * Checks how raw interface records become a merged list, a primary interface and a reachability
 * status. Most tests feed hand-made records in, either straight into InterfaceList or through the
 * process-wide source that InterfaceList::current() and Reachability read; the last one reads the
 * machine's own list. The source, the interface setting and the status override are static state,
 * so the fixture clears them after each test. Record order matters throughout, because both the
 * merging and the choice of the primary interface favour what comes first.
 */
#include <gtest/gtest.h>
#include <net/if.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/net/InterfaceList.h"
#include "platform/net/Reachability.h"

using net::HardwareAddress;
using net::InterfaceList;
using net::InterfaceRecord;
using net::NetworkStatus;
using net::Reachability;

namespace {

// Up means both IFF_UP and IFF_RUNNING here, and down means neither; no case covers an interface
// with only one of the two.
constexpr unsigned kUp = IFF_UP | IFF_RUNNING;
constexpr unsigned kDown = 0;
constexpr unsigned kLoopback = IFF_UP | IFF_RUNNING | IFF_LOOPBACK;

// The address may have any length: the cases pass six bytes, none for tun0 and twenty for ib0 to
// see which ones count as a hardware address.
InterfaceRecord link(std::string name, unsigned flags, std::vector<std::uint8_t> address) {
  return {std::move(name), flags, InterfaceRecord::Family::Link, 0, std::move(address)};
}

// The first octet sits in the highest byte, so 0x0a000002 reads as 10.0.0.2.
InterfaceRecord ipv4(std::string name, unsigned flags, std::uint32_t address) {
  return {std::move(name), flags, InterfaceRecord::Family::IPv4, address, {}};
}

// Six bytes long, so it counts as an address, but one that ranks behind a non-zero address on an
// interface that is up.
const std::vector<std::uint8_t> kZero = {0, 0, 0, 0, 0, 0};
const std::vector<std::uint8_t> kEth0 = {0x02, 0xfc, 0x00, 0x00, 0x00, 0x01};
const std::vector<std::uint8_t> kOther = {0x52, 0x54, 0x00, 0xab, 0xcd, 0xef};

// The loopback as Linux lists it: a link entry with a zero address, then 127.0.0.1.
std::vector<InterfaceRecord> loopback() { return {link("lo", kLoopback, kZero), ipv4("lo", kLoopback, 0x7f000001)}; }

// Appends the right list to the left one and keeps the order of both, which the tests rely on:
// loopback() + {eth0} lists lo's link entry, lo's IPv4 entry and then eth0.
std::vector<InterfaceRecord> operator+(std::vector<InterfaceRecord> a, const std::vector<InterfaceRecord>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every case leaves the process-wide overrides as it found them.
class InterfacesTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ended the test early. ReadsTheSystemsList depends on it: a source
  // left behind by another test would make its status disagree with the system's records.
  void TearDown() override {
    InterfaceList::setSource({});
    InterfaceList::setInterfaceSetting(std::nullopt);
    Reachability::setStatus(std::nullopt);
  }

  // Passes records and setting in directly, without the process-wide source. "(none)" stands for
  // an empty result, so that a table row can expect it like any other name.
  static std::string chosen(const std::vector<InterfaceRecord>& records, std::optional<std::string> setting) {
    const auto primary = InterfaceList(records).primary(setting);
    return primary ? primary->name : "(none)";
  }
};

TEST_F(InterfacesTest, ChoosesThePrimaryInterface) {
  struct Case {
    const char* why;
    std::vector<InterfaceRecord> records;
    std::optional<std::string> setting;
    std::string expected;
  };
  // Without a setting, the first interface that is up, is not the loopback and has a non-zero
  // six-byte address wins. Failing that, it is the first non-loopback one with any six-byte
  // address, even a down one: with ifb0 down but non-zero and eth0 up but all zero, ifb0 is chosen
  // because it is listed first. A setting names the one candidate and has no fallback, and being
  // down does not rule that candidate out.
  const Case cases[] = {
      {"loopback only", loopback(), std::nullopt, "(none)"},
      {"nothing listed", {}, std::nullopt, "(none)"},
      {"a down virtual device before eth0",
       loopback() + std::vector{link("virbr0", kDown, kOther), link("eth0", kUp, kEth0),
                                ipv4("virbr0", kDown, 0xc0a87a01), ipv4("eth0", kUp, 0x0a000002)},
       std::nullopt, "eth0"},
      {"a zero address before eth0", loopback() + std::vector{link("ifb0", kUp, kZero), link("eth0", kUp, kEth0)},
       std::nullopt, "eth0"},
      {"only zero addresses: the first with one",
       loopback() + std::vector{link("dummy0", kUp, kZero), link("eth0", kUp, kZero)}, std::nullopt, "dummy0"},
      {"only a down device has a non-zero address: the first with one",
       std::vector{link("ifb0", kDown, kOther)} + loopback() + std::vector{link("eth0", kUp, kZero)}, std::nullopt,
       "ifb0"},
      {"an interface without a six-byte address is passed over",
       std::vector{link("tun0", kUp, {}), ipv4("tun0", kUp, 0x0a080001),
                   link("ib0", kUp, std::vector<std::uint8_t>(20, 7)), link("eth0", kUp, kEth0)},
       std::nullopt, "eth0"},
      {"the system's order, not the names' order", std::vector{link("wlan0", kUp, kOther), link("eth0", kUp, kEth0)},
       std::nullopt, "wlan0"},
      {"the setting", loopback() + std::vector{link("eth0", kUp, kEth0), link("wlan0", kUp, kOther)}, "wlan0", "wlan0"},
      {"the setting takes a down interface", std::vector{link("eth0", kUp, kEth0), link("wlan0", kDown, kOther)},
       "wlan0", "wlan0"},
      {"the setting names a missing interface: none, not another", std::vector{link("eth0", kUp, kEth0)}, "en0",
       "(none)"},
      {"the setting names an interface without an address", std::vector{link("eth0", kUp, kEth0), ipv4("tun0", kUp, 1)},
       "tun0", "(none)"},
      {"an empty setting is no setting", std::vector{link("eth0", kUp, kEth0)}, "", "eth0"},
  };
  for (const auto& c : cases) EXPECT_EQ(chosen(c.records, c.setting), c.expected) << c.why;
}

TEST_F(InterfacesTest, MergesAnInterfacesEntriesByName) {
  // Eight records fold into four interfaces: lo, eth0, virbr0 and wlan0. eth0:1 is folded into
  // eth0, whose first hardware address and first IPv4 address win over the later ones.
  const InterfaceList list(loopback() + std::vector{link("eth0", kUp, kEth0), link("eth0", kUp, kOther),
                                                    ipv4("eth0", kUp, 0x0a000002), ipv4("eth0:1", kUp, 0x0a000003),
                                                    ipv4("virbr0", kDown, 0xc0a87a01), ipv4("wlan0", kUp, 0xc0a80105)});
  ASSERT_EQ(list.interfaces().size(), 4u);
  const auto* eth0 = list.find("eth0");
  ASSERT_NE(eth0, nullptr);
  EXPECT_EQ(eth0->ipv4Text(), "10.0.0.2");  // the alias adds no second interface
  ASSERT_TRUE(eth0->hardwareAddress);
  EXPECT_EQ(net::hardwareAddressText(*eth0->hardwareAddress), "02:FC:00:00:00:01");
  // Only an IPv4 record named wlan0, so it is an interface without a hardware address and is still
  // listed as up below.
  EXPECT_FALSE(list.find("wlan0")->hardwareAddress);

  std::vector<std::string> listed;
  // virbr0 drops out because it is down, while the loopback stays in. eth0 shows up once in spite
  // of its alias.
  for (const auto& item : list.upIPv4Interfaces()) listed.push_back(item.name);
  EXPECT_EQ(listed, (std::vector<std::string>{"lo", "eth0", "wlan0"}));
}

TEST_F(InterfacesTest, ListsAtMostThirtyTwoUpInterfaces) {
  std::vector<InterfaceRecord> records;
  // Names and addresses all differ, so merging folds nothing together and the cap alone shortens
  // the list: of veth0 to veth39 the first 32 remain, ending in veth31.
  for (int i = 0; i < 40; ++i) records.push_back(ipv4("veth" + std::to_string(i), kUp, 0x0a000000u + i));
  const auto listed = InterfaceList(records).upIPv4Interfaces();
  ASSERT_EQ(listed.size(), InterfaceList::kMaxListed);
  EXPECT_EQ(listed.back().name, "veth31");
}

TEST_F(InterfacesTest, TheSettingComesFromTheEnvironmentUnlessOverridden) {
  // Both interfaces qualify, so eth0 wins by order alone and an answer of wlan0 can only come from
  // the setting.
  InterfaceList::setSource([] { return std::vector{link("eth0", kUp, kEth0), link("wlan0", kUp, kOther)}; });
  ::unsetenv("KAPP_NET_INTERFACE");
  EXPECT_EQ(InterfaceList::current().primary()->name, "eth0");
  ::setenv("KAPP_NET_INTERFACE", "wlan0", 1);
  EXPECT_EQ(InterfaceList::interfaceSetting(), "wlan0");
  EXPECT_EQ(InterfaceList::current().primary()->name, "wlan0");
  // The environment still says wlan0 at this point. The empty override hides it and counts as no
  // setting, so the choice falls back to the first interface.
  InterfaceList::setInterfaceSetting("");
  EXPECT_EQ(InterfaceList::current().primary()->name, "eth0");
  ::unsetenv("KAPP_NET_INTERFACE");
}

TEST_F(InterfacesTest, ReachableWhenAnInterfaceOtherThanTheLoopbackIsUpWithIPv4) {
  struct Case {
    const char* why;
    std::vector<InterfaceRecord> records;
    NetworkStatus expected;
  };
  // An interface has to be up and have IPv4; either one alone is not enough. The hardware address
  // plays no part, as the alias row has none, and a wired name such as eth0 also reports
  // ReachableViaWiFi.
  const Case cases[] = {
      {"loopback only", loopback(), NetworkStatus::NotReachable},
      {"nothing", {}, NetworkStatus::NotReachable},
      {"up without IPv4", loopback() + std::vector{link("eth0", kUp, kEth0)}, NetworkStatus::NotReachable},
      {"IPv4 but down", loopback() + std::vector{link("eth0", kDown, kEth0), ipv4("eth0", kDown, 0x0a000002)},
       NetworkStatus::NotReachable},
      {"eth0 up with IPv4", loopback() + std::vector{link("eth0", kUp, kEth0), ipv4("eth0", kUp, 0x0a000002)},
       NetworkStatus::ReachableViaWiFi},
      {"an alias counts for its interface", std::vector{ipv4("eth0:1", kUp, 0x0a000003)},
       NetworkStatus::ReachableViaWiFi},
  };
  for (const auto& c : cases) {
    // The lambda owns this copy, so the installed source does not refer to the table, which is
    // gone by the time TearDown clears the source.
    const auto records = c.records;
    InterfaceList::setSource([records] { return records; });
    EXPECT_EQ(Reachability::currentStatus(), c.expected) << c.why;
  }
}

TEST_F(InterfacesTest, MobileDataIsOnlyAStatusATestSets) {
  // These records alone would give ReachableViaWiFi, so the first two answers show the override
  // winning and the last one shows the records counting again. The casts pin the numbers: 0 not
  // reachable, 1 mobile data, 2 WiFi.
  InterfaceList::setSource([] { return loopback() + std::vector{ipv4("eth0", kUp, 0x0a000002)}; });
  Reachability::setStatus(NetworkStatus::ReachableViaMobileData);
  EXPECT_EQ(static_cast<int>(Reachability::currentStatus()), 1);
  Reachability::setStatus(NetworkStatus::NotReachable);
  EXPECT_EQ(static_cast<int>(Reachability::currentStatus()), 0);
  Reachability::setStatus(std::nullopt);
  EXPECT_EQ(static_cast<int>(Reachability::currentStatus()), 2);
}

// The system's own list: the loopback is always there; what else is depends on the machine, so
// only its shape is checked (and no address of it is printed).
TEST_F(InterfacesTest, ReadsTheSystemsList) {
  // Has to exist before the list is read, so that anything logged during the reading is caught.
  foundation::LogCapture capture;
  const InterfaceList list(InterfaceList::systemRecords());
  const auto* lo = list.find("lo");
  ASSERT_NE(lo, nullptr);
  EXPECT_TRUE(lo->loopback);
  const auto primary = list.primary(std::nullopt);
  // A machine with nothing but a loopback has no primary interface, and that is accepted.
  if (primary) {
    EXPECT_FALSE(primary->loopback);
    EXPECT_TRUE(primary->hardwareAddress.has_value());
  }
  // No override is set here, so currentStatus reads the system itself and should agree with the
  // list read above.
  EXPECT_EQ(Reachability::currentStatus(), Reachability::statusOf(list));
  // Hardware addresses identify the device: none reaches the log.
  for (const auto& item : list.interfaces()) {
    // A failing EXPECT_FALSE prints the expression and not its value, so the address stays out of
    // the test output as well.
    if (item.hardwareAddress) {
      EXPECT_FALSE(capture.contains(net::hardwareAddressText(*item.hardwareAddress)));
    }
  }
}

}  // namespace
