#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "support/TempHome.h"
#include "tools/fakeservice/FakeNode.h"
#include "tools/fakeservice/TestPki.h"

namespace httptest {

// Everything one request reported, in order, once the main loop delivered it.
struct Outcome {
  std::vector<std::pair<int, std::int64_t>> responses;
  std::string data;
  std::vector<std::int64_t> dataTotals;
  std::vector<std::pair<std::int64_t, std::int64_t>> sent;
  int completions = 0;
  int failures = 0;
  int status = 0;
  std::string body;
  std::optional<net::HttpError> error;

  bool ended() const { return completions + failures > 0; }
  int errorCode() const { return error ? error->code : 0; }
};

// Handlers that write into `outcome` (which must outlive the request).
inline net::HttpHandlers recordInto(const std::shared_ptr<Outcome>& outcome) {
  net::HttpHandlers handlers;
  handlers.response = [outcome](int status, std::int64_t length) { outcome->responses.emplace_back(status, length); };
  handlers.data = [outcome](std::string_view bytes, std::int64_t total) {
    outcome->data.append(bytes);
    outcome->dataTotals.push_back(total);
  };
  handlers.bytesSent = [outcome](std::int64_t sent, std::int64_t total) { outcome->sent.emplace_back(sent, total); };
  handlers.completed = [outcome](int status, std::string body) {
    ++outcome->completions;
    outcome->status = status;
    outcome->body = std::move(body);
  };
  handlers.failed = [outcome](const net::HttpError& error) {
    ++outcome->failures;
    outcome->error = error;
  };
  return handlers;
}

// Turns the main loop until `predicate` holds (outcomes arrive there); fails the test after
// `timeout` seconds.
inline bool runUntil(const std::function<bool()>& predicate, double timeout = 20.0) {
  bool done = foundation::RunLoop::main().runUntil(predicate, timeout);
  EXPECT_TRUE(done) << "timed out waiting on the main loop";
  return done;
}

// A temporary home with the test authority's certificate in a file, a client that trusts it,
// and one node on a free port.
class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    caFile_ = home_.file("test-ca.pem");
    ASSERT_TRUE(fakeservice::TestPki::shared().writeTrustedCaFile(caFile_));
    client_ = std::make_shared<net::HttpClient>();
    client_->addTrustAnchorFile(caFile_);
    ASSERT_TRUE(node_.start());
  }

  std::shared_ptr<Outcome> send(net::HttpRequest request) {
    auto outcome = std::make_shared<Outcome>();
    client_->send(std::move(request), recordInto(outcome));
    return outcome;
  }

  // Sends and waits for the end.
  std::shared_ptr<Outcome> fetch(net::HttpRequest request) {
    auto outcome = send(std::move(request));
    runUntil([&] { return outcome->ended(); });
    return outcome;
  }

  std::string url(const std::string& path) const { return node_.baseUrl() + path; }

  testsupport::TempHome home_;
  std::string caFile_;
  std::shared_ptr<net::HttpClient> client_;
  fakeservice::FakeNode node_{"node"};
};

}  // namespace httptest
