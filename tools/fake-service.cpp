// The service nodes of the shipped server environments, faked on fixed loopback ports, so that
// the application (or a test) can be run against them, with a social site's sign-in pages and the
// two video sites the gallery's upload templates send movies to. Its certificate authority is
// made at start and written to a file for the HTTP client's KAPP_NET_CA_FILE setting.
//
//   fake-service [--ca-file PATH] [--run-for SECONDS] [--free-ports --lookup-list PLIST]
//                [--received-dir DIR]
//
// The gallery lists "Youtube" and "Facebook" for videos, unauthorised until the sign-in site's
// page has been signed in through (its "Sign in" link ends at the application's final address);
// then the site named in the last authorisation request is ready for sharing. A movie share gets
// one upload template per site, naming the movie the share asked for: YouTube's to the Atom
// site, Facebook's to the form site.
//
// --free-ports listens on free ports instead and writes the "real_web" environment, naming its
// lookup servers, to --lookup-list (a bundle's "lookup_base_url_list.plist"), so that runs can
// go side by side. --received-dir keeps each movie the Atom site took, as "<n>.mov", as it comes.
//
// Each request is printed as its node, method and route, never with its fields (they hold keys
// and tokens). Ends on SIGINT or SIGTERM, or after --run-for seconds.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/foundation/PropertyList.h"
#include "tools/fakeservice/FakeGallery.h"
#include "tools/fakeservice/FakeService.h"
#include "tools/fakeservice/FakeSignInSite.h"
#include "tools/fakeservice/FakeVideoSites.h"
#include "tools/fakeservice/TestPki.h"

namespace {

using foundation::Value;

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
// The sign-in site and the two video sites, shared by both environments.
constexpr int kSignInPort = 47821;
constexpr int kAtomSitePort = 47822;
constexpr int kFormSitePort = 47823;

constexpr const char* kYouTube = "Youtube";
constexpr const char* kFacebook = "Facebook";
constexpr const char* kYouTubeSettingId = "yt-1";
constexpr const char* kFacebookSettingId = "fb-1";

// The gallery's share methods, answered from what the user has signed in to so far.
class ShareGallery {
 public:
  ShareGallery(fakeservice::FakeSignInSite& signIn, fakeservice::FakeAtomVideoSite& atom,
               fakeservice::FakeFormVideoSite& form)
      : signIn_(signIn), atom_(atom), form_(form) {}

  void serve(fakeservice::FakeService& service) {
    service.setMethodHandler("SRS", "share_support_site_list", [this](const Value&) { return siteList(); });
    service.setMethodHandler("SRS", "share_add_site_with_auth", [this](const Value& params) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = params.get("share_site_name").stringValue();
      }
      Value page = Value::dictionary();
      page.set("auth_url", signIn_.startUrl());
      Value data = Value::array();
      data.push(page);
      return fakeservice::FakeGallery::okReply(data);
    });
    service.setMethodHandler("SRS", "share_video_add_p3p", [this](const Value& params) { return templates(params); });
  }

  // The sign-in site sent the web view to the final address: the pending site is authorised.
  void signedIn() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pending_.empty()) authorised_.insert(pending_);
  }

 private:
  Value siteList() {
    std::lock_guard<std::mutex> lock(mutex_);
    Value data = Value::array();
    for (const char* name : {kYouTube, kFacebook}) {
      Value site = Value::dictionary();
      site.set("share_site_enname", name);
      site.set("share_site_name", name);
      Value media = Value::array();
      media.push("video");
      site.set("support_media", media);
      if (authorised_.count(name)) {
        Value status = Value::dictionary();
        status.set("share_status", "ready_for_share");
        status.set("share_setting_id", std::string(name) == kYouTube ? kYouTubeSettingId : kFacebookSettingId);
        site.set("user_refer_status", status);
      }
      data.push(site);
    }
    return fakeservice::FakeGallery::okReply(data);
  }

  Value templates(const Value& params) {
    const std::string movie = params.get("share_src_obj_local_id").stringValue();
    Value data = Value::array();
    const Value ids = params.get("share_setting_ids");
    for (std::size_t i = 0; ids.isArray() && i < ids.size(); ++i) {
      const std::string id = ids.at(i).stringValue();
      if (id == kYouTubeSettingId) data.push(atom_.uploadTemplate(id, movie));
      if (id == kFacebookSettingId) data.push(form_.uploadTemplate(id, movie));
    }
    return fakeservice::FakeGallery::okReply(data);
  }

  fakeservice::FakeSignInSite& signIn_;
  fakeservice::FakeAtomVideoSite& atom_;
  fakeservice::FakeFormVideoSite& form_;
  std::mutex mutex_;
  std::string pending_;
  std::set<std::string> authorised_;
};

bool writeLookupList(const std::string& path, const fakeservice::FakeService& service) {
  Value urls = Value::array();
  for (const auto& url : service.lookupBaseUrls()) urls.push(url);
  Value environment = Value::dictionary();
  environment.set("look_up_base_urls", urls);
  environment.set("name_cn", "real_web");
  Value list = Value::dictionary();
  list.set("real_web", environment);
  return static_cast<bool>(foundation::PropertyList::writeXml(path, list));
}

