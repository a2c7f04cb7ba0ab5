/*
 * Holds the state the hub's calls share: server environment, lookup URLs, network kind, busy
 * flags, auth key and token, with the lasting part kept in the user defaults. A lookup tries the
 * lookup URLs in a ring until one returns a usable list and hands each node list to KNSServerNode,
 * which later answers the requests for base URLs. Sign-in is passed to a KNSNetAuth, whose reports
 * come back here and go on to this object's own delegate. start() has to run first, on an object
 * already owned by a shared_ptr. The mutex guards the texts and the URL list.
 */
#include "KNSNetBasicModel.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

#include "KNSServerNodes/KNSServerNode.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PreferredLanguages.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SharedObject.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Version.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "platform/security/Crypto.h"

#ifndef KAPP_BUNDLE_ID
// Used when the build defines no identifier of its own; it is sent to the server as "boundleid".
#define KAPP_BUNDLE_ID "org.quibcam.app"
#endif

using foundation::UserDefaults;
using foundation::Value;

namespace {

// The casts matter because std::isspace is undefined for negative char values. A text of nothing
// but spaces comes out empty.
std::string trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

// One entry of os-release ("NAME", "VERSION_ID"), unquoted; "" when absent.
std::string osReleaseValue(const std::string& key) {
  // The first file that opens decides: the second is tried only when the first cannot be opened,
  // not when it lacks the key.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream file(path);
    if (!file) continue;
    std::string line;
    while (std::getline(file, line)) {
      // Comparing from the line's start and including "=" keeps similar keys apart: "NAME" matches
      // neither PRETTY_NAME= nor a longer key that begins with NAME.
      if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
      std::string value = trimmed(line.substr(key.size() + 1));
      // The length test keeps a lone quote from counting as both opening and closing one. Example:
      // "22.04" in double quotes becomes 22.04.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      return value;
    }
    return {};
  }
  return {};
}

// Reads the machine's product name from the kernel's DMI data; a file that is missing or blank
// gives "PC".
std::string productName() {
  std::ifstream file("/sys/class/dmi/id/product_name");
  std::string name;
  if (file) std::getline(file, name);
  name = trimmed(name);
  return name.empty() ? "PC" : name;
}

}  // namespace

KNSNetBasicModel::KNSNetBasicModel() = default;

std::shared_ptr<KNSNetBasicModel> KNSNetBasicModel::sharedObject() {
  return foundation::SharedSlot<KNSNetBasicModel>::get([] {
    auto model = std::make_shared<KNSNetBasicModel>();
    // start() cannot move into the constructor: it uses shared_from_this, which throws until a
    // shared_ptr owns the object.
    model->start();
    return model;
  });
}

void KNSNetBasicModel::resetSharedObjectForTesting() { foundation::SharedSlot<KNSNetBasicModel>::resetForTesting(); }

void KNSNetBasicModel::start() {
  // The platform has no reachability-change notifications; the network kind follows each lookup.
  m_bLookingUpServer = false;
  initializeLookupBaseURLs();
  retrieveAuth();
}

int KNSNetBasicModel::getCurrentNetworkStatus() { return static_cast<int>(net::Reachability::currentStatus()); }

// Status 0 stands for no network; 1 and 2 select the network kind in the lookup.
bool KNSNetBasicModel::isNetworkAvailable() { return getCurrentNetworkStatus() != 0; }

// Sent as JSON text in the "client_info" field of registration, restore and sign-in, so these key
// names are part of the requests.
Value KNSNetBasicModel::getClientInfo() {
  Value info = Value::dictionary();
  info.set("utype", foundation::Device::machineName());
  info.set("dos", osReleaseValue("NAME"));
  info.set("dosv", osReleaseValue("VERSION_ID"));
  info.set("model", productName());
  info.set("boundleid", KAPP_BUNDLE_ID);
  info.set("version", foundation::appVersion());
  // front() relies on the list of languages having at least one entry.
  info.set("language", foundation::preferredLanguages().front());
  return info;
}

