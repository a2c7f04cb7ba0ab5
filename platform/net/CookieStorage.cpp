#include "platform/net/CookieStorage.h"

#include <curl/curl.h>

#include <cstdlib>
#include <optional>
#include <sstream>

namespace net {

namespace {

void lockShare(CURL*, curl_lock_data, curl_lock_access, void* user) { static_cast<std::mutex*>(user)->lock(); }
void unlockShare(CURL*, curl_lock_data, void* user) { static_cast<std::mutex*>(user)->unlock(); }

// libcurl's cookie lines: domain, subdomains flag, path, secure flag, expiry, name, value,
// separated by tabs; an HttpOnly cookie's domain carries the "#HttpOnly_" prefix.
constexpr const char* kHttpOnlyPrefix = "#HttpOnly_";

std::optional<Cookie> parseLine(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  if (fields.size() == 6) fields.emplace_back();  // an empty value
  if (fields.size() < 7) return std::nullopt;
  Cookie cookie;
  cookie.domain = fields[0];
  if (cookie.domain.rfind(kHttpOnlyPrefix, 0) == 0) {
    cookie.httpOnly = true;
    cookie.domain.erase(0, std::char_traits<char>::length(kHttpOnlyPrefix));
  }
  cookie.includeSubdomains = fields[1] == "TRUE";
  cookie.path = fields[2];
  cookie.secure = fields[3] == "TRUE";
  cookie.expires = std::strtoll(fields[4].c_str(), nullptr, 10);
  cookie.name = fields[5];
  cookie.value = fields[6];
  return cookie;
}

std::string lineOf(const Cookie& cookie) {
  std::string line = (cookie.httpOnly ? kHttpOnlyPrefix : "") + cookie.domain;
  line += '\t';
  line += cookie.includeSubdomains ? "TRUE" : "FALSE";
  line += '\t' + cookie.path + '\t';
  line += cookie.secure ? "TRUE" : "FALSE";
  line += '\t' + std::to_string(cookie.expires) + '\t' + cookie.name + '\t' + cookie.value;
  return line;
}

bool sameCookie(const Cookie& a, const Cookie& b) {
  return a.domain == b.domain && a.path == b.path && a.name == b.name;
}

// An easy handle in the share with the engine on, for reading and writing the jar.
CURL* jarHandle(CURLSH* share) {
  CURL* easy = curl_easy_init();
  if (!easy) return nullptr;
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
  return easy;
}

std::vector<Cookie> listJar(CURL* easy) {
  std::vector<Cookie> out;
  curl_slist* list = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) return out;
  for (curl_slist* item = list; item; item = item->next)
    if (auto cookie = parseLine(item->data)) out.push_back(std::move(*cookie));
  curl_slist_free_all(list);
  return out;
}

}  // namespace

CookieStorage::CookieStorage() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  share_ = curl_share_init();
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lockShare);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlockShare);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, &engine_);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

CookieStorage::~CookieStorage() { curl_share_cleanup(share_); }

std::shared_ptr<CookieStorage> CookieStorage::shared() {
  static auto* storage = new std::shared_ptr<CookieStorage>(std::make_shared<CookieStorage>());
  return *storage;
}

std::vector<Cookie> CookieStorage::cookies() const {
  std::lock_guard<std::mutex> guard(changes_);
  CURL* easy = jarHandle(share_);
  if (!easy) return {};
  std::vector<Cookie> out = listJar(easy);
  curl_easy_cleanup(easy);
  return out;
}

bool CookieStorage::deleteCookie(const Cookie& cookie) {
  std::lock_guard<std::mutex> guard(changes_);
  CURL* easy = jarHandle(share_);
  if (!easy) return false;
  // The engine can't drop one cookie: empty the jar and put the others back.
  std::vector<Cookie> all = listJar(easy);
  bool found = false;
  curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
  for (const Cookie& kept : all) {
    if (sameCookie(kept, cookie)) {
      found = true;
      continue;
    }
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, lineOf(kept).c_str());
  }
  curl_easy_cleanup(easy);
  return found;
}

void CookieStorage::setCookie(const Cookie& cookie) {
  std::lock_guard<std::mutex> guard(changes_);
  CURL* easy = jarHandle(share_);
  if (!easy) return;
  curl_easy_setopt(easy, CURLOPT_COOKIELIST, lineOf(cookie).c_str());
  curl_easy_cleanup(easy);
}

}  // namespace net
