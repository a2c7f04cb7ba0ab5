#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LumoImageLoadConnection.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Image.h"

// The process-wide image loader: at most one download per URL, however many observers wait for
// it; finished images kept in the keyed disk cache for seven days; per-URL notifications of the
// response, each piece of data, the loaded image and a failure, delivered on the main thread to
// the observers registered for that URL.
//
// Notification names are a prefix followed by the URL's cache key, "LumoImageLoader-" and the
// SHA-256 of the URL's text in hexadecimal (a digest, so that two URLs never share a key and
// with it each other's pictures or notifications).

inline constexpr const char* kImageNotificationDidReceiveResponse = "kImageNotificationDidReceiveResponse-";
inline constexpr const char* kImageNotificationDidReceiveData = "kImageNotificationDidReceiveData-";
inline constexpr const char* kLumoImageLoaderNotificationLoaded = "kLumoImageLoaderNotificationLoaded-";
inline constexpr const char* kLumoImageLoaderNotificationLoadFailed = "kLumoImageLoaderNotificationLoadFailed-";

// What an image notification carries ("resourceSize", "downloadedSize", "image", "error" and
// "imageURL" of the platform's user info).
struct LumoImageNotification {
  std::string name;
  std::string imageURL;
  // The response's expected length; the largest value when the server gave none.
  std::uint64_t resourceSize = 0;
  // Bytes received so far.
  std::uint64_t downloadedSize = 0;
  std::shared_ptr<const ui::Image> image;
  std::optional<net::HttpError> error;
};

// An observer implements some of the four methods and says which in observedEvents(); it is
// registered only for those notifications. Observers are not owned: one removes itself from the
// loader before it goes (LumoImageLoader::removeObserver).
class LumoImageLoaderObserver {
 public:
  enum Event : unsigned {
    DidLoad = 1u << 0,
    DidFailToLoad = 1u << 1,
    DidReceiveResponse = 1u << 2,
    DidReceiveData = 1u << 3
  };
  virtual ~LumoImageLoaderObserver() = default;
  virtual unsigned observedEvents() const = 0;
  virtual void imageLoaderDidLoad(const LumoImageNotification& notification) { (void)notification; }
  virtual void imageLoaderDidFailToLoad(const LumoImageNotification& notification) { (void)notification; }
  virtual void imageLoaderDidReceiveResponse(const LumoImageNotification& notification) { (void)notification; }
  virtual void imageLoaderDidReceiveData(const LumoImageNotification& notification) { (void)notification; }
};

class LumoImageLoader : public LumoImageLoadConnectionDelegate {
 public:
  // How long a loaded image stays in the cache.
  static constexpr double kCacheTimeoutInterval = 604800.0;
  // The pause before a new download starts, in which a cancel sends nothing.
  static constexpr double kStartDelay = 0.01;
  // The code of a failure whose bytes are not an image (its domain is the URL's host).
  static constexpr int kNotAnImageCode = 406;

  static LumoImageLoader& sharedImageLoader();

  // The URL's cache key; with a style, "LumoImageLoader-<url digest>-<style digest>".
  static std::string cacheKeyForURL(const std::string& url, const std::optional<std::string>& style = std::nullopt);
  // The host of an URL ("" when it has none).
  static std::string hostOfURL(const std::string& url);

  // The running download of the URL, or a new one that starts kStartDelay from now.
  std::shared_ptr<LumoImageLoadConnection> loadImageForURL(const std::string& url);
  // Registers the observer for the URL's notifications it observes, then loads. Nothing for an
  // empty URL.
  void loadImageForURL(const std::string& url, LumoImageLoaderObserver* observer);
  // The cached image now (no notification follows), or none and, with an observer, a load.
  std::shared_ptr<const ui::Image> imageForURL(const std::string& url, LumoImageLoaderObserver* observer);

  void removeObserver(LumoImageLoaderObserver* observer);
  void removeObserver(LumoImageLoaderObserver* observer, const std::string& url);
  // Whether an observer is registered for any of the URL's notifications.
  bool hasObserversForURL(const std::string& url) const;

  // True from loadImageForURL until the loaded notification (already false while it is
  // delivered) or the failure's end.
  bool isLoadingImageURL(const std::string& url) const;
  bool hasLoadedImageURL(const std::string& url) const;
  std::shared_ptr<LumoImageLoadConnection> loadingConnectionForURL(const std::string& url) const;

  // Ends the URL's download, silently, unless observers of the URL are still registered: the
  // download is shared, and those still wait for it.
  void cancelLoadForURL(const std::string& url);
  void clearCacheForURL(const std::string& url, const std::optional<std::string>& style = std::nullopt);
  // The URL's cached image expires `seconds` from now.
  void resetCacheTimeoutInterval(double seconds, const std::string& url);
  // Drops the connection from the table and clears its delegate.
  void cleanUpConnection(const std::shared_ptr<LumoImageLoadConnection>& connection);

  // The client new downloads use (tests give one that trusts their nodes); null: the shared one.
  void setHttpClient(std::shared_ptr<net::HttpClient> client) { client_ = std::move(client); }

  // LumoImageLoadConnectionDelegate.
  void imageLoadConnectionDidReceiveResponse(LumoImageLoadConnection& connection) override;
  void imageLoadConnectionDidReceiveData(LumoImageLoadConnection& connection) override;
  void imageLoadConnectionDidFinishLoading(LumoImageLoadConnection& connection) override;
  void imageLoadConnectionDidFail(LumoImageLoadConnection& connection, const net::HttpError& error) override;

 private:
  using Table = std::map<std::string, std::shared_ptr<LumoImageLoadConnection>>;
  struct Registration {
    std::string name;
    LumoImageLoaderObserver* observer;
  };

  LumoImageLoader() = default;
  std::shared_ptr<const Table> published() const;
  // Changes the working table under the lock and publishes a fresh copy.
  void removeFromTable(const std::string& url, const LumoImageLoadConnection* only = nullptr);
  void post(LumoImageNotification notification);
  std::shared_ptr<LumoImageLoadConnection> holderOf(const LumoImageLoadConnection& connection) const;

  mutable std::mutex connectionsLock_;
  Table connections_;
  std::shared_ptr<const Table> currentConnections_ = std::make_shared<Table>();
  std::map<const LumoImageLoadConnection*, foundation::CallHandle> pendingStarts_;
  std::vector<Registration> registrations_;  // main thread
  std::shared_ptr<net::HttpClient> client_;
};
