/*
 * These tests drive the share configuration API against scripted server replies and then check
 * three things: the callback outcome, the rows left in the share store, and the envelopes that
 * were sent. Replies are set by command name before the call that needs them, and the callbacks
 * arrive while the test runs its loop, so an outcome is read after that wait. Together they cover
 * how a site list refresh merges into stored sites, how the two sign-in routes and the redirect
 * check report back, and how the local kit flag and default sites behave.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ShareTestSupport.h"

using foundation::Value;
using sharetest::json;

namespace {

class ShareConfigTest : public sharetest::ShareKitTest {
 protected:
  // Scans the stored sites with an exact, case-sensitive name match and gives null when none fits,
  // so it also serves as the test for a pruned site. A query that yields no list is treated as an
  // empty store.
  std::shared_ptr<QDShareSite> stored(const std::string& enname) {
    for (const auto& site : shareStore()->queryAllShareSites().value_or(std::vector<std::shared_ptr<QDShareSite>>{})) {
      if (site->m_share_site_enname() == enname) return site;
    }
    return nullptr;
  }
  // Sorted so that comparisons do not depend on the order in which the store hands back a site's
  // categories.
  std::vector<std::string> termsOf(const std::shared_ptr<QDShareSite>& site) {
    std::vector<std::string> terms;
    for (const auto& category : site->m_categorys()) terms.push_back(category->m_term());
    std::sort(terms.begin(), terms.end());
    return terms;
  }
  // Returns straight away with an outcome that the callback fills in later. Callers must run the
  // loop before reading it, and shared ownership keeps it valid for a late call.
  std::shared_ptr<sharetest::ConfigOutcome> checkRedirect(const std::string& url) {
    auto outcome = std::make_shared<sharetest::ConfigOutcome>();
    config()->checkAuthSuccessOrFailWithShareSite(nullptr, net::URLRequest(url), recordConfig(outcome));
    return outcome;
  }
};

// The seeded rows each take a different path. Youtube is in the reply and gets updated, Flickr is
// a video site missing from the reply and is removed, and Picasa is missing too but holds only
// images, so a video refresh leaves it alone.
TEST_F(ShareConfigTest, RefreshMergesAndPrunes) {
  auto youtube = storeSite("Youtube", "7", "video,img,");
  auto film = shareStore()->insertCategory();
  film->setM_term("Film");
  film->setM_sharesite(youtube);
  auto old = shareStore()->insertCategory();
  old->setM_term("Old");
  old->setM_sharesite(youtube);
  storeSite("Flickr", "8", "video,");
  storeSite("Picasa", "9", "img,");
  shareStore()->commit();

  // The reply spells "YouTube" and "FILM" differently from the stored "Youtube" and "Film" to
  // exercise matching without case. Only the Facebook entry carries sns_network_id, which decides
  // the authorisation outcome below.
  setReply("share_support_site_list", json(R"({"rst":"ok","data":[
    {"share_site_enname":"YouTube","share_site_name":"You","auth_method":"oauth","language":["en","fr"],
     "support_media":["video","img"],"category":[{"label":"Music!","lang":"en","term":"FILM"}],
     "user_refer_status":{"share_status":"ready_for_share","auth_url":"https://a/x"}},
    {"share_site_enname":"Facebook","share_site_name":"Book","support_media":["video"],"language":["en"],
     "user_refer_status":{"share_status":"ready_for_share","auth_url":"https://b/y","sns_network_id":"n1"}}]})"));
  auto outcome = refresh("video");
  EXPECT_FALSE(outcome->failed);
  EXPECT_EQ(outcome->ennames, (std::vector<std::string>{"Youtube", "Facebook"}));

  // Matched ignoring case: keeps its English name; without a setting id it is not authorised.
  auto updated = stored("Youtube");
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->m_support_media(), "video, img, ");
  EXPECT_EQ(updated->m_language(), "en, fr, ");
  EXPECT_EQ(updated->m_share_site_name(), "You");
  EXPECT_FALSE(updated->m_authorization());
  // The stored id "7" is overwritten with null because the reply gives none, and the auth_url that
  // came with this entry is not kept either.
  EXPECT_TRUE(updated->value("m_share_setting_id").isNull());
  EXPECT_TRUE(updated->value("m_auth_url").isNull());
  // "Old" is gone because the reply's category list does not name it. "Film" was matched to "FILM"
  // and keeps its stored spelling, while its label is taken from the reply.
  EXPECT_EQ(termsOf(updated), (std::vector<std::string>{"Film"}));
  EXPECT_EQ(updated->m_categorys().at(0)->m_lable(), "Music!");

  // Inserted: authorised on the exact status, page kept, "," separators.
  auto inserted = stored("Facebook");
  ASSERT_TRUE(inserted);
  EXPECT_TRUE(inserted->m_authorization());
  EXPECT_EQ(inserted->m_auth_url(), "https://b/y");
  EXPECT_EQ(inserted->m_support_media(), "video,");
  EXPECT_TRUE(inserted->m_videoEnable());
  EXPECT_FALSE(stored("Flickr"));
  EXPECT_TRUE(stored("Picasa"));
  // The list holds the two video sites of this refresh. Picasa is still stored but is not part of
  // it.
  EXPECT_EQ(config()->m_SiteList().size(), 2u);

  // No "category" leaves the stored ones; an empty list removes them all.
  setReply("share_support_site_list",
           json(R"({"rst":"ok","data":[{"share_site_enname":"Youtube","support_media":["video"]}]})"));
  refresh("video");
  EXPECT_EQ(termsOf(stored("Youtube")), (std::vector<std::string>{"Film"}));
  setReply("share_support_site_list",
           json(R"({"rst":"ok","data":[{"share_site_enname":"Youtube","support_media":["video"],"category":[]}]})"));
  refresh("video");
  EXPECT_TRUE(termsOf(stored("Youtube")).empty());
  EXPECT_FALSE(stored("Facebook"));
}

TEST_F(ShareConfigTest, RefreshSendsTheListQueryAsWritten) {
  // The media type is normalised before sending: "VIDEO" goes out as "video", and "img" goes out
  // as "photo".
  setReply("share_support_site_list", json(R"({"rst":"ok","data":[]})"));
  refresh("VIDEO");
  refresh("img");
  auto envelopes = envelopesOf("share_support_site_list");
  ASSERT_EQ(envelopes.size(), 2u);
  EXPECT_EQ(envelopes[0].get("params").at(0),
            json(R"({"append_user_status":"1","language":"en","site_range":"all","media_type":"video"})"));
  EXPECT_EQ(envelopes[1].get("params").at(0).get("media_type"), Value("photo"));
}

TEST_F(ShareConfigTest, RefreshFailures) {
  storeSite("Youtube", "7");
  // Without a network the refresh fails before it builds a request, hence the empty list of sent
  // messages.
  net::Reachability::setStatus(net::NetworkStatus::NotReachable);
  auto offline = refresh("video");
  EXPECT_TRUE(offline->failed);
  EXPECT_EQ(offline->text, "Network is Disable,Please check your network");
  EXPECT_TRUE(sent().empty());

  net::Reachability::setStatus(net::NetworkStatus::ReachableViaWiFi);
  setReply("share_support_site_list", json(R"({"rst":"fail","error_code":500,"err_msg":"down"})"));
  auto refused = refresh("video");
  EXPECT_TRUE(refused->failed);
  EXPECT_EQ(refused->text, "Share timeout , Please check your network");
  // Runs the loop a little longer so that a second callback would show up in the count.
  settle(0.1);
  EXPECT_EQ(refused->calls, 1);
  // A refused refresh must not prune or clear anything: the one stored site keeps its setting id.
  ASSERT_EQ(shareStore()->queryAllShareSites()->size(), 1u);
  EXPECT_EQ(shareStore()->queryAllShareSites()->at(0)->m_share_setting_id(), "7");
}

TEST_F(ShareConfigTest, AuthorisationPage) {
  auto site = storeSite("Youtube", "7");
  setReply("share_add_site_with_auth", json(R"({"rst":"ok","data":[{"auth_url":"https://h/a"}]})"));
  auto outcome = std::make_shared<sharetest::ConfigOutcome>();
  config()->addAuthSiteWithShareSite(site, recordConfig(outcome));
  runUntil([&] { return outcome->calls > 0; });
  EXPECT_TRUE(outcome->flag);
  const auto token = model()->m_strAuthToken();
  ASSERT_TRUE(token);
  EXPECT_EQ(config()->m_tokenAuthRquestUrl(),
            "https://h/a?auth_id=" + std::string(hubtest::kDeviceId) + "&auth_token=" + *token);
  auto envelopes = envelopesOf("share_add_site_with_auth");
  ASSERT_EQ(envelopes.size(), 1u);
  EXPECT_EQ(envelopes[0].get("params").at(0), json(R"({"share_site_name":"Youtube","auth_policy":"allways"})"));

  // A success reply whose list is empty names no page: a failure, the earlier page kept.
  setReply("share_add_site_with_auth", json(R"({"rst":"ok","data":[]})"));
  auto empty = std::make_shared<sharetest::ConfigOutcome>();
  config()->addAuthSiteWithShareSite(site, recordConfig(empty));
  runUntil([&] { return empty->calls > 0; });
  EXPECT_FALSE(empty->flag);
  EXPECT_TRUE(config()->m_tokenAuthRquestUrl().has_value());
}

// A redirect counts as a result when its address contains one of the two r382share markers, even
// inside a query string. Each marker found makes one callback and one site list refresh, so the
// running envelope count goes 1, 2, then 4.
TEST_F(ShareConfigTest, RedirectCheck) {
  setReply("share_support_site_list", json(R"({"rst":"ok","data":[]})"));
  auto done = checkRedirect("r382share://auth_done?x");
  runUntil([&] { return done->calls > 0; });
  EXPECT_TRUE(done->flag);
  EXPECT_FALSE(done->first);
  EXPECT_EQ(done->second, "appToken");
  EXPECT_EQ(envelopesOf("share_support_site_list").size(), 1u);

  auto failed = checkRedirect("https://site.test/cb?next=r382share://auth_error&x=1");
  runUntil([&] { return failed->calls > 0; });
  EXPECT_FALSE(failed->flag);
  EXPECT_EQ(failed->first, "Auth Fail");
  EXPECT_EQ(envelopesOf("share_support_site_list").size(), 2u);

  // With both markers present neither wins: both callbacks are made, and the two refreshes take
  // the count from 2 to 4.
  auto both = checkRedirect("r382share://auth_done?then=r382share://auth_error");
  runUntil([&] { return both->calls == 2; });
  EXPECT_EQ(envelopesOf("share_support_site_list").size(), 4u);

  auto ordinary = checkRedirect("https://site.test/signin");
  // No callback is expected for an ordinary page, so there is no event to wait for and the loop
  // runs for a fixed time instead.
  settle(0.3);
  EXPECT_EQ(ordinary->calls, 0);
  EXPECT_EQ(envelopesOf("share_support_site_list").size(), 4u);
}

TEST_F(ShareConfigTest, LoginAndRemoval) {
  auto site = storeSite("Youtube", "7");
  setReply("share_support_site_list", json(R"({"rst":"ok","data":[{"share_site_enname":"Youtube"}]})"));
  // The status is in capitals on purpose: the login route accepts it without regard to case.
  setReply("share_add_site_with_auth", json(R"({"rst":"ok","data":[{"share_status":"READY_FOR_SHARE"}]})"));
  auto login = std::make_shared<sharetest::ConfigOutcome>();
  config()->addLoginAuthSiteWithShareSite(site, std::string("me"), std::string("pw"), recordConfig(login));
  runUntil([&] { return login->calls > 0; });
  EXPECT_TRUE(login->flag);
  EXPECT_EQ(login->second, "userLogin");
  EXPECT_EQ(
      envelopesOf("share_add_site_with_auth").at(0).get("params").at(0),
      json(R"({"share_site_name":"Youtube","user_fields":{"username":"me","passwd":"pw"},"auth_policy":"always"})"));

  // An empty list in a success reply is a refused login, not a read past its end.
  setReply("share_add_site_with_auth", json(R"({"rst":"ok","data":[]})"));
  auto empty = std::make_shared<sharetest::ConfigOutcome>();
  // The password is optional, and leaving it out still gives a normal callback.
  config()->addLoginAuthSiteWithShareSite(site, std::string("me"), std::nullopt, recordConfig(empty));
  runUntil([&] { return empty->calls > 0; });
  EXPECT_FALSE(empty->flag);
  EXPECT_EQ(empty->first, "Auth Fail");

  auto removal = std::make_shared<sharetest::ConfigOutcome>();
  config()->removeAuthWithShareSite(stored("Youtube"), recordConfig(removal));
  runUntil([&] { return removal->calls > 0; });
  EXPECT_TRUE(removal->flag);
  EXPECT_EQ(envelopesOf("share_remove_site").size(), 1u);
}

// The flag starts false, is set by sharekitInited() and is cleared again by cleanShareKitData(),
// which also deletes the stored sites.
TEST_F(ShareConfigTest, KitFlagAndDefaultSites) {
  EXPECT_FALSE(config()->sharekitIsInit());
  config()->sharekitInited();
  EXPECT_TRUE(config()->sharekitIsInit());
  auto video = storeSite("Youtube", "7", "video,");
  video->setM_videoEnable(true);
  auto img = storeSite("Flickr", "8", "img,");
  img->setM_imgEnable(true);
  shareStore()->commit();
  // The result lists setting ids of enabled sites for one media type. Asking for "video" gives
  // "7", and giving no type selects the image sites, hence "8".
  EXPECT_EQ(config()->getDefaultEnableIDSWithType(std::string("video")), (std::vector<std::string>{"7"}));
  EXPECT_EQ(config()->getDefaultEnableIDSWithType(std::nullopt), (std::vector<std::string>{"8"}));
  config()->cleanShareKitData();
  EXPECT_FALSE(config()->sharekitIsInit());
  EXPECT_TRUE(shareStore()->queryAllShareSites()->empty());
}

}  // namespace
