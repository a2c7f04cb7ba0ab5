#pragma once

#include <optional>
#include <string>
#include <string_view>

// A URL request as the loading layers take it: the address, how a cache may answer it and the
// time-out. The web view loads one; the share kit's redirect check reads its address.

namespace net {

// The platform's numbering.
enum class URLRequestCachePolicy {
  UseProtocolCachePolicy = 0,
  ReloadIgnoringLocalCacheData = 1,
  ReturnCacheDataElseLoad = 2,
  ReturnCacheDataDontLoad = 3,
};

// What the platform gives a request made without a time-out.
inline constexpr double kURLRequestDefaultTimeout = 60.0;

struct URLRequest {
  std::string url;
  URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy;
  double timeoutInterval = kURLRequestDefaultTimeout;

  URLRequest() = default;
  explicit URLRequest(std::string address, URLRequestCachePolicy policy = URLRequestCachePolicy::UseProtocolCachePolicy,
                      double timeout = kURLRequestDefaultTimeout)
      : url(std::move(address)), cachePolicy(policy), timeoutInterval(timeout) {}

  // The address as text; for an absolute URL that is the whole of it (an empty address has none).
  std::optional<std::string> relativeString() const {
    if (url.empty()) return std::nullopt;
    return url;
  }
};

// The parts of an absolute URL, any scheme; nullopt when the text is not one.
struct URLParts {
  std::string scheme;  // lower case
  std::string host;    // lower case; empty when the URL has none
  std::string path;
  std::string query;  // without the "?"
};
std::optional<URLParts> parseURL(std::string_view url);

// `reference` (absolute, or relative as a Location header may be) resolved against `base` by the
// rules of RFC 3986; an absolute reference comes back as written. nullopt when either can't be
// read. Schemes other than http(s) are kept.
std::optional<std::string> resolveURL(std::string_view base, std::string_view reference);

}  // namespace net
