/*
 * Shares downloads between observers and turns their progress into named notifications. A load
 * registers the observer, reuses or creates the URL's connection and starts it after a short
 * delay; the connection then calls back into the loader as its delegate, which builds a
 * notification and hands it to post for the registrations with that name. Image bytes go to the
 * keyed cache, which imageForURL asks before it loads. The connection table is changed under a
 * lock and read through published snapshots, while the registrations have no lock and belong to
 * the main thread. An observer must leave before cancelLoadForURL can end its download.
 */
#include "LumoImageLoader.h"

#include <algorithm>
#include <limits>

#include "platform/security/Crypto.h"
#include "platform/store/KeyedCache.h"

namespace {

// The two arrays pair by index, so their order must match. A new event also needs the loop bound
// in loadImageForURL and the dispatch in post extended.
const char* const kPrefixes[] = {kLumoImageLoaderNotificationLoaded, kLumoImageLoaderNotificationLoadFailed,
                                 kImageNotificationDidReceiveResponse, kImageNotificationDidReceiveData};
const unsigned kEvents[] = {LumoImageLoaderObserver::DidLoad, LumoImageLoaderObserver::DidFailToLoad,
                            LumoImageLoaderObserver::DidReceiveResponse, LumoImageLoaderObserver::DidReceiveData};

// With a start position of 0, rfind can match just at the front and does not search the rest of
// the text.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// Not being deleted, it keeps the raw this pointers valid that connections and run loop calls
// hold.
LumoImageLoader& LumoImageLoader::sharedImageLoader() {
  static LumoImageLoader* loader = new LumoImageLoader();  // lives for the whole run
  return *loader;
}

std::string LumoImageLoader::cacheKeyForURL(const std::string& url, const std::optional<std::string>& style) {
  std::string key = "LumoImageLoader-" + security::sha256Hex(url);
  // A style that is present but empty still adds a digest, so its key differs from the key without
  // a style.
  if (style) key += "-" + security::sha256Hex(*style);
  return key;
}

std::string LumoImageLoader::hostOfURL(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  size_t begin = scheme + 3;
  const size_t end = url.find_first_of("/?#", begin);
  std::string authority = url.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  // The user part goes before the port is cut, because it may hold a colon itself: u:p@h:80
  // becomes h:80 here and h below.
  if (const size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  // A bracketed IPv6 host contains colons, so it is returned up to its bracket before the port cut
  // could shorten it.
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    return close == std::string::npos ? authority : authority.substr(0, close + 1);
  }
  if (const size_t colon = authority.find(':'); colon != std::string::npos) authority.erase(colon);
  return authority;
}

// The lock covers just the copy of the pointer. The table behind it is not modified after
// publishing, so callers can search it without the lock.
std::shared_ptr<const LumoImageLoader::Table> LumoImageLoader::published() const {
  std::lock_guard<std::mutex> lock(connectionsLock_);
  return currentConnections_;
}

std::shared_ptr<LumoImageLoadConnection> LumoImageLoader::loadImageForURL(const std::string& url) {
  // This also finds a connection still waiting out its start delay, since it enters the table
  // before it starts.
  if (auto running = loadingConnectionForURL(url)) return running;
  auto connection = std::make_shared<LumoImageLoadConnection>(url, this, client_);
  {
    std::lock_guard<std::mutex> lock(connectionsLock_);
    connections_[url] = connection;
    currentConnections_ = std::make_shared<const Table>(connections_);
  }
  const std::weak_ptr<LumoImageLoadConnection> weak = connection;
  // Serves purely as a map key and is not dereferenced; the weak pointer decides whether the
  // connection still exists when the delay ends.
  const LumoImageLoadConnection* key = connection.get();
  pendingStarts_[key] = foundation::RunLoop::main().after(kStartDelay, [this, weak, key] {
    pendingStarts_.erase(key);
    if (auto c = weak.lock()) c->start();
  });
  return connection;
}

void LumoImageLoader::loadImageForURL(const std::string& url, LumoImageLoaderObserver* observer) {
  if (url.empty()) return;
  if (observer) {
    const std::string key = cacheKeyForURL(url);
    const unsigned events = observer->observedEvents();
    for (size_t i = 0; i < 4; ++i) {
      if (!(events & kEvents[i])) continue;
      const std::string name = kPrefixes[i] + key;
      // An observer asking twice for the same URL keeps one registration per event, and so gets
      // each notification once.
      const bool known = std::any_of(registrations_.begin(), registrations_.end(),
                                     [&](const Registration& r) { return r.observer == observer && r.name == name; });
      if (!known) registrations_.push_back({name, observer});
    }
  }
  loadImageForURL(url);
}

std::shared_ptr<const ui::Image> LumoImageLoader::imageForURL(const std::string& url,
                                                              LumoImageLoaderObserver* observer) {
  if (url.empty()) return nullptr;
  // Cached bytes that do not decode count as a miss and fall through to a new load.
  if (auto bytes = store::KeyedCache::shared()->dataForKey(cacheKeyForURL(url)))
    if (auto image = ui::Image::imageWithData(*bytes)) return image;
  if (observer) loadImageForURL(url, observer);
  return nullptr;
}

void LumoImageLoader::removeObserver(LumoImageLoaderObserver* observer) {
  std::erase_if(registrations_, [observer](const Registration& r) { return r.observer == observer; });
}

void LumoImageLoader::removeObserver(LumoImageLoaderObserver* observer, const std::string& url) {
  const std::string key = cacheKeyForURL(url);
  std::erase_if(registrations_, [&](const Registration& r) {
    // The size check keeps the subtraction below from wrapping. Comparing the end of the name with
    // the key matches all four prefixes at once.
    if (r.observer != observer || r.name.size() < key.size()) return false;
    return r.name.compare(r.name.size() - key.size(), key.size(), key) == 0;
  });
}

bool LumoImageLoader::hasObserversForURL(const std::string& url) const {
  const std::string key = cacheKeyForURL(url);
  for (const Registration& r : registrations_)
    for (const char* prefix : kPrefixes)
      if (r.name == prefix + key) return true;
  return false;
}

bool LumoImageLoader::isLoadingImageURL(const std::string& url) const { return published()->count(url) != 0; }

bool LumoImageLoader::hasLoadedImageURL(const std::string& url) const {
  return store::KeyedCache::shared()->hasKey(cacheKeyForURL(url));
}

std::shared_ptr<LumoImageLoadConnection> LumoImageLoader::loadingConnectionForURL(const std::string& url) const {
  const auto table = published();
  auto it = table->find(url);
  return it == table->end() ? nullptr : it->second;
}

void LumoImageLoader::cancelLoadForURL(const std::string& url) {
  // The download is shared: while anyone still waits for the URL, it goes on for them.
  if (hasObserversForURL(url)) return;
  auto connection = loadingConnectionForURL(url);
  if (!connection) return;
  // An entry here means the request has not been sent; dropping the call keeps it from being sent
  // at all.
  if (auto it = pendingStarts_.find(connection.get()); it != pendingStarts_.end()) {
    foundation::RunLoop::main().cancel(it->second);
    pendingStarts_.erase(it);
  }
  // Marks the connection ended before it leaves the table, so even callbacks already on their way
  // report nothing.
  connection->cancel();
  cleanUpConnection(connection);
}

void LumoImageLoader::clearCacheForURL(const std::string& url, const std::optional<std::string>& style) {
  // Removes one entry: clearing without a style leaves the URL's styled entries in place, and the
  // reverse.
  store::KeyedCache::shared()->removeKey(cacheKeyForURL(url, style));
}

void LumoImageLoader::resetCacheTimeoutInterval(double seconds, const std::string& url) {
  store::KeyedCache::shared()->setTimeoutInterval(cacheKeyForURL(url), seconds);
}

void LumoImageLoader::removeFromTable(const std::string& url, const LumoImageLoadConnection* only) {
  std::lock_guard<std::mutex> lock(connectionsLock_);
  auto it = connections_.find(url);
  // With a connection given, an entry that has since been replaced by a newer download of the same
  // URL stays.
  if (it == connections_.end() || (only && it->second.get() != only)) return;
  connections_.erase(it);
  currentConnections_ = std::make_shared<const Table>(connections_);
}

void LumoImageLoader::cleanUpConnection(const std::shared_ptr<LumoImageLoadConnection>& connection) {
  if (!connection || connection->imageURL().empty()) return;
  // Cleared because others may still hold the connection, which would otherwise go on reporting to
  // the loader.
  connection->setDelegate(nullptr);
  removeFromTable(connection->imageURL(), connection.get());
}

// Turns the reference into an owning pointer, or null when the table no longer maps the URL to
// this very connection. Callers hold the result because removeFromTable may drop the table's own
// reference.
std::shared_ptr<LumoImageLoadConnection> LumoImageLoader::holderOf(const LumoImageLoadConnection& connection) const {
  auto held = loadingConnectionForURL(connection.imageURL());
  return held.get() == &connection ? held : nullptr;
}

void LumoImageLoader::post(LumoImageNotification notification) {
  // On the main thread this runs before post returns, so callers see the effects of the observers
  // at once; from another thread it is queued, which keeps registrations_ on the main thread.
  const auto deliver = [this, notification = std::move(notification)] {
    // A copy: observers may leave (or join) while it is delivered; one that left is not called.
    const std::vector<Registration> now = registrations_;
    // An observer that joins during delivery is not in the copy and waits for the next
    // notification.
    for (const Registration& r : now) {
      if (r.name != notification.name) continue;
      const bool still = std::any_of(registrations_.begin(), registrations_.end(), [&](const Registration& x) {
        return x.observer == r.observer && x.name == r.name;
      });
      if (!still) continue;
      // The name's prefix picks the method. No prefix is the start of another, so the order of the
      // tests does not matter; the last branch takes the data notifications.
      if (startsWith(notification.name, kLumoImageLoaderNotificationLoaded))
        r.observer->imageLoaderDidLoad(notification);
      else if (startsWith(notification.name, kLumoImageLoaderNotificationLoadFailed))
        r.observer->imageLoaderDidFailToLoad(notification);
      else if (startsWith(notification.name, kImageNotificationDidReceiveResponse))
        r.observer->imageLoaderDidReceiveResponse(notification);
      else
        r.observer->imageLoaderDidReceiveData(notification);
    }
  };
  if (foundation::RunLoop::isMainThread())
    deliver();
  else
    foundation::RunLoop::main().post(deliver);
}

void LumoImageLoader::imageLoadConnectionDidReceiveResponse(LumoImageLoadConnection& connection) {
  LumoImageNotification n;
  n.name = kImageNotificationDidReceiveResponse + cacheKeyForURL(connection.imageURL());
  n.imageURL = connection.imageURL();
  // No length from the server (-1) arrives as the largest value.
  n.resourceSize = static_cast<std::uint64_t>(connection.expectedContentLength());
  post(std::move(n));
}

void LumoImageLoader::imageLoadConnectionDidReceiveData(LumoImageLoadConnection& connection) {
  LumoImageNotification n;
  n.name = kImageNotificationDidReceiveData + cacheKeyForURL(connection.imageURL());
  n.imageURL = connection.imageURL();
  // The running total and not the size of the latest piece: three pieces of 1000 bytes report
  // 1000, 2000 and 3000.
  n.downloadedSize = connection.responseData().size();
  post(std::move(n));
}

void LumoImageLoader::imageLoadConnectionDidFinishLoading(LumoImageLoadConnection& connection) {
  const auto held = holderOf(connection);  // keeps the connection while its end is handled
  const std::string url = connection.imageURL();
  const std::string key = cacheKeyForURL(url);
  LumoImageNotification n;
  n.imageURL = url;
  if (auto image = ui::Image::imageWithData(connection.responseData())) {
    // Stored before the notification goes out, so an observer that asks the cache during delivery
    // can find the image. The bytes are kept as received and decoded again by imageForURL.
    store::KeyedCache::shared()->setData(key, connection.responseData(), kCacheTimeoutInterval);
    // Gone from the table before delivery, so an observer that loads the URL again gets a new
    // connection instead of this ended one.
    removeFromTable(url, &connection);
    n.name = kLumoImageLoaderNotificationLoaded + key;
    n.image = std::move(image);
  } else {
    net::HttpError error;
    error.domain = hostOfURL(url);
    error.code = kNotAnImageCode;
    n.name = kLumoImageLoaderNotificationLoadFailed + key;
    n.error = std::move(error);
  }
  post(std::move(n));
  connection.setDelegate(nullptr);
  // After a success this finds nothing, or a newer download begun during delivery, which the
  // pointer check leaves alone; after undecodable bytes it is the step that removes the entry.
  removeFromTable(url, &connection);
}

void LumoImageLoader::imageLoadConnectionDidFail(LumoImageLoadConnection& connection, const net::HttpError& error) {
  const auto held = holderOf(connection);
  const std::string url = connection.imageURL();
  // Removed before the notification, so a retry made by an observer during delivery starts a fresh
  // download.
  removeFromTable(url, &connection);
  LumoImageNotification n;
  n.name = kLumoImageLoaderNotificationLoadFailed + cacheKeyForURL(url);
  n.imageURL = url;
  n.error = error;
  post(std::move(n));
  // Still reaches a live object although the table let go of it above, because held keeps it.
  connection.setDelegate(nullptr);
}
