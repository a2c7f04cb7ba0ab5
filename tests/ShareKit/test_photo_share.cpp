/*
 * Checks the photo models one call at a time: the gallery upload, the share jobs and the p2p and
 * p3p site uploads. Most tests run a table of rows, where a row sets the fake server's answer,
 * makes the call, waits for its outcome and compares the logged request, the notifications and the
 * completion. The fakes live as long as the test, so rows clear or replace the scripts and logs
 * that would otherwise carry over from the row before. The site tests share one rule that accepts
 * status 200, which lets them show how the two roads report the same kind of refusal differently.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "PhotoShareTestSupport.h"

using foundation::Json;
using foundation::Value;
using phototest::json;
using phototest::NotificationLog;
using phototest::SiteOutcome;

namespace {

class PhotoShareTest : public phototest::PhotoShareTest {
 protected:
  std::shared_ptr<hubtest::Outcome> uploadPhoto(const Value& param) {
    auto outcome = std::make_shared<hubtest::Outcome>();
    gallery_->asynchronousUploadPhotoWithDictParam(param, recordInto(outcome));
    runUntil([&] { return outcome->ended(); });
    return outcome;
  }
  // Later matches overwrite earlier ones, so in a table test this gives the current row's upload
  // although the log still holds those of earlier rows. Without an upload the result is an empty
  // request.
  fakeservice::LoggedRequest lastUpload() {
    fakeservice::LoggedRequest last;
    for (const auto& request : service_.gc().requests()) {
      if (request.path == fakeservice::FakeService::kUploadPath) last = request;
    }
    return last;
  }
  std::shared_ptr<SiteOutcome> siteUpload(bool p2p, const Value& uploadTemplate) {
    auto outcome = std::make_shared<SiteOutcome>();
    if (p2p) {
      share_->asynchronousSharePhotoP2PToSNSWithDictParam(uploadTemplate, recordSite(outcome));
    } else {
      share_->asynchronousSharePhotoP3PToSNSWithDictParam(uploadTemplate, recordSite(outcome));
    }
    runUntil([&] { return outcome->ended(); });
    return outcome;
  }
};

// The log watches both endings along with the start, so comparing its names also proves that the
// opposite ending was not posted.
const std::vector<std::string> kUploadNotifications = {KNSGCModel::kUploadStartNotification,
                                                       KNSGCModel::kUploadFinishedNotification,
                                                       KNSGCModel::kUploadFailedNotification};

// Has a rule for success and none for failure: a status other than 200 simply does not match and
// counts as a refusal, as the 201 row of the p3p test shows.
constexpr const char* kStatus200 =
    R"({"content_format":"json","chk_ok":{"chk_method":"status_match","chk_items":[{"status":200}]}})";

TEST_F(PhotoShareTest, TheGalleryUploadPostsItsFormWithThePhotoAndKeepsThePhotoId) {
  galleryMethods_.answerPhotoUploads("p-77");
  const struct {
    const char* name;
    const char* param;  // the caller's entries besides "userfile"
  } rows[] = {
      {"no caption given", R"({"city":"Oslo","loc_str":"Pier 4"})"},
      {"a caption given", R"({"caption":"At the pier","tag_words":"sea, boats"})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    NotificationLog log(kUploadNotifications);
    Value param = json(row.param);
    param.set("userfile", photo_);
    // Cleared in each row, or the id left by the first row would satisfy the check in the second.
    gallery_->setM_photo_id(std::nullopt);
    auto outcome = uploadPhoto(param);
    EXPECT_FALSE(outcome->error) << outcome->text();
    EXPECT_EQ(gallery_->m_photo_id(), std::optional<std::string>("p-77"));
    EXPECT_EQ(log.names(), (std::vector<std::string>{KNSGCModel::kUploadStartNotification,
                                                     KNSGCModel::kUploadFinishedNotification}));
    for (const auto& seen : log.seen()) EXPECT_EQ(seen.sender, gallery_.get());

    auto request = lastUpload();
    EXPECT_EQ(request.field("access_level"), "public");
    // Asks for ten digits, a dot and six digits, as in "1234567890.123456"; a number written
    // without its trailing zeros would fail.
    EXPECT_TRUE(std::regex_match(request.field("create_time"), std::regex("[0-9]{10}\\.[0-9]{6}")))
        << request.field("create_time");
    EXPECT_EQ(request.field("auth_id"), hubtest::kDeviceId);
    EXPECT_EQ(request.field("auth_token"), token_);
    EXPECT_TRUE(json(request.field("client_info")).isDictionary());
    const Value given = json(row.param);
    // The caller's entries must arrive as form fields with their values unchanged.
    for (const auto& [key, value] : *given.asDictionary()) EXPECT_EQ(request.field(key), value.asString());
    // Works in both directions: a given caption is sent, and no caption field is made up when the
    // caller gave none.
    EXPECT_EQ(request.hasField("caption"), param.has("caption"));
    // The photo's path is the caller's "userfile" entry, but under that name the form may hold
    // just the file part checked below, not a text field with the path.
    EXPECT_FALSE(request.hasField("userfile"));
    ASSERT_EQ(request.files.size(), 1u);
    EXPECT_EQ(request.files[0].fieldName, "userfile");
    EXPECT_EQ(request.files[0].fileName, "photo 1.jpg");
    EXPECT_EQ(request.files[0].contentType, "image/jpeg");
    EXPECT_EQ(request.files[0].content, kPhotoBytes);
  }
}

TEST_F(PhotoShareTest, AFailedGalleryUploadPostsTheFailedNotificationAndKeepsTheOldPhotoId) {
  const struct {
    const char* name;
    bool withPhoto;
    int status;  // of the node's answer; 0: answer as the node does
    int code;
  } rows[] = {
      {"no photo to send", false, 0, KNSNetworkRequestErrorUnhandled},
      {"the gallery refuses", true, 0, KNSNetworkRequestErrorServerRefused},
      // A bad status at the node's last base URL reaches the completion as an error.
      {"the node answers 500", true, 500, KNSNetworkRequestErrorNoBaseURL},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A row must not begin while the flags of the previous request are still set, and the test
    // stops here if they do not clear.
    ASSERT_TRUE(turnUntil([&] { return flagsClear(); }));
    service_.gc().clearScripts();
    // The row without a photo takes neither branch. The refusal is sent with status 200, so there
    // the failure lies in the body alone, while the 500 row fails by its status.
    if (row.status) {
      galleryMethods_.answerPhotoUploads("p-99", row.status);
    } else if (row.withPhoto) {
      fakeservice::RouteScript refuse;
      refuse.status = 200;
      refuse.body = Json::write(fakeservice::FakeGallery::refusedReply("503", "gallery is full"));
      service_.gc().script(fakeservice::FakeService::kUploadPath, refuse);
    }
    NotificationLog log(kUploadNotifications);
    // Stands for the id of an earlier upload. The 500 row offers "p-99", and finding "p-1"
    // afterwards proves that a failed answer does not replace the id.
    gallery_->setM_photo_id("p-1");
    Value param = Value::dictionary();
    if (row.withPhoto) param.set("userfile", photo_);
    auto outcome = uploadPhoto(param);
    EXPECT_EQ(outcome->code(), row.code) << outcome->text();
    EXPECT_EQ(log.names(),
              (std::vector<std::string>{KNSGCModel::kUploadStartNotification, KNSGCModel::kUploadFailedNotification}));
    EXPECT_EQ(gallery_->m_photo_id(), std::optional<std::string>("p-1"));
  }
}

TEST_F(PhotoShareTest, PhotoJobsSendTheirParametersOnly) {
  // One set of parameters serves all four methods and holds more than any of them sends.
  // "unrelated" appears in no row, and "img_id" only in the status request, so an entry passed on
  // by mistake shows up in the comparison.
  const Value given = json(
      R"({"share_setting_ids":["12","13"],"share_src_obj_id":"p-77","share_album_ids":["a1"],"share_src_obj_caption":"Hi",)"
      R"("share_src_obj_lat":59.9,"share_src_obj_lon":10.7,"loc_security":"1","from_sdk":"0",)"
      R"("share_src_obj_local_id":"/x/photo.jpg","img_id":"p-5","unrelated":"x"})");
  using Call = void (KNSShareModel::*)(const Value&, KNSCompletion);
  // The member pointer lets one loop call methods of the same signature. Going down the job rows,
  // the plain job sends ids and albums, p2p adds the caption, place and flags, and p3p adds the
  // local id.
  const struct {
    const char* method;
    Call call;
    const char* sent;
  } rows[] = {
      {"share_photo_add", &KNSShareModel::asynchronousSharePhotoJobWithDictParam,
       R"({"share_cmd":"photo_share","share_data_flow":"push","share_setting_ids":["12","13"],"share_src_obj_id":"p-77","share_album_ids":["a1"]})"},
      {"share_photo_add_p2p", &KNSShareModel::asynchronousSharePhotoJobP2PWithDictParam,
       R"({"share_cmd":"photo_share","share_data_flow":"push","share_setting_ids":["12","13"],"share_src_obj_id":"p-77","share_album_ids":["a1"],)"
       R"("share_src_obj_caption":"Hi","share_src_obj_lat":59.9,"share_src_obj_lon":10.7,"loc_security":"1","from_sdk":"0"})"},
      {"share_photo_add_p3p", &KNSShareModel::asynchronousSharePhotoJobP3PWithDictParam,
       R"({"share_cmd":"photo_share","share_data_flow":"push","share_setting_ids":["12","13"],"share_src_obj_id":"p-77","share_album_ids":["a1"],)"
       R"("share_src_obj_caption":"Hi","share_src_obj_lat":59.9,"share_src_obj_lon":10.7,"loc_security":"1","from_sdk":"0",)"
       R"("share_src_obj_local_id":"/x/photo.jpg"})"},
      {"get_photo_status", &KNSShareModel::getPhotoStatusWithDictParam, R"({"img_id":"p-5"})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method);
    galleryMethods_.script(row.method, fakeservice::FakeGallery::okReply(json(R"([{"setting_id":"12"}])")));
    auto outcome = std::make_shared<hubtest::Outcome>();
    ((*share_).*row.call)(given, recordInto(outcome));
    runUntil([&] { return outcome->ended(); });
    EXPECT_FALSE(outcome->error) << outcome->text();
    // Shows that the gallery's data reaches the completion, not merely that the call ended without
    // an error.
    EXPECT_EQ(outcome->reply.get("data").at(0).get("setting_id"), Value("12"));
    auto params = galleryMethods_.params(row.method);
    ASSERT_EQ(params.size(), 1u);
    // Both sides go through the same writer, so the spacing of the literals in the table plays no
    // part.
    EXPECT_EQ(Json::write(params[0]), Json::write(json(row.sent)));
  }
}

TEST_F(PhotoShareTest, TheServerShareJobAnnouncesItsEndEitherWay) {
  const struct {
    const char* name;
    Value reply;
    const char* outcomeNotification;
  } rows[] = {
      {"done", fakeservice::FakeGallery::okReply(Value::array()), KNSShareModel::kShareFinishedNotification},
      {"refused", fakeservice::FakeGallery::refusedReply("500", "no such photo"),
       KNSShareModel::kShareFailedNotification},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    galleryMethods_.script("share_photo_add", row.reply);
    NotificationLog log({KNSShareModel::kShareFinishedNotification, KNSShareModel::kShareFailedNotification,
                         KNSShareModel::kShareEndNotification});
    // A copy of the names taken inside the completion. It proves that both notifications were
    // posted before the completion ran, which the log read afterwards could not tell.
    std::vector<std::string> seenAtCompletion;
    bool ended = false;
    share_->asynchronousSharePhotoJobWithDictParam(json(R"({"share_src_obj_id":"p-77"})"),
                                                   [&](const Value&, const KNSOptionalError&) {
                                                     seenAtCompletion = log.names();
                                                     ended = true;
                                                   });
    // The completion refers to locals of this loop body, so the row has to wait here until it has
    // run.
    runUntil([&] { return ended; });
    EXPECT_EQ(seenAtCompletion,
              (std::vector<std::string>{row.outcomeNotification, KNSShareModel::kShareEndNotification}));
    for (const auto& seen : log.seen()) EXPECT_EQ(seen.sender, share_.get());
  }
}

TEST_F(PhotoShareTest, AnAtAtArgumentBecomesThePhotoPartWhateverTheTemplatesHeaders) {
  const struct {
    const char* name;
    const char* header;
    const char* siteKey;  // the template's own header, when it has one
  } rows[] = {
      {"no headers", "null", nullptr},
      {"headers replaced, no type named", R"({"X-Site-Key":"k-1"})", "k-1"},
      {"a type with a boundary of its own",
       R"({"Content-Type":"multipart/form-data; boundary=@@boundary@@","X-Site-Key":"k-2"})", "k-2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    site_.clearLog();
    // "Hello" has no marker and stays a text field. "@@/etc/hostname@@" and "x@@" both contain @@
    // and become file parts, and each must carry the fixture's photo: the path written between the
    // markers is not opened, and the text around them is dropped.
    auto t = photoTemplate(R"({"title":"Hello","photo":"@@/etc/hostname@@","source":"x@@"})", kStatus200, row.header);
    auto outcome = siteUpload(false, t);
    // The message is built only when the expectation fails, which is when there is an error to
    // read.
    EXPECT_FALSE(outcome->error) << outcome->error->localizedDescription;
    ASSERT_EQ(site_.requestCount(fakeservice::FakePhotoSite::kUploadPath), 1u);
    auto request = site_.requests().front();
    // rfind with position 0 can match only at the start, so this is a test for the prefix. The
    // boundary after it is left open, as the template's own type may not decide it.
    EXPECT_EQ(request.header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u)
        << request.header("Content-Type");
    EXPECT_EQ(request.field("title"), "Hello");
    ASSERT_EQ(request.files.size(), 2u);
    for (const auto& file : request.files) {
      EXPECT_TRUE(file.fieldName == "photo" || file.fieldName == "source") << file.fieldName;
      EXPECT_EQ(file.fileName, "photo 1.jpg");
      EXPECT_EQ(file.content, kPhotoBytes);
    }
    // A null siteKey means that the header must be absent, so the first row also checks that none
    // is made up.
    EXPECT_EQ(request.hasHeader("X-Site-Key"), row.siteKey != nullptr);
    if (row.siteKey) {
      EXPECT_EQ(request.header("X-Site-Key"), row.siteKey);
    }
  }
}

TEST_F(PhotoShareTest, AP2PSiteUploadReportsThroughItsCallbackRuleAndCompletesWithTheTemplate) {
  const struct {
    const char* name;
    fakeservice::Reply reply;
    bool closeWithoutReply;
    bool withCallbackRule;
    const char* path;  // the callback address called, none for no call
    const char* data;
    // 0 means that the completion has no error. That holds for the refused rows too: on this road
    // the site's refusal goes to the callback address, and the completion still gets the template.
    int errorCode;  // of the completion, in the upload request's codes
  } rows[] = {
      {"accepted",
       {200, R"({"id":"a#b&c=d+e","stat":"ok"})"},
       false,
       true,
       fakeservice::FakeCallbackEndpoint::kResultPath,
       R"({"id":"a#b&c=d+e"})",
       0},
      {"refused",
       {500, R"({"error":"quota"})"},
       false,
       true,
       fakeservice::FakeCallbackEndpoint::kErrorPath,
       R"({"error_code":"0","error":"sns share fail"})",
       0},
      {"refused, no callback rule", {500, R"({"error":"quota"})"}, false, false, nullptr, nullptr, 0},
      {"no reply at all",
       {},
       true,
       true,
       fakeservice::FakeCallbackEndpoint::kErrorPath,
       R"({"error_code":"0","error":"sns share fail"})",
       KNSUploadError::ConnectionFailure},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    callbacks_.clearLog();
    // Removes a scripted close, which would otherwise answer in place of the reply set next if a
    // row followed the one that closes.
    site_.clearScripts();
    site_.setReply(row.reply);
    if (row.closeWithoutReply) {
      fakeservice::RouteScript close;
      close.closeWithoutReply = true;
      site_.script(fakeservice::FakePhotoSite::kUploadPath, close);
    }
    auto t = photoTemplate(R"({"photo":"@@"})", kStatus200);
    // Without its callback rule the template names no address, so the refusal must pass without a
    // call.
    if (!row.withCallbackRule) t.remove("cb");
    auto outcome = siteUpload(true, t);
    if (row.errorCode) {
      ASSERT_TRUE(outcome->error);
      EXPECT_EQ(outcome->error->domain, KNSUploadError::kDomain);
      EXPECT_EQ(outcome->error->code, row.errorCode);
      // When the connection fails, the completion brings the error and a null template; the p3p
      // road keeps the template in that case.
      EXPECT_TRUE(outcome->uploadTemplate.isNull());
    } else {
      EXPECT_FALSE(outcome->error);
      EXPECT_EQ(outcome->uploadTemplate.get("setting_id"), Value("12"));
    }
    if (!row.path) {
      // There is no callback to wait for, so the loop turns a while before the count of 0 is
      // trusted.
      settle();
      EXPECT_EQ(callbacks_.requestCount(), 0u);
      continue;
    }
    ASSERT_TRUE(waitForCallbacks(1));
    EXPECT_EQ(callbacks_.requests().front().path, row.path);
    auto query = callbackQuery();
    // The expected text is parsed and written again to get the writer's own form. For the accepted
    // row it holds the id but not "stat", and the #, &, = and + in it must have survived the
    // query.
    EXPECT_EQ(query["d"], Json::write(json(row.data)));
    EXPECT_EQ(query["a"], hubtest::kDeviceId);
    EXPECT_EQ(query["t"], token_);
    EXPECT_EQ(query["c"], "iphone");
  }
}

TEST_F(PhotoShareTest, AP3PSiteUploadCallsNoAddressAndGivesTheLocalhostErrorForARefusal) {
  const struct {
    const char* name;
    fakeservice::Reply reply;
    bool closeWithoutReply;
    // This tells the outcomes apart, as the code cannot: success and a refusal both have code 0,
    // but the refusal comes with the domain "localhost". An empty text is refused even with status
    // 200.
    const char* domain;  // of the completion's error; none for success
    int code;
  } rows[] = {
      {"accepted", {200, R"({"id":"ph-1"})"}, false, nullptr, 0},
      {"an empty reply text", {200, ""}, false, "localhost", 0},
      {"another status", {201, R"({"id":"ph-1"})"}, false, "localhost", 0},
      {"no reply at all", {}, true, KNSUploadError::kDomain, KNSUploadError::ConnectionFailure},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    site_.clearScripts();
    site_.setReply(row.reply);
    if (row.closeWithoutReply) {
      fakeservice::RouteScript close;
      close.closeWithoutReply = true;
      site_.script(fakeservice::FakePhotoSite::kUploadPath, close);
    }
    auto outcome = siteUpload(false, photoTemplate(R"({"photo":"@@"})", kStatus200));
    // Checked before the error, because here the template comes back in each row, even when the
    // connection was closed.
    EXPECT_EQ(outcome->uploadTemplate.get("setting_id"), Value("12"));
    if (!row.domain) {
      EXPECT_FALSE(outcome->error);
    } else {
      ASSERT_TRUE(outcome->error);
      EXPECT_EQ(outcome->error->domain, row.domain);
      EXPECT_EQ(outcome->error->code, row.code);
    }
  }
  // The callback log is not cleared between rows, so one wait and one count at the end cover the
  // whole table.
  settle();
  EXPECT_EQ(callbacks_.requestCount(), 0u);
}

}  // namespace
