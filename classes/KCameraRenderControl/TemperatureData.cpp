/*
 * Loads a list of tone curves once, keeps an index into it, and composes the chosen curve with a
 * caller's curve, channel by channel. Reads of the current entry pass through temperatures(),
 * which loads on first need, and getCurrentTemperatureDict(), which corrects the index. The fusion
 * leaves its result in the End tables, so a later index change does not show there until the
 * fusion runs again.
 */
#include "TemperatureData.h"

#include <utility>

#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SharedObject.h"

std::shared_ptr<TemperatureData> TemperatureData::sharedObject() {
  return foundation::sharedObject<TemperatureData>([] { return std::make_shared<TemperatureData>(); });
}

void TemperatureData::resetSharedObjectForTesting() { foundation::SharedSlot<TemperatureData>::resetForTesting(); }

TemperatureData::TemperatureData(foundation::Value temperatures) : m_arrayTemperatures(std::move(temperatures)) {}

const foundation::Value& TemperatureData::temperatures() {
  // An unset optional means not loaded yet. A failed load still stores an empty array, so the file
  // is read and the failure logged only once per object.
  if (!m_arrayTemperatures) {
    foundation::Value loaded = foundation::Value::array();
    const auto path = foundation::AppHome::pathForResource(kTemperatureResource, kTemperatureType);
    if (!path) {
      KLOG("temperature curves missing: %s.%s", kTemperatureResource, kTemperatureType);
    } else if (auto read = foundation::PropertyList::readFile(*path); read && read->isArray()) {
      loaded = read.take();
    } else {
      KLOG("temperature curves unreadable: %s", read ? "not an array" : read.error().c_str());
    }
    m_arrayTemperatures = std::move(loaded);
  }
  return *m_arrayTemperatures;
}

void TemperatureData::setCurrentTemperatureIndex(int index) {
  temperatures();
  currentIndex_ = index;
}

int TemperatureData::temperatureCount() { return static_cast<int>(temperatures().size()); }

foundation::Value TemperatureData::getCurrentTemperatureDict() {
  const foundation::Value& all = temperatures();
  // The correction is written back, not just applied to this read: with 5 entries, the default
  // index 7 becomes 0 here.
  if (currentIndex_ < 0 || currentIndex_ >= static_cast<int>(all.size())) currentIndex_ = 0;
  return all.at(static_cast<std::size_t>(currentIndex_));
}

std::string TemperatureData::channelString(const char* key) {
  const foundation::Value v = getCurrentTemperatureDict().get(key);
  // An entry of another type counts as a missing channel.
  return v.isString() ? v.asString() : curvetable::identityString();
}

std::string TemperatureData::getRGammaString() { return channelString(curvetable::kGammaR); }
std::string TemperatureData::getGGammaString() { return channelString(curvetable::kGammaG); }
std::string TemperatureData::getBGammaString() { return channelString(curvetable::kGammaB); }

void TemperatureData::FusionTemperatureAndNewLookUpTableWithDictIn(const foundation::Value& userCurveTable) {
  const foundation::Value current = getCurrentTemperatureDict();
  m_rGammaData = curvetable::channel(current, curvetable::kGammaR);
  m_gGammaData = curvetable::channel(current, curvetable::kGammaG);
  m_bGammaData = curvetable::channel(current, curvetable::kGammaB);
  const curvetable::Table r = curvetable::channel(userCurveTable, curvetable::kGammaR);
  const curvetable::Table g = curvetable::channel(userCurveTable, curvetable::kGammaG);
  const curvetable::Table b = curvetable::channel(userCurveTable, curvetable::kGammaB);
  for (std::size_t i = 0; i < curvetable::kEntries; ++i) {
    // The temperature output is the index into the user's curve: if temperature maps 100 to 110
    // and the user's curve maps 110 to 90, entry 100 becomes 90. Swapping the two lookups would
    // give a different curve.
    m_rGammaDataEnd[i] = r[m_rGammaData[i]];
    m_gGammaDataEnd[i] = g[m_gGammaData[i]];
    m_bGammaDataEnd[i] = b[m_bGammaData[i]];
  }
}