// A missing, unreadable or non-dictionary list gives a null value, which is how
// setLookupBaseUrlToServerEnvironment recognizes the failure.
Value KNSNetBasicModel::loadServerEnvironments() {
  auto path = foundation::AppHome::pathForResource("lookup_base_url_list", "plist");
  if (!path) return {};
  auto list = foundation::PropertyList::readFile(*path);
  if (!list.ok() || !list->isDictionary()) return {};
  return list.take();
}

// With no environment recorded, the default one is set up from the bundled list. Otherwise the
// URLs come from the copy saved in the defaults and the bundled list is not read, so changes to
// that list take effect when an environment is next set.
void KNSNetBasicModel::initializeLookupBaseURLs() {
  auto defaults = UserDefaults::standard();
  auto name = defaults->stringForKey(kKeyCurrentServerEnvironment);
  if (!name) {
    setLookupBaseUrlToServerEnvironment(kDefaultServerEnvironment);
    return;
  }
  std::vector<std::string> urls;
  // The environment's name is itself the defaults key under which its URLs are saved.
  Value stored = defaults->arrayForKey(*name);
  if (stored.isArray()) {
    for (const Value& url : *stored.asArray()) {
      if (url.isString()) urls.push_back(url.asString());
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  environment_ = *name;
  lookupURLs_ = std::move(urls);
}

// False means the bundled list could not be read and nothing was changed. A name the list does not
// contain still becomes current, with no URLs and its saved copy removed, and a lookup then ends
// without a request.
bool KNSNetBasicModel::setLookupBaseUrlToServerEnvironment(const std::string& name) {
  Value list = loadServerEnvironments();
  if (list.isNull()) return false;
  auto defaults = UserDefaults::standard();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    environment_ = name;
  }
  defaults->setString(kKeyCurrentServerEnvironment, name);
  Value urls = list.get(name).get("look_up_base_urls");
  std::vector<std::string> texts;
  if (urls.isArray()) {
    Value kept = Value::array();
    for (const Value& url : *urls.asArray()) {
      // Entries that are not text are left out of both the saved and the in-memory list, so a
      // stored lookup index means the same URL in either.
      if (!url.isString()) continue;
      kept.push(url);
      texts.push_back(url.asString());
    }
    defaults->setObject(name, kept);
  } else {
    defaults->removeObject(name);
  }
  defaults->synchronize();
  std::lock_guard<std::mutex> lock(mutex_);
  lookupURLs_ = std::move(texts);
  return true;
}

void KNSNetBasicModel::retrieveAuth() {
  auto defaults = UserDefaults::standard();
  std::optional<std::string> key;
  if (auto stored = defaults->stringForKey(kKeyAuthKey)) {
    // A text that does not decrypt under this build's passphrase counts as no key: the next
    // sign-in registers the device again.
    auto decrypted = security::decryptText(*stored, security::authPassphrase());
    if (decrypted.ok()) key = decrypted.value();
  }
  auto token = defaults->stringForKey(kKeyAuthToken);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    authKey_ = std::move(key);
    authToken_ = std::move(token);
  }
  auth_ = std::make_shared<KNSNetAuth>();
  // This object owns auth_, so the way back, here and for the delegate below, has to be weak;
  // strong pointers would keep both alive for ever.
  auth_->setModel(weak_from_this());
  auth_->delegate = std::weak_ptr<KNSNetAuthDelegate>(std::static_pointer_cast<KNSNetAuthDelegate>(shared_from_this()));
}

// Returns a copy made under the lock, so a caller can go on using it while another thread sets a
// new key.
std::optional<std::string> KNSNetBasicModel::m_strAuthKey() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return authKey_;
}

// Changes the copy in memory alone; storeAuthKey writes the encrypted one to the defaults.
void KNSNetBasicModel::setM_strAuthKey(std::optional<std::string> key) {
  std::lock_guard<std::mutex> lock(mutex_);
  authKey_ = std::move(key);
}

std::optional<std::string> KNSNetBasicModel::m_strAuthToken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return authToken_;
}

void KNSNetBasicModel::setM_strAuthToken(std::optional<std::string> token) {
  std::lock_guard<std::mutex> lock(mutex_);
  authToken_ = std::move(token);
}

