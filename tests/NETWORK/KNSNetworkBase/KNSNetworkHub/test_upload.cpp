/*
 * Checks form and file uploads through KNSNetBaseAPI: how arguments become fields and parts, and
 * how an upload ends when the file is unreadable, an equal call is queued, or the token goes
 * stale. The fixture looks up the nodes and signs in first, then each test starts an upload and
 * examines both its outcome and the request the GC node logged. Uploads share the model's queue
 * and authentication state with other calls, which the last two tests use by holding replies on
 * the fake server.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "HubTestSupport.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetAPI/KNSNetBaseAPI.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSServerNodes/KNSServerNode.h"
#include "platform/foundation/Json.h"

using foundation::Value;

namespace {

class UploadTest : public hubtest::HubTest {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    // Gives the file-less rows an endpoint that accepts plain forms.
    service_.gc().route("POST", "/api/form",
                        [](const fakeservice::LoggedRequest&) { return fakeservice::Reply(200, "{\"rst\":\"ok\"}"); });
    api_ = std::make_shared<KNSNetBaseAPI>("GC", "/api/json");
    // The lookup has to come before the sign-in, because it supplies the node addresses requests
    // are sent to.
    ASSERT_TRUE(lookUp());
    ASSERT_FALSE(signIn()->error);
    photo_ = home_.file("Documents/shot 1.JPG");
    home_.writeFile("Documents/shot 1.JPG", "\xff\xd8 not much of a picture \xff\xd9");
  }

  // Returns at once, perhaps before the upload has ended. The caller turns the run loop, or checks
  // the outcome directly when the upload should end within the call.
  std::shared_ptr<hubtest::Outcome> upload(const Value& form, bool forDataKey, std::optional<std::string> path,
                                           std::optional<std::string> key, const std::string& appended) {
    auto outcome = std::make_shared<hubtest::Outcome>();
    api_->postWithRequestDictionary(form, forDataKey, std::move(path), std::move(key), appended, 60.0,
                                    recordInto(outcome));
    return outcome;
  }
  fakeservice::LoggedRequest lastAt(const std::string& path) {
    fakeservice::LoggedRequest last;
    for (const auto& request : service_.gc().requests()) {
      // Later matches overwrite earlier ones, so two rows using the same path each see their own
      // request. With no match the result is an empty request.
      if (request.path == path) last = request;
    }
    return last;
  }

  std::shared_ptr<KNSNetBaseAPI> api_;
  std::string photo_;
};

// One value of each kind the form encoder treats differently. The title is full of characters that
// have a meaning in a form body, so a missed escape would split or change the field.
Value form() {
  Value inner = Value::dictionary();
  inner.set("w", 2);
  Value d = Value::dictionary();
  d.set("title", "a + b / c = d & e");
  d.set("meta", inner);
  d.set("size", 12);
  d.set("ratio", 0.25);
  d.set("public", true);
  return d;
}

TEST_F(UploadTest, FieldsAndPartsAsTheArgumentsSay) {
  struct Row {
    const char* name;
    bool forDataKey;
    bool withPath;
    bool withKey;
    const char* appended;
  };
  // A file is sent only if path and key are both given, as the second row shows by passing a path
  // alone.
  const Row rows[] = {{"one field per entry, no file", false, false, false, "/api/form"},
                      {"one field per entry, a path without a key sends no file", false, true, false, "/api/form"},
                      {"the whole dictionary as data, with the file", true, true, true, "/api/upload_file"},
                      {"one field per entry, with the file", false, true, true, "/api/upload_file"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto outcome = upload(form(), row.forDataKey, row.withPath ? std::optional<std::string>(photo_) : std::nullopt,
                          row.withKey ? std::optional<std::string>("userfile") : std::nullopt, row.appended);
    runUntil([&] { return outcome->ended(); });
    EXPECT_FALSE(outcome->error) << outcome->text();
    auto request = lastAt(row.appended);
    // Compares only the beginning, since a multipart header goes on with its boundary.
    EXPECT_EQ(request.header("Content-Type")
                  .rfind(row.withKey ? "multipart/form-data" : "application/x-www-form-urlencoded", 0),
              0u)
        << request.header("Content-Type");
    if (row.forDataKey) {
      ASSERT_EQ(request.fields.size(), 1u);
      // Compared after parsing, so the layout of the JSON text does not matter. Unlike single
      // fields, numbers and booleans keep their kinds here.
      EXPECT_EQ(foundation::Json::parse(request.field("data")).value(), form());
    } else {
      EXPECT_EQ(request.field("title"), "a + b / c = d & e");
      // As single fields, a nested dictionary is sent as JSON text and true as 1.
      EXPECT_EQ(request.field("meta"), "{\"w\":2}");
      EXPECT_EQ(request.field("size"), "12");
      EXPECT_EQ(request.field("ratio"), "0.25");
      EXPECT_EQ(request.field("public"), "1");
    }
    if (row.withKey) {
      ASSERT_EQ(request.files.size(), 1u);
      EXPECT_EQ(request.files[0].fieldName, "userfile");
      EXPECT_EQ(request.files[0].fileName, "shot 1.JPG");
      // The type is found although the extension is in upper case.
      EXPECT_EQ(request.files[0].contentType, "image/jpeg");
      EXPECT_EQ(request.files[0].content, testsupport::readWholeFile(photo_));
      EXPECT_EQ(outcome->reply.get("data").get("file_name"), Value("shot 1.JPG"));
    } else {
      EXPECT_TRUE(request.files.empty());
    }
  }
}

TEST_F(UploadTest, AFileThatCannotBeReadEndsAtOnceAndNoNodeIsBlamed) {
  // Taken before the failures, to show that a local file error leaves the node's record as it was.
  auto before = KNSNodeBaseURL("GC", "gc-1", false);
  // A missing file, a directory and an empty path must all end the same way.
  for (const std::string& path : {home_.file("Documents/missing.jpg"), home_.file("Documents"), std::string()}) {
    SCOPED_TRACE(path);
    clearSent();
    std::shared_ptr<hubtest::Outcome> outcome;
    // Called off the main thread, so onCallingThread can tell a completion made inside the call
    // from one passed to the run loop. The join comes before the checks, so outcome is set by
    // then.
    std::thread caller([&] { outcome = upload(form(), false, path, std::string("userfile"), "/api/upload_file"); });
    caller.join();
    ASSERT_TRUE(outcome->ended());
    EXPECT_TRUE(outcome->onCallingThread);
    EXPECT_EQ(outcome->domain(), KNSNetworkRequestErrorDomain);
    EXPECT_EQ(outcome->code(), 24);
    EXPECT_EQ(outcome->text(), "Unhandled error occured.");
    // Time for a request to slip out before the log is checked for being empty.
    settle(0.05);
    EXPECT_TRUE(sent().empty());
  }
  auto after = KNSNodeBaseURL("GC", "gc-1", false);
  EXPECT_EQ(after.m_iActiveFlag, before.m_iActiveFlag);
  // Had the error counted against the node, failover could have moved GC to another address.
  EXPECT_EQ(model()->getBaseUrlOfType("GC"), service_.gc().baseUrl());
}

TEST_F(UploadTest, AnUploadEqualToAQueuedCallIsRefused) {
  fakeservice::RouteScript hold;
  hold.hold = true;
  service_.gc().script("/api/json", hold);
  auto queued = std::make_shared<hubtest::Outcome>();
  // This call has the same form as the upload below but another path and no file. The upload is
  // refused all the same, so neither difference makes it a new request.
  api_->postWithParam(form(), "share_photo_add", true, recordInto(queued));
  ASSERT_TRUE(turnUntil([&] { return service_.gc().heldCount() == 1; }));
  auto refused = upload(form(), false, photo_, std::string("userfile"), "/api/upload_file");
  ASSERT_TRUE(refused->ended());
  EXPECT_EQ(refused->code(), 100);
  EXPECT_EQ(refused->text(), "Request is in process");
  // Lets the held call finish before the test and its fixture go away.
  service_.gc().releaseAll();
  runUntil([&] { return queued->ended(); });
}

TEST_F(UploadTest, AnUnknownKeyWhileARegistrationRunsWaitsWithTheKeyKept) {
  fakeservice::RouteScript hold;
  hold.hold = true;
  // Holds the first upload only; the replay after the re-sign-in must get through.
  hold.times = 1;
  service_.gc().script("/api/upload_file", hold);
  Value signedForm = form();
  // The token is part of the caller's form, so a replay sends this same value even after a new
  // sign-in.
  signedForm.set("auth_token", model()->m_strAuthToken().value_or(""));
  auto outcome = upload(signedForm, false, photo_, std::string("userfile"), "/api/upload_file");
  ASSERT_TRUE(turnUntil([&] { return service_.gc().heldCount() == 1; }));
  // The token goes stale; the re-sign-in meets a server that no longer knows the key, while
  // another registration is under way.
  service_.revokeTokens();
  fakeservice::RouteScript unknownKey;
  unknownKey.status = 200;
  unknownKey.body = "{\"rst\":\"fail\",\"error_code\":\"410\"}";
  // Only the next sign-in is told that the key is unknown; later ones get the service's normal
  // reply.
  unknownKey.times = 1;
  service_.us().script("/travel/api/signin_client", unknownKey);
  model()->m_KNSNetAuth()->m_bShouldRetry = false;
  auto key = model()->m_strAuthKey();
  // Set by hand in place of a real registration, so the test decides when the gate opens.
  model()->m_bDeviceRegistering = true;
  service_.gc().releaseAll();
  // The sign-in in SetUp was the first request, so the second is the one caused by the stale
  // token.
  turnUntil([&] { return service_.us().requestCount("/travel/api/signin_client") == 2; });
  // Long enough for a replay that ignored the gate to show up in the upload count.
  settle(0.5);
  EXPECT_FALSE(outcome->ended());
  EXPECT_EQ(model()->m_strAuthKey(), key) << "the key is kept while the registration runs";
  std::size_t uploads = service_.gc().requestCount("/api/upload_file");
  EXPECT_EQ(uploads, 1u) << "the upload waits at the gate";

  model()->m_bDeviceRegistering = false;
  runUntil([&] { return outcome->ended(); });
  // The replayed form still carries the stale token: one re-sign-in, then the token error.
  EXPECT_EQ(outcome->code(), 21);
  EXPECT_EQ(outcome->text(), "Auth Token Error");
  EXPECT_EQ(model()->m_strAuthKey(), key);
  // Through the wait, the replay and the final error, the caller hears back just once.
  EXPECT_EQ(outcome->calls, 1);
}

}  // namespace
