/*
 * Checks what reaches the callback address after a share, and what becomes of a callback that
 * fails. The first tests call the model's callback methods with a hand-made rule and compare the
 * query as the endpoint decodes it. The executor tests pass a finished address, with placeholders
 * for the device's values, and follow the list of failed callbacks kept in the user defaults. The
 * last test joins the two: the evaluator judges a reply, announces the verdict and sends the
 * picked fields to the matching address. The executor and evaluator tests read their results
 * straight after the call, without turning the loop.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PhotoShareTestSupport.h"
#include "platform/foundation/UserDefaults.h"

using foundation::Json;
using foundation::Value;
using phototest::json;
using phototest::NotificationLog;

namespace {

using ShareCallbackTest = phototest::PhotoShareTest;

// The field lists are JSON arrays written as text, such as ["status","other"], naming what to pick
// from a reply for the error and the result address. The default for the result picks nothing.
Value callbackRule(const fakeservice::FakeCallbackEndpoint& endpoint, const std::string& errorFields,
                   const std::string& cbFields = "[]") {
  Value cb = Value::dictionary();
  cb.set("cb_url", endpoint.resultUrl());
  cb.set("error_url", endpoint.errorUrl());
  cb.set("cb_fields", json(cbFields));
  cb.set("error_fields", json(errorFields));
  return cb;
}

// The callback calls after a site's reply, as the endpoint decodes them: the data whole, whatever
// it holds, and the device's identifier, token and client type filled in.
TEST_F(ShareCallbackTest, TheCallbackCallsArriveAsTheEndpointDecodesThem) {
  const Value statusRule =
      json(R"({"content_format":"json","chk_ng":{"chk_method":"status_match","chk_items":[{"status":200}]}})");
  const Value fieldRule =
      json(R"({"content_format":"json","chk_ng":{"chk_method":"field_match","chk_items":[{"field":"error"}]}})");
  // The message holds #, &, =, + and a lone %, each of which would change or cut the query if it
  // were sent without encoding.
  const std::string reply = R"({"error":{"code":"190","msg":"a#b&c=d+e %"},"id":"x"})";
  using Call = std::function<void(KNSShareModel&, KNSShareModel::DoneCallback)>;
  // The lambdas build their callback rule when the row is called, from the fixture's endpoint, and
  // they give five methods with different parameters one shape for the loop.
  const struct {
    const char* name;
    Call call;
    const char* path;
    const char* data;  // the decoded "d"; JSON unless empty
  } rows[] = {
      {"refused reply under status_match: the status as a number",
       [&](KNSShareModel& m, auto done) {
         m.youtubeP3PVideoShareCallbackWithCallbackRule(callbackRule(callbacks_, R"(["status","other"])"), 403, reply,
                                                        statusRule, done);
       },
       fakeservice::FakeCallbackEndpoint::kErrorPath, R"({"status":403})"},
      {"refused reply under field_match: the picked-up values, holding #&=+ whole",
       [&](KNSShareModel& m, auto done) {
         m.facebookp3PVideoShareCallbackWithCallbackRule(callbackRule(callbacks_, R"(["error","absent"])"), 400, reply,
                                                         fieldRule, done);
       },
       fakeservice::FakeCallbackEndpoint::kErrorPath, R"({"error":{"code":"190","msg":"a#b&c=d+e %"}})"},
      {"failed request, code 3",
       [&](KNSShareModel& m, auto done) {
         // The error code itself becomes the value of the named field, here "3" as text. The
         // timeout row uses the same rule but must send an empty "d".
         m.p3pVideoShareAuthErrorCallbackWithError(KNSUploadError::AuthenticationNeeded,
                                                   callbackRule(callbacks_, R"(["reason"])"), done);
       },
       fakeservice::FakeCallbackEndpoint::kErrorPath, R"({"reason":"3"})"},
      {"failed request, code 2: empty data",
       [&](KNSShareModel& m, auto done) {
         m.p3pVideoShareAuthErrorCallbackWithError(KNSUploadError::TimedOut, callbackRule(callbacks_, R"(["reason"])"),
                                                   done);
       },
       fakeservice::FakeCallbackEndpoint::kErrorPath, ""},
      {"photo result: the picked-up values",
       [&](KNSShareModel& m, auto done) {
         // This method takes no completion, so the row reports the end itself. Here "done" says
         // nothing about delivery, and the wait for the callback in the loop does that work.
         m.p2pcallbackWithResult(true, Value(), callbackRule(callbacks_, "[]", R"(["msg","id"])"), reply);
         done(true);
       },
       fakeservice::FakeCallbackEndpoint::kResultPath, R"({"msg":"a#b&c=d+e %","id":"x"})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    callbacks_.clearLog();
    // A list and not a flag, so that a completion called twice, or once with false, fails the
    // comparison.
    std::vector<bool> done;
    row.call(*share_, [&](bool delivered) { done.push_back(delivered); });
    runUntil([&] { return !done.empty(); });
    EXPECT_EQ(done, std::vector<bool>{true});
    ASSERT_TRUE(waitForCallbacks(1));
    ASSERT_EQ(callbacks_.requestCount(), 1u);
    EXPECT_EQ(callbacks_.requests().front().path, row.path);
    auto query = callbackQuery();
    // An & sent unencoded in the data would split it into further parameters, which this count
    // reveals.
    EXPECT_EQ(query.size(), 4u);
    // An empty expectation is compared as plain text, since an empty text is not JSON.
    EXPECT_EQ(query["d"], *row.data ? Json::write(json(row.data)) : std::string());
    EXPECT_EQ(query["a"], hubtest::kDeviceId);
    EXPECT_EQ(query["t"], token_);
    EXPECT_EQ(query["c"], "iphone");
  }
}

TEST_F(ShareCallbackTest, ACallbackRuleWithoutTheAddressReportsNotDelivered) {
  Value cb = callbackRule(callbacks_, R"(["reason"])");
  // Takes away the one address this call needs. The completion must still come, once and with
  // false, and nothing may be sent.
  cb.remove("error_url");
  std::vector<bool> done;
  share_->p3pVideoShareAuthErrorCallbackWithError(3, cb, [&](bool delivered) { done.push_back(delivered); });
  runUntil([&] { return !done.empty(); });
  EXPECT_EQ(done, std::vector<bool>{false});
  EXPECT_EQ(callbacks_.requestCount(), 0u);
}

class CallbackExecutorTest : public phototest::PhotoShareTest {
 protected:
  // An address as the exact evaluator hands it over: its data already in.
  std::string address(const std::string& tag) const {
    // The data stands in the address already, while the three placeholders are left for the
    // executor to fill in before it sends.
    return callbacks_.baseUrl() + fakeservice::FakeCallbackEndpoint::kResultPath + "?d=" + tag +
           "&a=%%auth_id%%&t=%%auth_token%%&c=%%client_type%%";
  }
  // Gives the entries in their stored order with duplicates kept, and an empty list when nothing
  // is stored.
  std::vector<std::string> failedList() const {
    std::vector<std::string> out;
    const Value list = foundation::UserDefaults::standard()->arrayForKey(KNSShareModel::kCallbackFailedListKey);
    if (const auto* entries = list.asArray()) {
      for (const Value& entry : *entries) out.push_back(entry.stringValue());
    }
    return out;
  }
};

TEST_F(CallbackExecutorTest, TheFailedCallbackListKeepsWhatWasNotAnsweredOk) {
  const std::string a = address("A");
  const std::string b = address("B");
  const struct {
    const char* name;
    // A success removes each copy of the address and leaves others alone, so a, b, a becomes b. A
    // failure appends without looking for an earlier copy, so a becomes a, a. With 401 or 500 the
    // "ok" in the body does not count.
    fakeservice::Reply reply;
    bool withToken;
    std::vector<std::string> listBefore;
    std::vector<std::string> listAfter;
    bool sent;
    bool endPosted;
  } rows[] = {
      {"ok removes every copy", {200, R"({"rst":"ok"})"}, true, {a, b, a}, {b}, true, true},
      {"another rst appends", {200, R"({"rst":"fail"})"}, true, {a}, {a, a}, true, true},
      {"401 appends, posts nothing", {401, R"({"rst":"ok"})"}, true, {}, {a}, true, false},
      {"500 appends, posts nothing", {500, R"({"rst":"ok"})"}, true, {b}, {b, a}, true, false},
      {"an empty reply appends", {200, ""}, true, {}, {a}, true, false},
      {"no token appends it unsent", {200, R"({"rst":"ok"})"}, false, {}, {a}, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    callbacks_.clearLog();
    callbacks_.setReply(row.reply);
    model()->setM_strAuthToken(row.withToken ? std::optional<std::string>(token_) : std::nullopt);
    // Each row builds its list from nothing, since the defaults keep what the row before stored.
    foundation::UserDefaults::standard()->removeObject(KNSShareModel::kCallbackFailedListKey);
    for (const auto& entry : row.listBefore) KNSShareModel::addToCallBackFailedListWithURL(entry);
    NotificationLog log({KNSShareModel::kShareEndNotification});

    share_->executeCallBackWithRequestURL(a);

    EXPECT_EQ(failedList(), row.listAfter);
    // The changed list must already be saved when the call returns, not left for a later save.
    EXPECT_FALSE(foundation::UserDefaults::standard()->hasUnsavedChanges());
    // The end is announced after a 200 with a readable reply, even when its "rst" is not "ok"; a
    // bad status, an empty reply or a missing token posts nothing.
    EXPECT_EQ(log.seen().size(), row.endPosted ? 1u : 0u);
    if (row.endPosted) {
      EXPECT_EQ(log.seen().front().sender, nullptr);
    }
    ASSERT_EQ(callbacks_.requestCount(), row.sent ? 1u : 0u);
    if (!row.sent) continue;
    auto query = callbackQuery();
    EXPECT_EQ(query["d"], "A");
    EXPECT_EQ(query["a"], hubtest::kDeviceId);
    EXPECT_EQ(query["t"], token_);
    // The executor writes the client type with a capital P, unlike the "iphone" that the model's
    // own callbacks send; the endpoint sees the two as different texts.
    EXPECT_EQ(query["c"], "iPhone");
  }
  // A missing or empty address must send nothing. The count of 0 relies on the last row of the
  // table being the one without a token, as its log was cleared and stayed empty.
  share_->executeCallBackWithRequestURL(std::nullopt);
  share_->executeCallBackWithRequestURL(std::string());
  EXPECT_EQ(callbacks_.requestCount(), 0u);
}

TEST_F(CallbackExecutorTest, TheExactEvaluatorAnnouncesItsVerdictAndSendsItsDataWhole) {
  // Accepts a reply whose "code" equals "1"; the second row's "7" does not match and is refused.
  const Value rule = json(
      R"({"content_format":"json","chk_ok":{"chk_method":"field_value_match","chk_items":[{"field":"code","opt":"=","value":"1"}]}})");
  const struct {
    const char* name;
    const char* reply;
    bool verdict;
    const char* notification;
    const char* path;
    const char* data;
  } rows[] = {
      {"accepted", R"({"code":"1","id":"a#b&c=d+e %41"})", true, KNSShareModel::kPhotosSucceededNotification,
       fakeservice::FakeCallbackEndpoint::kResultPath, R"({"id":"a#b&c=d+e %41"})"},
      {"refused", R"({"code":"7","reason":"no & way"})", false, KNSShareModel::kPhotosFailedNotification,
       fakeservice::FakeCallbackEndpoint::kErrorPath, R"({"reason":"no & way"})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    callbacks_.clearLog();
    NotificationLog log({KNSShareModel::kPhotosSucceededNotification, KNSShareModel::kPhotosFailedNotification});
    const bool verdict = share_->checkP2PShareResultResponse(
        row.reply, rule, callbackRule(callbacks_, R"(["reason"])", R"(["id"])"), 200, Value("12"));
    EXPECT_EQ(verdict, row.verdict);
    ASSERT_EQ(log.seen().size(), 1u);
    EXPECT_EQ(log.seen().front().name, row.notification);
    // The value passed last to the evaluator comes back as the notification's userInfo, which
    // tells a listener which share the verdict belongs to.
    EXPECT_EQ(log.seen().front().userInfo, Value("12"));
    ASSERT_EQ(callbacks_.requestCount(), 1u);
    EXPECT_EQ(callbacks_.requests().front().path, row.path);
    auto query = callbackQuery();
    // The expected text is written with the extra argument 2, unlike in the tests above, because
    // the comparison is of exact text and this road writes its data in that form.
    EXPECT_EQ(query["d"], Json::write(json(row.data), 2));
    EXPECT_EQ(query["c"], "iPhone");
    EXPECT_EQ(query["t"], token_);
  }
}

}  // namespace
