#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The cookies that the web view's pages set: libcurl's cookie engine in a share handle, so that
// every request made with the storage (HttpRequest::cookies) sends and keeps the same jar. It
// lives in memory only; nothing is written to disk.

typedef void CURLSH;

namespace net {

struct Cookie {
  std::string domain;
  bool includeSubdomains = false;
  std::string path;
  bool secure = false;
  std::int64_t expires = 0;  // seconds since 1970; 0: a session cookie
  std::string name;
  std::string value;
  bool httpOnly = false;
};

class CookieStorage {
 public:
  CookieStorage();
  ~CookieStorage();
  CookieStorage(const CookieStorage&) = delete;
  CookieStorage& operator=(const CookieStorage&) = delete;

  // The application's storage, made on first use.
  static std::shared_ptr<CookieStorage> shared();

  std::vector<Cookie> cookies() const;
  // Removes the cookie with this domain, path and name; false when there was none.
  bool deleteCookie(const Cookie& cookie);
  // Puts a cookie in the jar, replacing one of the same domain, path and name.
  void setCookie(const Cookie& cookie);

  // For the HTTP client: the share handle its transfers join.
  CURLSH* shareHandle() const { return share_; }

 private:
  CURLSH* share_ = nullptr;
  mutable std::mutex engine_;   // libcurl's lock of the shared cookie data
  mutable std::mutex changes_;  // one list-and-rewrite at a time
};

}  // namespace net
