/*
 * Measures how long named actions take, keeps a record only for those with a slow mean, and
 * reports those records to a server. Start and end calls take the time on the caller's thread and
 * queue the store work, so the context is touched on the serial queue alone. A report pass reads
 * the slow records there, then moves to the main loop, where reportTraceData finds a base URL and
 * posts each one. An accepted reply leads back to the queue through deleteItem. The zlib functions
 * at the end stand apart from the tracing.
 */
#include "KNSNetTraceModel.h"

#include <zlib.h>

#include <mutex>

#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetBasicModel.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Json.h"
#include "platform/store/Context.h"
#include "platform/store/Model.h"

using foundation::Value;

namespace {

std::mutex& instanceMutex() {
  static std::mutex mutex;
  return mutex;
}

// Callers hold instanceMutex() while they read or replace this pointer.
std::shared_ptr<KNSNetTraceModel>& instance() {
  static std::shared_ptr<KNSNetTraceModel> model;
  return model;
}

constexpr const char* kEntity = "TraceItem";

// The action name is the record's key: start, end and delete all find their record through this
// request.
store::FetchRequest byAction(const std::string& action) {
  store::FetchRequest request;
  request.entity = kEntity;
  request.predicate = store::Predicate::equal("action", action);
  return request;
}

// Both limits belong to the slower class: 2.9 gives 0, 3.0 gives 1 and 30.0 gives 2.
int classOf(double mean) {
  if (mean < KNSNetTraceModel::kSlowSeconds) return 0;
  if (mean < KNSNetTraceModel::kVerySlowSeconds) return 1;
  return 2;
}

KNSNetTraceModel::TraceItem itemOf(const store::Object& object) {
  KNSNetTraceModel::TraceItem item;
  item.action = object.value("action").stringValue();
  item.beginTime = object.value("beginTime").doubleValue();
  item.timeLength = object.value("timeLength").floatValue();
  item.errorCode = object.value("errorCode").intValue();
  item.count = object.value("count").integerValue();
  const Value environment = object.value("environment");
  if (environment.isString()) item.environment = environment.asString();
  const Value extra = object.value("extra");
  if (extra.isString()) item.extra = extra.asString();
  return item;
}

}  // namespace

std::shared_ptr<KNSNetTraceModel> KNSNetTraceModel::sharedObject() {
  std::shared_ptr<KNSNetTraceModel> model;
  {
    std::lock_guard<std::mutex> lock(instanceMutex());
    if (instance()) return instance();
    model = std::make_shared<KNSNetTraceModel>(Private{});
    instance() = model;
  }
  // Runs after the lock is released, and not in the constructor, because startTracing needs
  // weak_from_this(), which yields nothing until a shared_ptr owns the object.
  model->startTracing();
  return model;
}

void KNSNetTraceModel::resetSharedObjectForTesting() {
  std::shared_ptr<KNSNetTraceModel> model;
  {
    std::lock_guard<std::mutex> lock(instanceMutex());
    // Only the pointer is taken under the lock. The timer is stopped, and the model possibly
    // destroyed, after the lock is released, so a destructor that waits for the queue doesn't hold
    // up sharedObject().
    model = std::move(instance());
  }
  if (model) model->stopTracing();
}

std::string KNSNetTraceModel::applicationDocumentsDirectory() { return foundation::AppHome::documentsPath(); }

// Opening the store is the first job on the serial queue, so each later job finds context_ either
// open or null for good.
KNSNetTraceModel::KNSNetTraceModel(Private) { openStore(); }

// Queued jobs capture a raw this. The sync below waits behind them, so they have run before the
// members they use are destroyed.
KNSNetTraceModel::~KNSNetTraceModel() {
  stopTracing();
  // The context is the queue's: let it go there, after the work before it.
  m_ctxQueue.sync([this] { context_.reset(); });
  m_ctxQueue.stop();
}

