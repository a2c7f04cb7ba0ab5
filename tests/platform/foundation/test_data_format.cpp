/*
 * Checks stringWithFormat, a printf-like formatter that knows the kind of each argument and also
 * takes %@ for strings and values. Matching conversions give the text printf would; one whose
 * argument is missing or of the wrong kind stays in the output as it was written.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "platform/foundation/StringFormat.h"

using foundation::stringWithFormat;
using foundation::Value;

namespace {

TEST(FormatTest, TheSystemsFormats) {
  EXPECT_EQ(stringWithFormat("%d.MOV", 7), "7.MOV");
  EXPECT_EQ(stringWithFormat("movie_%u.jpg", 4294967295u), "movie_4294967295.jpg");
  EXPECT_EQ(stringWithFormat("%.1f%%", 12.345), "12.3%");
  // Rounding 99.96 to one decimal carries over into a third digit before the point.
  EXPECT_EQ(stringWithFormat("%.1f%%", 99.96f), "100.0%");
  EXPECT_EQ(stringWithFormat("http://%@", std::string("192.168.1.2:12345")), "http://192.168.1.2:12345");
  EXPECT_EQ(stringWithFormat("%@,%d", "0,1,2", 3), "0,1,2,3");
  EXPECT_EQ(stringWithFormat("%f", 0.2f), "0.200000");
  EXPECT_EQ(stringWithFormat("multiply_%d", 6), "multiply_6");
  EXPECT_EQ(stringWithFormat("%@.png", Value("multiply_default")), "multiply_default.png");
  EXPECT_EQ(stringWithFormat("LumoImageLoader-%u-%u", 1u, 2u), "LumoImageLoader-1-2");
}

TEST(FormatTest, ConversionsBehaveAsPrintfWithTheirLengths) {
  // This is 2^32 + 5: its low 32 bits are 5, the whole value is 4294967301.
  const std::uint64_t hash = 0x100000005ull;
  EXPECT_EQ(stringWithFormat("%u", hash), "5");  // "%u" takes 32 bits, as on the platform
  EXPECT_EQ(stringWithFormat("%lu", hash), "4294967301");
  EXPECT_EQ(stringWithFormat("%u", -1), "4294967295");
  EXPECT_EQ(stringWithFormat("%d", 4294967295u), "-1");
  EXPECT_EQ(stringWithFormat("%lld|%qd", std::numeric_limits<std::int64_t>::min(), 5L), "-9223372036854775808|5");
  EXPECT_EQ(stringWithFormat("[%5.2f|%-4d|%04d|%x|%#X|%c]", 3.14159, 7, 42, 255, 255, 'A'),
            "[ 3.14|7   |0042|ff|0XFF|A]");
  // Each * takes its width from the arguments before the value: 5 pads 42 on the left, 3 pads "a"
  // on the right.
  EXPECT_EQ(stringWithFormat("%*d|%-*s|", 5, 42, 3, "a"), "   42|a  |");
  EXPECT_EQ(stringWithFormat("%2$@ %1$@", "a", "b"), "b a");
  EXPECT_EQ(stringWithFormat("%.3s|%@|%@|%s", "abcdef", Value(12), 0.5, 9), "abc|12|0.5|9");
  EXPECT_EQ(stringWithFormat("%f|%d", 2, true), "2.000000|1");  // integers widen to reals
  EXPECT_EQ(stringWithFormat("%@", nullptr), "(null)");
}

TEST(FormatTest, MismatchedArgumentsKeepTheFormatText) {
  EXPECT_EQ(stringWithFormat("%d and %d", 1), "1 and %d");
  EXPECT_EQ(stringWithFormat("%d", "text"), "%d");
  EXPECT_EQ(stringWithFormat("%d", 1.5), "%d");  // a real is not truncated silently
  EXPECT_EQ(stringWithFormat("%d", Value("12")), "%d");
  EXPECT_EQ(stringWithFormat("%n|%d", 1), "%n|1");  // "%n" is never honoured and takes no argument
  EXPECT_EQ(stringWithFormat("%s"), "%s");
  EXPECT_EQ(stringWithFormat("%p", 5), "%p");
  EXPECT_EQ(stringWithFormat("100%"), "100%");
  // A width this large is refused instead of producing about a hundred million characters; the
  // text after it is still copied.
  EXPECT_EQ(stringWithFormat("%99999999d|x", 1), "%99999999d|x");
  EXPECT_EQ(stringWithFormat("%3$@", "a"), "%3$@");
  // The precision must be an integer; "a" is not, so the whole conversion stays.
  EXPECT_EQ(stringWithFormat("%.*f", "a", 1.0), "%.*f");
  EXPECT_EQ(stringWithFormat("plain", 1, 2), "plain");
}

}  // namespace
