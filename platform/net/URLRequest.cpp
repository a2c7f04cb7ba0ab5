#include "platform/net/URLRequest.h"

#include <curl/curl.h>

#include <cctype>

namespace net {

namespace {

// Unknown schemes ("r382share:") are URLs here too: the web view must see where a site sends it.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME;

std::string lower(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

std::string part(CURLU* url, CURLUPart which) {
  char* value = nullptr;
  std::string out;
  if (curl_url_get(url, which, &value, 0) == CURLUE_OK && value) out = value;
  curl_free(value);
  return out;
}

// "scheme:" at the start, as RFC 3986 spells a scheme.
bool hasScheme(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::optional<URLParts> parseURL(std::string_view text) {
  CURLU* url = curl_url();
  if (!url) return std::nullopt;
  std::optional<URLParts> out;
  if (curl_url_set(url, CURLUPART_URL, std::string(text).c_str(), kParseFlags) == CURLUE_OK) {
    URLParts parts;
    parts.scheme = lower(part(url, CURLUPART_SCHEME));
    parts.host = lower(part(url, CURLUPART_HOST));
    parts.path = part(url, CURLUPART_PATH);
    parts.query = part(url, CURLUPART_QUERY);
    out = std::move(parts);
  }
  curl_url_cleanup(url);
  return out;
}

std::optional<std::string> resolveURL(std::string_view base, std::string_view reference) {
  // An absolute reference stands as written: the application's own addresses are matched as
  // the site sent them, and a parser's normal form ("auth_done/?code=1") would not be that.
  if (hasScheme(reference) && parseURL(reference)) return std::string(reference);
  CURLU* url = curl_url();
  if (!url) return std::nullopt;
  std::string resolved;
  if (curl_url_set(url, CURLUPART_URL, std::string(base).c_str(), kParseFlags) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_URL, std::string(reference).c_str(), kParseFlags) == CURLUE_OK) {
    resolved = part(url, CURLUPART_URL);
  }
  curl_url_cleanup(url);
  if (resolved.empty()) return std::nullopt;
  return resolved;
}

}  // namespace net
