// Gamma strings, the colour-temperature table and the fusion of a user curve with a temperature
// curve.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "FilterTestSupport.h"
#include "classes/KCameraRenderControl/KCurveTable.h"
#include "classes/KCameraRenderControl/TemperatureData.h"

namespace {

using curvetable::Table;
using foundation::Value;

Table tableOf(int (*f)(int)) {
  Table t{};
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(f(i));
  return t;
}

std::string numbers(int count, int (*f)(int)) {
  std::string s;
  for (int i = 0; i < count; ++i) s += (i ? "," : "") + std::to_string(f(i));
  return s;
}

TEST(GammaString, EncodesTheEntriesInDecimalJoinedByCommas) {
  const std::string identity = curvetable::identityString();
  EXPECT_EQ(std::count(identity.begin(), identity.end(), ','), 255);
  EXPECT_EQ(identity.substr(0, 8), "0,1,2,3,");
  EXPECT_EQ(identity.substr(identity.size() - 8), ",254,255");
  EXPECT_EQ(identity.find(' '), std::string::npos);
  EXPECT_EQ(curvetable::decode(identity), curvetable::identity());
}

struct Decoding {
  const char* what;
  std::string text;
  Table expected;
  friend void PrintTo(const Decoding& d, std::ostream* os) { *os << d.what; }
};

class GammaStringDecoding : public ::testing::TestWithParam<Decoding> {};

TEST_P(GammaStringDecoding, FollowsTheReadingRule) {
  EXPECT_EQ(curvetable::decode(GetParam().text), GetParam().expected);
}

Table withHead(std::initializer_list<int> head) {
  Table t = curvetable::identity();
  int i = 0;
  for (int v : head) t[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(v);
  return t;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GammaStringDecoding,
    ::testing::Values(
        // A short table keeps the identity where it has no entries, never undefined bytes.
        Decoding{"short", "9,8,7", withHead({9, 8, 7})}, Decoding{"empty", "", curvetable::identity()},
        Decoding{"zerosThenShort", numbers(10, [](int) { return 0; }), withHead({0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        // Entries past the 256th are not read.
        Decoding{"longer", numbers(300, [](int i) { return (i * 7) % 256; }),
                 tableOf([](int i) { return (i * 7) % 256; })},
        // Each value keeps its low 8 bits; a piece is read as the platform reads a number's text.
        Decoding{"lowBits", "256,-1,511,300", withHead({0, 255, 255, 44})},
        Decoding{"text", "abc, 7,8x,", withHead({0, 7, 8, 0})}),
    [](const auto& param) { return std::string(param.param.what); });

// A table of `count` curves: curve k has red constant 100 + k, green and blue the identity.
Value markedTemperatures(int count) {
  Value list = Value::array();
  for (int k = 0; k < count; ++k) list.push(filtertest::markedCurve(100 + k));
  return list;
}

TEST(TemperatureData, StartsAtTheMiddleCurve) {
  TemperatureData data(markedTemperatures(15));
  EXPECT_EQ(data.m_iCurrentIndexOfTemperature(), 7);
  EXPECT_EQ(filtertest::markOf(data.getCurrentTemperatureDict()), 107);
}

TEST(TemperatureData, AnIndexOutsideTheTableFallsBackToTheFirstCurveAndStaysThere) {
  for (int index : {12, 10, -1}) {
    TemperatureData data(markedTemperatures(10));
    data.setCurrentTemperatureIndex(index);
    EXPECT_EQ(data.m_iCurrentIndexOfTemperature(), index);  // stored without a range check
    EXPECT_EQ(filtertest::markOf(data.getCurrentTemperatureDict()), 100) << index;
    EXPECT_EQ(data.m_iCurrentIndexOfTemperature(), 0);
  }
}

TEST(TemperatureData, ChannelStringsAreTheEntrysOwnTextOrTheIdentityWhenMissing) {
  Value entry = Value::dictionary();
  entry.set(curvetable::kGammaR, "1,2");  // returned unchanged, short or not
  entry.set(curvetable::kGammaB, 5);      // not a string
  TemperatureData data(Value(Value::Array{entry}));
  data.setCurrentTemperatureIndex(0);
  EXPECT_EQ(data.getRGammaString(), "1,2");
  EXPECT_EQ(data.getGGammaString(), curvetable::identityString());
  EXPECT_EQ(data.getBGammaString(), curvetable::identityString());
}

struct Fusion {
  const char* what;
  Table temperature;
  Table user;
  Table expected;
  friend void PrintTo(const Fusion& f, std::ostream* os) { *os << f.what; }
};

class TemperatureFusion : public ::testing::TestWithParam<Fusion> {};

// The colour passes the temperature curve first, then the user's: fused[i] = user[temperature[i]].
TEST_P(TemperatureFusion, AppliesTheTemperatureCurveFirst) {
  const Fusion& f = GetParam();
  const Table id = curvetable::identity();
  // Each channel fused on its own: red and blue carry the case, green stays the identity.
  TemperatureData data(Value(Value::Array{curvetable::make(f.temperature, id, f.temperature)}));
  data.setCurrentTemperatureIndex(0);
  data.FusionTemperatureAndNewLookUpTableWithDictIn(curvetable::make(f.user, id, f.user));
  EXPECT_EQ(data.m_rGammaDataEnd, f.expected);
  EXPECT_EQ(data.m_gGammaDataEnd, id);
  EXPECT_EQ(data.m_bGammaDataEnd, f.expected);
  EXPECT_EQ(data.getDecodeEndRGammaString(), curvetable::encode(f.expected));
  EXPECT_EQ(data.m_rGammaData, f.temperature);
}

const Table kHalf = tableOf([](int i) { return i / 2; });
const Table kDouble = tableOf([](int i) { return std::min(2 * i, 255); });
const Table kInvert = tableOf([](int i) { return 255 - i; });
const Table kWhite = tableOf([](int) { return 255; });

INSTANTIATE_TEST_SUITE_P(
    Cases, TemperatureFusion,
    ::testing::Values(Fusion{"identityUser", kInvert, curvetable::identity(), kInvert},
                      Fusion{"identityTemperature", curvetable::identity(), kInvert, kInvert},
                      Fusion{"whiteUser", kHalf, kWhite, kWhite},
                      // Not commutative: double after half gives the even values, not half after double.
                      Fusion{"order", kHalf, kDouble, tableOf([](int i) { return 2 * (i / 2); })}),
    [](const auto& param) { return std::string(param.param.what); });

TEST(TemperatureData, WithoutCurvesTheFusionIsTheUsersCurve) {
  TemperatureData data{Value::array()};
  data.setCurrentTemperatureIndex(3);
  EXPECT_TRUE(data.getCurrentTemperatureDict().isNull());
  EXPECT_EQ(data.getRGammaString(), curvetable::identityString());
  data.FusionTemperatureAndNewLookUpTableWithDictIn(curvetable::make(kInvert, kHalf, kDouble));
  EXPECT_EQ(data.m_rGammaDataEnd, kInvert);
  EXPECT_EQ(data.m_gGammaDataEnd, kHalf);
  EXPECT_EQ(data.m_bGammaDataEnd, kDouble);
}

TEST(TemperatureData, TheSingleObjectReadsTheBundleTableOnFirstUse) {
  testsupport::TempHome home;
  const std::string bundle = home.useOwnResources();
  filtertest::writePlist(bundle + "/temperature_plist.plist", markedTemperatures(15));
  TemperatureData::resetSharedObjectForTesting();
  const auto data = TemperatureData::sharedObject();
  EXPECT_EQ(data, TemperatureData::sharedObject());
  EXPECT_EQ(data->temperatureCount(), 15);
  EXPECT_EQ(filtertest::markOf(data->getCurrentTemperatureDict()), 107);
  TemperatureData::resetSharedObjectForTesting();
}

}  // namespace
