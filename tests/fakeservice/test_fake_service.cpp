/*
 * Drives an in-process fake of the service through the real HttpClient and checks what its nodes
 * answer. The fixture gives the client the fake's CA file and starts the service; call() turns an
 * asynchronous request into a JSON value, and post() sends a form through it. Lookup nodes hand
 * out the others' addresses, the US node issues keys and tokens, and the SRS and GC nodes want
 * such a token inside an envelope.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/net/HttpClient.h"
#include "tests/platform/net/HttpTestSupport.h"
#include "tools/fakeservice/FakeService.h"

using fakeservice::FakeService;
using foundation::Json;
using foundation::Value;
using net::HttpRequest;

namespace {

constexpr const char* kMac = "02:FC:00:00:00:01";
constexpr const char* kDeviceId = "682684c873e6ce52721f1014633bcca1";  // MD5 of kMac

class FakeServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string caFile = home_.file("ca.pem");
    // The CA file has to be written before the client is given it. A failed assertion in SetUp
    // keeps the test body from running.
    ASSERT_TRUE(fakeservice::TestPki::shared().writeTrustedCaFile(caFile));
    client_ = std::make_shared<net::HttpClient>();
    client_->addTrustAnchorFile(caFile);
    ASSERT_TRUE(service_.start());
  }

  // The reply as JSON, or null when the request failed or the body is no JSON.
  Value call(HttpRequest request, int* status = nullptr) {
    auto outcome = std::make_shared<httptest::Outcome>();
    client_->send(std::move(request), httptest::recordInto(outcome));
    httptest::runUntil([&] { return outcome->ended(); });
    // One int tells both outcomes: a reply gives its HTTP status, such as 200, and a failure gives
    // its error code negated, such as -Connect for a stopped node.
    if (status) *status = outcome->completions ? outcome->status : -outcome->errorCode();
    auto parsed = Json::parse(outcome->body);
    return parsed.ok() ? parsed.value() : Value();
  }

  Value post(fakeservice::FakeNode& node, const std::string& path, std::vector<net::HttpFormField> fields) {
    return call(HttpRequest::postForm(node.baseUrl() + path, std::move(fields), 5));
  }

  std::string clientInfo() const { return R"({"utype":"x86_64","language":"en"})"; }

  std::string envelope(const std::string& token, const std::string& method = "share_support_site_list") const {
    // Token and method are pasted in unescaped, so neither may hold a quote or a backslash.
    return R"({"id":"787654321.123456","client_info":{"utype":"x86_64"},"method":")" + method +
           R"(","params":[{"site":"a"}],"callback":"","auth":{"auth_id":")" + std::string(kDeviceId) +
           R"(","auth_token":")" + token + R"("}})";
  }

  // Registers the device and signs it in; returns the token.
  std::string signIn() {
    // Registration comes first because its api_key is the sign-in's client_key. A second call on
    // the same service would meet error 414, as the device is known by then. The checks are EXPECT
    // because gtest's ASSERT macros need a function returning void.
    Value registered =
        post(service_.us(), std::string(FakeService::kRegisterPath) + "/" + kDeviceId, {{"client_info", clientInfo()}});
    EXPECT_EQ(registered.get("rst").asString(), "ok");
    Value signedIn = post(service_.us(), FakeService::kSigninPath,
                          {{"client_id", kDeviceId},
                           {"client_key", registered.get("api_key").asString()},
                           {"client_timezone", "GMT"},
                           {"client_info", clientInfo()},
                           {"force_act", "0"}});
    EXPECT_EQ(signedIn.get("rst").asString(), "ok");
    return signedIn.get("auth_token").asString();
  }

  // Members are destroyed in reverse order, so the service goes first and the temporary home last.
  testsupport::TempHome home_;
  std::shared_ptr<net::HttpClient> client_;
  FakeService service_{2};
};

TEST_F(FakeServiceTest, LookupServersListTheNodesOnBothPathsAndEntriesCanMove) {
  for (const char* path : {FakeService::kLookupPath, FakeService::kLookupPath3g}) {
    for (size_t i = 0; i < service_.lookupCount(); ++i) {
      Value reply = call(HttpRequest::get(service_.lookup(i).baseUrl() + path, 5));
      EXPECT_EQ(reply.get("rst").asString(), "ok");
      EXPECT_EQ(reply.get("data").get("US").at(0).get("base_url").asString(), service_.us().baseUrl()) << path;
      EXPECT_EQ(reply.get("data").get("GC").at(0).get("node_id").asString(), "gc-1");
    }
  }
  // Only the announced address moves: the next lookup gives the new one, while the loop below
  // still gets 200 from the nodes at their own base URLs.
  service_.moveNode("srs-1", "https://127.0.0.1:1/moved");
  Value moved = call(HttpRequest::get(service_.lookup().baseUrl() + FakeService::kLookupPath3g, 5));
  EXPECT_EQ(moved.get("data").get("SRS").at(0).get("base_url").asString(), "https://127.0.0.1:1/moved");
  for (fakeservice::FakeNode* node : service_.nodes()) {
    int status = 0;
    call(HttpRequest::get(node->baseUrl(), 5), &status);
    EXPECT_EQ(status, 200) << node->name();
  }
}

TEST_F(FakeServiceTest, UsRegistersRestoresAndSignsIn) {
  std::string registerPath = std::string(FakeService::kRegisterPath) + "/" + kDeviceId;
  Value first = post(service_.us(), registerPath, {{"client_info", clientInfo()}});
  ASSERT_EQ(first.get("rst").asString(), "ok");
  std::string key = first.get("api_key").asString();
  // A raw + in a form body decodes to a space, so an unescaped key would no longer match at
  // sign-in.
  EXPECT_NE(key.find_first_of("+/="), std::string::npos);  // catches a client that sends it unencoded
  EXPECT_TRUE(service_.isKnownDevice(kDeviceId));

  Value again = post(service_.us(), registerPath, {{"client_info", clientInfo()}});
  EXPECT_EQ(again.get("error_code").stringValue(), "414");

  // A restore gives back the first key, not a new one, and the same id with another MAC is
  // refused.
  Value restored = post(service_.us(), FakeService::kRestorePath,
                        {{"client_id", kDeviceId}, {"mac_addr", kMac}, {"client_info", clientInfo()}});
  EXPECT_EQ(restored.get("api_key").asString(), key);
  Value otherMac = post(service_.us(), FakeService::kRestorePath,
                        {{"client_id", kDeviceId}, {"mac_addr", "00:00:00:00:00:00"}, {"client_info", clientInfo()}});
  EXPECT_EQ(otherMac.get("rst").asString(), "fail");

  auto signin = [&](const std::string& clientKey) {
    return post(service_.us(), FakeService::kSigninPath,
                {{"client_id", kDeviceId},
                 {"client_key", clientKey},
                 {"client_timezone", "GMT+8"},
                 {"client_info", clientInfo()},
                 {"force_act", "0"}});
  };
  Value signedIn = signin(key);
  ASSERT_EQ(signedIn.get("rst").asString(), "ok");
  EXPECT_EQ(service_.issuedTokens(), std::vector<std::string>{signedIn.get("auth_token").asString()});
  EXPECT_EQ(signin("wrong").get("error_code").stringValue(), "410");

  // This key was accepted a moment ago, so the 410 now comes from the switch and not from the key.
  service_.setSigninRefusal410(true);
  EXPECT_EQ(signin(key).get("error_code").stringValue(), "410");
  service_.setRegistrationRefusal414(true);
  // With the device forgotten, the 414 below can't be the one for a repeated registration.
  service_.forgetDevice(kDeviceId);
  EXPECT_EQ(post(service_.us(), registerPath, {{"client_info", clientInfo()}}).get("error_code").stringValue(), "414");
}

TEST_F(FakeServiceTest, EnvelopeNodesCheckTheEnvelopeAndTheToken) {
  std::string token = signIn();
  Value reply = post(service_.srs(), FakeService::kSrsPath, {{"data", envelope(token)}});
  EXPECT_EQ(reply.get("rst").asString(), "ok");
  ASSERT_EQ(service_.envelopes("SRS").size(), 1u);
  EXPECT_EQ(service_.envelopes("SRS")[0].get("params").at(0).get("site").asString(), "a");

  // The set reply belongs to one node and one method, so the envelope has to name get_photo_status
  // to get status 3.
  service_.setMethodReply("GC", "get_photo_status", Value(Value::Dictionary{{"rst", "ok"}, {"status", 3}}));
  EXPECT_EQ(post(service_.gc(), FakeService::kGcPath, {{"data", envelope(token, "get_photo_status")}})
                .get("status")
                .intValue(),
            3);

  EXPECT_EQ(post(service_.srs(), FakeService::kSrsPath, {{"data", envelope("unknown")}}).get("error_code").intValue(),
            415);
  // A bad token gave 415 until this call; revoking then makes the once accepted token fail with
  // 416.
  service_.setTokenErrorCode(416);
  service_.revokeTokens();
  EXPECT_EQ(post(service_.gc(), FakeService::kGcPath, {{"data", envelope(token)}}).get("error_code").intValue(), 416);

  // The last case renames one key: "callback" with its quotes is the 10 characters replaced. The
  // token is already revoked, yet the answer is 400 and not 416, so the envelope's shape is judged
  // before its token.
  for (const std::string& bad : {std::string("{}"), std::string("not json"),
                                 envelope(token).replace(envelope(token).find("\"callback\""), 10, "\"callbacks\"")}) {
    EXPECT_EQ(post(service_.srs(), FakeService::kSrsPath, {{"data", bad}}).get("error_code").stringValue(), "400")
        << bad;
  }
  // Still the one from the start: the unknown token and the malformed bodies added nothing to the
  // SRS list.
  EXPECT_EQ(service_.envelopes("SRS").size(), 1u);
}

TEST_F(FakeServiceTest, GcTakesAFileUpload) {
  std::string path = home_.file("photo.jpg");
  testsupport::writeWholeFile(path, "picture bytes");
  HttpRequest request = HttpRequest::postForm(service_.gc().baseUrl() + FakeService::kUploadPath, {{"a", "b"}}, 60);
  // postForm has set the address and the field a=b; the multipart body carries the file along with
  // them.
  request.body = HttpRequest::Body::Multipart;
  request.file = net::HttpFilePart{"userfile", path, "photo.jpg", "image/jpeg"};
  Value reply = call(request);
  EXPECT_EQ(reply.get("rst").asString(), "ok");
  // 7 + 1 + 5 = 13 bytes; the MD5 shows that the content matches too, not just its length.
  EXPECT_EQ(reply.get("data").get("file_size").intValue(), 13);
  EXPECT_EQ(reply.get("data").get("file_md5").asString(), fakeservice::md5Hex("picture bytes"));
}

TEST_F(FakeServiceTest, AStoppedNodeRefusesAndARestartedOneAnswersOnItsPort) {
  // Taken before the stop, so that the address after the restart can be compared with it.
  std::string probe = service_.srs().baseUrl();
  service_.srs().stop();
  int status = 0;
  call(HttpRequest::get(probe, 5), &status);
  EXPECT_EQ(status, -static_cast<int>(net::HttpErrorCode::Connect));
  ASSERT_TRUE(service_.srs().restart());
  EXPECT_EQ(service_.srs().baseUrl(), probe);
  call(HttpRequest::get(probe, 5), &status);
  EXPECT_EQ(status, 200);
}

}  // namespace
