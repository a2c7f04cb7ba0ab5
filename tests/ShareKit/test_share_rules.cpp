/*
 * Runs the share rules over literal replies and rule texts. Covered are two evaluators that turn a
 * status and a reply into a verdict, the lookup of a field in a reply, the building of callback
 * data and callback addresses, and the XML reader behind XML replies. A rule names a content
 * format and can hold an ok block and an ng block; the tables write it as JSON text, which one
 * helper parses. Both evaluators read the same rule shape but differ in their operators and in how
 * items combine, so a result in one table says nothing about the other.
 */
#include <gtest/gtest.h>

#include <string>

#include "ShareKit/ShareKit/implementapi/KNSShareRules.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/XmlDictionary.h"

using foundation::Value;

namespace {

Value json(const std::string& text) {
  auto parsed = foundation::Json::parse(text);
  EXPECT_TRUE(parsed) << text;
  // A text that does not parse is reported by the check above, and the test goes on with an empty
  // Value. The text null, used by the "no rule" case, has to parse without a report.
  return parsed ? parsed.value() : Value();
}

// The verdict is true for a score above zero. In "value rules" the two id items (12 > 5) add two
// and the matching ng item on code takes one, which leaves 1 and passes. "value ng costs one" has
// a single id item, so 1 - 1 = 0 fails.
TEST(ShareRulesTest, ScoreCheck) {
  const struct {
    const char* name;
    // A status of 0 fails even where an ok item lists 0.
    int status;
    // Spacing inside a JSON reply counts: "id":"12" passes id > 5, but with a blank after the
    // colon the value reads as 0, and 0 > 5 fails. An empty reply fails even when its status
    // matches.
    const char* reply;
    // A status item under chk_ng works by difference: a reply with another status loses a point
    // and one with the same status keeps its score, so 200 against ok 200 and ng 200 stays at 1.
    // Items with status -1 or without a status are passed over.
    const char* rule;
    bool verdict;
  } cases[] = {
      {"status ok", 200, "{}",
       R"({"content_format":"json","chk_ok":{"chk_method":"status_match","chk_items":[{"status":200}]}})", true},
      {"ng lowers on another status", 500, "{}",
       R"({"content_format":"json","chk_ok":{"chk_method":"status_match","chk_items":[{"status":200}]},"chk_ng":{"chk_method":"status_match","chk_items":[{"status":200}]}})",
       false},
      {"ng keeps its own status", 200, "{}",
       R"({"content_format":"json","chk_ok":{"chk_method":"status_match","chk_items":[{"status":200}]},"chk_ng":{"chk_method":"status_match","chk_items":[{"status":200}]}})",
       true},
      {"ng -1 and empty items skipped", 201, "{}",
       R"({"content_format":"json","chk_ok":{"chk_items":[{"status":201}]},"chk_ng":{"chk_method":"status_match","chk_items":[{"status":-1},{}]}})",
       true},
      {"status 0", 0, "{}", R"({"chk_ok":{"chk_items":[{"status":0}]}})", false},
      {"empty reply", 200, "", R"({"chk_ok":{"chk_items":[{"status":200}]}})", false},
      {"no rule", 200, "{}", "null", false},
      {"unknown format", 200, "{}", R"({"content_format":"yaml","chk_ok":{"chk_items":[{"status":200}]}})", false},
      {"value rules", 200, R"({"code":"0","id":"12"})",
       R"({"content_format":"json","chk_ng":{"chk_method":"field_value_match","chk_items":[{"field":"code","opt":"=","value":0}]},"chk_ok":{"chk_method":"field_value_match","chk_items":[{"field":"id","opt":">","value":5},{"field":"id","opt":">","value":5}]}})",
       true},
      {"value ng costs one", 200, R"({"code":"0","id":"12"})",
       R"({"content_format":"json","chk_ng":{"chk_method":"field_value_match","chk_items":[{"field":"code","opt":"=","value":0}]},"chk_ok":{"chk_method":"field_value_match","chk_items":[{"field":"id","opt":">","value":5}]}})",
       false},
      {"blank after the colon reads 0", 200, R"({"id": "12"})",
       R"({"content_format":"json","chk_ok":{"chk_method":"field_value_match","chk_items":[{"field":"id","opt":">","value":5}]}})",
       false},
      {">= acts as >", 200, R"({"n":"5"})",
       R"({"content_format":"json","chk_ok":{"chk_method":"field_value_match","chk_items":[{"field":"n","opt":">=","value":5}]}})",
       false},
      {"no opt acts as <", 200, R"({"n":"4"})",
       R"({"content_format":"json","chk_ok":{"chk_method":"field_value_match","chk_items":[{"field":"n","value":5}]}})",
       true},
      {"missing field with = cancels", 200, R"({"x":"1"})",
       R"({"content_format":"json","chk_ok":{"chk_method":"field_value_match","chk_items":[{"field":"id","opt":"=","value":"7"}]}})",
       false},
      {"json = compares text by containment", 200, R"({"rst":"ok_done"})",
       R"({"content_format":"json","chk_ok":{"chk_method":"field_value_match","chk_items":[{"field":"rst","opt":"=","value":"ok"}]}})",
       true},
      {"presence matches nested and ignores case", 200, R"({"a":{"ID":"3"}})",
       R"({"content_format":"json","chk_ok":{"chk_method":"field_match","chk_items":[{"field":"id"}]}})", true},
      {"xml element", 200, "<rsp><status>OK</status></rsp>",
       R"({"content_format":"xml","chk_ok":{"chk_method":"field_match","chk_items":[{"field":"status"}]}})", true},
      {"xml text with a dot does not match", 200, "<rsp><url>a.b</url></rsp>",
       R"({"content_format":"xml","chk_ok":{"chk_method":"field_match","chk_items":[{"field":"url"}]}})", false},
      {"string mode uses status only", 302, "moved",
       R"({"content_format":"string","chk_ok":{"chk_method":"status_match","chk_items":[{"status":302}]}})", true},
      {"pattern-breaking field name", 200, R"({"a":"1"})",
       R"({"content_format":"json","chk_ok":{"chk_method":"field_match","chk_items":[{"field":"(a"}]}})", false},
  };
  for (const auto& c : cases) {
    // The cases share one assertion, so the name is what tells a failing row apart.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sharerules::scoreCheck(c.status, c.reply, json(c.rule)), c.verdict);
  }
}

TEST(ShareRulesTest, AMegabyteReplyWithoutAMatchGivesNothing) {
  // 1 << 20 gives 1,048,576 opening braces, which are neither well-formed XML nor a text with a
  // field name in it, so both calls have to come back with nothing.
  const std::string reply(1 << 20, '{');
  const Value rule = json(R"({"content_format":"xml"})");
  EXPECT_TRUE(sharerules::fieldPickUp(reply, rule, "status").isNull());
  // The status 200 does not rescue the verdict, because field_match asks about the field.
  EXPECT_FALSE(sharerules::scoreCheck(
      200, reply,
      json(R"({"content_format":"json","chk_ok":{"chk_method":"field_match","chk_items":[{"field":"status"}]}})")));
}

TEST(ShareRulesTest, FieldPickUpAndDeepSearch) {
  // The lookup below asks for "ID" while the keys are "Id" and "id", so it also shows that case is
  // ignored.
  const std::string reply = R"({"b":{"Id":{"n":1}},"id":"direct","list":[{"id":"in array"}]})";
  // The nested match visited first wins, and keeps its kind.
  EXPECT_EQ(foundation::Json::write(sharerules::fieldPickUp(reply, Value(), "ID")), R"({"n":1})");
  // Valid JSON that is not an object gives null, just as text that is not JSON does.
  EXPECT_TRUE(sharerules::fieldPickUp("[1]", Value(), "id").isNull());
  EXPECT_TRUE(sharerules::fieldPickUp("not json", Value(), "id").isNull());
  EXPECT_EQ(sharerules::fieldPickUp("<r><id>7 x</id></r>", json(R"({"content_format":"xml"})"), "id").asString(),
            "7 x");
  // The string format has no fields to look in, so the whole reply comes back whatever name is
  // asked for.
  EXPECT_EQ(sharerules::fieldPickUp("plain", json(R"({"content_format":"string"})"), "id").asString(), "plain");
  EXPECT_TRUE(sharerules::fieldPickUp("{}", json(R"({"content_format":"yaml"})"), "id").isNull());
  // Nested members are copied up to the top level and replace a member of the same name: a goes
  // from 1 to 2 and c appears, while b itself stays in place.
  EXPECT_EQ(foundation::Json::write(sharerules::flattened(json(R"({"a":1,"b":{"a":2,"c":3}})"))),
            R"({"a":2,"b":{"a":2,"c":3},"c":3})");
}

TEST(ShareRulesTest, CallbackData) {
  const Value statusRule = json(R"({"content_format":"json","chk_ng":{"chk_method":"status_match"}})");
  const Value fieldRule = json(R"({"content_format":"json","chk_ng":{"chk_method":"field_match"}})");
  // The field "gone" is missing from the reply on purpose: it has to be left out of the error
  // data, not written as null.
  const Value cb = json(R"({"error_fields":["code","msg","gone"],"cb_fields":["id","obj"]})");
  const std::string reply = R"({"code":3,"msg":"no","id":"v1","obj":{"k":true}})";
  // With a status_match ng block, or with no rule, the error data is the HTTP status under "code",
  // although the reply has a code of its own. A field_match block switches to the error_fields
  // found in the reply, so code becomes 3.
  EXPECT_EQ(sharerules::refusedReplyErrorData(403, reply, statusRule, cb), R"({"code":403})");
  EXPECT_EQ(sharerules::refusedReplyErrorData(403, reply, Value(), cb), R"({"code":403})");
  EXPECT_EQ(sharerules::refusedReplyErrorData(403, reply, fieldRule, cb), R"({"code":3,"msg":"no"})");
  // Code 3 is written as text under the configured field, whereas code 2 gives an empty string.
  EXPECT_EQ(sharerules::failedRequestErrorData(3, json(R"({"error_fields":["reason"]})")), R"({"reason":"3"})");
  EXPECT_EQ(sharerules::failedRequestErrorData(2, json(R"({"error_fields":["reason"]})")), "");
  // Success copies the cb_fields with their kinds kept, so obj stays an object. Failure ignores
  // the reply and gives a fixed error object.
  EXPECT_EQ(sharerules::photoResultData(true, reply, statusRule, cb), R"({"id":"v1","obj":{"k":true}})");
  EXPECT_EQ(sharerules::photoResultData(false, reply, statusRule, cb),
            R"({"error_code":"0","error":"sns share fail"})");
}

TEST(ShareRulesTest, CallbackAddressesKeepTheirQueryWhateverTheDataHolds) {
  // The data holds #, &, = and +, which would cut off or split the query if they were inserted as
  // they are. Once encoded they stay inside r, and the address keeps its own separators and its
  // #end fragment.
  const auto address = sharerules::callbackAddress(
      Value("https://gallery.test/cb?r=%%ResultData%%&who=%%auth_id%%&t=%%auth_token%%&c=%%client_type%%#end"),
      "%%ResultData%%", R"({"v":"a#b&c=d+e %"})", "0123abcd", "tok en", "iphone");
  ASSERT_TRUE(address);
  EXPECT_EQ(
      *address,
      "https://gallery.test/cb?r=%7B%22v%22%3A%22a%23b%26c%3Dd%2Be%20%25%22%7D&who=0123abcd&t=tok%20en&c=iphone#end");
  // A null address template gives no address at all, not an empty one.
  EXPECT_FALSE(sharerules::callbackAddress(Value(), "%%ErrorData%%", "", "a", "t", "iphone"));
  // This escape leaves / ? & = : # alone, so it suits a whole address but not a single query
  // value.
  EXPECT_EQ(sharerules::legacyUrlEscape("a b\"{}%|/?&=:#"), "a%20b%22%7B%7D%25%7C/?&=:#");
}

// Here >= includes equality, so 5 >= 5 passes where scoreCheck fails it. The items must hold one
// after another: n < 5 fails for 5, and the following n = 5 can no longer save the verdict. An
// empty item list fails too.
TEST(ShareRulesTest, ExactEvaluator) {
  const struct {
    const char* name;
    int status;
    const char* reply;
    const char* rule;
    bool verdict;
  } cases[] = {
      {"json values", 200, R"({"stat":"ok","n":"5"})",
       R"({"content_format":"json","chk_ok":{"chk_method":"field_value_match","chk_items":[{"field":"n","opt":">=","value":5},{"field":"stat","opt":"!=","value":"fail"}]}})",
       true},
      {"first failing item ends it", 200, R"({"n":"5"})",
       R"({"content_format":"json","chk_ok":{"chk_method":"field_value_match","chk_items":[{"field":"n","opt":"<","value":5},{"field":"n","opt":"=","value":5}]}})",
       false},
      {"an item without opt fails", 200, R"({"n":"5"})",
       R"({"content_format":"json","chk_ok":{"chk_method":"field_value_match","chk_items":[{"field":"n"}]}})", false},
      {"format must be exact", 200, R"({"n":"5"})",
       R"({"content_format":"JSON","chk_ok":{"chk_method":"field_match","chk_items":[{"field":"n"}]}})", false},
      {"xml rsp element", 200, "<rsp stat=\"ok\"><photoid>42</photoid></rsp>",
       R"({"content_format":"xml","chk_ok":{"chk_method":"field_value_match","chk_items":[{"field":"photoid","opt":">","value":0}]}})",
       true},
      {"string status", 201, "x", R"({"content_format":"string","chk_ok":{"chk_items":[{"status":201}]}})", true},
      {"empty items", 200, "{}", R"({"content_format":"json","chk_ok":{"chk_method":"field_match","chk_items":[]}})",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sharerules::exactCheck(c.status, c.reply, json(c.rule)), c.verdict);
  }
}

TEST(XmlDictionaryTest, ElementsBecomeDictionariesWithTheirTextAndAttributes) {
  // Attributes and child elements share one dictionary, the repeated a becomes an array, and an
  // element's text sits under "text" even when it has no attributes.
  auto parsed =
      foundation::dictionaryFromXml("<rsp stat=\"ok\"><a>1</a><a>2</a><err code=\"9\">bad &amp; worse</err></rsp>");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(foundation::Json::write(parsed.value()),
            R"({"rsp":{"stat":"ok","a":[{"text":"1"},{"text":"2"}],"err":{"code":"9","text":"bad & worse"}}})");
  EXPECT_FALSE(foundation::dictionaryFromXml("<a><b></a>"));
  // A document that declares an external entity is refused as a whole, so no dictionary comes back
  // with the entity expanded or dropped.
  EXPECT_FALSE(foundation::dictionaryFromXml("<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>"));
}

}  // namespace
