// The service nodes of the shipped server environments, faked on fixed loopback ports, so that
// the application (or a test) can be run against them. Its certificate authority is made at
// start and written to a file for the HTTP client's KAPP_NET_CA_FILE setting.
//
//   fake-service [--ca-file PATH] [--run-for SECONDS]
//
// Each request is printed as its node, method and route, never with its fields (they hold keys
// and tokens). Ends on SIGINT or SIGTERM, or after --run-for seconds.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "tools/fakeservice/FakeService.h"
#include "tools/fakeservice/TestPki.h"

namespace {

std::atomic<bool> g_stop{false};

void onSignal(int) { g_stop = true; }

struct Environment {
  const char* name;
  fakeservice::PortPlan ports;
};

// The ports the bundle's "lookup_base_url_list.plist" names; keep the two in step.
const Environment kEnvironments[] = {
    {"real_web", {{47801, 47802}, 47811, 47812, 47813, 47814}},
    {"test_web", {{47851}, 47861, 47862, 47863, 47864}},
};

}  // namespace

int main(int argc, char** argv) {
  std::string caFile = "/tmp/fake-service-ca.pem";
  double runFor = 0.0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--ca-file" && i + 1 < argc) {
      caFile = argv[++i];
    } else if (arg == "--run-for" && i + 1 < argc) {
      runFor = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: fake-service [--ca-file PATH] [--run-for SECONDS]\n");
      return 2;
    }
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  if (!fakeservice::TestPki::shared().writeTrustedCaFile(caFile)) {
    std::fprintf(stderr, "fake-service: cannot write %s\n", caFile.c_str());
    return 1;
  }
  std::mutex printMutex;
  std::vector<std::unique_ptr<fakeservice::FakeService>> services;
  for (const auto& environment : kEnvironments) {
    auto service = std::make_unique<fakeservice::FakeService>(static_cast<int>(environment.ports.lookups.size()));
    std::string name = environment.name;
    for (fakeservice::FakeNode* node : service->nodes()) {
      node->setTap(
          [&printMutex, name](const std::string& nodeName, const std::string& method, const std::string& route) {
            std::lock_guard<std::mutex> lock(printMutex);
            std::printf("%s %s %s %s\n", name.c_str(), nodeName.c_str(), method.c_str(), route.c_str());
            std::fflush(stdout);
          });
    }
    if (!service->start(environment.ports)) {
      std::fprintf(stderr, "fake-service: cannot listen on the ports of %s\n", environment.name);
      return 1;
    }
    for (fakeservice::FakeNode* node : service->nodes()) {
      std::printf("%s %s %s\n", environment.name, node->name().c_str(), node->baseUrl().c_str());
    }
    services.push_back(std::move(service));
  }
  std::printf("KAPP_NET_CA_FILE=%s\nready\n", caFile.c_str());
  std::fflush(stdout);

  auto start = std::chrono::steady_clock::now();
  while (!g_stop) {
    if (runFor > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= runFor) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (auto& service : services) service->stop();
  return 0;
}
