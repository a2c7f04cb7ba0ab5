// The server-environment screen on both idioms, as PNG files:
//
//   render-env-screen OUTDIR [SCALE]
//
// writes OUTDIR/env-screen-phone-idle.png, env-screen-phone-connecting.png and the same for
// "tablet". The screen runs against fake service nodes on free loopback ports, over a home and
// an environment list of its own: idle shows the list with the current environment in dark red;
// connecting is a tap on another environment while its lookup server holds the reply.

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetBasicModel.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KUIServerEnvironmentSwitch/KUIServerEnvironmentSwitch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/gl/ImageFile.h"
#include "platform/gl/Pixels.h"
#include "platform/net/HttpClient.h"
#include "platform/net/InterfaceList.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "tools/fakeservice/FakeService.h"
#include "tools/fakeservice/TestPki.h"

using foundation::Value;

namespace {

constexpr double kWaitSeconds = 20.0;

bool writeShot(ui::View& view, float scale, const std::string& path) {
  view.layoutIfNeeded();
  const auto size = ui::Renderer::writeViewPng(view, scale, path);
  if (!size) return false;
  std::printf("%s: %d x %d\n", path.c_str(), size->first, size->second);
  return true;
}

Value environment(const std::vector<std::string>& urls, const std::string& displayName) {
  Value entry = Value::dictionary();
  Value list = Value::array();
  for (const auto& url : urls) list.push(url);
  entry.set("look_up_base_urls", list);
  entry.set("name_cn", displayName);
  return entry;
}

// One idiom's two pictures, in a home of its own under `work`.
bool renderIdiom(const std::string& work, const std::string& idiom, float scale, const std::string& dir) {
  const std::string home = work + "/" + idiom;
  std::filesystem::create_directories(home + "/bundle");
  foundation::AppHome::setRoot(home + "/home");
  foundation::AppHome::setResources(home + "/bundle");
  foundation::UserDefaults::resetStandardForTesting();
  KNSNetBasicModel::resetSharedObjectForTesting();

  fakeservice::FakeService live(1), test(1);
  if (!live.start() || !test.start()) {
    std::fprintf(stderr, "render-env-screen: cannot start the fake nodes\n");
    return false;
  }
  Value list = Value::dictionary();
  list.set("real_web", environment(live.lookupBaseUrls(), "Live service"));
  list.set("test_web", environment(test.lookupBaseUrls(), "Test service"));
  list.set("beta_web", environment({}, "Staging"));
  if (!foundation::PropertyList::writeXml(home + "/bundle/lookup_base_url_list.plist", list)) return false;

  auto screen = KUIServerEnvironmentSwitch::create();
  bool ok = writeShot(*screen->view(), scale, dir + "/env-screen-" + idiom + "-idle.png");

  // The tap on "test_web" while its lookup server holds the reply.
  fakeservice::RouteScript hold;
  hold.hold = true;
  hold.times = 1;
  test.lookup().script(fakeservice::FakeService::kLookupPath, hold);
  screen->tableViewDidSelectRowAtIndexPath(*screen->ui_tableView, ui::IndexPath::forRow(1));
  if (!test.lookup().waitForHeld(1, kWaitSeconds)) {
    std::fprintf(stderr, "render-env-screen: the lookup did not arrive\n");
    ok = false;
  }
  // The deselection's fade ends before the picture.
  foundation::RunLoop::main().runFor(0.5);
  ok = writeShot(*screen->view(), scale, dir + "/env-screen-" + idiom + "-connecting.png") && ok;
  test.lookup().releaseAll();
  auto model = KNSNetBasicModel::sharedObject();
  foundation::RunLoop::main().runUntil([&] { return screen->ui_labelTitle->isHidden() && !model->m_bDeviceSigning; },
                                       kWaitSeconds);
  live.stop();
  test.stop();
  foundation::RunLoop::main().runFor(0.05);
  foundation::RunLoop::main().discardAll();
  KNSNetBasicModel::resetSharedObjectForTesting();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: render-env-screen OUTDIR [SCALE]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const float scale = argc > 2 ? std::strtof(argv[2], nullptr) : 1.0f;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);

  char pattern[] = "/tmp/render-env-screen-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::fprintf(stderr, "render-env-screen: cannot make a home\n");
    return 1;
  }
  const std::string work = pattern;
  if (!fakeservice::TestPki::shared().writeTrustedCaFile(work + "/ca.pem")) return 1;
  net::HttpClient::shared()->addTrustAnchorFile(work + "/ca.pem");
  // A device with one wired interface, whatever this machine has.
  net::InterfaceList::setSource([] {
    return std::vector<net::InterfaceRecord>{
        {"eth0", 0x1 | 0x40, net::InterfaceRecord::Family::IPv4, 0x0A000002u, {}},
        {"eth0", 0x1 | 0x40, net::InterfaceRecord::Family::Link, 0, {0x02, 0xFC, 0x00, 0x00, 0x00, 0x01}}};
  });
  net::Reachability::setStatus(net::NetworkStatus::ReachableViaWiFi);

  bool ok = true;
  foundation::Device::setIdiom(foundation::Idiom::Phone);
  ok = renderIdiom(work, "phone", scale, dir) && ok;
  foundation::Device::setIdiom(foundation::Idiom::Tablet);
  ok = renderIdiom(work, "tablet", scale, dir) && ok;
  foundation::Device::setIdiom(std::nullopt);

  foundation::UserDefaults::flushAll();
  std::filesystem::remove_all(work, ec);
  std::fflush(stdout);
  // Probes the lookups started may still be under way on the HTTP client's thread; end without
  // running static destructors under it.
  std::_Exit(ok ? 0 : 1);
}
