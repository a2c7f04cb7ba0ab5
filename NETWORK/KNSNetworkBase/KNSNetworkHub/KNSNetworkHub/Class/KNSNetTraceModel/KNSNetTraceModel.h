#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetworkRequestError.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/net/OperationQueue.h"

namespace store {
class Context;
}

// Timing of named actions of the client: a caller marks an action's start and end; the store
// keeps each action's running mean duration, and every 300 s (first at once) the actions whose
// mean is 3.0 s or more are reported to the trace service, node type "ET", and a record is
// deleted once its report was taken ("rst" "ok").
//
// The records live in the object store "KNSNetTraceData.sqlite" in Documents (model resource
// "KNSNetTraceModel"), owned by the serial queue "com.varudoka.ctxqueue": start, end and the
// report pass hand their work to that queue, so there is one context and nothing to merge.
// Reports go out through the HTTP client and their outcomes come on the main loop; nothing ever
// waits for one.

class KNSNetTraceModel : public std::enable_shared_from_this<KNSNetTraceModel> {
 public:
  static constexpr const char* kStoreFileName = "KNSNetTraceData.sqlite";
  static constexpr const char* kModelName = "KNSNetTraceModel";
  static constexpr const char* kQueueLabel = "com.varudoka.ctxqueue";
  static constexpr const char* kReportPath = "/track/add_trace/0";
  static constexpr double kReportInterval = 300.0;
  static constexpr double kReportTimeoutSeconds = 20.0;
  // A mean of this or more is slow: kept and reported.
  static constexpr double kSlowSeconds = 3.0;
  static constexpr double kVerySlowSeconds = 30.0;
  static constexpr double kLookupWaitSeconds = 0.2;

  // One record, as the store holds it.
  struct TraceItem {
    std::string action;
    double beginTime = 0;                    // seconds since 1970 of the last start
    float timeLength = 0;                    // the mean duration
    int errorCode = 0;                       // 0 below 3.0 s, 1 from 3.0 s to below 30 s, 2 from 30 s
    std::int64_t count = 0;                  // how many ends the mean is of
    std::optional<std::string> environment;  // JSON text of the last start's environment
    std::optional<std::string> extra;
  };

  // The single instance, made on first call (on the main thread), which starts tracing.
  static std::shared_ptr<KNSNetTraceModel> sharedObject();
  // Stops and forgets the instance, so that the next sharedObject() starts afresh.
  static void resetSharedObjectForTesting();

  ~KNSNetTraceModel();
  KNSNetTraceModel(const KNSNetTraceModel&) = delete;
  KNSNetTraceModel& operator=(const KNSNetTraceModel&) = delete;

  // Marks the start of an action now, keeping the environment's JSON text when one is given.
  void startTraceWithAction(const std::string& action, const foundation::Value& environment = {});
  // Marks its end now and folds the duration into the action's mean; an end without a start is
  // ignored. The environment is not used.
  void endTraceWithAction(const std::string& action, const foundation::Value& environment = {});

  // Sends one report record. The completion gets (reply, none) when the service took it,
  // (null, error 1) without a network, (null, error 22) when no "ET" base URL can be found, and
  // is not called when the report failed otherwise (the record stays for the next pass). Main
  // thread.
  void reportTraceData(const foundation::Value& record, KNSCompletion completion);
  // Reports every slow action (the timer's work).
  void reportTrace();
  void startTracing();
  void stopTracing();
  bool isTracing() const { return timer_ && timer_->isValid(); }

  // The report record of an item: "begin_time", "timelen", "error_code", "action", then "env"
  // (the environment parsed back), "count" and "extra" (the empty text), each member that has a
  // value.
  static foundation::Value reportRecord(const TraceItem& item);

  // For tests and diagnostics: the records, read on the queue once the work before has run.
  std::vector<TraceItem> traceItems();
  // Waits until the queue has run the work handed to it so far.
  void waitForQueue();

  static std::string applicationDocumentsDirectory();

 private:
  struct Private {};

 public:
  explicit KNSNetTraceModel(Private);

 private:
  void openStore();
  void deleteItem(const std::string& action);

  foundation::DispatchQueue m_ctxQueue{kQueueLabel};
  std::shared_ptr<store::Context> context_;  // the queue's
  std::shared_ptr<foundation::Timer> timer_;
  net::OperationQueue m_queue{net::OperationQueue::kApiMaxConcurrent};
};

// zlib helpers.
namespace kns {
// The bytes as a zlib stream (RFC 1950) at the default level; empty bytes stay empty.
foundation::Result<std::vector<std::uint8_t>> zlibDeflate(const std::vector<std::uint8_t>& bytes);
// The text's bytes compressed with zlib's one-call compress, in a buffer sized by compressBound.
foundation::Result<std::vector<std::uint8_t>> ZLCompress(std::string_view text);
// The text that ZLCompress made (a terminating zero, as older data carries one, is dropped);
// the buffer grows with the data, up to kMaxUncompressedBytes.
foundation::Result<std::string> ZLUNCompress(const std::vector<std::uint8_t>& data);
inline constexpr std::size_t kMaxUncompressedBytes = 256u << 20;
}  // namespace kns
