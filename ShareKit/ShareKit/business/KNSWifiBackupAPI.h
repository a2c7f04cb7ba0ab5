#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/foundation/Date.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/SharedObject.h"
#include "platform/net/ServicePublisher.h"

namespace httplib {
class Server;
}

inline constexpr const char* kWifiBackupTypeVideo = "knssharekit_wifibackup_type_video";
inline constexpr const char* kWifiBackupTypeAll = "knssharekit_wifibackup_type_all";
inline constexpr const char* kWifiBackupTypeImage = "knssharekit_wifibackup_type_image";

// What the movie page asks of its caller (the library screen): each movie's thumbnail.
class KNSWifiBackupAPIDataSource {
 public:
  virtual ~KNSWifiBackupAPIDataSource() = default;
  virtual bool respondsToThumbnailPathWithVideoFileName() const { return false; }
  // The absolute path of the movie's thumbnail, inside the Documents folder. Called on the
  // backup's own queue, never on the main thread.
  virtual std::string thumbnailPathWithVideoFileName(const std::string& /*fileName*/) { return {}; }
};

// The Wi-Fi backup: an HTTP server on port 12345 over the Documents folder, with a generated page
// that lists the recorded movies and plays them in the browser.
//
// Starts and stops run one at a time on the object's own queue; completions come once, on the
// main queue, as (ok, "address:port", none) or (NO, none, error text). While the server runs every
// file under Documents can be fetched from the network, so the caller stops it as soon as its
// screen goes.
class KNSWifiBackupAPI : public foundation::SharedObject<KNSWifiBackupAPI> {
 public:
  using Completion =
      std::function<void(bool ok, const std::optional<std::string>& address, const std::optional<std::string>& error)>;

  static std::shared_ptr<KNSWifiBackupAPI> shareObject() { return sharedObject(); }
  ~KNSWifiBackupAPI();
  KNSWifiBackupAPI(const KNSWifiBackupAPI&) = delete;
  KNSWifiBackupAPI& operator=(const KNSWifiBackupAPI&) = delete;

  // Stores the data source (held weakly) at once, then starts as below.
  void startWifiBackupWithPath(const std::optional<std::string>& path, const std::optional<std::string>& type,
                               std::weak_ptr<KNSWifiBackupAPIDataSource> datasource, Completion completion);
  void startWifiBackupWithPath(const std::optional<std::string>& path, const std::optional<std::string>& type,
                               Completion completion);
  void stopWifiBackupWithCompletionHandler(Completion completion);

  bool isRunning() const { return m_running.load(); }
  // The port the server listens on while it runs.
  int port() const { return m_port.load(); }
  // Whether the device is on a network the backup can serve (the interface that stands for the
  // device's own has an IPv4 address), and that address.
  static bool IsWIFIConnection();
  static std::optional<std::string> getip();

  // Where the server listens: every address on port 12345, unless a test binds it elsewhere
  // (port 0: a free one). The address shown keeps the interface's own address.
  static void setListenAddressForTesting(std::optional<std::string> host, int port);
  // The creation date of a listed file; tests give their own.
  using FileDateSource = std::function<std::optional<foundation::Date>(const std::string& path)>;
  static void setFileDateSourceForTesting(FileDateSource source);
  // Stops the server and forgets the object, so the next shareObject() is a new one (tests).
  static void resetForTesting();

 private:
  friend class foundation::SharedObject<KNSWifiBackupAPI>;
  KNSWifiBackupAPI();

  void start(const std::optional<std::string>& path, const std::optional<std::string>& type, const Completion& done);
  void stopServer();
  std::string pageForType(const std::string& type, const std::string& folder);
  std::string genHTMLWithFilePath(const std::string& folder);
  std::string genVideoHTMLWithFilePath(const std::string& folder);
  bool initHtmlDataWithType(const std::string& type);

  std::unique_ptr<foundation::DispatchQueue> m_wifiQueue;
  std::mutex m_datasourceMutex;
  std::weak_ptr<KNSWifiBackupAPIDataSource> m_datasource;
  // The queue's alone.
  std::unique_ptr<httplib::Server> m_httpServer;
  std::thread m_serverThread;
  net::ServicePublisher m_publisher;
  std::atomic<bool> m_running{false};
  std::atomic<int> m_port{0};
};
