#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ShareKit/ShareKit/business/KNSShareTypes.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Value.h"

class QDShareSite;

// The share kit's entry: shares a local movie straight to the chosen sites (through the share
// job and one site upload per upload template), or a photo through the gallery, and measures and
// cancels running movie uploads.
//
// A share's set-up runs on the facade's serial queue, which touches no site record: what it needs
// of them is copied on the calling (main) thread. Server replies and site outcomes arrive on the
// main thread, where the result is updated. A share reports once, on the main loop, with (done,
// result or none, error text or none).
class KNSShareAPI {
 public:
  using ShareCompletion = std::function<void(bool done, const std::optional<KNSShareResult>& result,
                                             const std::optional<std::string>& errorText)>;

  static constexpr const char* kVersion = "2.4.3.970";
  static constexpr const char* kQueueLabel = "com.r382.sharekit.shareapi";
  static constexpr const char* kShareHistoryKey = "cache_sharehistory";
  static constexpr double kShareHistorySeconds = 3600.0;
  static constexpr const char* kShareCacheEndNotification = "notification_sharecacheend";

  static std::shared_ptr<KNSShareAPI> shareObject();
  // Forgets the instance (tests); its queue finishes what it holds first.
  static void resetSharedObjectForTesting();
  ~KNSShareAPI();
  KNSShareAPI(const KNSShareAPI&) = delete;
  KNSShareAPI& operator=(const KNSShareAPI&) = delete;

  // Main thread. Returns at once; the share runs on the facade's queue and the main thread.
  void shareVideoWithType(const std::optional<std::string>& type, const KNSVideoShareParams& params,
                          std::weak_ptr<KNSShareAPIDelegate> delegate, ShareCompletion completion);
  // Main thread. "servershare", "p2pshare" or "p3pshare".
  void sharePhotoWithType(const std::optional<std::string>& type, const KNSPhotoShareParams& params,
                          ShareCompletion completion);
  // Cancels the running uploads of these movies (every one without a list); each ends as a failed
  // site upload, so its share still reports.
  void stopVideoShareWithFilePaths(const std::optional<std::vector<std::string>>& paths);
  // Movie path → the fraction of its upload's body sent, for the running uploads among the paths.
  std::optional<std::map<std::string, float>> getVideoShareProgressWith(
      const std::optional<std::vector<std::string>>& paths);

  foundation::DispatchQueue& queue() { return *m_queue; }

  // A site's limits for a movie; the failing limit's text, none when the movie passes.
  struct SiteFacts {
    std::string enname;
    std::string settingId;
  };
  static std::optional<std::string> validateVideoFileWithFilePath(const std::string& path, const SiteFacts& site);
  // Appends a share history entry (carrying the setting ids under "cache_params").
  static void addShareToCacheWithType(const foundation::Value& type, const foundation::Value& identity,
                                      const foundation::Value& photoId, const foundation::Value& settingIds);

 private:
  KNSShareAPI();
  std::unique_ptr<foundation::DispatchQueue> m_queue;
};
