#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

// One base URL of a node type with its health, over its record in the user defaults. Short-lived:
// made for one query or one lookup result; the record is what lasts.
//
// Records are keyed by node type and node id together ("lookup_SRS.1_wifi"), so two node types
// that happen to share an id never read each other's address.
class KNSNodeBaseURL {
 public:
  // Loads the record of (type, id, kind); without one the base URL is empty and the rest 0.
  KNSNodeBaseURL(std::string nodeType, std::string nodeID, bool is3G);
  // The same, then takes the lookup's node entry (updateBaseURLWithLookupResult).
  KNSNodeBaseURL(std::string nodeType, std::string nodeID, bool is3G, const foundation::Value& lookupResult);

  void retrieveBaseURLInfo();
  // A "base_url" other than the loaded one is a new URL: usable, not measured, never checked.
  // The record is stored either way, with the object's network kind.
  void updateBaseURLWithLookupResult(const foundation::Value& entry);
  // Sets the four values and stores the record with the object's base URL.
  void updateBaseURLStatus(int activeFlag, double responseTime, std::optional<foundation::Date> lastCheckTime,
                           bool lastCheckEnvironment3G);
  std::string getUserDefaultsKey() const;
  static std::string userDefaultsKey(const std::string& nodeType, const std::string& nodeID, bool is3G);
  // "wifi" or "3g".
  static const char* kindSuffix(bool is3G);

  bool isUsable() const { return m_iActiveFlag > 0; }

  bool m_b3G = false;
  std::string m_strNodeType;
  std::string m_strNodeID;
  std::string m_strBaseURL;
  int m_iActiveFlag = 0;
  std::optional<foundation::Date> m_dateLastCheckTime;
  double m_intervalResponseTime = 0.0;
  std::string m_strLastCheckEnvironment;

 private:
  void store() const;
};
