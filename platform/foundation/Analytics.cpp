/*
 * Holds the one-time start of a process-wide client and the values it was started with. start()
 * asks the delegate for a key, checks its form, then sets the flag, key and policy together under
 * the mutex, so no getter meets a half-written start. Each getter locks for itself and returns a
 * copy.
 */
#include "Analytics.h"

#include "platform/foundation/Log.h"

namespace foundation {

AnalyticsClient& AnalyticsClient::shared() {
  static AnalyticsClient* client = new AnalyticsClient();
  return *client;
}

bool AnalyticsClient::isValidAppKey(std::string_view key) {
  if (key.size() != kAppKeyLength) return false;
  for (char ch : key)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  return true;
}

Status AnalyticsClient::start(AnalyticsDelegate& delegate, int reportPolicy) {
  {
    std::lock_guard lock(mutex_);
    if (started_) return Status::failure("the analytics client is already started");
  }
  // Asked outside the lock: the delegate may ask the client things back.
  std::string key = delegate.appKey();
  if (!isValidAppKey(key)) {
    // The key itself stays out of the log.
    FOUNDATION_LOG("Analytics: the application key is not %zu lowercase hexadecimal digits; not started",
                   kAppKeyLength);
    return Status::failure("the application key is not 24 lowercase hexadecimal digits");
  }
  std::lock_guard lock(mutex_);
  // Checked again because the mutex was free while the delegate answered: of two racing calls that
  // both passed the first check, the later one is refused here.
  if (started_) return Status::failure("the analytics client is already started");
  started_ = true;
  appKey_ = std::move(key);
  reportPolicy_ = reportPolicy;
  return Status::success();
}

bool AnalyticsClient::isStarted() const {
  std::lock_guard lock(mutex_);
  return started_;
}

std::string AnalyticsClient::appKey() const {
  std::lock_guard lock(mutex_);
  return appKey_;
}

int AnalyticsClient::reportPolicy() const {
  std::lock_guard lock(mutex_);
  return reportPolicy_;
}

void AnalyticsClient::resetForTesting() {
  std::lock_guard lock(mutex_);
  started_ = false;
  appKey_.clear();
  reportPolicy_ = 0;
}

}  // namespace foundation
