#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ShareKit/ShareKit/business/KNSShareTypes.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Value.h"
#include "platform/net/URLRequest.h"

class QDShareSite;

// The share kit's configuration: which social sites this user can share to (kept in the share
// store), the web page on which a site is authorised and the recognition of its final redirect,
// authorisation by user name and password, removal, a shared photo's status and the
// kit-initialised flag.
//
// Set-up runs on the object's own serial queue or on the caller's thread (as each operation
// says); server replies arrive on the main thread, where the store is merged; completions are
// queued on the main loop, or called at once on the caller's thread when an operation run there
// finds no network.
class KNSConfigAPI : public std::enable_shared_from_this<KNSConfigAPI> {
 public:
  using SiteList = std::vector<std::shared_ptr<QDShareSite>>;
  // (failed, error text, the stored sites of the kind, the object)
  using SiteListCompletion = std::function<void(bool failed, const std::optional<std::string>& errorText,
                                                const SiteList& sites, KNSConfigAPI& object)>;
  // (flag, two texts whose meaning depends on the operation, the object)
  using Completion = std::function<void(bool flag, const std::optional<std::string>& first,
                                        const std::optional<std::string>& second, KNSConfigAPI& object)>;
  // (done, {"share_result": per-site statuses}, error text, the object)
  using StatusCompletion = std::function<void(bool done, const std::optional<KNSShareResult>& result,
                                              const std::optional<std::string>& errorText, KNSConfigAPI& object)>;

  static constexpr const char* kVersion = "2.4.3.970";
  static constexpr const char* kQueueLabel = "com.r382.sharekit.shareconfig";
  static constexpr const char* kInitedKey = "QDSHAREKIT_SHAREKITLIBINITED";
  static constexpr const char* kShareHistoryKey = "cache_sharehistory";
  static constexpr const char* kDoneMarker = "r382share://auth_done";
  static constexpr const char* kErrorMarker = "r382share://auth_error";

  static std::shared_ptr<KNSConfigAPI> shareObject();
  // Forgets the instance (tests); its queue finishes what it holds first.
  static void resetSharedObjectForTesting();
  ~KNSConfigAPI();
  KNSConfigAPI(const KNSConfigAPI&) = delete;
  KNSConfigAPI& operator=(const KNSConfigAPI&) = delete;

  // Refreshes the stored sites of a kind ("video", "img") from the server and answers with them.
  void supportShareSitesWithType(const std::string& kind, SiteListCompletion completion);
  // Asks the server to add the site with authorisation; success prepares m_tokenAuthRquestUrl.
  // (success, none, error text)
  void addAuthSiteWithShareSite(const std::shared_ptr<QDShareSite>& site, Completion completion);
  // Recognises the authorisation page's final redirect among the requests a web view loads:
  // (YES, none, "appToken") after a done marker, (NO, "Auth Fail", "appToken") after an error
  // marker, each once the site list has been refreshed; nothing for any other page.
  void checkAuthSuccessOrFailWithShareSite(const std::shared_ptr<QDShareSite>& site, const net::URLRequest& request,
                                           Completion completion);
  // (success, "Auth Fail" or none, "userLogin"); without network the text comes second.
  void addLoginAuthSiteWithShareSite(const std::shared_ptr<QDShareSite>& site, const std::optional<std::string>& email,
                                     const std::optional<std::string>& pass, Completion completion);
  // (success, none, error text)
  void removeAuthWithShareSite(const std::shared_ptr<QDShareSite>& site, Completion completion);
  // Inserts the server's whole list without matching; (success, none, error text).
  void getShareListWithType(const std::string& kind, Completion completion);

  std::shared_ptr<QDShareSite> getShareSiteWithSettingId(const foundation::Value& settingId);
  std::vector<std::string> getDefaultEnableIDSWithType(const std::optional<std::string>& kind);
  SiteList getDefaultEnableShareSiteWithType(const std::optional<std::string>& kind);
  void saveShareList();
  void unDoShareList();
  // The share history of photo shares; null when the cache holds none.
  foundation::Value getShareCache();
  // The per-site status of a shared photo (a share history entry).
  void getPhotoStatusWithPhotoId(const foundation::Value& historyEntry, StatusCompletion completion);

  bool sharekitIsInit();
  void sharekitInited();
  void cleanShareKitData();

  std::optional<std::string> m_type() const;
  void setM_type(std::optional<std::string> type);
  SiteList m_SiteList() const;
  std::optional<std::string> m_tokenAuthRquestUrl() const;
  foundation::DispatchQueue& queue() { return *m_queue; }

  // Merges one site object of a "share_support_site_list" reply into the store for `kind`
  // (main thread).
  void synchronousShareSiteWithServerShareSiteData(const foundation::Value& site, const std::string& kind);

 private:
  KNSConfigAPI();
  // A refresh of the kind currently set, for the operations that refresh after their own call;
  // `then` runs only when it succeeded.
  void refreshThen(std::function<void()> then);
  void mergeSiteList(const foundation::Value& reply, const std::string& kind);
  void refreshEnded();

  std::unique_ptr<foundation::DispatchQueue> m_queue;
  mutable std::mutex m_mutex;  // the fields below
  std::optional<std::string> m_typeValue;
  SiteList m_siteList;
  std::optional<std::string> m_authUrl;
  bool m_refreshing = false;
  std::vector<std::function<void()>> m_waitingRefreshes;
};
