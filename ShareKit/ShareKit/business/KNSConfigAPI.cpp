/*
 * Brings the server's share sites, with their albums and categories, into the local store and
 * answers queries from there. A refresh goes through supportShareSitesWithType, which lets one
 * request run at a time and merges its reply into the store; changes to a site's authorisation end
 * in such a refresh, so the caller hears of success once the store is up to date. The mutex guards
 * the current type, the last site list, the authorisation address and the refresh state. Some
 * completions are posted to the main loop, others run directly on the calling or replying thread.
 */
#include "KNSConfigAPI.h"

#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetAuth/DeviceMacAddress.h"
#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetBasicModel.h"
#include "ShareKit/ShareKit/implementapi/KNSConfigModel.h"
#include "ShareKit/ShareKit/implementapi/KNSShareModel.h"
#include "ShareKit/ShareKit/model/ShareKitModel.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SharedObject.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/KeyedCache.h"

using foundation::Value;
using sharetext::contains;
using sharetext::equalsIgnoringCase;

namespace {

constexpr const char* kNoNetwork = "Network is Disable,Please check your network";
constexpr const char* kTimeout = "Share timeout , Please check your network";
constexpr const char* kAuthFail = "Auth Fail";
constexpr const char* kAppToken = "appToken";
constexpr const char* kUserLogin = "userLogin";
constexpr const char* kReady = "ready_for_share";

std::string text(const char* key) { return foundation::localizedString(key); }

void onMain(std::function<void()> fn) { foundation::RunLoop::main().post(std::move(fn)); }

// Anything but "video" in some letter case becomes "photo", so "Video" gives "video", while "img"
// and an empty kind both give "photo". The store is still queried with the caller's own kind.
std::string serverKind(const std::string& kind) {
  if (equalsIgnoringCase(kind, "video")) return "video";
  return "photo";
}

// A text attribute set from a reply value: its text form, or no value for a missing one.
void setText(store::Object& record, const char* attribute, const Value& value) {
  record.setValue(attribute, value.isNull() ? Value() : Value(value.stringValue()));
}

// The separator follows the last element too: "img" and "video" joined with "," give "img,video,".
// A value that isn't a list gives an empty string.
std::string joined(const Value& list, const char* separator) {
  std::string out;
  if (const auto* array = list.asArray()) {
    for (const auto& element : *array) out += element.stringValue() + separator;
  }
  return out;
}

// The first element of a reply's "data" list; null when the list is missing or empty.
Value firstData(const Value& reply) {
  const Value data = reply.get("data");
  return data.isArray() && !data.empty() ? data.at(0) : Value();
}

std::shared_ptr<ShareKitModel> shareStore() { return ShareKitModel::sharedManager(); }

// Fills a new record but doesn't commit it; that is left to the caller. Without a
// "user_refer_status" dictionary the fields taken from it get no value and the site counts as not
// authorised. The result is null when the store gives no record.
std::shared_ptr<QDShareSite> insertSite(const Value& object) {
  auto site = shareStore()->insertShareSite();
  if (!site) return nullptr;
  site->setValue("m_auth_method", object.get("auth_method").isNull() ? Value() : object.get("auth_method"));
  const Value status = object.get("user_refer_status");
  const bool hasStatus = status.isDictionary();
  setText(*site, "m_auth_url", hasStatus ? status.get("auth_url") : Value());
  site->setM_authorization(hasStatus && status.get("share_status").stringValue() == kReady);
  site->setM_language(joined(object.get("language"), ","));
  setText(*site, "m_share_setting_id", hasStatus ? status.get("share_setting_id") : Value());
  setText(*site, "m_share_status", hasStatus ? status.get("share_status") : Value());
  setText(*site, "m_sns_network_id", hasStatus ? status.get("sns_network_id") : Value());
  setText(*site, "m_share_site_enname", object.get("share_site_enname"));
  setText(*site, "m_share_site_name", object.get("share_site_name"));
  const std::string support = joined(object.get("support_media"), ",");
  site->setM_support_media(support);
  setText(*site, "m_userid", object.get("userid"));
  // The media flags are set only for a site that is ready. With a support text of "img," the image
  // flag becomes true and the video flag false.
  if (hasStatus && contains(status.get("share_status").stringValue(), kReady)) {
    site->setM_videoEnable(contains(support, "video"));
    site->setM_imgEnable(contains(support, "img"));
  }
  return site;
}

void fillAlbum(QDAlbum& album, const Value& object) {
  setText(album, "m_album_desc", object.get("album_desc"));
  setText(album, "m_album_id", object.get("album_id"));
  setText(album, "m_album_name", object.get("album_name"));
  album.setM_can_upload(object.get("can_upload").boolValue());
  album.setM_photo_count(object.get("photo_count").intValue());
}

// Like insertCategory, leaves the commit to the caller and does nothing when the store gives no
// record.
void insertAlbum(const Value& object, const std::shared_ptr<QDShareSite>& site) {
  if (auto album = shareStore()->insertAlbum()) {
    fillAlbum(*album, object);
    album->setM_sharesite(site);
  }
}

void insertCategory(const Value& object, const std::shared_ptr<QDShareSite>& site) {
  if (auto category = shareStore()->insertCategory()) {
    setText(*category, "m_lable", object.get("label"));
    setText(*category, "m_lang", object.get("lang"));
    setText(*category, "m_term", object.get("term"));
    category->setM_sharesite(site);
  }
}

// The term identifies a category and is compared without case, so "Music" updates a stored "music"
// instead of adding a second record. An update changes the label and language only; without a
// match a new record is tied to the given site. Both ways commit.
void mergeCategory(const Value& object, const std::shared_ptr<QDShareSite>& site) {
  const std::string term = object.get("term").stringValue();
  for (const auto& stored : shareStore()->queryAllCategorys().value_or(std::vector<std::shared_ptr<QDCategory>>{})) {
    if (equalsIgnoringCase(stored->m_term(), term)) {
      setText(*stored, "m_lable", object.get("label"));
      setText(*stored, "m_lang", object.get("lang"));
      shareStore()->commit();
      return;
    }
  }
  insertCategory(object, site);
  shareStore()->commit();
}

// Works as mergeCategory does, with "album_id" as the identity. The id itself isn't rewritten on a
// match.
void mergeAlbum(const Value& object, const std::shared_ptr<QDShareSite>& site) {
  const std::string id = object.get("album_id").stringValue();
  for (const auto& stored : shareStore()->queryAllAlbums().value_or(std::vector<std::shared_ptr<QDAlbum>>{})) {
    if (equalsIgnoringCase(stored->m_album_id(), id)) {
      stored->setValue("m_album_desc", object.get("album_desc"));
      setText(*stored, "m_album_name", object.get("album_name"));
      stored->setM_can_upload(object.get("can_upload").boolValue());
      stored->setM_photo_count(object.get("photo_count").intValue());
      shareStore()->commit();
      return;
    }
  }
  insertAlbum(object, site);
  shareStore()->commit();
}

// Ignores case just as the merge functions do. A stricter comparison here would let the clean-up
// delete a record that the merge had just matched and updated.
bool listHolds(const Value& list, const char* key, const std::string& wanted) {
  if (const auto* array = list.asArray()) {
    for (const auto& element : *array) {
      if (equalsIgnoringCase(element.get(key).stringValue(), wanted)) return true;
    }
  }
  return false;
}

}  // namespace

