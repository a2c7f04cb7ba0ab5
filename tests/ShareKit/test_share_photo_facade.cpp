/*
 * These tests share one photo through the facade by each of its three routes and check the final
 * status per site. The server route first uploads the photo to a fake gallery and passes the
 * returned photo id to the job, the p2p route asks for the status once its elements are done, and
 * the p3p route uploads to the site by a template from the job reply. The fixture scripts the
 * gallery upload and the status reply, and each test adds the job reply for its route before
 * sharing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ShareVideoTestSupport.h"

using foundation::Value;
using sharetest::json;

namespace {

class SharePhotoFacadeTest : public sharetest::ShareVideoTest {
 protected:
  // The pieces must agree: the status reply names setting id "31", which is the stored site's id,
  // and "p-1" is the photo id that later requests are expected to carry.
  void SetUp() override {
    ShareVideoTest::SetUp();
    site_ = storeSite("Flickr", "31", "img,");
    photo_ = patternFile("photo.jpg", 5000);
    fakeservice::RouteScript uploaded;
    uploaded.status = 200;
    uploaded.body = R"({"rst":"ok","data":[{"photo_id":"p-1"}]})";
    service_.gc().script(fakeservice::FakeService::kUploadPath, uploaded);
    setReply("get_photo_status",
             json(R"({"rst":"ok","data":[{"share_setting_id":"31","share_photo_status":"published"}]})"));
  }

  // Waits for the first callback and then runs the loop for another 0.2 seconds, so a repeated
  // completion shows up in calls. The callback holds its own reference to the outcome, which keeps
  // it valid even after a timed-out wait.
  std::shared_ptr<sharetest::ShareOutcome> sharePhoto(const std::string& type) {
    KNSPhotoShareParams params;
    params.entries.set("sharekit_photopath", photo_);
    params.entries.set("sharekit_photo_identity", "photo-A");
    params.sites = {site_};
    auto outcome = std::make_shared<sharetest::ShareOutcome>();
    KNSShareAPI::shareObject()->sharePhotoWithType(
        type, params,
        [outcome](bool done, const std::optional<KNSShareResult>& result, const std::optional<std::string>& text) {
          ++outcome->calls;
          outcome->done = done;
          outcome->result = result;
          outcome->text = text;
        });
    runUntil([&] { return outcome->calls > 0; }, 60.0);
    settle(0.2);
    return outcome;
  }

  std::shared_ptr<QDShareSite> site_;
  std::string photo_;
};

TEST_F(SharePhotoFacadeTest, ServerShareKeepsHistoryForTheStatusQuery) {
  setReply("share_photo_add", json(R"({"rst":"ok","data":[]})"));
  auto outcome = sharePhoto("servershare");
  EXPECT_EQ(outcome->calls, 1);
  EXPECT_TRUE(outcome->done);
  EXPECT_EQ(outcome->statuses(), (std::vector<std::string>{"published"}));
  EXPECT_EQ(outcome->result->photo_identity, "photo-A");
  auto job = envelopesOf("share_photo_add").at(0).get("params").at(0);
  // The id comes from the gallery's upload reply, which shows that the upload finished before the
  // job was sent.
  EXPECT_EQ(job.get("share_src_obj_id"), Value("p-1"));

  const Value history = config()->getShareCache();
  ASSERT_EQ(history.size(), 1u);
  // The history entry keeps the photo id and the setting ids, which is what the later status query
  // works from.
  EXPECT_EQ(history.at(0), json(R"({"cache_type":"servershare","cache_photoidentify":"photo-A","cache_photoid":"p-1",
                                    "cache_params":{"share_setting_ids":["31"]}})"));
  // When the status query fails, the sites are rebuilt from the cached setting ids, so "31" is
  // reported with "error" instead of being left out.
  setReply("get_photo_status", json(R"({"rst":"fail","error_code":500})"));
  std::optional<KNSShareResult> status;
  config()->getPhotoStatusWithPhotoId(
      history.at(0), [&](bool, const std::optional<KNSShareResult>& result, const std::optional<std::string>&,
                         KNSConfigAPI&) { status = result; });
  runUntil([&] { return status.has_value(); });
  ASSERT_EQ(status->share_result.size(), 1u);
  EXPECT_EQ(status->share_result[0].share_status, "error");
  EXPECT_EQ(status->share_result[0].share_info->m_share_setting_id(), "31");
}

TEST_F(SharePhotoFacadeTest, P2PShareAsksTheStatusOnceEveryElementIsDone) {
  setReply("share_photo_add_p2p", json(R"({"rst":"ok","data":[{"job_rst":"ok"}]})"));
  auto outcome = sharePhoto("p2pshare");
  EXPECT_EQ(outcome->calls, 1);
  EXPECT_EQ(outcome->statuses(), (std::vector<std::string>{"published"}));
  EXPECT_EQ(envelopesOf("get_photo_status").size(), 1u);
}

// The template gives setting_id as the number 31 while the site stores the text "31", and the two
// still match. The upload counts as finished because the form site's answer meets the status 200
// check.
TEST_F(SharePhotoFacadeTest, P3PShareUploadsToTheSite) {
  Value request = json(R"({"form_args":{"source":"@@","title":"t"}})");
  request.set("api_url", formSite_.baseUrl() + fakeservice::FakeFormVideoSite::kUploadPath);
  Value uploadTemplate = json(R"({"setting_id":31,"resp_chk":{"content_format":"json",
      "chk_ok":{"chk_method":"status_match","chk_items":[{"status":200}]}}})");
  uploadTemplate.set("request", request);
  Value reply = json(R"({"rst":"ok"})");
  Value data = Value::array();
  data.push(uploadTemplate);
  reply.set("data", data);
  setReply("share_photo_add_p3p", reply);
  auto outcome = sharePhoto("p3pshare");
  EXPECT_EQ(outcome->calls, 1);
  EXPECT_EQ(outcome->statuses(), (std::vector<std::string>{"finish"}));
  ASSERT_EQ(formSite_.requestCount(fakeservice::FakeFormVideoSite::kUploadPath), 1u);
  // The file part carries the bare file name, without the folder the photo lies in.
  EXPECT_EQ(formSite_.requests().at(0).files.at(0).fileName, "photo.jpg");

  // A job reply without templates ends the share rather than leaving it waiting.
  setReply("share_photo_add_p3p", json(R"({"rst":"ok","data":[]})"));
  EXPECT_EQ(sharePhoto("p3pshare")->statuses(), (std::vector<std::string>{"error"}));
}

// An upload reply without an entry gives no photo id, so the share ends as an error and no job is
// sent.
TEST_F(SharePhotoFacadeTest, EmptyGalleryReplyIsAFailure) {
  fakeservice::RouteScript empty;
  empty.status = 200;
  empty.body = R"({"rst":"ok","data":[]})";
  service_.gc().script(fakeservice::FakeService::kUploadPath, empty);
  auto outcome = sharePhoto("servershare");
  EXPECT_EQ(outcome->calls, 1);
  EXPECT_EQ(outcome->statuses(), (std::vector<std::string>{"error"}));
  EXPECT_TRUE(envelopesOf("share_photo_add").empty());
}

}  // namespace
