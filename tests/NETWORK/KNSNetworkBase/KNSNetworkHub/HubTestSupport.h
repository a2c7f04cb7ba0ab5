#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetAuth/DeviceMacAddress.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetBasicModel.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Version.h"
#include "platform/net/HttpClient.h"
#include "platform/net/InterfaceList.h"
#include "platform/net/Reachability.h"
#include "support/TempHome.h"
#include "tools/fakeservice/FakeService.h"
#include "tools/fakeservice/TestPki.h"

namespace hubtest {

// The test device's one interface, and what the service knows it by.
inline constexpr const char* kDeviceMac = "02:FC:00:00:00:01";
inline constexpr const char* kDeviceId = "682684c873e6ce52721f1014633bcca1";

inline std::vector<net::InterfaceRecord> deviceInterfaces() {
  constexpr unsigned kUpRunning = 0x1 | 0x40;
  return {{"eth0", kUpRunning, net::InterfaceRecord::Family::IPv4, 0x0A000002u, {}},
          {"eth0", kUpRunning, net::InterfaceRecord::Family::Link, 0, {0x02, 0xFC, 0x00, 0x00, 0x00, 0x01}}};
}

// The shared HTTP client trusts the test authority from a file that lives as long as the process.
inline void trustTestAuthority() {
  static std::once_flag once;
  std::call_once(once, [] {
    static std::string path = "/tmp/kapp-hub-test-ca-" + std::to_string(::getpid()) + ".pem";
    ASSERT_TRUE(fakeservice::TestPki::shared().writeTrustedCaFile(path));
    net::HttpClient::shared()->addTrustAnchorFile(path);
    std::atexit([] { std::remove(path.c_str()); });
  });
}

// Everything a completion reported.
struct Outcome {
  int calls = 0;
  foundation::Value reply;
  KNSOptionalError error;
  bool onCallingThread = false;
  double clockTime = 0.0;

  bool ended() const { return calls > 0; }
  int code() const { return error ? error->code : 0; }
  std::string text() const { return error ? error->localizedDescription : std::string(); }
  std::string domain() const { return error ? error->domain : std::string(); }
};

// One request as the client submitted it.
struct SentRequest {
  std::string method;
  std::string url;
  double timeout = 0.0;
  double clockTime = 0.0;
};

// A fresh home with its own bundle list naming the fake lookup servers, the test device's
// interface, a reachable Wi-Fi network, and a model that starts from these on first use.
class HubTest : public ::testing::Test {
 protected:
  explicit HubTest(int lookupServers = 1) : service_(lookupServers) {}

  void SetUp() override {
    home_.useOwnResources();
    trustTestAuthority();
    net::InterfaceList::setSource(deviceInterfaces);
    net::Reachability::setStatus(net::NetworkStatus::ReachableViaWiFi);
    DeviceMacAddress::resetForTesting();
    KNSNetBasicModel::resetSharedObjectForTesting();
    net::HttpClient::setRequestObserver([this](const net::HttpRequestRecord& record) {
      std::lock_guard<std::mutex> lock(sentMutex_);
      sent_.push_back({record.request->method == net::HttpRequest::Method::Get ? "GET" : "POST", record.request->url,
                       record.timeoutSeconds, record.clockTime});
    });
    ASSERT_TRUE(service_.start());
    writeEnvironments({{"real_web", service_.lookupBaseUrls()}});
  }

  void TearDown() override {
    service_.stop();
    // Let the outcomes of requests cut short reach the loop before the next test's state.
    foundation::RunLoop::main().runUntil([] { return false; }, 0.05);
    foundation::RunLoop::main().discardAll();
    net::HttpClient::setRequestObserver({});
    KNSNetBasicModel::resetSharedObjectForTesting();
    DeviceMacAddress::resetForTesting();
    net::InterfaceList::setSource({});
    net::Reachability::setStatus(std::nullopt);
    if (virtualClock_) foundation::Clock::setCurrent(nullptr);
  }

