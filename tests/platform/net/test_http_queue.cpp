/*
 * Checks how OperationQueue limits, orders and cancels its requests, and how it reports the
 * unfinished ones. The "/call" route holds what it receives, so a test decides when requests end:
 * waitForHeld() confirms that they are in flight, releaseOne() or releaseAll() lets them finish,
 * and runUntil() turns the main loop so that their handlers run. Counts are taken from both the
 * queue and the node, which shows that a waiting request has really not been sent.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/net/OperationQueue.h"
#include "tests/platform/net/HttpTestSupport.h"

using fakeservice::LoggedRequest;
using fakeservice::Reply;
using fakeservice::RouteScript;
using foundation::Value;
using httptest::HttpTest;
using httptest::Outcome;
using net::HttpErrorCode;
using net::HttpRequest;
using net::OperationQueue;

namespace {

class HttpQueueTest : public HttpTest {
 protected:
  void SetUp() override {
    HttpTest::SetUp();
    node_.route("POST", "/call", [](const LoggedRequest&) { return Reply(200, R"({"rst":"ok"})"); });
    RouteScript hold;
    hold.hold = true;
    node_.script("/call", hold);
  }

  // The number travels as form field "n", which the node can read back, and in the parameters,
  // which the queue can search.
  std::shared_ptr<Outcome> add(OperationQueue& queue, int number) {
    HttpRequest request = HttpRequest::postForm(url("/call"), {{"n", std::to_string(number)}}, 20);
    request.parameters = Value(Value::Dictionary{{"n", number}, {"method", "m"}});
    auto outcome = std::make_shared<Outcome>();
    queue.add(request, httptest::recordInto(outcome));
    outcomes_.push_back(outcome);
    return outcome;
  }

  // Adds up handler calls and not requests, so one that ended twice would also show in the total.
  size_t count(bool failures) const {
    size_t n = 0;
    for (const auto& outcome : outcomes_) n += failures ? outcome->failures : outcome->completions;
    return n;
  }

  std::vector<std::shared_ptr<Outcome>> outcomes_;
};

TEST_F(HttpQueueTest, AtMostSevenRunAndTheEighthGoesWhenOneEnds) {
  OperationQueue queue(OperationQueue::kApiMaxConcurrent, client_);
  std::vector<std::string> observed;  // the observer sees a queued request when it is added
  net::HttpClient::setRequestObserver(
      [&](const net::HttpRequestRecord& record) { observed.push_back(record.request->fields[0].value); });
  for (int i = 1; i <= 8; ++i) add(queue, i);
  // Removed here because the observer writes to a local vector.
  net::HttpClient::setRequestObserver(nullptr);
  EXPECT_EQ(observed, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
  ASSERT_TRUE(node_.waitForHeld(7, 20));
  EXPECT_EQ(queue.runningCount(), 7u);
  EXPECT_EQ(queue.waitingCount(), 1u);
  // Unfinished covers both groups: 7 running and 1 waiting make 8.
  EXPECT_EQ(queue.unfinishedCount(), 8u);
  EXPECT_EQ(node_.requestCount(), 7u);

  node_.releaseOne();
  ASSERT_TRUE(httptest::runUntil([&] { return count(false) == 1; }));
  // Six of the first seven are still held, so seven held again means that the eighth has taken the
  // free slot.
  ASSERT_TRUE(node_.waitForHeld(7, 20));
  EXPECT_EQ(node_.requestCount(), 8u);
  EXPECT_EQ(node_.requests().back().field("n"), "8");  // first in, first out

  node_.releaseAll();
  ASSERT_TRUE(httptest::runUntil([&] { return count(false) == 8; }));
  // The peak over the whole test, so the limit also held while the eighth request was taking over.
  EXPECT_EQ(node_.maxInFlight(), 7u);
  EXPECT_EQ(queue.unfinishedCount(), 0u);
  EXPECT_EQ(count(true), 0u);
}

TEST_F(HttpQueueTest, CancelAllEndsEveryRequestAndTheWaitingOnesAreNeverSent) {
  OperationQueue queue(OperationQueue::kApiMaxConcurrent, client_);
  for (int i = 1; i <= 10; ++i) add(queue, i);
  // Cancelling now covers both kinds at once: seven in flight and three still waiting.
  ASSERT_TRUE(node_.waitForHeld(7, 20));
  queue.cancelAll();
  ASSERT_TRUE(httptest::runUntil([&] { return count(true) == 10; }));
  for (const auto& outcome : outcomes_) {
    EXPECT_EQ(outcome->errorCode(), static_cast<int>(HttpErrorCode::Cancelled));
    EXPECT_EQ(outcome->completions, 0);
  }
  // The three waiting requests ended as cancelled without ever being started.
  EXPECT_EQ(queue.startedCount(), 7u);
  EXPECT_EQ(queue.unfinishedCount(), 0u);
  node_.releaseAll();
  EXPECT_EQ(node_.requestCount(), 7u);
}

TEST_F(HttpQueueTest, UnfinishedRequestsAreFoundByTheirParametersUntilTheirHandlingStarts) {
  OperationQueue queue(2, client_);
  HttpRequest request = HttpRequest::postForm(url("/call"), {}, 20);
  request.parameters = Value(Value::Dictionary{{"site", "a"}, {"count", 2}});
  // Starts as true, so the false expected at the end can only come from the lookup in the handler.
  bool seenInHandler = true;
  bool ended = false;
  net::HttpHandlers handlers;
  handlers.completed = [&](int, std::string) {
    // By the time the handler runs, its own request must no longer count as unfinished.
    seenInHandler = queue.hasUnfinishedRequestWithParameters(Value(Value::Dictionary{{"site", "a"}, {"count", 2}}));
    ended = true;
  };
  queue.add(request, handlers);
  add(queue, 1);
  // Key order does not matter, and the number 2.0 matches the integer 2.
  EXPECT_TRUE(queue.hasUnfinishedRequestWithParameters(Value(Value::Dictionary{{"count", 2.0}, {"site", "a"}})));
  EXPECT_FALSE(queue.hasUnfinishedRequestWithParameters(Value(Value::Dictionary{{"site", "b"}, {"count", 2}})));
  // An empty value matches no request; it does not act as a wildcard.
  EXPECT_FALSE(queue.hasUnfinishedRequestWithParameters(Value()));
  EXPECT_EQ(queue.unfinishedParameters().size(), 2u);

  ASSERT_TRUE(node_.waitForHeld(2, 20));
  node_.releaseAll();
  // The first request was added without add(), so outcomes_ does not know it and its own flag is
  // needed.
  ASSERT_TRUE(httptest::runUntil([&] { return ended && count(false) == 1; }));
  EXPECT_FALSE(seenInHandler);
  EXPECT_TRUE(queue.unfinishedParameters().empty());
}

}  // namespace