std::shared_ptr<KNSConfigAPI> KNSConfigAPI::shareObject() {
  return foundation::SharedSlot<KNSConfigAPI>::get([] {
    KLOG("sharekit %s", kVersion);
    return std::shared_ptr<KNSConfigAPI>(new KNSConfigAPI());
  });
}

void KNSConfigAPI::resetSharedObjectForTesting() { foundation::SharedSlot<KNSConfigAPI>::resetForTesting(); }

KNSConfigAPI::KNSConfigAPI() : m_queue(std::make_unique<foundation::DispatchQueue>(kQueueLabel)) {}

KNSConfigAPI::~KNSConfigAPI() { m_queue->stop(); }

// Returns a copy made under the lock, so the caller never holds a reference into a value that
// another thread may replace.
std::optional<std::string> KNSConfigAPI::m_type() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_typeValue;
}

void KNSConfigAPI::setM_type(std::optional<std::string> type) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_typeValue = std::move(type);
}

KNSConfigAPI::SiteList KNSConfigAPI::m_SiteList() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_siteList;
}

std::optional<std::string> KNSConfigAPI::m_tokenAuthRquestUrl() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_authUrl;
}

// In this completion the first argument means failure, the reverse of the other completions here,
// where true is success. The request is wrapped in a function so that it can be sent at once or
// kept until the running refresh has ended.
void KNSConfigAPI::supportShareSitesWithType(const std::string& kind, SiteListCompletion completion) {
  // The captured self keeps the object alive until the job and its callbacks are done; this is
  // captured beside it only for access to members.
  m_queue->async([this, self = shared_from_this(), kind, completion = std::move(completion)] {
    setM_type(kind);
    if (!KNSNetBasicModel::isNetworkAvailable()) {
      onMain([this, self = shared_from_this(), completion] { completion(true, text(kNoNetwork), {}, *this); });
      return;
    }
    // The hub refuses a call identical to one under way, so a refresh asked for meanwhile (both
    // redirect markers, an upload's refresh) waits for the running one instead of failing.
    auto send = [this, self = shared_from_this(), kind, completion] {
      Value param = Value::dictionary();
      param.set("media_type", serverKind(kind));
      KNSConfigModel::shareObject()->asynchronousGetSupportShareSiteListWithDictParam(
          param, [this, self, completion](const Value& reply, const KNSOptionalError& error) {
            if (error) {
              onMain([this, self, completion] { completion(true, text(kTimeout), {}, *this); });
            } else {
              const std::string type = m_type().value_or("");
              mergeSiteList(reply, type);
              // Read back after the merge, so the caller gets the stored records, including fields
              // the reply doesn't carry, and not the raw reply.
              SiteList sites = shareStore()->queryShareSitesWithType(type).value_or(SiteList{});
              {
                // The lock ends with this block: refreshEnded below takes the same mutex, which
                // isn't recursive. The list is in place before the completion is posted, so
                // m_SiteList() can be read from there.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_siteList = sites;
              }
              onMain([this, self, completion, sites] { completion(false, std::nullopt, sites, *this); });
            }
            // Runs after an error as well; otherwise m_refreshing would stay true and the waiting
            // refreshes would never be sent.
            refreshEnded();
          });
    };
    {
      // Testing and setting the flag under one lock keeps two callers from both finding it clear
      // and both sending.
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_refreshing) {
        m_waitingRefreshes.push_back(std::move(send));
        return;
      }
      m_refreshing = true;
    }
    // Sent with the lock released, because the reply handler locks the same mutex and would
    // deadlock if it ran before this call returned.
    send();
  });
}

