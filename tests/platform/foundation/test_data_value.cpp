/*
 * Pins down the behaviour of Value, the variant type that holds null, booleans, numbers, text,
 * bytes, dates, arrays and dictionaries. A table of cases runs each sample through the number,
 * boolean and text readers, which convert between kinds and never fail. The other tests cover the
 * container rules: handles from get share one container until copy separates them, dictionaries
 * keep insertion order, and access with a wrong kind, key or index yields null or does nothing.
 * The rest fix equality, the moved-from state and the printed form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/foundation/Value.h"

using foundation::Value;

namespace {

// One row: a sample and what each reader must return for it. The float reader has no column, since
// its expected result is derived from real.
struct NumberCase {
  const char* name;
  Value value;
  std::int64_t integer;
  int intValue;
  double real;
  bool boolean;
  const char* text;
};

// Cases print as their names in test listings.
void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.name; }

class ValueNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ValueNumbers, ReadLikeThePlatformsNumbers) {
  const NumberCase& c = GetParam();
  EXPECT_EQ(c.value.integerValue(), c.integer);
  EXPECT_EQ(c.value.intValue(), c.intValue);
  EXPECT_DOUBLE_EQ(c.value.doubleValue(), c.real);
  EXPECT_FLOAT_EQ(c.value.floatValue(), static_cast<float>(c.real));
  EXPECT_EQ(c.value.boolValue(), c.boolean);
  EXPECT_EQ(c.value.stringValue(), c.text);
}

constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr int kIntMax = std::numeric_limits<int>::max();

// Readers of the same text may disagree. For "\t-2.5e1xyz" the integer readers stop at the point
// and give -2, while the double reader takes the exponent too and gives -25. The text "0.5" is
// false although the real 0.5 is true. "99999999999" fits 64 bits but is clamped to the largest
// int by intValue. The suffix function supplies the test names, so each name must be unique and
// made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueNumbers,
    ::testing::Values(NumberCase{"integer", Value(12), 12, 12, 12.0, true, "12"},
                      NumberCase{"real", Value(0.5), 0, 0, 0.5, true, "0.5"},
                      NumberCase{"negativeRealTruncates", Value(-3.7), -3, -3, -3.7, true, "-3.7"},
                      NumberCase{"wholeReal", Value(3.0), 3, 3, 3.0, true, "3"},
                      NumberCase{"boolTrue", Value(true), 1, 1, 1.0, true, "1"},
                      NumberCase{"null", Value(), 0, 0, 0.0, false, ""},
                      NumberCase{"integerString", Value("12"), 12, 12, 12.0, true, "12"},
                      NumberCase{"realString", Value("0.5"), 0, 0, 0.5, false, "0.5"},
                      NumberCase{"leadingBlanks", Value(" 3"), 3, 3, 3.0, true, " 3"},
                      NumberCase{"prefixWithExponent", Value("\t-2.5e1xyz"), -2, -2, -25.0, true, "\t-2.5e1xyz"},
                      NumberCase{"pointFirst", Value(".25"), 0, 0, 0.25, false, ".25"},
                      NumberCase{"garbage", Value("abc"), 0, 0, 0.0, false, "abc"},
                      NumberCase{"yes", Value("YES"), 0, 0, 0.0, true, "YES"},
                      NumberCase{"hexIsNotANumber", Value("0x10"), 0, 0, 0.0, false, "0x10"},
                      NumberCase{"infIsNotANumber", Value("inf"), 0, 0, 0.0, false, "inf"},
                      NumberCase{"quoteBeforeDigits", Value(" \"12"), 0, 0, 0.0, false, " \"12"},
                      NumberCase{"hugeStringSaturates", Value("99999999999"), 99999999999, kIntMax, 99999999999.0, true,
                                 "99999999999"},
                      NumberCase{"hugeNegativeString", Value("-99999999999999999999"), kI64Min,
                                 std::numeric_limits<int>::min(), -1e20, true, "-99999999999999999999"},
                      NumberCase{"hugeRealSaturates", Value(1e30), kI64Max, kIntMax, 1e30, true, "1e+30"},
                      NumberCase{"int64Max", Value(kI64Max), kI64Max, kIntMax, 9223372036854775807.0, true,
                                 "9223372036854775807"},
                      NumberCase{"arrayIsNoNumber", Value::array(), 0, 0, 0.0, false, "(\n)"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Casting NaN to an integer is undefined in C++, so the zero has to come from an explicit check.
TEST(ValueTest, NanReadsAsZeroInteger) {
  const Value nan(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(nan.integerValue(), 0);
  EXPECT_EQ(nan.intValue(), 0);
  EXPECT_EQ(nan.stringValue(), "nan");
}

TEST(ValueTest, ContainersAreSharedUntilCopied) {
  Value root = Value::dictionary();
  root.set("list", Value::array());
  // Copying the handle doesn't copy the array: alias and the entry in root refer to the same one.
  Value alias = root.get("list");
  alias.push(1);
  alias.push("two");
  ASSERT_EQ(root.get("list").size(), 2u);  // that very array changed in place

  Value deep = root.copy();
  EXPECT_EQ(deep, root);
  // The copy goes all the way down: this list grows to three elements while the one in root stays
  // at two.
  deep.get("list").push(3);
  deep.set("added", true);
  EXPECT_EQ(root.get("list").size(), 2u);
  EXPECT_FALSE(root.has("added"));
  EXPECT_NE(deep, root);

  // A Value made from a container copies the elements into a new container of its own.
  Value::Array elements{Value(1)};
  Value fromElements(elements);
  fromElements.push(2);
  EXPECT_EQ(elements.size(), 1u);
}

TEST(ValueTest, DictionaryKeepsInsertionOrderAndFindsAfterRemoval) {
  Value d = Value::dictionary();
  d.set("b", 1);
  d.set("a", 2);
  d.set("c", 3);
  d.set("a", 20);  // replacing keeps the key's place
  EXPECT_EQ(d.asDictionary()->keys(), (std::vector<std::string>{"b", "a", "c"}));
  d.remove("b");
  d.remove("missing");
  EXPECT_EQ(d.asDictionary()->keys(), (std::vector<std::string>{"a", "c"}));
  // The index behind the lookups must follow the removal.
  EXPECT_EQ(d.get("a").intValue(), 20);
  // With "b" gone, "a" moves from position 1 to 0 and "c" from 2 to 1; positions remembered from
  // before would find the wrong entry or run past the end.
  EXPECT_EQ(d.get("c").intValue(), 3);
  EXPECT_TRUE(d.get("b").isNull());
  // A key that was removed and set again counts as new and goes to the end.
  d.set("b", 4);
  EXPECT_EQ(d.asDictionary()->keys(), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(d.get("b").intValue(), 4);
}

TEST(ValueTest, MissingOutOfRangeAndWrongKindGiveNullAndChangeNothing) {
  Value array = Value::array();
  array.push("x");
  EXPECT_TRUE(array.at(1).isNull());
  // This is the largest possible index. A bounds check written as index + 1 <= size would wrap to
  // 0 and let it through.
  EXPECT_TRUE(array.at(static_cast<std::size_t>(-1)).isNull());
  array.removeAt(5);
  EXPECT_EQ(array.size(), 1u);
  EXPECT_TRUE(array.get("x").isNull());

  Value text("text");
  // Writing to a value that isn't a container is ignored; it doesn't turn the text into a
  // dictionary or an array.
  text.set("k", 1);
  text.push(1);
  EXPECT_EQ(text, Value("text"));
  EXPECT_EQ(text.size(), 0u);
  EXPECT_EQ(text.asArray(), nullptr);
  // asString doesn't convert, unlike stringValue, which turns the integer 12 into "12".
  EXPECT_TRUE(Value(5).asString().empty());
  EXPECT_FALSE(Value(5).dateValue().has_value());
}

TEST(ValueTest, EqualityIsDeepAndNumeric) {
  EXPECT_EQ(Value(1), Value(1.0));
  // Integers and reals compare by their number, but a boolean is a kind of its own, even though it
  // reads as 1.
  EXPECT_NE(Value(true), Value(1));
  EXPECT_NE(Value("1"), Value(1));
  EXPECT_NE(Value(), Value(0));

  Value a = Value::dictionary();
  a.set("x", 1);
  a.set("y", Value(Value::Array{Value("p"), Value(Value::Bytes{1, 2})}));
  Value b = Value::dictionary();
  b.set("y", Value(Value::Array{Value("p"), Value(Value::Bytes{1, 2})}));
  b.set("x", 1);
  EXPECT_EQ(a, b);  // key order doesn't matter
  // The push goes through the shared handle into b itself, and a null counts as an element, so the
  // arrays now differ in length.
  b.get("y").push(Value());
  EXPECT_NE(a, b);
}

TEST(ValueTest, MovedFromValueIsNull) {
  Value list = Value::array();
  Value taken = std::move(list);
  // Value defines the moved-from state.
  EXPECT_TRUE(list.isNull());  // NOLINT(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
  // The moved-from value is an ordinary null, so the push is ignored rather than starting a new
  // array.
  list.push(1);
  EXPECT_EQ(list.size(), 0u);
  EXPECT_TRUE(taken.isArray());
}

TEST(ValueTest, DescriptionUsesThePlatformsTextForm) {
  Value d = Value::dictionary();
  d.set("name", "a b");
  d.set("count", 2);
  d.set("list", Value(Value::Array{Value(1), Value("x"), Value::dictionary()}));
  // Bytes print as hex in groups of four, so five of them give 0a0b0c0d and then ff alone.
  d.set("bytes", Value(Value::Bytes{0x0a, 0x0b, 0x0c, 0x0d, 0xff}));
  d.set("when", Value(foundation::Date(0)));
  EXPECT_EQ(d.description(),
            "{\n"
            "    name = \"a b\";\n"
            "    count = 2;\n"
            "    list = (\n"
            "        1,\n"
            "        x,\n"
            "        {\n"
            "        }\n"
            "    );\n"
            "    bytes = <0a0b0c0d ff>;\n"
            "    when = \"2001-01-01 00:00:00 +0000\";\n"
            "}");
  // Text is quoted only inside a container: "a b" above gets quotes for its space, while this one,
  // also with a space, prints bare.
  EXPECT_EQ(Value("top level").description(), "top level");
  EXPECT_EQ(Value().description(), "(null)");
}

}  // namespace
