#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

// The usage-analytics and crash-report client, as the application starts it: with a delegate
// that answers the application key and a report policy. This build reports nothing: the client
// keeps what it was started with and never opens a socket or writes a file. The key is asked
// for once, at the start, and must be 24 lowercase hexadecimal digits; a start with any other
// key (or a second start) is refused and leaves the client as it was. Starting never waits on
// anything, so a caller may ignore a refusal: the client's failures are its own.

namespace foundation {

class AnalyticsDelegate {
 public:
  virtual ~AnalyticsDelegate() = default;
  virtual std::string appKey() = 0;
};

class AnalyticsClient {
 public:
  // Report policies, numbered as the client numbers them; the application starts with 1.
  static constexpr int kReportPolicySendOnLaunch = 1;
  static constexpr size_t kAppKeyLength = 24;

  // The process's client, made on first use and never destroyed.
  static AnalyticsClient& shared();

  // Asks `delegate` for the key once; the delegate is not kept.
  Status start(AnalyticsDelegate& delegate, int reportPolicy);
  bool isStarted() const;
  // What the client was started with (empty and 0 before a start).
  std::string appKey() const;
  int reportPolicy() const;

  static bool isValidAppKey(std::string_view key);

  // Back to the state before any start (tests).
  void resetForTesting();

 private:
  AnalyticsClient() = default;

  mutable std::mutex mutex_;
  bool started_ = false;
  std::string appKey_;
  int reportPolicy_ = 0;
};

}  // namespace foundation
