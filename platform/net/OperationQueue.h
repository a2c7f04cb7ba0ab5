#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/net/HttpClient.h"

// The requests of one owner (an API object, the trace store): at most N of them run at a time in
// the HTTP client, the others wait in the order they came.
//
// A request counts as unfinished from add() until its completion or failure handling starts; the
// owner looks through the unfinished requests' parameter dictionaries (under the queue's lock) to
// refuse a duplicate, so a request made again from that handling is not its own duplicate.
// Requests keep running when the queue object goes away.

namespace net {

class OperationQueue {
 public:
  // What an API object of the service hub allows.
  static constexpr int kApiMaxConcurrent = 7;

  explicit OperationQueue(int maxConcurrent, std::shared_ptr<HttpClient> client = nullptr);
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  // Queues the request; the request observer sees it now. Its outcomes arrive as the client's do.
  void add(HttpRequest request, HttpHandlers handlers);
  // Ends every unfinished request with the client's Cancelled error: the running ones are
  // cancelled in the client, the waiting ones are never sent.
  void cancelAll();

  int maxConcurrentCount() const;
  std::size_t runningCount() const;
  std::size_t waitingCount() const;
  std::size_t unfinishedCount() const;
  // How many requests the queue has handed to the client so far.
  std::size_t startedCount() const;
  std::vector<foundation::Value> unfinishedParameters() const;
  // Whether an unfinished request carries a dictionary equal to `parameters` (keys and values,
  // in any order). A null never matches.
  bool hasUnfinishedRequestWithParameters(const foundation::Value& parameters) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace net