void KNSNetTraceModel::openStore() {
  const std::string path = applicationDocumentsDirectory() + "/" + kStoreFileName;
  m_ctxQueue.async([this, path] {
    auto model = store::Model::loadResource(kModelName);
    // Without the model there is no store: every fetch then finds nothing, nothing is reported.
    if (!model) return;
    context_ = store::Context::open(std::make_shared<const store::Model>(std::move(model.value())), path);
  });
}

void KNSNetTraceModel::startTraceWithAction(const std::string& action, const Value& environment) {
  // Taken before the work is queued, so time spent waiting in the queue doesn't count as part of
  // the action.
  const double now = foundation::Date::now().toUnix();
  const std::optional<std::string> text =
      environment.isNull() ? std::nullopt : std::optional<std::string>(foundation::Json::write(environment));
  m_ctxQueue.async([this, action, now, text] {
    if (!context_) return;
    auto found = context_->fetch(byAction(action));
    std::shared_ptr<store::Object> item = found && !found.value().empty() ? found.value().front() : nullptr;
    if (!item) {
      item = context_->insert(kEntity);
      if (!item) return;
      item->setValue("action", action);
      item->setValue("count", 0);
      // A zero mean keeps an action that has started but not yet ended out of the report pass,
      // which asks for kSlowSeconds or more.
      item->setValue("timeLength", 0.0);
      item->setValue("errorCode", 0);
    }
    // A repeated start overwrites the earlier one, so the duration runs from the latest start. The
    // mean and count of earlier runs stay.
    item->setValue("beginTime", now);
    // Without a new environment, the text of an earlier start is kept.
    if (text) item->setValue("environment", *text);
    context_->save();
  });
}

void KNSNetTraceModel::endTraceWithAction(const std::string& action, const Value& environment) {
  (void)environment;
  const double now = foundation::Date::now().toUnix();
  m_ctxQueue.async([this, action, now] {
    if (!context_) return;
    auto found = context_->fetch(byAction(action));
    // With no record there is no start time to measure from, so the end is dropped.
    if (!found || found.value().empty()) return;
    const std::shared_ptr<store::Object> item = found.value().front();
    const std::int64_t count = item->value("count").integerValue();
    const double elapsed = now - item->value("beginTime").doubleValue();
    // The mean of every run so far: the first run counts whole.
    const double mean =
        (elapsed + static_cast<double>(item->value("timeLength").floatValue()) * static_cast<double>(count)) /
        static_cast<double>(count + 1);
    // The class follows the mean, not this run alone. With a stored mean of 4.0 over 1 run, a run
    // of 8 s gives (8 + 4 * 1) / 2 = 6.0, class 1, while a run of 1 s gives 2.5, class 0.
    const int errorCode = classOf(mean);
    if (errorCode == 0) {
      // Removing the record also drops its history: the next start inserts a new one with count 0,
      // and its first run counts whole again.
      context_->remove(item);
    } else {
      item->setValue("timeLength", static_cast<double>(static_cast<float>(mean)));
      item->setValue("errorCode", errorCode);
      item->setValue("count", count + 1);
    }
    context_->save();
  });
}

Value KNSNetTraceModel::reportRecord(const TraceItem& item) {
  Value record = Value::dictionary();
  record.set("begin_time", item.beginTime);
  record.set("timelen", static_cast<double>(item.timeLength));
  record.set("error_code", item.errorCode);
  record.set("action", item.action);
  if (item.environment) {
    // The stored text is parsed back so that the environment is nested in the report as JSON
    // rather than as a quoted string. Text that doesn't parse leaves "env" out.
    auto parsed = foundation::Json::parse(*item.environment);
    if (parsed) record.set("env", parsed.value());
  }
  record.set("count", item.count);
  record.set("extra", "");
  return record;
}

