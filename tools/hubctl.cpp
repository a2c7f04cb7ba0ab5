// The service hub from the command line.
//
//   hubctl [--home DIR] lookup              look up the live nodes of the current environment
//   hubctl [--home DIR] nodes               the current base URL of each node type
//   hubctl [--home DIR] signin              sign the device in (registering it first if needed)
//   hubctl [--home DIR] call METHOD [JSON]  one API call on "SRS" with a parameter dictionary
//   hubctl [--home DIR] upload PATH         a file to "GC" as the gallery's photo upload does
//   hubctl [--home DIR] env                 the bundle's environments, the current one marked "*"
//   hubctl [--home DIR] env NAME            switch to NAME as the environment screen does: store
//                                           it, look up its nodes, register anew and sign in
//   hubctl demo                             the whole road against nodes of its own
//
// The first seven use the application's home (or DIR) and the bundle's environment list, so they
// run against the fake-service program with its KAPP_NET_CA_FILE. The demo makes a home, a
// bundle list and certificates of its own, starts a lookup server, a "US" node and two "SRS"
// nodes on free ports, and prints each step: the requests the nodes saw (method, path and field
// names, never values: they hold keys and tokens) and each completion.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetAPI/KNSNetBaseAPI.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetAuth/DeviceMacAddress.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetBasicModel.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KUIServerEnvironmentSwitch/KUIServerEnvironmentSwitch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/net/InterfaceList.h"
#include "platform/net/Reachability.h"
#include "tools/fakeservice/FakeService.h"
#include "tools/fakeservice/TestPki.h"

using foundation::Value;

