/*
 * Provides the fixture and helpers for share tests: a signed-in device, a share store that starts
 * empty and two fake video sites. SetUp puts the store's model file into the test's home, drops
 * shared objects left from before, starts the sites, and then looks up nodes and signs in. Helpers
 * start a refresh, record completions into shared outcome objects, or prepare sites and files. The
 * share objects are process-wide, so they are reset both before and after each test.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../NETWORK/KNSNetworkBase/KNSNetworkHub/HubTestSupport.h"
#include "ShareKit/ShareKit/business/KNSConfigAPI.h"
#include "ShareKit/ShareKit/business/KNSShareAPI.h"
#include "ShareKit/ShareKit/implementapi/KNSConfigModel.h"
#include "ShareKit/ShareKit/implementapi/KNSShareModel.h"
#include "ShareKit/ShareKit/model/ShareKitModel.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/SharedObject.h"
#include "platform/media/MovieProbe.h"
#include "tools/fakeservice/FakeVideoSites.h"

namespace sharetest {

using foundation::Value;

inline Value json(const std::string& text) {
  auto parsed = foundation::Json::parse(text);
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void. A text that does
  // not parse fails the test but still yields a null value.
  EXPECT_TRUE(parsed) << text;
  return parsed ? parsed.value() : Value();
}

// A shared object kept from an earlier test would go on using that test's state, so all five are
// dropped together.
inline void resetShareKit() {
  KNSShareAPI::resetSharedObjectForTesting();
  KNSConfigAPI::resetSharedObjectForTesting();
  foundation::SharedSlot<KNSShareModel>::resetForTesting();
  foundation::SharedSlot<KNSConfigModel>::resetForTesting();
  ShareKitModel::resetSharedManagerForTesting();
}

// What a site-list completion reported.
struct SiteListOutcome {
  // Counted rather than flagged, so a test can notice a completion that fires twice.
  int calls = 0;
  bool failed = false;
  std::optional<std::string> text;
  std::vector<std::string> ennames;
};

// What a four-argument completion reported.
struct ConfigOutcome {
  int calls = 0;
  bool flag = false;
  // The completion's two optional texts, in argument order; their meaning depends on the call.
  std::optional<std::string> first, second;
};

// A signed-in device on the fake service, an empty share store, and the two fake sites.
class ShareKitTest : public hubtest::HubTest {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    // The share store's model, in the test's own resources.
    std::filesystem::copy_file(std::string(KAPP_DEFAULT_RESOURCES) + "/ShareKitModel.json",
                               home_.file("bundle/ShareKitModel.json"));
    // Comes after the model file is in place and before anything asks for a shared object.
    resetShareKit();
    ASSERT_TRUE(atomSite_.start());
    ASSERT_TRUE(formSite_.start());
    ASSERT_TRUE(lookUp());
    ASSERT_FALSE(signIn()->error);
    // Drops the lookup and sign-in requests, so a test sees only those it caused.
    clearSent();
  }

  void TearDown() override {
    atomSite_.stop();
    formSite_.stop();
    HubTest::TearDown();
    resetShareKit();
    // The hook is global, so one left set would change movie durations in later tests.
    media::MovieProbe::setDurationHookForTesting(nullptr);
  }

  std::shared_ptr<KNSConfigAPI> config() { return KNSConfigAPI::shareObject(); }
  std::shared_ptr<ShareKitModel> shareStore() { return ShareKitModel::sharedManager(); }

  void setReply(const std::string& method, const Value& reply) { service_.setMethodReply("SRS", method, reply); }

  // With wait false this returns while the refresh may still be running, and the caller must turn
  // the run loop. The completion shares ownership of the outcome, so a late call still writes to a
  // live object.
  std::shared_ptr<SiteListOutcome> refresh(const std::string& kind, bool wait = true) {
    auto outcome = std::make_shared<SiteListOutcome>();
    config()->supportShareSitesWithType(kind, [outcome](bool failed, const std::optional<std::string>& text,
                                                        const KNSConfigAPI::SiteList& sites, KNSConfigAPI&) {
      ++outcome->calls;
      outcome->failed = failed;
      outcome->text = text;
      // Names are appended, so a second completion would lengthen the list instead of replacing
      // it.
      for (const auto& site : sites) outcome->ennames.push_back(site->m_share_site_enname());
    });
    if (wait) runUntil([&] { return outcome->calls > 0; });
    return outcome;
  }

  KNSConfigAPI::Completion recordConfig(const std::shared_ptr<ConfigOutcome>& outcome) {
    return [outcome](bool flag, const std::optional<std::string>& first, const std::optional<std::string>& second,
                     KNSConfigAPI&) {
      ++outcome->calls;
      outcome->flag = flag;
      outcome->first = first;
      outcome->second = second;
    };
  }

  // The gallery calls of one method that reached "SRS", as their envelopes.
  std::vector<Value> envelopesOf(const std::string& method) {
    std::vector<Value> found;
    for (const auto& envelope : service_.envelopes("SRS")) {
      if (envelope.get("method").stringValue() == method) found.push_back(envelope);
    }
    return found;
  }

  // A stored, authorised site.
  std::shared_ptr<QDShareSite> storeSite(const std::string& enname, const std::string& settingId,
                                         const std::string& media = "video,") {
    auto site = shareStore()->insertShareSite();
    site->setM_share_site_enname(enname);
    site->setM_share_setting_id(settingId);
    site->setM_support_media(media);
    site->setM_share_status("ready_for_share");
    site->setM_authorization(true);
    // Commits once all fields are set, so the store never saves a half-filled site.
    shareStore()->commit();
    return site;
  }

  std::string file(const std::string& name) { return home_.file(name); }

  // A file of `size` bytes whose content is a pattern that shows any shift or loss.
  std::string patternFile(const std::string& name, std::size_t size) {
    const std::string path = file(name);
    std::ofstream out(path, std::ios::binary);
    // Multiplying by 7 alone would repeat every 256 bytes and hide the loss of a whole block. The
    // second term grows by 1 every 251 bytes, so byte 0 is 0 while byte 256 is 1793 & 0xFF = 1.
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>((i * 7 + i / 251) & 0xFF));
    // The stream closes as the function returns, so the caller finds the file complete.
    return path;
  }

  fakeservice::FakeAtomVideoSite atomSite_;
  fakeservice::FakeFormVideoSite formSite_;
};

}  // namespace sharetest
