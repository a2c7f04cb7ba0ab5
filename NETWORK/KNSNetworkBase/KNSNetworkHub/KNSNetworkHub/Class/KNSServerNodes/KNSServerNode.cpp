/*
 * Keeps the servers of one node type and network kind in the user defaults and decides which of
 * them is current. A lookup's list is filtered, stored and turned into entries with health
 * records, and then a current id is chosen and stored. When the current address fails,
 * findNextValidBaseURL marks it down and moves on, or probes the whole list when nothing is left.
 * Probe replies go to the stored records and not to this object's entries, so they count for
 * objects built later.
 */
#include "KNSServerNode.h"

#include <cctype>
#include <chrono>
#include <memory>

#include "platform/foundation/Date.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"

using foundation::UserDefaults;
using foundation::Value;

namespace {

bool isHttpsURL(const std::string& url) {
  static const std::string kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  }
  return true;
}

}  // namespace

KNSServerNode::KNSServerNode(std::string nodeType, bool is3G) : m_strNodeType(std::move(nodeType)), m_b3G(is3G) {
  retrieveNodeBaseURLs();
  retrieveCurrentNodeID();
}

KNSServerNode::KNSServerNode(std::string nodeType, bool is3G, const Value& lookupResult)
    : m_strNodeType(std::move(nodeType)), m_b3G(is3G) {
  // Read first because an empty lookup makes resetCurrentNodeID return early; the stored id then
  // stays current.
  retrieveCurrentNodeID();
  updateNodeWithLookupResult(lookupResult);
}

std::string KNSServerNode::getDefaultKeyOfNodeContent(const std::string& nodeType, bool is3G) {
  return "content_of_" + nodeType + "_" + KNSNodeBaseURL::kindSuffix(is3G);
}

std::string KNSServerNode::getDefaultKeyOfBaseURL(const std::string& nodeType, bool is3G) {
  return "baseurl_of_" + nodeType + "_" + KNSNodeBaseURL::kindSuffix(is3G);
}

// The result is an array whatever comes in, so callers may dereference asArray() without a check.
Value KNSServerNode::usableEntries(const Value& nodeList) {
  Value entries = Value::array();
  if (!nodeList.isArray()) return entries;
  for (const Value& entry : *nodeList.asArray()) {
    Value id = entry.get("node_id");
    Value url = entry.get("base_url");
    if (!id.isString() || id.asString().empty() || !url.isString() || !isHttpsURL(url.asString())) continue;
    entries.push(entry);
  }
  return entries;
}

void KNSServerNode::retrieveNodeBaseURLs() {
  m_marrayNodeBaseURL.clear();
  Value stored = UserDefaults::standard()->arrayForKey(getDefaultKeyOfNodeContent(m_strNodeType, m_b3G));
  Value entries = usableEntries(stored);
  for (const Value& entry : *entries.asArray()) {
    m_marrayNodeBaseURL.emplace_back(m_strNodeType, entry.get("node_id").asString(), m_b3G);
  }
}

void KNSServerNode::retrieveCurrentNodeID() {
  auto id = UserDefaults::standard()->stringForKey(getDefaultKeyOfBaseURL(m_strNodeType, m_b3G));
  m_strCurrentNodeID = id.value_or("");
}

void KNSServerNode::storeCurrentNodeID() {
  auto defaults = UserDefaults::standard();
  defaults->setString(getDefaultKeyOfBaseURL(m_strNodeType, m_b3G), m_strCurrentNodeID);
  defaults->synchronize();
}

void KNSServerNode::updateNodeWithLookupResult(const Value& nodeList) {
  Value entries = usableEntries(nodeList);
  auto defaults = UserDefaults::standard();
  // Stored even when no entry passed the filter, so an empty lookup clears the stored list.
  defaults->setObject(getDefaultKeyOfNodeContent(m_strNodeType, m_b3G), entries);
  defaults->synchronize();
  m_marrayNodeBaseURL.clear();
  for (const Value& entry : *entries.asArray()) {
    m_marrayNodeBaseURL.emplace_back(m_strNodeType, entry.get("node_id").asString(), m_b3G, entry);
  }
  resetCurrentNodeID();
}

// Usable entries timed 0.30, 0 and 0.12 give position 2; if all three are 0, the second loop gives
// position 0. A time of 0 means not measured and must not win as the fastest. On a tie the earlier
// entry stays.
int KNSServerNode::chooseUsable() const {
  int best = -1;
  for (std::size_t i = 0; i < m_marrayNodeBaseURL.size(); ++i) {
    const auto& entry = m_marrayNodeBaseURL[i];
    if (!entry.isUsable() || entry.m_intervalResponseTime <= 0.0) continue;
    if (best < 0 || entry.m_intervalResponseTime < m_marrayNodeBaseURL[best].m_intervalResponseTime) {
      best = static_cast<int>(i);
    }
  }
  if (best >= 0) return best;
  for (std::size_t i = 0; i < m_marrayNodeBaseURL.size(); ++i) {
    if (m_marrayNodeBaseURL[i].isUsable()) return static_cast<int>(i);
  }
  return -1;
}

