#pragma once

#include <memory>
#include <optional>
#include <string>

#include "KCurveTable.h"
#include "platform/foundation/Value.h"

// The colour-temperature curves of the editor's temperature slider, and the fusion of the user's
// tone curve with the chosen one: a colour value passes the temperature curve first and the
// user's curve second.
//
// Used on the main thread only (the editor's callbacks and the fusion run there).
class TemperatureData {
 public:
  static constexpr char kTemperatureResource[] = "temperature_plist";
  static constexpr char kTemperatureType[] = "plist";
  static constexpr int kDefaultTemperatureIndex = 7;

  // The single object, made on first use and never destroyed.
  static std::shared_ptr<TemperatureData> sharedObject();
  // For tests: the next sharedObject() makes a fresh object (reading the bundle of that moment).
  static void resetSharedObjectForTesting();

  // Reads the bundle's curves on first use.
  TemperatureData() = default;
  // Over the given array of curve table dictionaries (tests, tools).
  explicit TemperatureData(foundation::Value temperatures);

  // Stores the index without a range check (the next read of the current entry applies it).
  void setCurrentTemperatureIndex(int index);
  int m_iCurrentIndexOfTemperature() const { return currentIndex_; }
  int temperatureCount();

  // The current entry. An index at or past the count, or below 0, is first reset to 0 and stays
  // 0; with no curves at all the entry is null.
  foundation::Value getCurrentTemperatureDict();
  // The current entry's channel strings unchanged; a channel the entry lacks reads as the
  // identity, so a missing table tints nothing.
  std::string getRGammaString();
  std::string getGGammaString();
  std::string getBGammaString();

  // Fills the fused tables: fused[i] = user[temperature[i]] per channel.
  void FusionTemperatureAndNewLookUpTableWithDictIn(const foundation::Value& userCurveTable);
  std::string getDecodeEndRGammaString() const { return curvetable::encode(m_rGammaDataEnd); }
  std::string getDecodeEndGGammaString() const { return curvetable::encode(m_gGammaDataEnd); }
  std::string getDecodeEndBGammaString() const { return curvetable::encode(m_bGammaDataEnd); }

  // The decoded current temperature curve and the last fused curve, per channel.
  curvetable::Table m_rGammaData = curvetable::identity();
  curvetable::Table m_gGammaData = curvetable::identity();
  curvetable::Table m_bGammaData = curvetable::identity();
  curvetable::Table m_rGammaDataEnd = curvetable::identity();
  curvetable::Table m_gGammaDataEnd = curvetable::identity();
  curvetable::Table m_bGammaDataEnd = curvetable::identity();

 private:
  const foundation::Value& temperatures();
  std::string channelString(const char* key);

  std::optional<foundation::Value> m_arrayTemperatures;  // loaded on first use
  int currentIndex_ = kDefaultTemperatureIndex;
};