// Passes the turn to the refresh that has waited longest. With A running and B and C waiting, the
// end of A starts B, the end of B starts C, and the end of C clears the flag. The flag stays true
// in between, so a new caller queues up behind the others instead of overtaking them.
void KNSConfigAPI::refreshEnded() {
  std::function<void()> next;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_waitingRefreshes.empty()) {
      m_refreshing = false;
      return;
    }
    next = std::move(m_waitingRefreshes.front());
    m_waitingRefreshes.erase(m_waitingRefreshes.begin());
  }
  // Called outside the lock for the same reason as the first send: its reply may need the mutex.
  next();
}

// Works in two passes: first each site of the reply is updated or inserted, then stored sites of
// this kind that the reply doesn't name are deleted.
void KNSConfigAPI::mergeSiteList(const Value& reply, const std::string& kind) {
  const Value data = reply.get("data");
  if (const auto* array = data.asArray()) {
    for (const auto& site : *array) synchronousShareSiteWithServerShareSiteData(site, kind);
  }
  // A reply without a list says nothing about which sites exist, so nothing is deleted. An empty
  // list is an answer, and removes every stored site of the kind.
  if (!data.isArray()) return;
  for (const auto& stored : shareStore()->queryShareSitesWithType(kind).value_or(SiteList{})) {
    if (!listHolds(data, "share_site_enname", stored->m_share_site_enname())) {
      shareStore()->deleteObject(stored);
      shareStore()->commit();
    }
  }
}