int KNSServerNode::currentPosition() const {
  for (std::size_t i = 0; i < m_marrayNodeBaseURL.size(); ++i) {
    if (m_marrayNodeBaseURL[i].m_strNodeID == m_strCurrentNodeID) return static_cast<int>(i);
  }
  return -1;
}

void KNSServerNode::resetCurrentNodeID() {
  if (m_marrayNodeBaseURL.empty()) return;
  int chosen = chooseUsable();
  // With nothing usable the first entry becomes current, so a non-empty list still yields an id.
  if (chosen < 0) chosen = 0;
  m_strCurrentNodeID = m_marrayNodeBaseURL[chosen].m_strNodeID;
  storeCurrentNodeID();
}

std::optional<std::string> KNSServerNode::getCurrentNodeBaseURL() const {
  if (m_strCurrentNodeID.empty()) return std::nullopt;
  // Built anew from the stored record, so a change made there since this object was created is
  // seen.
  KNSNodeBaseURL current(m_strNodeType, m_strCurrentNodeID, m_b3G);
  if (current.m_strBaseURL.empty()) return std::nullopt;
  return current.m_strBaseURL;
}

void KNSServerNode::invalidateCurrentBaseURL() {
  if (m_marrayNodeBaseURL.empty()) return;
  int position = currentPosition();
  KNSNodeBaseURL& current = m_marrayNodeBaseURL[position < 0 ? 0 : position];
  foundation::Date now = foundation::Date::now();
  // The entry in memory is marked as well as the stored record below, because chooseUsable reads
  // only the entries.
  current.m_iActiveFlag = 0;
  current.m_intervalResponseTime = 0.0;
  current.m_dateLastCheckTime = now;
  // The stored record of the current id, written from its own base URL (an id without a record
  // gets none).
  KNSNodeBaseURL record(m_strNodeType, m_strCurrentNodeID.empty() ? current.m_strNodeID : m_strCurrentNodeID, m_b3G);
  if (!record.m_strBaseURL.empty()) record.updateBaseURLStatus(0, 0.0, now, m_b3G);
}

// Take entries A, B, C with A current: A is marked down, then the best usable one is taken, and if
// none is usable B is tried merely because it follows. With C current and none usable there is no
// next, so the current id stays, all are probed and the result is none.
std::optional<std::string> KNSServerNode::findNextValidBaseURL() {
  invalidateCurrentBaseURL();
  int position = currentPosition();
  if (position < 0) position = 0;
  int chosen = chooseUsable();
  if (chosen < 0 && position + 1 < static_cast<int>(m_marrayNodeBaseURL.size())) chosen = position + 1;
  if (chosen < 0) {
    checkAllBaseURL();
    return std::nullopt;
  }
  m_strCurrentNodeID = m_marrayNodeBaseURL[chosen].m_strNodeID;
  storeCurrentNodeID();
  return getCurrentNodeBaseURL();
}

void KNSServerNode::checkAllBaseURL() {
  auto client = net::HttpClient::shared();
  for (const auto& entry : m_marrayNodeBaseURL) {
    if (entry.m_strBaseURL.empty()) continue;
    // The reply handler gets copies and no pointer to this object, which may be gone by the time a
    // reply arrives.
    std::string type = m_strNodeType;
    std::string id = entry.m_strNodeID;
    std::string url = entry.m_strBaseURL;
    bool is3G = m_b3G;
    // Measured on the steady clock: how long the server took, whatever clock the loop runs on.
    auto start = std::chrono::steady_clock::now();
    net::HttpHandlers handlers;
    handlers.completed = [type, id, url, is3G, start](int status, const std::string&) {
      double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      KNSNodeBaseURL record(type, id, is3G);
      // A lookup that moved the node meanwhile has made this reply about an address it no longer has.
      if (record.m_strBaseURL != url) return;
      // Redirects count as usable: a 302 after 0.25 s stores 1 and 0.25, a 404 stores 0 and 0.
      bool usable = status > 100 && status < 400;
      record.updateBaseURLStatus(usable ? 1 : 0, usable ? elapsed : 0.0, foundation::Date::now(), is3G);
    };
    // Without a reply the record keeps its earlier flag and time.
    handlers.failed = [](const net::HttpError&) {};
    client->send(net::HttpRequest::get(url, kProbeTimeoutSeconds), std::move(handlers));
  }
}
