/*
 * Feeds requests to an HTTP client while holding the number in flight to a limit. An added request
 * becomes an Entry in both lists of the shared State; pump() moves entries from the waiting list
 * to the client while there is room, and the client's end callback returns through ended(), which
 * frees the slot and pumps again. The queue thus drives itself without a thread of its own. One
 * mutex guards the lists, the counters and the entries' phases, and calls into the client are made
 * with it released.
 */
#include "platform/net/OperationQueue.h"

#include <algorithm>
#include <deque>
#include <list>
#include <mutex>

namespace net {

namespace {

// Moves from Waiting to Running to Ending, or straight from Waiting to Ending when cancelled
// before its start.
struct Entry {
  enum class Phase { Waiting, Running, Ending };
  Phase phase = Phase::Waiting;
  HttpRequest request;
  HttpHandlers handlers;
  // A copy of its own, because pump() moves the request away while duplicate checks still need the
  // dictionary.
  foundation::Value parameters;
  HttpRequestId clientId = 0;
  bool cancelRequested = false;
};

}  // namespace

// Held by shared_ptr so that the callbacks can own it: a request still running when the queue
// object goes away finds its lists and counters intact.
struct OperationQueue::State : std::enable_shared_from_this<State> {
  int maxConcurrent = 1;
  std::shared_ptr<HttpClient> client;

  mutable std::mutex mutex;
  std::list<std::shared_ptr<Entry>> unfinished;  // in the order they were added
  std::deque<std::shared_ptr<Entry>> waiting;
  std::size_t running = 0;
  std::size_t started = 0;

  void pump();
  void ended(const std::shared_ptr<Entry>& entry);
};

void OperationQueue::State::pump() {
  std::vector<std::shared_ptr<Entry>> toStart;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // With a limit of 7, 5 running and 4 waiting, two entries move and two stay. The slots are
    // counted under the lock, before the client starts anything, so two threads pumping at once
    // can't exceed the limit.
    while (running < static_cast<std::size_t>(maxConcurrent) && !waiting.empty()) {
      auto entry = waiting.front();
      waiting.pop_front();
      entry->phase = Entry::Phase::Running;
      ++running;
      ++started;
      toStart.push_back(entry);
    }
  }
  for (auto& entry : toStart) {
    // Called without the lock, since ended() takes the same non-recursive mutex.
    HttpRequestId id = client->start(std::move(entry->request), std::move(entry->handlers),
                                     [self = shared_from_this(), entry] { self->ended(entry); });
    bool cancel = false;
    {
      // The id exists only once start() returns. A cancelAll() that ran before this point saw 0
      // and left its wish in cancelRequested; one that runs later finds the id.
      std::lock_guard<std::mutex> lock(mutex);
      entry->clientId = id;
      cancel = entry->cancelRequested;
    }
    if (cancel) client->cancel(id);
  }
}

// Runs where outcomes are delivered, just before the request's own completion or failure.
void OperationQueue::State::ended(const std::shared_ptr<Entry>& entry) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Only a Running entry holds a slot, and the unsigned count would wrap if it were lowered for
    // another.
    if (entry->phase == Entry::Phase::Running) --running;
    entry->phase = Entry::Phase::Ending;
    unfinished.remove(entry);
  }
  pump();
}

OperationQueue::OperationQueue(int maxConcurrent, std::shared_ptr<HttpClient> client)
    : state_(std::make_shared<State>()) {
  // A limit of 0 would never start anything, and a negative one would become huge in pump()'s
  // cast.
  state_->maxConcurrent = std::max(1, maxConcurrent);
  state_->client = client ? std::move(client) : HttpClient::shared();
}

void OperationQueue::add(HttpRequest request, HttpHandlers handlers) {
  HttpClient::notifyObserver(request);
  auto entry = std::make_shared<Entry>();
  // Must come before the request is moved from.
  entry->parameters = request.parameters;
  entry->request = std::move(request);
  entry->handlers = std::move(handlers);
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->unfinished.push_back(entry);
    state_->waiting.push_back(entry);
  }
  state_->pump();
}

void OperationQueue::cancelAll() {
  std::vector<std::shared_ptr<Entry>> neverStarted;
  std::vector<HttpRequestId> toCancel;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Taken out under the lock, so that no pump() can start them any more.
    neverStarted.assign(state_->waiting.begin(), state_->waiting.end());
    state_->waiting.clear();
    for (auto& entry : neverStarted) entry->phase = Entry::Phase::Ending;
    for (auto& entry : state_->unfinished) {
      if (entry->phase != Entry::Phase::Running) continue;
      if (entry->clientId != 0) {
        toCancel.push_back(entry->clientId);
      } else {
        entry->cancelRequested = true;  // pump() cancels it once the client has given it an id
      }
    }
  }
  for (HttpRequestId id : toCancel) state_->client->cancel(id);
  for (auto& entry : neverStarted) {
    // The failure is posted to the client, not reported inside cancelAll(), so the entry counts as
    // unfinished until the task runs. The task owns the state and may outlive the queue.
    state_->client->post([state = state_, entry] {
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->unfinished.remove(entry);
      }
      HttpHandlers handlers = std::move(entry->handlers);
      entry->handlers = {};
      HttpError error;
      error.code = static_cast<int>(HttpErrorCode::Cancelled);
      error.localizedDescription = "cancelled";
      if (handlers.failed) handlers.failed(error);
    });
  }
}

int OperationQueue::maxConcurrentCount() const { return state_->maxConcurrent; }

std::size_t OperationQueue::runningCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->running;
}

std::size_t OperationQueue::waitingCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->waiting.size();
}

std::size_t OperationQueue::unfinishedCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->unfinished.size();
}

std::size_t OperationQueue::startedCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->started;
}

std::vector<foundation::Value> OperationQueue::unfinishedParameters() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<foundation::Value> out;
  for (const auto& entry : state_->unfinished) out.push_back(entry->parameters);
  return out;
}

bool OperationQueue::hasUnfinishedRequestWithParameters(const foundation::Value& parameters) const {
  if (parameters.isNull()) return false;
  std::lock_guard<std::mutex> lock(state_->mutex);
  return std::any_of(state_->unfinished.begin(), state_->unfinished.end(),
                     [&](const auto& entry) { return !entry->parameters.isNull() && entry->parameters == parameters; });
}

}  // namespace net
