/*
 * Checks the conversion between JSON text and Value in both directions. Kinds and key order
 * survive a round trip, values that JSON cannot express get a substitute, and malformed text comes
 * back as an error with a message. The conversion from and to nlohmann's ordered_json is checked
 * without any text.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/foundation/Json.h"

using foundation::Date;
using foundation::Json;
using foundation::Value;

namespace {

TEST(JsonTest, RoundTripKeepsKindsAndKeyOrder) {
  const std::string text = R"({"z":1,"a":[true,null,2.5,"x",-7],"m":{"k":"v","b":{}}})";
  const auto parsed = Json::parse(text);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_TRUE(parsed->get("z").isInteger());
  EXPECT_TRUE(parsed->get("a").at(1).isNull());
  EXPECT_TRUE(parsed->get("a").at(2).isReal());
  EXPECT_TRUE(parsed->get("a").at(4).isInteger());
  EXPECT_EQ(parsed->asDictionary()->keys(), (std::vector<std::string>{"z", "a", "m"}));
  EXPECT_EQ(Json::write(*parsed), text);
}

TEST(JsonTest, DataDatesAndOddNumbersHaveTextForms) {
  Value d = Value::dictionary();
  d.set("bytes", Value(Value::Bytes{0, 1, 2, 0xff}));
  d.set("two", Value(Value::Bytes{'a', 'b'}));
  d.set("when", Value(Date(12.5)));
  d.set("nan", std::numeric_limits<double>::quiet_NaN());
  d.set("text", std::string("bad \xff byte"));
  // The four bytes become AAEC for 0, 1, 2 and /w== for the padded 0xff. The stray 0xff in the
  // text turns into U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(Json::write(d), R"({"bytes":"AAEC/w==","two":"YWI=","when":12.5,"nan":null,"text":"bad )"
                            "\xEF\xBF\xBD"
                            R"( byte"})");

  const auto big = Json::parse("18446744073709551615");
  ASSERT_TRUE(big);
  EXPECT_TRUE(big->isReal());  // beyond int64: kept as a number, not wrapped negative
  EXPECT_GT(big->doubleValue(), 1.8e19);
}

TEST(JsonTest, MalformedTextIsAnErrorWithoutThrowing) {
  const std::string cases[] = {
      "", "{", R"({"a":})", "[1,]", "nul", R"({"a":1} trailing)", "\"\xff\"", std::string(100000, '['),
  };
  for (const auto& text : cases) {
    const auto parsed = Json::parse(text);
    EXPECT_FALSE(parsed) << "accepted: " << text.substr(0, 20);
    EXPECT_FALSE(parsed.error().empty());
  }
  // The message must name the depth, not the missing closing brackets.
  EXPECT_NE(Json::parse(std::string(100000, '[')).error().find("deeper"), std::string::npos);
  // The unexpected brace is at offset 5, so the message counts bytes from 1.
  EXPECT_NE(Json::parse(R"({"a":})").error().find("byte 6"), std::string::npos) << Json::parse(R"({"a":})").error();
}

TEST(JsonTest, ConvertsFromNlohmannValues) {
  // nlohmann reads a list of pairs that start with strings as an object, and the inner list as an
  // array.
  nlohmann::ordered_json j = {{"second", 2}, {"first", {1.5, "x", nullptr}}};
  const Value v = Json::fromJson(j);
  EXPECT_EQ(v.asDictionary()->keys(), (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(v.get("first").at(0), Value(1.5));
  EXPECT_EQ(Json::toJson(v), j);
}

}  // namespace
