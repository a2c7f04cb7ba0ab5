#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KNSNodeBaseURL.h"
#include "platform/foundation/Value.h"

// The base URLs of one node type on one network kind, over the user defaults: the node list of
// the last good lookup, a health record per URL and the id of the current one. Short-lived, like
// its entries; every query reads the defaults afresh.
class KNSServerNode {
 public:
  // Probes give up after this long.
  static constexpr double kProbeTimeoutSeconds = 10.0;

  // From the stored list and current node id.
  KNSServerNode(std::string nodeType, bool is3G);
  // Takes a lookup's node list for the type (updateNodeWithLookupResult).
  KNSServerNode(std::string nodeType, bool is3G, const foundation::Value& lookupResult);

  // The entries a client can use: objects with a non-empty text "node_id" and an https
  // "base_url", in order. Anything else a server lists is skipped.
  static foundation::Value usableEntries(const foundation::Value& nodeList);

  void updateNodeWithLookupResult(const foundation::Value& nodeList);
  // The base URL in the current node's record, or none.
  std::optional<std::string> getCurrentNodeBaseURL() const;
  // Invalidates the current URL and moves to the next one; none when there is no next (all URLs
  // are then probed).
  std::optional<std::string> findNextValidBaseURL();
  void invalidateCurrentBaseURL();
  void resetCurrentNodeID();
  // A GET of every base URL at once; each reply updates that URL's record.
  void checkAllBaseURL();

  static std::string getDefaultKeyOfNodeContent(const std::string& nodeType, bool is3G);
  static std::string getDefaultKeyOfBaseURL(const std::string& nodeType, bool is3G);

  const std::vector<KNSNodeBaseURL>& entries() const { return m_marrayNodeBaseURL; }

  std::string m_strNodeType;
  std::string m_strCurrentNodeID;
  bool m_b3G = false;
  std::vector<KNSNodeBaseURL> m_marrayNodeBaseURL;

 private:
  void retrieveNodeBaseURLs();
  void retrieveCurrentNodeID();
  void storeCurrentNodeID();
  // The choice rule's first two steps: the usable entry with the smallest measured time, else the
  // first usable one; -1 when none is usable.
  int chooseUsable() const;
  int currentPosition() const;
};