// Finds the stored site by its English name, without regard to case, and updates it, or inserts a
// new one. Its categories and albums follow, since they need the site record to belong to.
void KNSConfigAPI::synchronousShareSiteWithServerShareSiteData(const Value& object, const std::string& kind) {
  const std::string enname = object.get("share_site_enname").stringValue();
  std::shared_ptr<QDShareSite> site;
  for (const auto& candidate : shareStore()->queryShareSitesWithType(kind).value_or(SiteList{})) {
    if (equalsIgnoringCase(candidate->m_share_site_enname(), enname)) {
      site = candidate;
      break;
    }
  }
  if (site) {
    const Value status = object.get("user_refer_status");
    // The status counts only when it has both a share status and a setting id. If either is
    // missing, the site loses its authorisation and the fields read from the status are cleared,
    // so nothing from an earlier authorisation lingers.
    const bool known = status.isDictionary() && status.has("share_status") && status.has("share_setting_id");
    site->setValue("m_auth_method", object.get("auth_method"));
    site->setM_authorization(known && equalsIgnoringCase(status.get("share_status").stringValue(), kReady));
    setText(*site, "m_share_setting_id", known ? status.get("share_setting_id") : Value());
    setText(*site, "m_share_site_name", object.get("share_site_name"));
    setText(*site, "m_share_status", known ? status.get("share_status") : Value());
    site->setM_support_media(joined(object.get("support_media"), ", "));
    setText(*site, "m_auth_url", known ? status.get("auth_url") : Value());
    setText(*site, "m_sns_network_id", known ? status.get("sns_network_id") : Value());
    site->setM_language(joined(object.get("language"), ", "));
  } else {
    site = insertSite(object);
    if (!site) return;
  }
  shareStore()->commit();

  const Value categories = object.get("category");
  const Value albums = object.get("support_album");
  if (const auto* array = categories.asArray()) {
    for (const auto& category : *array) mergeCategory(category, site);
  }
  if (const auto* array = albums.asArray()) {
    for (const auto& album : *array) mergeAlbum(album, site);
  }
  // An absent "category" leaves the stored categories alone, while an empty list deletes all of
  // this site's. The albums below follow the same rule.
  if (categories.isArray()) {
    for (const auto& stored : site->m_categorys()) {
      if (!listHolds(categories, "term", stored->m_term())) shareStore()->deleteObject(stored);
    }
  }
  if (albums.isArray()) {
    for (const auto& stored : site->m_albums()) {
      if (!listHolds(albums, "album_id", stored->m_album_id())) shareStore()->deleteObject(stored);
    }
  }
  // Saves the deletions of the two loops above, which don't commit by themselves.
  shareStore()->commit();
}

// Refreshes the current type, or an empty kind when none is set, and runs the given function only
// if that succeeded. By then the store holds the merged list. The function runs on the main loop,
// because the refresh posts its completion there.
void KNSConfigAPI::refreshThen(std::function<void()> then) {
  supportShareSitesWithType(
      m_type().value_or(""),
      [then = std::move(then)](bool failed, const std::optional<std::string>&, const SiteList&, KNSConfigAPI&) {
        if (!failed) then();
      });
}

