/*
 * Checks how a node is chosen from a looked-up list, how failover leaves a bad node, and how
 * probes update what is known about each one. Building a KNSServerNode with a list stores the list
 * and picks the current node; building one without a list reads the stored state back. Records and
 * current ids live in the defaults, keyed by type and network kind, so separately built objects
 * and the model see the same data. Most tests therefore seed records first, hand over a list next,
 * and read the result through a fresh object or the model.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HubTestSupport.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSServerNodes/KNSServerNode.h"

using foundation::Value;

namespace {

// One row describes both a node in the lookup's list and, if known is set, its earlier record. The
// active and response values are used only for known entries.
struct Entry {
  std::string id;
  bool known = false;  // has a record from before (else the lookup brings it new)
  // 1 marks a usable node, 0 one that failed.
  int active = 1;
  // Seconds, where 0.0 means not measured rather than infinitely fast.
  double response = 0.0;
};

Value nodeList(const std::vector<Entry>& entries) {
  Value list = Value::array();
  for (const auto& entry : entries) {
    Value node = Value::dictionary();
    node.set("node_id", entry.id);
    // The address is derived from the id so that tests can rebuild the expected URL, and it is
    // https because entries with other schemes are skipped.
    node.set("base_url", "https://node-" + entry.id + ".invalid");
    list.push(node);
  }
  return list;
}

// Records as earlier probes left them, then the lookup's list taken by the server node.
void seed(const std::string& type, const std::vector<Entry>& entries, bool is3G = false) {
  for (const auto& entry : entries) {
    // A new entry gets no record here; the server node creates it when it takes the list.
    if (!entry.known) continue;
    // Built by nodeList() so that the record has the same address as the later list. A differing
    // address would make the server node start the record afresh and lose the seeded values.
    Value node = nodeList({entry}).at(0);
    KNSNodeBaseURL record(type, entry.id, is3G, node);
    record.updateBaseURLStatus(entry.active, entry.response, foundation::Date::now(), is3G);
  }
}

class ServerNodeTest : public hubtest::HubTest {};

TEST_F(ServerNodeTest, ChoiceAfterALookup) {
  struct Row {
    const char* name;
    std::vector<Entry> entries;
    const char* chosen;
  };
  // In the first row a has no time and b has 0.3, and b wins: an unmeasured node must not count as
  // the fastest. Only when no usable node has a time does list order decide.
  const std::vector<Row> rows = {
      {"an entry probed at 0.3 s beats a new first one", {{"a"}, {"b", true, 1, 0.3}}, "b"},
      {"equal times: the earlier entry", {{"a", true, 1, 0.3}, {"b", true, 1, 0.3}}, "a"},
      {"the smallest time wins", {{"a", true, 1, 0.5}, {"b", true, 1, 0.2}, {"c", true, 1, 0.4}}, "b"},
      {"nothing measured: the first usable", {{"a", true, 0, 0.0}, {"b"}, {"c"}}, "b"},
      {"nothing usable: the first", {{"a", true, 0, 0.0}, {"b", true, 0, 0.0}}, "a"},
  };
  for (const auto& row : rows) {
    // The row's position gives each row its own type, T0, T1 and so on, so records of a and b from
    // one row cannot leak into the next.
    std::string type = std::string("T") + std::to_string(&row - rows.data());
    seed(type, row.entries);
    KNSServerNode node(type, false, nodeList(row.entries));
    EXPECT_EQ(node.m_strCurrentNodeID, row.chosen) << row.name;
    EXPECT_EQ(model()->getBaseUrlOfType(type), std::string("https://node-") + row.chosen + ".invalid") << row.name;
  }
}

TEST_F(ServerNodeTest, FailoverMovesToTheNextUsableOrTheFollowingEntry) {
  struct Row {
    const char* name;
    std::vector<Entry> entries;
    const char* current;
    std::optional<std::string> next;
  };
  // Failover first marks the current node unusable, then looks for a measured usable node, then
  // for any usable one, and last takes the entry after the current one. In the second row b is
  // usable but unmeasured, so c at 0.2 is taken. In the last row c has no entry after it, and
  // there is no wrapping round to a.
  const std::vector<Row> rows = {
      {"B and C unusable: the entry after A", {{"a", true, 1, 0.1}, {"b", true, 0}, {"c", true, 0}}, "a", "b"},
      {"the usable entry with the smallest time",
       {{"a", true, 1, 0.1}, {"b", true, 1, 0}, {"c", true, 1, 0.2}},
       "a",
       "c"},
      {"else the first usable", {{"a", true, 0}, {"b", true, 1, 0.1}, {"c", true, 1, 0}}, "b", "c"},
      {"current last, none usable: none", {{"a", true, 0}, {"b", true, 0}, {"c", true, 1, 0.1}}, "c", std::nullopt},
  };
  for (const auto& row : rows) {
    std::string type = std::string("F") + std::to_string(&row - rows.data());
    seed(type, row.entries);
    KNSServerNode(type, false, nodeList(row.entries));
    // Writes the current id directly, so that the row does not depend on which node the
    // constructor picked.
    defaults()->setString(KNSServerNode::getDefaultKeyOfBaseURL(type, false), row.current);
    clearSent();
    auto next = model()->findNextBaseUrlByNodeType(type);
    // Reads the record back from the defaults. The node that was left is marked down even when
    // there is no other node to move to.
    KNSNodeBaseURL invalidated(type, row.current, false);
    EXPECT_EQ(invalidated.m_iActiveFlag, 0) << row.name;
    EXPECT_EQ(invalidated.m_intervalResponseTime, 0.0) << row.name;
    EXPECT_TRUE(invalidated.m_dateLastCheckTime.has_value()) << row.name;
    if (row.next) {
      EXPECT_EQ(next, "https://node-" + *row.next + ".invalid") << row.name;
      EXPECT_EQ(KNSServerNode(type, false).m_strCurrentNodeID, *row.next) << row.name;
      EXPECT_TRUE(sent().empty()) << row.name;
    } else {
      EXPECT_FALSE(next) << row.name;
      EXPECT_EQ(KNSServerNode(type, false).m_strCurrentNodeID, row.current) << row.name;
      // The count is taken without turning the run loop, so the three probes must go out within
      // the failover call. A failover that finds a node sends none.
      EXPECT_EQ(sent().size(), row.entries.size()) << row.name << ": every URL is probed";
    }
  }
  EXPECT_FALSE(model()->findNextBaseUrlByNodeType(""));
}

TEST_F(ServerNodeTest, TypesSharingANodeIdKeepTheirOwnAddresses) {
  // Both lists use the id 1, so only the type in the record's key keeps the two addresses apart.
  Value us = Value::array();
  Value srs = Value::array();
  us.push(Value(Value::Dictionary{{"node_id", "1"}, {"base_url", "https://us.invalid"}}));
  srs.push(Value(Value::Dictionary{{"node_id", "1"}, {"base_url", "https://srs.invalid"}}));
  KNSServerNode("US", false, us);
  KNSServerNode("SRS", false, srs);
  EXPECT_EQ(model()->getBaseUrlOfType("US"), "https://us.invalid");
  EXPECT_EQ(model()->getBaseUrlOfType("SRS"), "https://srs.invalid");
  EXPECT_TRUE(defaults()->hasObject("lookup_SRS.1_wifi"));
  EXPECT_TRUE(defaults()->hasObject("lookup_US.1_wifi"));
}

TEST_F(ServerNodeTest, EntriesWithoutATextIdOrAnHttpsAddressAreSkipped) {
  Value list = Value::array();
  // In turn: a number as id, a file address, plain http, an empty id, and a value that is no
  // dictionary. Only e passes every check.
  list.push(Value(Value::Dictionary{{"node_id", 7}, {"base_url", "https://a.invalid"}}));
  list.push(Value(Value::Dictionary{{"node_id", "b"}, {"base_url", "file:///etc/passwd"}}));
  list.push(Value(Value::Dictionary{{"node_id", "c"}, {"base_url", "http://c.invalid"}}));
  list.push(Value(Value::Dictionary{{"node_id", ""}, {"base_url", "https://d.invalid"}}));
  list.push(Value("not an entry"));
  list.push(Value(Value::Dictionary{{"node_id", "e"}, {"base_url", "https://e.invalid"}}));
  KNSServerNode node("SRS", false, list);
  ASSERT_EQ(node.entries().size(), 1u);
  EXPECT_EQ(node.m_strCurrentNodeID, "e");
  // The stored list is filtered too, so a later object reading it back does not meet the skipped
  // entries.
  EXPECT_EQ(defaults()->arrayForKey("content_of_SRS_wifi").size(), 1u);
}

TEST_F(ServerNodeTest, AChangedAddressStartsItsRecordAfreshAndUnchangedOnesKeepTheirs) {
  seed("SRS", {{"a", true, 1, 0.4}, {"b", true, 0, 0.0}});
  Value list = nodeList({{"a"}, {"b"}});
  // Changes the entry inside the list itself, so only b moves while a keeps its address.
  list.asArray()->at(1).set("base_url", "https://moved.invalid");
  KNSServerNode("SRS", false, list);
  KNSNodeBaseURL a("SRS", "a", false);
  KNSNodeBaseURL b("SRS", "b", false);
  EXPECT_EQ(a.m_intervalResponseTime, 0.4);
  EXPECT_TRUE(a.m_dateLastCheckTime.has_value());
  EXPECT_EQ(b.m_strBaseURL, "https://moved.invalid");
  // The record was seeded with 0. What was learnt about the old address does not apply to the new
  // one, so the node counts as usable and unmeasured again.
  EXPECT_EQ(b.m_iActiveFlag, 1);
  EXPECT_EQ(b.m_intervalResponseTime, 0.0);
  EXPECT_FALSE(b.m_dateLastCheckTime.has_value());
  EXPECT_FALSE(defaults()->dictionaryForKey("lookup_SRS.b_wifi").has("last_check_time"));
}

TEST_F(ServerNodeTest, AnEmptyListKeepsThePreviousAddressAndFailsOverToNone) {
  KNSServerNode("SRS", false, nodeList({{"a"}}));
  // An empty list must not wipe the address in use, but it leaves failover without a candidate.
  KNSServerNode("SRS", false, Value::array());
  EXPECT_EQ(model()->getBaseUrlOfType("SRS"), "https://node-a.invalid");
  EXPECT_FALSE(model()->findNextBaseUrlByNodeType("SRS"));
  EXPECT_EQ(model()->getBaseUrlOfType("SRS"), "https://node-a.invalid");
}

TEST_F(ServerNodeTest, WifiAndMobileDataRecordsNeverMix) {
  KNSServerNode("SRS", false, nodeList({{"a"}}));
  Value mobile = nodeList({{"m"}});
  KNSServerNode("SRS", true, mobile);
  EXPECT_EQ(KNSServerNode("SRS", false).m_strCurrentNodeID, "a");
  EXPECT_EQ(KNSServerNode("SRS", true).m_strCurrentNodeID, "m");
  // The model's flag selects which of the two stored sets is read, and switching it back shows
  // that neither set was changed.
  model()->m_b3G = true;
  EXPECT_EQ(model()->getBaseUrlOfType("SRS"), "https://node-m.invalid");
  model()->m_b3G = false;
  EXPECT_EQ(model()->getBaseUrlOfType("SRS"), "https://node-a.invalid");
}

TEST_F(ServerNodeTest, ProbesMeasureUsableNodesAndMarkOthersUnusable) {
  auto& good = service_.srs();
  auto& bad = service_.addNode("SRS");  // not started: this one is made to answer below
  ASSERT_TRUE(bad.start());
  fakeservice::RouteScript fail;
  fail.status = 500;
  bad.script("/", fail);
  Value list = Value::array();
  list.push(Value(Value::Dictionary{{"node_id", "good"}, {"base_url", good.baseUrl()}}));
  list.push(Value(Value::Dictionary{{"node_id", "bad"}, {"base_url", bad.baseUrl()}}));
  // Nothing is expected to listen on port 1, so the connection fails without any HTTP reply,
  // unlike the node that answers 500.
  list.push(Value(Value::Dictionary{{"node_id", "dead"}, {"base_url", "https://127.0.0.1:1"}}));
  KNSServerNode node("SRS", false, list);
  node.checkAllBaseURL();
  // Waits only for the two nodes that answer. The dead one never gets a check time, so including
  // it would make the wait run out.
  runUntil([&] {
    return KNSNodeBaseURL("SRS", "good", false).m_dateLastCheckTime &&
           KNSNodeBaseURL("SRS", "bad", false).m_dateLastCheckTime;
  });
  // Gives the failed connection time to end, so that the unchanged record below is a result and
  // not just an early look.
  settle(0.2);
  KNSNodeBaseURL probedGood("SRS", "good", false);
  KNSNodeBaseURL probedBad("SRS", "bad", false);
  KNSNodeBaseURL probedDead("SRS", "dead", false);
  EXPECT_EQ(probedGood.m_iActiveFlag, 1);
  EXPECT_GT(probedGood.m_intervalResponseTime, 0.0);
  EXPECT_EQ(probedGood.m_strLastCheckEnvironment, "wifi");
  EXPECT_EQ(probedBad.m_iActiveFlag, 0);
  EXPECT_EQ(probedBad.m_intervalResponseTime, 0.0);
  // No reply at all changes nothing.
  EXPECT_EQ(probedDead.m_iActiveFlag, 1);
  EXPECT_FALSE(probedDead.m_dateLastCheckTime);
  EXPECT_EQ(node.m_strCurrentNodeID, "good") << "probing never moves the current node";
}

}  // namespace
