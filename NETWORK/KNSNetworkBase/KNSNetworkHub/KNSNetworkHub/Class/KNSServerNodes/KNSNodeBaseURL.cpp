/*
 * Keeps one server node's base URL and its last check result, and mirrors them in the user
 * defaults. Each pairing of node type, node ID and network kind has its own record, so mobile and
 * Wi-Fi results don't overwrite each other. Construction loads the record, and both update methods
 * change the fields and store them at once.
 */
#include "KNSNodeBaseURL.h"

#include "platform/foundation/UserDefaults.h"

using foundation::UserDefaults;
using foundation::Value;

KNSNodeBaseURL::KNSNodeBaseURL(std::string nodeType, std::string nodeID, bool is3G)
    : m_b3G(is3G), m_strNodeType(std::move(nodeType)), m_strNodeID(std::move(nodeID)) {
  retrieveBaseURLInfo();
}

KNSNodeBaseURL::KNSNodeBaseURL(std::string nodeType, std::string nodeID, bool is3G, const Value& lookupResult)
    : KNSNodeBaseURL(std::move(nodeType), std::move(nodeID), is3G) {
  // The stored record is already loaded by the delegated constructor, which lets the update
  // compare the old URL with the new one.
  if (lookupResult.isDictionary()) updateBaseURLWithLookupResult(lookupResult);
}

const char* KNSNodeBaseURL::kindSuffix(bool is3G) { return is3G ? "3g" : "wifi"; }

std::string KNSNodeBaseURL::userDefaultsKey(const std::string& nodeType, const std::string& nodeID, bool is3G) {
  // Type "ET", ID "7" on mobile data gives "lookup_ET.7_3g". Changing this format would orphan the
  // records already stored.
  return "lookup_" + nodeType + "." + nodeID + "_" + kindSuffix(is3G);
}

std::string KNSNodeBaseURL::getUserDefaultsKey() const { return userDefaultsKey(m_strNodeType, m_strNodeID, m_b3G); }

void KNSNodeBaseURL::retrieveBaseURLInfo() {
  Value record = UserDefaults::standard()->dictionaryForKey(getUserDefaultsKey());
  m_strBaseURL = record.get("base_url").isString() ? record.get("base_url").asString() : std::string();
  m_iActiveFlag = record.get("active_flag").intValue();
  m_intervalResponseTime = record.get("response_time").doubleValue();
  m_dateLastCheckTime = record.get("last_check_time").dateValue();
  m_strLastCheckEnvironment =
      record.get("last_check_environment").isString() ? record.get("last_check_environment").asString() : "";
}

void KNSNodeBaseURL::updateBaseURLWithLookupResult(const Value& entry) {
  Value url = entry.get("base_url");
  std::string baseURL = url.isString() ? url.asString() : std::string();
  // A new or empty URL starts with a fresh status, since the old timing belongs to another
  // address. The same URL keeps its flag, response time and check date.
  if (baseURL != m_strBaseURL || m_strBaseURL.empty()) {
    m_iActiveFlag = 1;
    m_intervalResponseTime = 0.0;
    m_dateLastCheckTime.reset();
  }
  m_strBaseURL = baseURL;
  m_strLastCheckEnvironment = kindSuffix(m_b3G);
  store();
}

// Leaves the URL alone. The network kind passed here is only recorded as where the check ran; the
// record's key still follows m_b3G.
void KNSNodeBaseURL::updateBaseURLStatus(int activeFlag, double responseTime,
                                         std::optional<foundation::Date> lastCheckTime, bool lastCheckEnvironment3G) {
  m_iActiveFlag = activeFlag;
  m_intervalResponseTime = responseTime;
  m_dateLastCheckTime = lastCheckTime;
  m_strLastCheckEnvironment = kindSuffix(lastCheckEnvironment3G);
  store();
}

void KNSNodeBaseURL::store() const {
  Value record = Value::dictionary();
  record.set("base_url", m_strBaseURL);
  record.set("active_flag", m_iActiveFlag);
  record.set("response_time", m_intervalResponseTime);
  // The record is built anew, so without a date neither check member is written and those of an
  // earlier record disappear.
  if (m_dateLastCheckTime) {
    record.set("last_check_time", *m_dateLastCheckTime);
    record.set("last_check_environment", m_strLastCheckEnvironment);
  }
  auto defaults = UserDefaults::standard();
  defaults->setObject(getUserDefaultsKey(), record);
  defaults->synchronize();
}