// Asks the server for the page on which the user authorises the site. Success means only that the
// page's address is known; whether the user agreed is found out later by
// checkAuthSuccessOrFailWithShareSite.
void KNSConfigAPI::addAuthSiteWithShareSite(const std::shared_ptr<QDShareSite>& site, Completion completion) {
  if (!KNSNetBasicModel::isNetworkAvailable()) {
    completion(false, std::nullopt, text(kNoNetwork), *this);
    return;
  }
  Value param = Value::dictionary();
  if (site) param.set("share_site_name", site->m_share_site_enname());
  KNSConfigModel::shareObject()->asynchronousAddSettingWithDictParam(
      param, [this, self = shared_from_this(), completion](const Value& reply, const KNSOptionalError& error) {
        const Value first = firstData(reply);
        // A reply without a page to open is a failure like any other.
        if (error || reply.get("rst").stringValue() != "ok" || !first.get("auth_url").isString()) {
          completion(false, std::nullopt, std::nullopt, *this);
          return;
        }
        // An "auth_url" ending in "/a", with id D and token T, becomes
        // "/a?auth_id=D&auth_token=T". A missing id or token leaves its value empty and doesn't
        // stop the call.
        const std::string address = first.get("auth_url").asString() +
                                    "?auth_id=" + KNSDeviceIdentifier().value_or("") +
                                    "&auth_token=" + KNSNetBasicModel::sharedObject()->m_strAuthToken().value_or("");
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          // Stored before the completion runs, because the completion doesn't carry the address;
          // the caller fetches it with m_tokenAuthRquestUrl().
          m_authUrl = address;
        }
        completion(true, std::nullopt, std::nullopt, *this);
      });
}

// Judges an authorisation by the address the page is moving to. An address with neither marker is
// just a step on the way, and the completion isn't called for it. With a marker the sites are
// refreshed first, so the stored status is current when the caller is told.
void KNSConfigAPI::checkAuthSuccessOrFailWithShareSite(const std::shared_ptr<QDShareSite>&,
                                                       const net::URLRequest& request, Completion completion) {
  m_queue->async([this, self = shared_from_this(), request, completion = std::move(completion)] {
    if (!KNSNetBasicModel::isNetworkAvailable()) {
      onMain([this, self = shared_from_this(), completion] {
        completion(false, text(kNoNetwork), std::string(kAppToken), *this);
      });
      return;
    }
    const auto address = request.relativeString();
    if (!address) return;
    if (contains(*address, kDoneMarker)) {
      refreshThen([this, self = shared_from_this(), completion] {
        onMain([this, self = shared_from_this(), completion] {
          completion(true, std::nullopt, std::string(kAppToken), *this);
        });
      });
    }
    if (contains(*address, kErrorMarker)) {
      refreshThen([this, self = shared_from_this(), completion] {
        onMain([this, self = shared_from_this(), completion] {
          completion(false, text(kAuthFail), std::string(kAppToken), *this);
        });
      });
    }
  });
}

// Signs in to a site with a user name and password instead of a web page. The refresh is asked for
// whether or not the login worked, and the outcome is worked out before it and carried along.
void KNSConfigAPI::addLoginAuthSiteWithShareSite(const std::shared_ptr<QDShareSite>& site,
                                                 const std::optional<std::string>& email,
                                                 const std::optional<std::string>& pass, Completion completion) {
  // The name is read here, on the caller's thread, so the queued job carries a plain value and not
  // the store's record.
  const Value siteName = site ? Value(site->m_share_site_enname()) : Value();
  m_queue->async([this, self = shared_from_this(), siteName, email, pass, completion = std::move(completion)] {
    Value fields = Value::dictionary();
    // A password is sent only together with a user name; without an email the fields stay empty.
    if (email) {
      fields.set("username", *email);
      if (pass) fields.set("passwd", *pass);
    }
    if (!KNSNetBasicModel::isNetworkAvailable()) {
      onMain(
          [this, self = shared_from_this(), completion] { completion(false, std::nullopt, text(kNoNetwork), *this); });
      return;
    }
    KNSConfigModel::shareObject()->addSNSSiteWithSiteName(
        siteName, fields, Value("always"),
        [this, self = shared_from_this(), completion](const Value& reply, const KNSOptionalError& error) {
          // Both are required: a reply without error whose first element has another status, or an
          // empty "data" list, counts as a failed login.
          const bool ready = !error && equalsIgnoringCase(firstData(reply).get("share_status").stringValue(), kReady);
          refreshThen([this, self = shared_from_this(), completion, ready] {
            onMain([this, self = shared_from_this(), completion, ready] {
              completion(ready, ready ? std::nullopt : std::optional<std::string>(text(kAuthFail)),
                         std::string(kUserLogin), *this);
            });
          });
        });
  });
}

