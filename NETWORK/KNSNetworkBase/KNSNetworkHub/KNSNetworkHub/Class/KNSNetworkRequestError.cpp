/*
 * Builds hub errors and turns raw server replies into values the hub can use. A reply is first
 * judged by status and length, then parsed into a dictionary, whose error code can be read as a
 * number or as text. Unusable input gives null, 0 or empty text instead of an exception or an
 * error value. The functions keep no shared state, except that the copies of one wrapper made by
 * once() share a flag.
 */
#include "KNSNetworkRequestError.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>

#include "platform/foundation/Json.h"

namespace kns {

KNSError hubError(int code, std::string description) {
  KNSError error;
  error.domain = KNSNetworkRequestErrorDomain;
  error.code = code;
  error.localizedDescription = std::move(description);
  return error;
}

// The bounds are inclusive: 400 with a text passes, 401 doesn't, and a 204 without a body counts
// as bad.
bool isBadReply(int status, const std::string& body) { return body.empty() || status > 400 || status < 100; }

std::int64_t errorCodeValue(const foundation::Value& code) {
  if (code.isInteger() || code.isBool()) return code.integerValue();
  if (code.isReal()) {
    // 410.0 gives 410 and 410.5 gives 0. The 9.2e18 bound lies just under 2^63, so the cast below
    // stays in range.
    double d = code.doubleValue();
    // Only a whole number that fits names a code.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) >= 9.2e18) return 0;
    return static_cast<std::int64_t>(d);
  }
  if (!code.isString()) return 0;
  const std::string& text = code.asString();
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  // The index moves past either sign, but only a minus sets the flag: " -12ab" gives -12.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint64_t value = 0;
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (value > limit) return 0;
  }
  return negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
}

std::string errorCodeText(const foundation::Value& code) {
  if (code.isString()) return code.asString();
  if (code.isInteger()) return std::to_string(code.integerValue());
  if (code.isReal()) {
    double d = code.doubleValue();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) {
      // Goes through an integer because to_string of a double would give "410.000000".
      return std::to_string(static_cast<std::int64_t>(d));
    }
  }
  return {};
}

foundation::Value parseReplyObject(const std::string& body) {
  auto parsed = foundation::Json::parse(body);
  // A valid JSON array or number is refused like broken text, so callers can look up members
  // without checking the kind.
  if (!parsed.ok() || !parsed->isDictionary()) return {};
  return parsed.take();
}

KNSCompletion once(KNSCompletion completion) {
  struct State {
    std::atomic<bool> called{false};
    KNSCompletion completion;
  };
  auto state = std::make_shared<State>();
  state->completion = std::move(completion);
  return [state](const foundation::Value& reply, const KNSOptionalError& error) {
    // The exchange is atomic, so when two threads call at once, exactly one sees false and goes
    // on.
    if (state->called.exchange(true)) return;
    // Moved out of the shared state so that what the completion captured is released after the
    // call, even while copies of the wrapper live on.
    KNSCompletion callee = std::move(state->completion);
    if (callee) callee(reply, error);
  };
}

}  // namespace kns