std::string KNSNetBasicModel::m_strCurrentServerEnvironment() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return environment_;
}

std::vector<std::string> KNSNetBasicModel::m_arrayLookupBaseUrls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lookupURLs_;
}

// Builds a node object for each call, for the network kind held in m_b3G and not for one queried
// now.
std::optional<std::string> KNSNetBasicModel::getBaseUrlOfType(const std::string& nodeType) const {
  if (nodeType.empty()) return std::nullopt;
  return KNSServerNode(nodeType, m_b3G).getCurrentNodeBaseURL();
}

// An empty result is what ends the repeated requests in KNSNetAuth.
std::optional<std::string> KNSNetBasicModel::findNextBaseUrlByNodeType(const std::string& nodeType) const {
  if (nodeType.empty()) return std::nullopt;
  KNSServerNode node(nodeType, m_b3G);
  return node.findNextValidBaseURL();
}

// Removes a record only if both its beginning and its ending match, so "baseurl_of_US_wifi" goes
// while a setting that shares just one end with it stays.
void KNSNetBasicModel::forgetNodeRecords() {
  auto defaults = UserDefaults::standard();
  Value all = defaults->dictionaryRepresentation();
  auto endsWith = [](const std::string& text, const std::string& tail) {
    // The size test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  };
  for (const std::string& key : all.asDictionary()->keys()) {
    bool kinded = endsWith(key, "_wifi") || endsWith(key, "_3g");
    bool nodeKey = key.rfind("content_of_", 0) == 0 || key.rfind("baseurl_of_", 0) == 0 || key.rfind("lookup_", 0) == 0;
    if (kinded && nodeKey) defaults->removeObject(key);
  }
  // The saved indexes point into the old environment's URL list and mean nothing in the new one.
  defaults->removeObject(kKeyLookupIndex);
  defaults->removeObject(kKeyLookupIndex3G);
  defaults->synchronize();
}

void KNSNetBasicModel::changeServerEnvironment(const std::string& name, KNSCompletion completion) {
  // The old environment's nodes must not serve the new one's calls, not even until its lookup ends.
  if (setLookupBaseUrlToServerEnvironment(name)) forgetNodeRecords();
  // The lookup runs even if the environment could not be set. The completion is optional and gets
  // neither a reply nor an error, whatever the lookup's outcome.
  lookupBaseURLWithCompletionHandler([completion] {
    if (completion) completion({}, std::nullopt);
  });
}

void KNSNetBasicModel::signinClientWithCompletionHandler(KNSCompletion completion) {
  // The timeout is copied at each sign-in, so a change made here reaches the next one. auth_
  // exists once start() has run.
  auth_->m_dTimeOut = m_dTimeOut.load();
  auth_->signinClientWithCompletionHandler(std::move(completion));
}

void KNSNetBasicModel::didSignInClientWithData(const Value& reply) {
  if (auto receiver = delegate.lock()) receiver->didSignInClientWithData(reply);
}

void KNSNetBasicModel::didRestoreClientWithData(const Value& reply) {
  if (auto receiver = delegate.lock()) receiver->didRestoreClientWithData(reply);
}

void KNSNetBasicModel::lookupBaseURLWithCompletionHandler(std::function<void()> completion) {
  int status = getCurrentNetworkStatus();
  if (status == 2) m_b3G = false;
  if (status == 1) m_b3G = true;
  // The kind is fixed here for the nodes built from the reply. Without a network, status 0, the
  // kind found earlier stays.
  bool is3G = m_b3G;
  std::vector<std::string> urls = m_arrayLookupBaseUrls();
  long stored = UserDefaults::standard()->integerForKey(is3G ? kKeyLookupIndex3G : kKeyLookupIndex);
  // An index left by a longer list (another environment) starts the ring at the beginning.
  if (stored < 0 || static_cast<std::size_t>(stored) >= urls.size()) stored = 0;
  m_iIndexLookupURL = static_cast<int>(stored);
  auto self = shared_from_this();
  lookupBaseURLWithLookupURLs(std::move(urls), static_cast<std::size_t>(stored),
                              [self, is3G, completion](const Value& reply, const KNSOptionalError& error) {
                                Value data = reply.get("data");
                                // After an error, or a reply without a "data" dictionary, no node
                                // is touched.
                                if (!error && data.isDictionary()) {
                                  for (const auto& [nodeType, nodeList] : *data.asDictionary()) {
                                    if (!nodeList.isArray()) continue;
                                    KNSServerNode node(nodeType, is3G, nodeList);
                                    node.checkAllBaseURL();
                                  }
                                }
                                // Runs after failures as well and carries no error, so a caller
                                // has to ask for the base URL to learn whether the lookup helped.
                                if (completion) completion();
                              });
}

// Takes the busy flag and passes it on to lookupAttempt, which releases it on success or after the
// last failure. An empty list completes without error and without a request.
void KNSNetBasicModel::lookupBaseURLWithLookupURLs(std::vector<std::string> urls, std::size_t index,
                                                   KNSCompletion completion) {
  bool expected = false;
  if (!m_bLookingUpServer.compare_exchange_strong(expected, true)) {
    completion({}, kns::hubError(KNSNetworkRequestErrorBusy, kns::kTextLookupInProcess));
    return;
  }
  bool is3G = m_b3G;
  if (index >= urls.size()) {
    m_bLookingUpServer = false;
    completion({}, std::nullopt);
    return;
  }
  // The attempts share one unchanging list, so switching the environment in mid-lookup cannot
  // shift their indexes.
  auto list = std::make_shared<const std::vector<std::string>>(std::move(urls));
  lookupAttempt(list, index, index, 0, is3G, std::move(completion));
}

void KNSNetBasicModel::lookupAttempt(std::shared_ptr<const std::vector<std::string>> urls, std::size_t start,
                                     std::size_t index, std::size_t attempt, bool is3G, KNSCompletion completion) {
  auto self = shared_from_this();
  // The ring ends at its own start, after at most one attempt per URL, whatever another lookup
  // did to the model's fields meanwhile.
  auto next = [self, urls, start, index, attempt, is3G, completion](const KNSOptionalError& error) {
    // Example: with 3 URLs and start 2 the order is 2, 0, 1; after 1 the next would be 2, the
    // start, and the ring ends. A single URL gives (0 + 1) % 1 = 0 and ends after one attempt. The
    // size is never 0, as the caller has checked the index against it.
    std::size_t following = (index + 1) % urls->size();
    if (following == start || attempt + 1 >= urls->size()) {
      self->m_bLookingUpServer = false;
      // The last attempt's transport error is the one reported; if that attempt got an unusable
      // reply instead, the "no base URL" error takes its place.
      completion({}, error ? error : kns::hubError(KNSNetworkRequestErrorNoBaseURL, kns::kTextNoValidBaseURL));
      return;
    }
    self->lookupAttempt(urls, start, following, attempt + 1, is3G, completion);
  };
  net::HttpHandlers handlers;
  handlers.failed = [next](const net::HttpError& error) { next(error); };
  handlers.completed = [self, index, is3G, completion, next](int status, const std::string& body) {
    auto parsed = foundation::Json::parse(body);
    // Both the body and the status must pass: an HTML page with status 200 moves on to the next
    // URL, and so does valid JSON with 404.
    if (!parsed.ok() || status < 100 || status > 400) {
      next(std::nullopt);
      return;
    }
    auto defaults = UserDefaults::standard();
    defaults->setObject(is3G ? kKeyServerList3G : kKeyServerList, parsed.value());
    // Saved per network kind, so the next lookup of this kind starts with the URL that worked.
    defaults->setInteger(is3G ? kKeyLookupIndex3G : kKeyLookupIndex, static_cast<long>(index));
    defaults->synchronize();
    // Released before the completion, so the completion may itself start a lookup.
    self->m_bLookingUpServer = false;
    KNETLOG("lookup: good reply from lookup URL %zu", index);
    completion(parsed.value(), std::nullopt);
  };
  std::string url = (*urls)[index] + (is3G ? kLookupPath3G : kLookupPath);
  net::HttpClient::shared()->send(net::HttpRequest::get(url, kLookupTimeoutSeconds), std::move(handlers));
}