// Removes the authorisation by its setting id and not by the site's name. After the server agrees,
// a refresh brings the site's new status into the store, and only then is success reported.
void KNSConfigAPI::removeAuthWithShareSite(const std::shared_ptr<QDShareSite>& site, Completion completion) {
  if (!KNSNetBasicModel::isNetworkAvailable()) {
    completion(false, std::nullopt, text(kNoNetwork), *this);
    return;
  }
  const Value settingId = site ? Value(site->m_share_setting_id()) : Value();
  KNSConfigModel::shareObject()->removeShareSitesWithSiteID(
      settingId, [this, self = shared_from_this(), completion](const Value&, const KNSOptionalError& error) {
        if (error) {
          completion(false, std::nullopt, std::nullopt, *this);
          return;
        }
        refreshThen(
            [this, self = shared_from_this(), completion] { completion(true, std::nullopt, std::nullopt, *this); });
      });
}

// Inserts each site of the reply without looking for a stored one, so it suits a store that
// doesn't hold these sites yet; supportShareSitesWithType is the one that merges. It also bypasses
// the waiting list of refreshes. The completion carries no sites: they are read with m_SiteList().
void KNSConfigAPI::getShareListWithType(const std::string& kind, Completion completion) {
  setM_type(kind);
  if (!KNSNetBasicModel::isNetworkAvailable()) {
    completion(false, std::nullopt, text(kNoNetwork), *this);
    return;
  }
  Value param = Value::dictionary();
  param.set("media_type", serverKind(kind));
  KNSConfigModel::shareObject()->asynchronousGetSupportShareSiteListWithDictParam(
      param, [this, self = shared_from_this(), kind, completion](const Value& reply, const KNSOptionalError& error) {
        if (error) {
          completion(false, std::nullopt, KNSShareUitil::_checkError(error->code), *this);
          return;
        }
        if (const auto* array = reply.get("data").asArray()) {
          for (const auto& object : *array) {
            auto site = insertSite(object);
            // A site without a record is skipped along with its albums and categories, which would
            // have nothing to belong to.
            if (!site) continue;
            shareStore()->commit();
            if (const auto* albums = object.get("support_album").asArray()) {
              for (const auto& album : *albums) {
                insertAlbum(album, site);
                shareStore()->commit();
              }
            }
            if (const auto* categories = object.get("category").asArray()) {
              for (const auto& category : *categories) {
                insertCategory(category, site);
                shareStore()->commit();
              }
            }
          }
        }
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          m_siteList = shareStore()->queryShareSitesWithType(kind).value_or(SiteList{});
        }
        completion(true, std::nullopt, std::nullopt, *this);
      });
}

std::shared_ptr<QDShareSite> KNSConfigAPI::getShareSiteWithSettingId(const Value& settingId) {
  return shareStore()->getShareSiteWithSettingId(settingId);
}

// Returns the sites that are ready and switched on for the kind. No kind counts as "img", and a
// kind naming both media is judged by the image flag alone. For "video" the video flag decides,
// while a kind such as "photo" names neither and gives an empty list.
KNSConfigAPI::SiteList KNSConfigAPI::getDefaultEnableShareSiteWithType(const std::optional<std::string>& kind) {
  SiteList kept;
  const bool img = !kind || contains(*kind, "img");
  const bool video = kind && contains(*kind, "video");
  for (const auto& site : shareStore()->queryShareSitesWithType(kind.value_or("")).value_or(SiteList{})) {
    if (!contains(site->m_share_status(), kReady)) continue;
    if (img ? site->m_imgEnable() : (video && site->m_videoEnable())) kept.push_back(site);
  }
  return kept;
}