// Works in two stages: the queue copies the slow records into plain values, then the main loop
// sends them. No store object leaves the queue.
void KNSNetTraceModel::reportTrace() {
  const std::weak_ptr<KNSNetTraceModel> weak = weak_from_this();
  m_ctxQueue.async([this, weak] {
    if (!context_) return;
    store::FetchRequest request;
    request.entity = kEntity;
    request.predicate = store::Predicate::greaterOrEqual("timeLength", kSlowSeconds);
    auto found = context_->fetch(request);
    if (!found) return;
    std::vector<std::pair<std::string, Value>> reports;
    for (const auto& object : found.value()) {
      const TraceItem item = itemOf(*object);
      reports.emplace_back(item.action, reportRecord(item));
    }
    if (reports.empty()) return;
    // The hub's model and the client's outcomes belong to the main loop.
    foundation::RunLoop::main().post([weak, reports] {
      for (const auto& [action, record] : reports) {
        // Locked anew for each record and held only for that round, so the pass doesn't keep the
        // model alive, and it ends early if the model is gone.
        auto self = weak.lock();
        if (!self) return;
        self->reportTraceData(record, [weak, action = action](const Value&, const KNSOptionalError& error) {
          // On an error the record stays in the store, and a later pass picks it up again while
          // its mean is still slow.
          if (error) return;
          if (auto model = weak.lock()) model->deleteItem(action);
        });
      }
    });
  });
}

// Removes every record with this action, mean and count included, so timing of the action starts
// over after a successful report.
void KNSNetTraceModel::deleteItem(const std::string& action) {
  m_ctxQueue.async([this, action] {
    if (!context_) return;
    auto found = context_->fetch(byAction(action));
    if (!found) return;
    for (const auto& item : found.value()) context_->remove(item);
    context_->save();
  });
}

void KNSNetTraceModel::reportTraceData(const Value& record, KNSCompletion completion) {
  if (!KNSNetBasicModel::isNetworkAvailable()) {
    if (completion) completion(Value(), kns::hubError(KNSNetworkRequestErrorNoConnection, kns::kTextNoConnection));
    return;
  }
  const std::shared_ptr<KNSNetBasicModel> hub = KNSNetBasicModel::sharedObject();
  const std::optional<std::string> base = hub->getBaseUrlOfType("ET");
  const std::weak_ptr<KNSNetTraceModel> weak = weak_from_this();
  if (!base) {
    // A lookup is already running, so no second one is started. The whole call is repeated after
    // kLookupWaitSeconds, network check included, until a URL appears or the lookup ends.
    if (hub->m_bLookingUpServer) {
      foundation::RunLoop::main().after(kLookupWaitSeconds, [weak, record, completion] {
        if (auto self = weak.lock()) self->reportTraceData(record, completion);
      });
      return;
    }
    hub->lookupBaseURLWithCompletionHandler([weak, record, completion] {
      auto self = weak.lock();
      if (!self) return;
      // The lookup reports no outcome of its own, so the URL is asked for again. Sending is
      // retried only if there is one now; otherwise a failed lookup would start the next without
      // end.
      if (KNSNetBasicModel::sharedObject()->getBaseUrlOfType("ET")) {
        self->reportTraceData(record, completion);
      } else if (completion) {
        completion(Value(), kns::hubError(KNSNetworkRequestErrorNoBaseURL, kns::kTextNoBaseURL));
      }
    });
    return;
  }
  net::HttpRequest request = net::HttpRequest::postForm(
      *base + kReportPath, {{"data", foundation::Json::write(record)}}, kReportTimeoutSeconds);
  net::HttpHandlers handlers;
  handlers.completed = [completion](int status, std::string body) {
    // Returns without calling the completion, so reportTrace's callback never reaches deleteItem
    // and the record is kept.
    if (kns::isBadReply(status, body)) return;
    const Value reply = kns::parseReplyObject(body);
    // Anything but "ok" leaves the record for the next pass.
    if (reply.get("rst").isString() && reply.get("rst").asString() == "ok" && completion)
      completion(reply, std::nullopt);
  };
  handlers.failed = [](const net::HttpError&) {};
  m_queue.add(std::move(request), std::move(handlers));
}

