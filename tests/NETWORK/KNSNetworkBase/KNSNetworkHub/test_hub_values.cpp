/*
 * Checks the hub's helpers that turn one value into another, without a service, a model or a loop:
 * judging replies and error codes, building envelopes and form fields, naming time zones, and
 * wrapping completions. Most tests are tables of inputs and exact results, so a new edge case is
 * one more row. Many of the results are texts that go into a request, which is why they are
 * compared character by character.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetAPI/KNSNetBaseAPI.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetAuth/KNSNetAuth.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetworkRequestError.h"
#include "platform/foundation/Json.h"

using foundation::Value;

namespace {

// Both limits belong to the accepted range: 100 and 400 pass, 99 and 401 do not. An empty body is
// bad even with status 200, so a good status alone is not enough.
TEST(HubReplies, StatusRuleAcceptsOneHundredToFourHundredWithText) {
  struct Row {
    int status;
    const char* body;
    bool bad;
  };
  const Row rows[] = {{99, "{}", true},  {100, "{}", false}, {200, "{}", false}, {400, "{}", false},
                      {401, "{}", true}, {500, "{}", true},  {200, "", true},    {0, "{}", true}};
  for (const auto& row : rows) {
    EXPECT_EQ(kns::isBadReply(row.status, row.body), row.bad) << row.status << " '" << row.body << "'";
  }
}

// The number and the text are read separately. " 414abc" gives 414, since leading space is skipped
// and reading stops at the letter, while its text stays unchanged. A number with a fraction such
// as 410.5, or one too large such as 1e300, gives 0 and no text; a string of digits too long for
// 64 bits also gives 0 but keeps its text.
TEST(HubReplies, ErrorCodeIsReadLenientlyAndWithoutOverflow) {
  struct Row {
    Value code;
    std::int64_t value;
    const char* text;
  };
  const Row rows[] = {
      {Value(415), 415, "415"},
      {Value("415"), 415, "415"},
      {Value(410.0), 410, "410"},
      {Value(410.5), 0, ""},
      {Value(" 414abc"), 414, " 414abc"},
      {Value("-3"), -3, "-3"},
      {Value("abc"), 0, "abc"},
      {Value(), 0, ""},
      {Value::dictionary(), 0, ""},
      {Value("99999999999999999999999"), 0, "99999999999999999999999"},
      {Value(1e300), 0, ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(kns::errorCodeValue(row.code), row.value) << row.code.description();
    EXPECT_EQ(kns::errorCodeText(row.code), row.text) << row.code.description();
  }
  // 415 and 416 speak against the token and 410 against the key, as text or as a number. A missing
  // code counts as valid, so a reply without one starts no new sign-in, and 414 says nothing
  // against the key.
  EXPECT_FALSE(KNSNetBaseAPI::isTokenValid(Value("416")));
  EXPECT_FALSE(KNSNetBaseAPI::isTokenValid(Value(415)));
  EXPECT_TRUE(KNSNetBaseAPI::isTokenValid(Value()));
  EXPECT_FALSE(KNSNetBaseAPI::isAuthKeyValid(Value("410")));
  EXPECT_TRUE(KNSNetBaseAPI::isAuthKeyValid(Value(414)));
}

// An array is valid JSON but still gives null, so callers need to test only for a dictionary.
TEST(HubReplies, OnlyAJsonObjectIsAReply) {
  EXPECT_TRUE(kns::parseReplyObject("{\"rst\":\"ok\"}").isDictionary());
  EXPECT_TRUE(kns::parseReplyObject("[1,2]").isNull());
  EXPECT_TRUE(kns::parseReplyObject("<html>").isNull());
  EXPECT_TRUE(kns::parseReplyObject("").isNull());
}

TEST(HubEnvelope, IdHasSixDecimalsWithAPointInAnyLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied at once, because the next setlocale call may overwrite the text this pointer refers to.
  std::string saved = previous ? previous : "C";
  // If the locale is not installed, setlocale returns null and changes nothing; the checks then
  // run in the current locale and the log line at the end says so. German writes a decimal comma,
  // which must not get into the id.
  bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  EXPECT_EQ(KNSNetBaseAPI::envelopeId(foundation::Date(787654321.123456)), "787654321.123456");
  EXPECT_EQ(KNSNetBaseAPI::envelopeId(foundation::Date(0.5)), "0.500000");
  std::setlocale(LC_ALL, saved.c_str());
  if (!german) GTEST_LOG_(INFO) << "no German locale here; the C locale was checked";
}

TEST(HubEnvelope, ParamsAreOneDictionaryOrAbsent) {
  Value param = Value::dictionary();
  param.set("site", "a");
  // The dictionary is wrapped in an array of one element, which is the shape the service reads it
  // from.
  Value with = KNSNetBaseAPI::makeEnvelope("share_support_site_list", param, "id", "token");
  ASSERT_TRUE(with.get("params").isArray());
  EXPECT_EQ(with.get("params").size(), 1u);
  EXPECT_EQ(with.get("params").at(0), param);
  EXPECT_EQ(with.get("callback"), Value(""));
  EXPECT_EQ(with.get("auth").get("auth_id"), Value("id"));
  EXPECT_EQ(with.get("auth").get("auth_token"), Value("token"));
  for (const char* key : {"utype", "dos", "dosv", "model", "boundleid", "version", "language"}) {
    EXPECT_TRUE(with.get("client_info").get(key).isString()) << key;
  }
  // A null param leaves the key out altogether; it does not become an empty array.
  Value without = KNSNetBaseAPI::makeEnvelope("m", Value(), "id", "token");
  EXPECT_FALSE(without.has("params"));
}

// Dictionaries and lists become JSON, while a string goes through unchanged and without quotes.
// Whole doubles lose their fraction, so 3.0 gives "3", and booleans become "1" and "0" instead of
// words.
TEST(HubUploadForm, FieldTextsByKind) {
  Value inner = Value::dictionary();
  inner.set("a", 1);
  Value list = Value::array();
  list.push("x");
  struct Row {
    Value value;
    const char* text;
  };
  const Row rows[] = {{Value("plain +/= text"), "plain +/= text"},
                      {inner, "{\"a\":1}"},
                      {list, "[\"x\"]"},
                      {Value(42), "42"},
                      {Value(1.5), "1.5"},
                      {Value(3.0), "3"},
                      {Value(0.1), "0.1"},
                      {Value(true), "1"},
                      {Value(false), "0"}};
  for (const auto& row : rows) EXPECT_EQ(KNSNetBaseAPI::formFieldText(row.value), row.text) << row.text;
}

// Upper and lower case are treated alike, and an unknown or missing extension falls back to the
// general binary type.
TEST(HubUploadForm, ContentTypeByExtension) {
  struct Row {
    const char* path;
    const char* type;
  };
  const Row rows[] = {{"/a/b.jpg", "image/jpeg"},
                      {"/a/b.JPEG", "image/jpeg"},
                      {"b.png", "image/png"},
                      {"b.gif", "image/gif"},
                      {"m.mp4", "video/mp4"},
                      {"m.MOV", "video/quicktime"},
                      {"x.txt", "application/octet-stream"},
                      {"noext", "application/octet-stream"}};
  for (const auto& row : rows) EXPECT_EQ(KNSNetBaseAPI::contentTypeForPath(row.path), row.type) << row.path;
}

// Offsets are in seconds. 5 * 3600 + 1800 = 19800 gives "GMT+05:30" and then "05:30": the plus
// sign is dropped, while a minus sign stays, as in "-09:30". Zero has a form of its own, "GTM+0",
// whose spelling is part of what is compared.
TEST(HubTimeZone, ShortNameFromTheStandardOffsetAndTheServersForm) {
  struct Row {
    long offset;
    const char* name;
    const char* text;
  };
  const Row rows[] = {{0, "GMT", "GTM+0"},
                      {8 * 3600, "GMT+08:00", "08:00"},
                      {-5 * 3600, "GMT-05:00", "-05:00"},
                      {5 * 3600 + 1800, "GMT+05:30", "05:30"},
                      {-(9 * 3600 + 1800), "GMT-09:30", "-09:30"},
                      {14 * 3600, "GMT+14:00", "14:00"}};
  for (const auto& row : rows) {
    EXPECT_EQ(KNSNetAuth::standardOffsetName(row.offset), row.name);
    EXPECT_EQ(KNSNetAuth::timezoneTextFromName(row.name), row.text) << row.name;
  }
  // A name without the full sign, hours and minutes, such as "GMT+8", is not interpreted but
  // treated like an empty one.
  EXPECT_EQ(KNSNetAuth::timezoneTextFromName(""), "GTM+0");
  EXPECT_EQ(KNSNetAuth::timezoneTextFromName("GMT+8"), "GTM+0");
}

// Pins the domain, number and wording that callers receive; the tests of the call road compare the
// same code and text.
TEST(HubErrors, DomainAndTexts) {
  KNSError error = kns::hubError(KNSNetworkRequestErrorUnhandled, kns::kTextUnhandled);
  EXPECT_EQ(error.domain, "KNSNetworkRequestErrorDomain");
  EXPECT_EQ(error.code, 24);
  EXPECT_EQ(error.localizedDescription, "Unhandled error occured.");
}

TEST(HubErrors, OnceCallsTheCompletionOnce) {
  int calls = 0;
  KNSCompletion completion = kns::once([&](const Value&, const KNSOptionalError&) { ++calls; });
  // The copy must share the used-up state with the original. If each had its own, the two calls
  // below would count 2.
  KNSCompletion copy = completion;
  completion({}, std::nullopt);
  copy({}, std::nullopt);
  EXPECT_EQ(calls, 1);
}

}  // namespace