// The ids come in the same order as the sites of getDefaultEnableShareSiteWithType.
std::vector<std::string> KNSConfigAPI::getDefaultEnableIDSWithType(const std::optional<std::string>& kind) {
  std::vector<std::string> ids;
  for (const auto& site : getDefaultEnableShareSiteWithType(kind)) ids.push_back(site->m_share_setting_id());
  return ids;
}

// Keeps the pending changes of the shared store; unDoShareList is the counterpart that discards
// them.
void KNSConfigAPI::saveShareList() { shareStore()->commit(); }

void KNSConfigAPI::unDoShareList() { shareStore()->rollback(); }

// A null value stands for no stored history.
Value KNSConfigAPI::getShareCache() {
  return store::KeyedCache::shared()->plistForKey(kShareHistoryKey).value_or(Value());
}

// Asks how a shared photo fared on each site. Only a missing network makes the completion report
// false; a failed request still reports true, with the failure written into the result site by
// site.
void KNSConfigAPI::getPhotoStatusWithPhotoId(const Value& historyEntry, StatusCompletion completion) {
  if (!KNSNetBasicModel::isNetworkAvailable()) {
    completion(false, std::nullopt, text(kNoNetwork), *this);
    return;
  }
  Value param = Value::dictionary();
  param.set("img_id", historyEntry.get("cache_photoid"));
  // Kept for the error case: the sites are then taken from the history entry, and each of them
  // gets the same status.
  const Value settingIds = historyEntry.get("cache_params").get("share_setting_ids");
  KNSShareModel::shareShareMode()->getPhotoStatusWithDictParam(
      param,
      [this, self = shared_from_this(), settingIds, completion](const Value& reply, const KNSOptionalError& error) {
        KNSShareResult result;
        if (error || reply.isNull()) {
          // Code 530 without "rst", or with an "rst" containing "error", gives "unknown". Code 530
          // with "rst" of "ok" gives "error", as does any other code.
          const bool unknown = reply.get("error_code").intValue() == 530 &&
                               (!reply.has("rst") || contains(reply.get("rst").stringValue(), "error"));
          if (const auto* ids = settingIds.asArray()) {
            for (const auto& id : *ids) {
              result.share_result.push_back(
                  KNSShareUitil::_getDictWithShareSiteSettingID(id, unknown ? "unknown" : "error"));
            }
          }
        } else if (const auto* data = reply.get("data").asArray()) {
          for (const auto& element : *data) {
            const Value status = element.get("share_photo_status");
            result.share_result.push_back(KNSShareUitil::_getDictWithShareSiteSettingID(
                element.get("share_setting_id"),
                status.isNull() ? std::nullopt : std::optional<std::string>(status.stringValue())));
          }
        }
        completion(true, result, std::nullopt, *this);
      });
}

// The mark is the key's own text stored under that key. A missing entry compares as nullopt and
// gives false, as does any other text.
bool KNSConfigAPI::sharekitIsInit() {
  return foundation::UserDefaults::standard()->stringForKey(kInitedKey) == std::optional<std::string>(kInitedKey);
}

void KNSConfigAPI::sharekitInited() { foundation::UserDefaults::standard()->setObject(kInitedKey, Value(kInitedKey)); }

// Clears the mark first, so sharekitIsInit() is false from then on. Categories and albums go
// before the sites because they refer to them.
void KNSConfigAPI::cleanShareKitData() {
  if (sharekitIsInit()) foundation::UserDefaults::standard()->removeObject(kInitedKey);
  shareStore()->removeAllCategory();
  shareStore()->removeAllAlbum();
  shareStore()->removeAllShareSite();
}