// Writes the movies received since the last call, each whole (written aside, then renamed), so a
// reader never sees half a movie; `written` counts those already there.
void writeReceived(const std::string& folder, const fakeservice::FakeAtomVideoSite& atom, size_t& written) {
  const auto received = atom.received();
  for (; written < received.size(); ++written) {
    const std::string path = folder + "/" + std::to_string(written + 1) + ".mov";
    if (!foundation::writeFileAtomically(path, received[written].movie))
      std::fprintf(stderr, "fake-service: cannot write %s\n", path.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string caFile = "/tmp/fake-service-ca.pem";
  std::string lookupList;
  std::string receivedDir;
  bool freePorts = false;
  double runFor = 0.0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--ca-file" && i + 1 < argc) {
      caFile = argv[++i];
    } else if (arg == "--run-for" && i + 1 < argc) {
      runFor = std::atof(argv[++i]);
    } else if (arg == "--lookup-list" && i + 1 < argc) {
      lookupList = argv[++i];
    } else if (arg == "--received-dir" && i + 1 < argc) {
      receivedDir = argv[++i];
    } else if (arg == "--free-ports") {
      freePorts = true;
    } else {
      std::fprintf(stderr,
                   "usage: fake-service [--ca-file PATH] [--run-for SECONDS] [--free-ports --lookup-list PLIST] "
                   "[--received-dir DIR]\n");
      return 2;
    }
  }
  if (freePorts != !lookupList.empty()) {
    std::fprintf(stderr, "fake-service: --free-ports and --lookup-list go together\n");
    return 2;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  if (!fakeservice::TestPki::shared().writeTrustedCaFile(caFile)) {
    std::fprintf(stderr, "fake-service: cannot write %s\n", caFile.c_str());
    return 1;
  }
  std::mutex printMutex;
  const auto tap = [&printMutex](const std::string& environment) {
    return
        [&printMutex, environment](const std::string& nodeName, const std::string& method, const std::string& route) {
          std::lock_guard<std::mutex> lock(printMutex);
          std::printf("%s %s %s %s\n", environment.c_str(), nodeName.c_str(), method.c_str(), route.c_str());
          std::fflush(stdout);
        };
  };

  fakeservice::FakeSignInSite signIn;
  fakeservice::FakeAtomVideoSite atom;
  fakeservice::FakeFormVideoSite form;
  ShareGallery gallery(signIn, atom, form);
  const auto sitesTap = tap("sites");
  signIn.setTap([&gallery, sitesTap](const std::string& node, const std::string& method, const std::string& route) {
    if (route == "/signin/grant") gallery.signedIn();
    sitesTap(node, method, route);
  });
  atom.setTap(sitesTap);
  form.setTap(sitesTap);
  if (!signIn.start(freePorts ? 0 : kSignInPort) || !atom.start(freePorts ? 0 : kAtomSitePort) ||
      !form.start(freePorts ? 0 : kFormSitePort)) {
    std::fprintf(stderr, "fake-service: cannot listen on the sites' ports\n");
    return 1;
  }
  for (const fakeservice::FakeNode* site :
       {static_cast<fakeservice::FakeNode*>(&signIn), static_cast<fakeservice::FakeNode*>(&atom),
        static_cast<fakeservice::FakeNode*>(&form)}) {
    std::printf("sites %s %s\n", site->name().c_str(), site->baseUrl().c_str());
  }

  std::vector<std::unique_ptr<fakeservice::FakeService>> services;
  for (const auto& environment : kEnvironments) {
    // With free ports only the default environment runs: the written list names no other.
    if (freePorts && std::string(environment.name) != "real_web") continue;
    auto service = std::make_unique<fakeservice::FakeService>(static_cast<int>(environment.ports.lookups.size()));
    for (fakeservice::FakeNode* node : service->nodes()) node->setTap(tap(environment.name));
    gallery.serve(*service);
    if (!service->start(freePorts ? fakeservice::PortPlan{} : environment.ports)) {
      std::fprintf(stderr, "fake-service: cannot listen on the ports of %s\n", environment.name);
      return 1;
    }
    for (fakeservice::FakeNode* node : service->nodes()) {
      std::printf("%s %s %s\n", environment.name, node->name().c_str(), node->baseUrl().c_str());
    }
    if (!lookupList.empty() && !writeLookupList(lookupList, *service)) {
      std::fprintf(stderr, "fake-service: cannot write %s\n", lookupList.c_str());
      return 1;
    }
    services.push_back(std::move(service));
  }
  std::printf("KAPP_NET_CA_FILE=%s\nready\n", caFile.c_str());
  std::fflush(stdout);

  auto start = std::chrono::steady_clock::now();
  size_t written = 0;
  while (!g_stop) {
    if (runFor > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= runFor) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!receivedDir.empty()) writeReceived(receivedDir, atom, written);
  }
  for (auto& service : services) service->stop();
  signIn.stop();
  atom.stop();
  form.stop();
  if (!receivedDir.empty()) writeReceived(receivedDir, atom, written);
  return 0;
}
