/*
 * Walks a photo through the p2p and p3p roads, from the share job to the site upload, and compares
 * the requests that the fake servers logged with the expected list. The fixture's helpers stand in
 * for the share flow: runJob fetches the templates, and uploadToSites completes the single
 * template in that reply and sends it to the site. In the p2p test a gallery upload comes first,
 * because its photo id goes into both the job and the template. At the end roadLog gathers the
 * servers' logs into one list, which is printed and then checked.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "PhotoShareTestSupport.h"

using foundation::Json;
using foundation::Value;
using phototest::json;

namespace {

// The whole photo roads as the share flows drive the models: the request log, printed for
// review, and its order and content checked.
class PhotoRoadTest : public phototest::PhotoShareTest {
 protected:
  struct Entry {
    std::string node;
    fakeservice::LoggedRequest request;
  };

  // The template the gallery answers a p2p or p3p job with, for the fake site.
  Value serverTemplate() {
    // Starts from the fixture's ready template and takes out the photo path and photo id, which
    // uploadToSites puts back later. What is left, with the two result fields, plays the gallery's
    // answer.
    Value t =
        photoTemplate(R"({"message":"At the pier","source":"@@photo@@"})",
                      R"({"content_format":"json","chk_ok":{"chk_method":"field_match","chk_items":[{"field":"id"}]},)"
                      R"("chk_ng":{"chk_method":"status_match","chk_items":[{"status":200}]}})",
                      R"({"Authorization":"OAuth site-token-1"})");
    t.remove("userfile");
    t.remove("photo_id");
    t.set("rst", "ok");
    t.set("job_rst", "ok");
    return t;
  }

  Value runJob(bool p2p, const Value& param) {
    auto outcome = std::make_shared<hubtest::Outcome>();
    if (p2p) {
      share_->asynchronousSharePhotoJobP2PWithDictParam(param, recordInto(outcome));
    } else {
      share_->asynchronousSharePhotoJobP3PWithDictParam(param, recordInto(outcome));
    }
    // The outcome is filled in while the loop turns, so the reply may be read only after this
    // wait.
    runUntil([&] { return outcome->ended(); });
    EXPECT_FALSE(outcome->error) << outcome->text();
    return outcome->reply;
  }

  void uploadToSites(bool p2p, const Value& reply, const std::string& photoId) {
    const Value data = reply.get("data");
    // A failed ASSERT leaves this helper but not the calling test, which goes on with the failure
    // recorded. The check also guards the at(0) that follows.
    ASSERT_EQ(data.size(), 1u);
    // What the share flow adds to each template before the site upload.
    Value t = data.at(0).copy();
    t.set("userfile", photo_);
    t.set("photo_id", photoId);
    auto outcome = std::make_shared<phototest::SiteOutcome>();
    if (p2p) {
      share_->asynchronousSharePhotoP2PToSNSWithDictParam(t, recordSite(outcome));
    } else {
      share_->asynchronousSharePhotoP3PToSNSWithDictParam(t, recordSite(outcome));
    }
    runUntil([&] { return outcome->ended(); });
    EXPECT_FALSE(outcome->error);
  }

  // Builds the list node by node in the sequence of the add calls below, keeping each node's own
  // log order. Requests to other paths are left out, and callback results come before callback
  // errors. No times are compared between nodes, so a new add call has to stand where the expected
  // lists want its entries.
  std::vector<Entry> roadLog() {
    std::vector<Entry> log;
    auto add = [&](const std::string& node, const std::vector<fakeservice::LoggedRequest>& requests,
                   const std::string& path) {
      for (const auto& request : requests) {
        if (request.path == path) log.push_back({node, request});
      }
    };
    add("GC", service_.gc().requests(), fakeservice::FakeService::kUploadPath);
    add("SRS", service_.srs().requests(), fakeservice::FakeService::kSrsPath);
    add("site", site_.requests(), fakeservice::FakePhotoSite::kUploadPath);
    add("callback", callbacks_.requests(), fakeservice::FakeCallbackEndpoint::kResultPath);
    add("callback", callbacks_.requests(), fakeservice::FakeCallbackEndpoint::kErrorPath);
    return log;
  }

  // The text with the token, as it is and as it travels in a query, shown as "<token>".
  std::string masked(std::string text) const {
    // The second form matters where encoding changes the token; otherwise the first pass has
    // already replaced every copy. With the token "abc", "t=abc&x=abc" becomes
    // "t=<token>&x=<token>". The test for an empty token is needed because find matches an empty
    // text at any position, so the loop would not end.
    for (const std::string& token : {token_, net::HttpClient::percentEncode(token_)}) {
      for (size_t at = text.find(token); !token.empty() && at != std::string::npos; at = text.find(token, at)) {
        text.replace(at, token.size(), "<token>");
      }
    }
    return text;
  }

  void print(const std::string& title, const std::vector<Entry>& log) const {
    std::cout << "---- " << title << "\n";
    for (const auto& [node, r] : log) {
      std::cout << node << ": " << r.method << " " << r.path << (r.query.empty() ? "" : "?" + masked(r.query)) << "\n";
      for (const char* header : {"Content-Type", "Authorization"}) {
        if (r.hasHeader(header)) std::cout << "    " << header << ": " << r.header(header) << "\n";
      }
      for (const auto& [name, value] : r.fields) std::cout << "    " << name << " = " << masked(value) << "\n";
      for (const auto& file : r.files) {
        std::cout << "    file " << file.fieldName << ": \"" << file.fileName << "\" " << file.contentType << ", "
                  << file.content.size() << " bytes\n";
      }
      // The raw query is printed above as it travelled; the decoded pairs show what the endpoint
      // reads from it.
      if (node == "callback") {
        for (const auto& [name, value] : fakeservice::FakeCallbackEndpoint::decodeQuery(r.query)) {
          std::cout << "    decoded " << name << " = " << masked(value) << "\n";
        }
      }
    }
  }

  static std::vector<std::string> nodesOf(const std::vector<Entry>& log) {
    std::vector<std::string> out;
    for (const auto& entry : log) out.push_back(entry.node + " " + entry.request.path);
    return out;
  }
};

TEST_F(PhotoRoadTest, TheP2PRoadUploadsToTheGalleryThenTheSiteAndCallsBack) {
  galleryMethods_.answerPhotoUploads("p-77");
  // The id holds characters with a meaning in a query (#, &, = and +), so it arrives whole only if
  // the callback encodes it. The post_id is there to be left out of the callback data.
  site_.setReply({200, R"({"id":"fb_1#2&x=y+z","post_id":"9"})"});
  Value templates = Value::array();
  templates.push(serverTemplate());
  galleryMethods_.script("share_photo_add_p2p", fakeservice::FakeGallery::okReply(templates));

  Value param = json(R"({"caption":"At the pier","city":"Oslo"})");
  param.set("userfile", photo_);
  auto uploaded = std::make_shared<hubtest::Outcome>();
  gallery_->asynchronousUploadPhotoWithDictParam(param, recordInto(uploaded));
  runUntil([&] { return uploaded->ended(); });
  ASSERT_FALSE(uploaded->error) << uploaded->text();
  // Ends the test if there is no id, since the optional is dereferenced below.
  ASSERT_EQ(gallery_->m_photo_id(), std::optional<std::string>("p-77"));

  Value job =
      json(R"({"share_setting_ids":["12"],"share_album_ids":[],"share_src_obj_caption":"At the pier","from_sdk":"0"})");
  job.set("share_src_obj_id", *gallery_->m_photo_id());
  const Value reply = runJob(true, job);
  uploadToSites(true, reply, *gallery_->m_photo_id());
  // The site upload's completion does not show that the callback has arrived, so the log is read
  // only after this wait.
  ASSERT_TRUE(waitForCallbacks(1));

  const auto log = roadLog();
  print("p2p photo road", log);
  EXPECT_EQ(nodesOf(log), (std::vector<std::string>{"GC /api/upload_file", "SRS /gallery/api/json",
                                                    "site /photos/upload", "callback /cb/result"}));
  EXPECT_EQ(galleryMethods_.params("share_photo_add_p2p").at(0).get("share_src_obj_id"), Value("p-77"));
  // Index 2 is the site request in the list just checked, after the gallery upload at 0 and the
  // job at 1.
  EXPECT_EQ(log.at(2).request.header("Authorization"), "OAuth site-token-1");
  auto query = callbackQuery();
  EXPECT_EQ(query["d"], R"({"id":"fb_1#2&x=y+z"})");
}

TEST_F(PhotoRoadTest, TheP3PRoadAsksForTemplatesAndUploadsStraightToTheSite) {
  site_.setReply({200, R"({"id":"fb_2","post_id":"10"})"});
  Value templates = Value::array();
  templates.push(serverTemplate());
  galleryMethods_.script("share_photo_add_p3p", fakeservice::FakeGallery::okReply(templates));

  Value job = json(
      R"({"share_setting_ids":["12"],"share_album_ids":["a1"],"share_src_obj_caption":"At the pier","from_sdk":"0"})");
  // The photo's local path takes the place of the gallery's photo id, as nothing was uploaded to
  // the gallery on this road.
  job.set("share_src_obj_local_id", photo_);
  const Value reply = runJob(false, job);
  uploadToSites(false, reply, "");
  // Gives an unwanted callback time to arrive, so that its absence from the list below means
  // something.
  settle();

  const auto log = roadLog();
  print("p3p photo road", log);
  EXPECT_EQ(nodesOf(log), (std::vector<std::string>{"SRS /gallery/api/json", "site /photos/upload"}));
  EXPECT_EQ(galleryMethods_.params("share_photo_add_p3p").at(0).get("share_src_obj_local_id"), Value(photo_));
}

}  // namespace