namespace {

constexpr double kWaitSeconds = 120.0;
const char* const kNodeTypes[] = {"US", "SRS", "GC", "ET"};

int usage() {
  std::fprintf(stderr,
               "usage: hubctl [--home DIR] lookup | nodes | signin | call METHOD [JSON] | upload PATH | env [NAME]\n"
               "       hubctl demo\n");
  return 2;
}

// A completion as one line: the reply's "rst" and member names, the error's domain, code and
// text. Member values are never shown (a sign-in's reply holds the token).
std::string describe(const Value& reply, const KNSOptionalError& error) {
  std::string text = "completion: reply ";
  if (reply.isDictionary()) {
    text += "{rst " + reply.get("rst").stringValue() + "; members";
    for (const auto& key : reply.asDictionary()->keys()) text += " " + key;
    text += "}";
  } else {
    text += "none";
  }
  text += ", error ";
  if (error) {
    text += error->domain + " " + std::to_string(error->code);
    if (!error->localizedDescription.empty()) text += " \"" + error->localizedDescription + "\"";
  } else {
    text += "none";
  }
  return text;
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

bool wait(const std::function<bool()>& done) { return foundation::RunLoop::main().runUntil(done, kWaitSeconds); }

// Runs one operation that reports through a completion and prints its outcome; false when it did
// not end in time or ended with an error.
bool runCompletion(const std::function<void(KNSCompletion)>& operation) {
  bool ended = false;
  bool ok = false;
  operation([&](const Value& reply, const KNSOptionalError& error) {
    say(describe(reply, error));
    ok = !error;
    ended = true;
  });
  if (!wait([&] { return ended; })) {
    say("no completion in time");
    return false;
  }
  return ok;
}

bool lookup() {
  bool ended = false;
  KNSNetBasicModel::sharedObject()->lookupBaseURLWithCompletionHandler([&] { ended = true; });
  if (!wait([&] { return ended; })) return false;
  say("lookup ended");
  return true;
}

void printNodes() {
  auto model = KNSNetBasicModel::sharedObject();
  for (const char* type : kNodeTypes) {
    auto url = model->getBaseUrlOfType(type);
    say(std::string(type) + " " + (url ? *url : "(none)"));
  }
}

bool signin() {
  return runCompletion(
      [](KNSCompletion done) { KNSNetBasicModel::sharedObject()->signinClientWithCompletionHandler(std::move(done)); });
}

std::shared_ptr<KNSNetBaseAPI> srsApi() {
  static auto api = std::make_shared<KNSNetBaseAPI>("SRS", "/gallery/api/json");
  return api;
}

bool call(const std::string& method, const Value& param) {
  return runCompletion([&](KNSCompletion done) { srsApi()->postWithParam(param, method, true, std::move(done)); });
}

bool upload(const std::string& path) {
  auto model = KNSNetBasicModel::sharedObject();
  if (!model->m_strAuthToken() && !signin()) return false;
  Value form = Value::dictionary();
  form.set("auth_id", KNSDeviceIdentifier().value_or(""));
  form.set("auth_token", model->m_strAuthToken().value_or(""));
  auto api = std::make_shared<KNSNetBaseAPI>("GC", "/api/json");
  return runCompletion([&](KNSCompletion done) {
    api->postWithRequestDictionary(form, false, path, std::string("userfile"), "/api/upload_file", 60.0,
                                   std::move(done));
  });
}

// One line per environment in the list's order: a "*" for the current one, its name, display
// name and lookup URLs.
bool listEnvironments() {
  Value list = KNSNetBasicModel::loadServerEnvironments();
  if (!list.isDictionary()) {
    std::fprintf(stderr, "hubctl: the bundle has no readable lookup_base_url_list.plist\n");
    return false;
  }
  std::string current = KNSNetBasicModel::sharedObject()->m_strCurrentServerEnvironment();
  for (const auto& [name, entry] : *list.asDictionary()) {
    std::string line = (name == current ? "* " : "  ") + name + " \"" + entry.get("name_cn").stringValue() + "\"";
    Value urls = entry.get("look_up_base_urls");
    if (urls.isArray()) {
      for (const Value& url : *urls.asArray()) line += " " + url.stringValue();
    }
    say(line);
  }
  return true;
}

// The environment screen's switch: the lookup of the new environment, then a sign-in without
// the old key, which registers the device there first.
bool switchEnvironment(const std::string& name) {
  Value list = KNSNetBasicModel::loadServerEnvironments();
  // The model would take any name and be left without lookup URLs.
  if (!list.isDictionary() || list.get(name).isNull()) {
    std::fprintf(stderr, "hubctl: no environment \"%s\" in the bundle's list\n", name.c_str());
    return false;
  }
  auto model = KNSNetBasicModel::sharedObject();
  bool ended = false;
  model->changeServerEnvironment(name, [&](const Value&, const KNSOptionalError&) { ended = true; });
  if (!wait([&] { return ended; })) {
    say("the lookup did not end in time");
    return false;
  }
  say("switched to " + model->m_strCurrentServerEnvironment() + "; lookup ended");
  printNodes();
  say("registering anew and signing in");
  bool ok = runCompletion([](KNSCompletion done) { KUIServerEnvironmentSwitch::signInAnew(std::move(done)); });
  say(std::string("auth key ") + (model->m_strAuthKey() ? "set" : "none") + ", auth token " +
      (model->m_strAuthToken() ? "set" : "none"));
  return ok;
}

// The demo's view of its nodes: prints what each saw since the last call.
class RequestPrinter {
 public:
  explicit RequestPrinter(fakeservice::FakeService& service) : service_(service) {}

  void print() {
    for (fakeservice::FakeNode* node : service_.nodes()) {
      auto requests = node->requests();
      std::size_t& seen = seen_[node];
      for (; seen < requests.size(); ++seen) {
        const auto& request = requests[seen];
        // The registration's path ends in the device identifier, a digest of its hardware address.
        std::string path = request.path;
        std::string registration = std::string(fakeservice::FakeService::kRegisterPath) + "/";
        if (path.rfind(registration, 0) == 0) path = registration + "<device id>";
        std::string line = "  " + node->name() + " saw " + request.method + " " + path;
        if (!request.fields.empty()) {
          line += " fields";
          for (const auto& field : request.fields) line += " " + field.first;
        }
        for (const auto& file : request.files) line += " file " + file.fieldName + " (" + file.fileName + ")";
        say(line);
      }
    }
  }

 private:
  fakeservice::FakeService& service_;
  std::map<fakeservice::FakeNode*, std::size_t> seen_;
};

int demo() {
  char pattern[] = "/tmp/hubctl-demo-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::fprintf(stderr, "hubctl: cannot make a home\n");
    return 1;
  }
  std::string home = pattern;
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } cleanup{home};
  foundation::AppHome::setRoot(home + "/home");
  std::filesystem::create_directories(home + "/bundle");
  foundation::AppHome::setResources(home + "/bundle");