  // Time under the test's control from now on (the loop moves it from one due call to the next).
  std::shared_ptr<foundation::VirtualClock> useVirtualClock() {
    virtualClock_ = std::make_shared<foundation::VirtualClock>(100.0);
    foundation::Clock::setCurrent(virtualClock_);
    return virtualClock_;
  }

  void writeEnvironments(const std::map<std::string, std::vector<std::string>>& environments) {
    foundation::Value list = foundation::Value::dictionary();
    for (const auto& [name, urls] : environments) {
      foundation::Value entry = foundation::Value::dictionary();
      foundation::Value array = foundation::Value::array();
      for (const auto& url : urls) array.push(url);
      entry.set("look_up_base_urls", array);
      entry.set("name_cn", name);
      list.set(name, entry);
    }
    ASSERT_TRUE(foundation::PropertyList::writeXml(home_.file("bundle/lookup_base_url_list.plist"), list));
  }

  std::shared_ptr<KNSNetBasicModel> model() { return KNSNetBasicModel::sharedObject(); }
  std::shared_ptr<foundation::UserDefaults> defaults() { return foundation::UserDefaults::standard(); }

  KNSCompletion recordInto(const std::shared_ptr<Outcome>& outcome) {
    auto thread = std::this_thread::get_id();
    return [outcome, thread](const foundation::Value& reply, const KNSOptionalError& error) {
      ++outcome->calls;
      outcome->reply = reply;
      outcome->error = error;
      outcome->onCallingThread = std::this_thread::get_id() == thread;
      outcome->clockTime = foundation::Clock::current()->now();
    };
  }

  bool runUntil(const std::function<bool()>& predicate, double timeout = 30.0) {
    bool done = foundation::RunLoop::main().runUntil(predicate, timeout);
    EXPECT_TRUE(done) << "timed out waiting on the main loop";
    return done;
  }
  // Turns the loop in short steps until `predicate` holds, for a state that changes without
  // anything being posted to the loop (a node holding requests); fails after `timeout` real seconds.
  bool turnUntil(const std::function<bool()>& predicate, double timeout = 20.0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while (!predicate()) {
      if (std::chrono::steady_clock::now() > end) {
        ADD_FAILURE() << "timed out waiting";
        return false;
      }
      foundation::RunLoop::main().runUntil([] { return false; }, 0.005);
    }
    return true;
  }
  // Turns the loop for a moment of real time, so that anything still under way can arrive.
  void settle(double seconds = 0.3) {
    // Turn by turn without moving a virtual clock: only what is already due runs.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      foundation::RunLoop::main().runOnce();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  bool lookUp() {
    bool ended = false;
    model()->lookupBaseURLWithCompletionHandler([&] { ended = true; });
    return runUntil([&] { return ended; });
  }
  std::shared_ptr<Outcome> signIn() {
    auto outcome = std::make_shared<Outcome>();
    model()->signinClientWithCompletionHandler(recordInto(outcome));
    runUntil([&] { return outcome->ended(); });
    return outcome;
  }
  bool flagsClear() {
    auto m = model();
    return !m->m_bLookingUpServer && !m->m_bDeviceRegistering && !m->m_bDeviceSigning;
  }

  std::vector<SentRequest> sent() {
    std::lock_guard<std::mutex> lock(sentMutex_);
    return sent_;
  }
  // The paths of the requests sent so far, after the host ("GET /", "POST /travel/api/...").
  std::vector<std::string> sentPaths() {
    std::vector<std::string> paths;
    for (const auto& request : sent()) {
      auto slash = request.url.find('/', request.url.find("//") + 2);
      paths.push_back(request.method + " " + (slash == std::string::npos ? "/" : request.url.substr(slash)));
    }
    return paths;
  }
  void clearSent() {
    std::lock_guard<std::mutex> lock(sentMutex_);
    sent_.clear();
  }

  testsupport::TempHome home_;
  fakeservice::FakeService service_;
  std::shared_ptr<foundation::VirtualClock> virtualClock_;
  std::mutex sentMutex_;
  std::vector<SentRequest> sent_;
};

}  // namespace hubtest