void KNSNetTraceModel::startTracing() {
  // A second call while the timer is valid does nothing, so there is one timer and no extra pass.
  if (isTracing()) return;
  // The timer's block holds a weak pointer because the model owns the timer; a strong one would
  // let the two keep each other alive.
  const std::weak_ptr<KNSNetTraceModel> weak = weak_from_this();
  timer_ = foundation::RunLoop::main().scheduleTimer(kReportInterval, true, [weak] {
    if (auto self = weak.lock()) self->reportTrace();
  });
  // The first pass runs at once, not a whole interval from now.
  reportTrace();
}

void KNSNetTraceModel::stopTracing() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

std::vector<KNSNetTraceModel::TraceItem> KNSNetTraceModel::traceItems() {
  std::vector<TraceItem> items;
  // Capturing the local list by reference works because sync returns only after the block has
  // filled it.
  m_ctxQueue.sync([this, &items] {
    if (!context_) return;
    store::FetchRequest request;
    request.entity = kEntity;
    request.sortKeys = {{"action", true}};
    auto found = context_->fetch(request);
    if (!found) return;
    for (const auto& object : found.value()) items.push_back(itemOf(*object));
  });
  return items;
}

void KNSNetTraceModel::waitForQueue() {
  m_ctxQueue.sync([] {});
}

namespace kns {

foundation::Result<std::vector<std::uint8_t>> zlibDeflate(const std::vector<std::uint8_t>& bytes) {
  using R = foundation::Result<std::vector<std::uint8_t>>;
  if (bytes.empty()) return bytes;
  // The braces zero the struct, which makes zlib use its default allocator; deflateInit reads
  // those fields.
  z_stream stream{};
  if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) return R::failure("zlib could not be initialised");
  std::vector<std::uint8_t> out;
  constexpr std::size_t kStep = 16384;
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  int result = Z_OK;
  do {
    const std::size_t used = out.size();
    out.resize(used + kStep);
    stream.next_out = out.data() + used;
    stream.avail_out = static_cast<uInt>(kStep);
    // Z_FINISH is passed from the first call since all the input is already there. Z_OK then means
    // only that the output step was full, and Z_STREAM_END that the stream is complete.
    result = deflate(&stream, Z_FINISH);
    // Cuts off the unused part of the step. For 20000 bytes of output, the first round fills
    // 16384; the second uses 3616 and leaves 12768, so the size becomes 32768 - 12768 = 20000.
    out.resize(used + kStep - stream.avail_out);
  } while (result == Z_OK || result == Z_BUF_ERROR);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) return R::failure("zlib could not compress the data");
  return out;
}

foundation::Result<std::vector<std::uint8_t>> ZLCompress(std::string_view text) {
  using R = foundation::Result<std::vector<std::uint8_t>>;
  // Passed to compress as the buffer's capacity and set by it to the real compressed size, hence
  // the resize at the end.
  uLongf length = compressBound(static_cast<uLong>(text.size()));
  std::vector<std::uint8_t> out(length);
  if (compress(out.data(), &length, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size())) !=
      Z_OK)
    return R::failure("zlib could not compress the text");
  out.resize(length);
  return out;
}

foundation::Result<std::string> ZLUNCompress(const std::vector<std::uint8_t>& data) {
  using R = foundation::Result<std::string>;
  // The stream doesn't give its unpacked size, so this is a first guess: 100 bytes of input start
  // at 1024, 1000 bytes at 4000.
  std::size_t capacity = std::max<std::size_t>(1024, data.size() * 4);
  while (true) {
    std::string out(capacity, '\0');
    uLongf length = static_cast<uLongf>(capacity);
    const int result =
        uncompress(reinterpret_cast<Bytef*>(out.data()), &length, data.data(), static_cast<uLong>(data.size()));
    if (result == Z_OK) {
      out.resize(length);
      if (!out.empty() && out.back() == '\0') out.pop_back();
      return out;
    }
    // Only Z_BUF_ERROR can be cured by a larger buffer. Other results fail at once, and so does a
    // buffer already at the limit, which ends the loop.
    if (result != Z_BUF_ERROR || capacity >= kMaxUncompressedBytes)
      return R::failure("zlib could not decompress the data");
    capacity = std::min(capacity * 2, kMaxUncompressedBytes);
  }
}

}  // namespace kns