  std::string caFile = home + "/ca.pem";
  if (!fakeservice::TestPki::shared().writeTrustedCaFile(caFile)) return 1;
  net::HttpClient::shared()->addTrustAnchorFile(caFile);
  // The demo's device: one wired interface, whatever this machine has.
  net::InterfaceList::setSource([] {
    return std::vector<net::InterfaceRecord>{
        {"eth0", 0x1 | 0x40, net::InterfaceRecord::Family::IPv4, 0x0A000002u, {}},
        {"eth0", 0x1 | 0x40, net::InterfaceRecord::Family::Link, 0, {0x02, 0xFC, 0x00, 0x00, 0x00, 0x01}}};
  });
  net::Reachability::setStatus(net::NetworkStatus::ReachableViaWiFi);

  fakeservice::FakeService service(1);
  service.addNode("SRS");
  if (!service.start()) {
    std::fprintf(stderr, "hubctl: cannot start the demo's nodes\n");
    return 1;
  }
  Value environments = Value::dictionary();
  Value real = Value::dictionary();
  Value urls = Value::array();
  urls.push(service.lookup().baseUrl());
  real.set("look_up_base_urls", urls);
  real.set("name_cn", "demo");
  environments.set("real_web", real);
  if (!foundation::PropertyList::writeXml(home + "/bundle/lookup_base_url_list.plist", environments)) return 1;

  say("nodes: lookup " + service.lookup().baseUrl() + ", US " + service.us().baseUrl() + ", SRS " +
      service.srs().baseUrl() + " and " + service.nodesOfType("SRS")[1]->baseUrl());
  RequestPrinter printer(service);
  auto model = KNSNetBasicModel::sharedObject();

  say("1. lookup from empty defaults");
  if (!lookup()) return 1;
  // The probes run on their own; wait until every node has answered its probe.
  wait([&] {
    for (auto* node : service.nodes()) {
      if (node != &service.lookup() && node->requestCount("/") == 0) return false;
    }
    return true;
  });
  foundation::RunLoop::main().runFor(0.2);
  printer.print();
  printNodes();

  say("2. sign-in (registers first: no key yet)");
  bool signedIn = signin();
  printer.print();
  if (!signedIn) return 1;

  say("3. call share_support_site_list");
  bool called = call("share_support_site_list", Value::dictionary());
  printer.print();
  if (!called) return 1;

  auto current = model->getBaseUrlOfType("SRS");
  for (fakeservice::FakeNode* node : service.nodesOfType("SRS")) {
    if (current && node->baseUrl() == *current) {
      node->stop();
      say("4. stopped the current SRS node, " + node->name() + " at " + *current);
    }
  }

  say("5. call share_support_site_list again");
  called = call("share_support_site_list", Value::dictionary());
  printer.print();
  auto now = model->getBaseUrlOfType("SRS");
  say("SRS now " + (now ? *now : std::string("(none)")));
  return called && now != current ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--home") {
    foundation::AppHome::setRoot(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return usage();
  const std::string& command = args[0];
  int status = 0;
  if (command == "demo" && args.size() == 1) {
    status = demo();
  } else if (command == "lookup" && args.size() == 1) {
    status = lookup() ? 0 : 1;
    printNodes();
  } else if (command == "nodes" && args.size() == 1) {
    printNodes();
  } else if (command == "signin" && args.size() == 1) {
    status = signin() ? 0 : 1;
  } else if (command == "call" && (args.size() == 2 || args.size() == 3)) {
    Value param;
    if (args.size() == 3) {
      auto parsed = foundation::Json::parse(args[2]);
      if (!parsed.ok() || !parsed->isDictionary()) {
        std::fprintf(stderr, "hubctl: the parameters must be a JSON object\n");
        return 2;
      }
      param = parsed.take();
    }
    status = call(args[1], param) ? 0 : 1;
  } else if (command == "upload" && args.size() == 2) {
    status = upload(args[1]) ? 0 : 1;
  } else if (command == "env" && args.size() == 1) {
    status = listEnvironments() ? 0 : 1;
  } else if (command == "env" && args.size() == 2) {
    status = switchEnvironment(args[1]) ? 0 : 1;
  } else {
    return usage();
  }
  foundation::UserDefaults::flushAll();
  std::fflush(stdout);
  // Probes a lookup started may still be under way on the HTTP client's thread; end without
  // running static destructors under it.
  std::_Exit(status);
}
