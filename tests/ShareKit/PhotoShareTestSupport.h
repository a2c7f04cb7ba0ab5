#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ShareKit/ShareKit/implementapi/KNSGCModel.h"
#include "ShareKit/ShareKit/implementapi/KNSShareModel.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/NETWORK/KNSNetworkBase/KNSNetworkHub/HubTestSupport.h"
#include "tools/fakeservice/FakeGallery.h"
#include "tools/fakeservice/FakePhotoSite.h"

namespace phototest {

inline foundation::Value json(const std::string& text) {
  auto parsed = foundation::Json::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? parsed.value() : foundation::Value();
}

// The notifications of the given names, as (name, sender, user info) in the order posted.
class NotificationLog {
 public:
  struct Seen {
    std::string name;
    const void* sender;
    foundation::Value userInfo;
  };
  explicit NotificationLog(const std::vector<std::string>& names) {
    for (const auto& name : names) {
      tokens_.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
          name, nullptr, [this](const foundation::Notification& n) {
            seen_.push_back({n.name, n.sender, n.userInfo});
          }));
    }
  }
  const std::vector<Seen>& seen() const { return seen_; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& s : seen_) out.push_back(s.name);
    return out;
  }

 private:
  std::vector<foundation::ObserverToken> tokens_;
  std::vector<Seen> seen_;
};

// What a site upload's completion received.
struct SiteOutcome {
  int calls = 0;
  foundation::Value uploadTemplate;
  KNSOptionalError error;
  bool ended() const { return calls > 0; }
};

// A signed-in hub over the fake service, with the gallery's methods, a photo site, a callback
// endpoint, a photo in the home's Documents, and fresh share and gallery models.
class PhotoShareTest : public hubtest::HubTest {
 protected:
  static constexpr const char* kPhotoBytes = "\xff\xd8 a small photo \xff\xd9";

  void SetUp() override {
    HubTest::SetUp();
    ASSERT_TRUE(site_.start());
    ASSERT_TRUE(callbacks_.start());
    ASSERT_TRUE(lookUp());
    ASSERT_FALSE(signIn()->error);
    token_ = model()->m_strAuthToken().value_or("");
    ASSERT_FALSE(token_.empty());
    photo_ = home_.file("Documents/photo 1.jpg");
    home_.writeFile("Documents/photo 1.jpg", kPhotoBytes);
    share_ = std::make_shared<KNSShareModel>();
    gallery_ = std::make_shared<KNSGCModel>();
  }
  void TearDown() override {
    site_.stop();
    callbacks_.stop();
    HubTest::TearDown();
  }

  // A photo template for the fake site: the form arguments and (when not null) the headers of
  // its request, the check rule, and a callback rule naming the endpoint's two addresses.
  foundation::Value photoTemplate(const std::string& formArgs, const std::string& checkRule,
                                  const std::string& header = "null", const std::string& cbFields = "[\"id\"]") {
    foundation::Value request = foundation::Value::dictionary();
    request.set("api_url", site_.uploadUrl());
    request.set("form_args", json(formArgs));
    if (header != "null") request.set("header", json(header));
    foundation::Value cb = foundation::Value::dictionary();
    cb.set("cb_url", callbacks_.resultUrl());
    cb.set("error_url", callbacks_.errorUrl());
    cb.set("cb_fields", json(cbFields));
    cb.set("error_fields", json("[\"reason\"]"));
    foundation::Value t = foundation::Value::dictionary();
    t.set("setting_id", "12");
    t.set("request", request);
    t.set("resp_chk", json(checkRule));
    t.set("cb", cb);
    t.set("userfile", photo_);
    t.set("photo_id", "p-77");
    return t;
  }

  KNSShareModel::SiteUploadCompletion recordSite(const std::shared_ptr<SiteOutcome>& outcome) {
    return [outcome](const foundation::Value& uploadTemplate, const KNSOptionalError& error) {
      ++outcome->calls;
      outcome->uploadTemplate = uploadTemplate;
      outcome->error = error;
    };
  }

  // The decoded query of the callback endpoint's `index`th call.
  std::map<std::string, std::string> callbackQuery(size_t index = 0) {
    auto requests = callbacks_.requests();
    if (index >= requests.size()) {
      ADD_FAILURE() << "no callback call " << index;
      return {};
    }
    return fakeservice::FakeCallbackEndpoint::decodeQuery(requests[index].query);
  }
  // Waits for the callback endpoint to have taken `count` calls.
  bool waitForCallbacks(size_t count) {
    return turnUntil([&] { return callbacks_.requestCount() >= count; });
  }

  fakeservice::FakeGallery galleryMethods_{service_};
  fakeservice::FakePhotoSite site_;
  fakeservice::FakeCallbackEndpoint callbacks_;
  std::shared_ptr<KNSShareModel> share_;
  std::shared_ptr<KNSGCModel> gallery_;
  std::string photo_;
  std::string token_;
};

}  // namespace phototest
