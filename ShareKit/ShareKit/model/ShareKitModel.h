#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QDShareSite.h"
#include "platform/foundation/SharedObject.h"
#include "platform/foundation/Value.h"
#include "platform/store/Context.h"

// The share store: the social sites the gallery server offers this user, with their categories,
// albums and authorisation state, in <home>/Library/sharekit/sharekit.sqlite. One context, made on
// first use and kept; every operation runs on the main thread.
//
// A file that can't be used (damaged, or made for another model) is set aside and a fresh store
// started, so the user's choices of this run are kept from then on; without a file at all the
// records live in memory and every commit fails quietly.
class ShareKitModel : public foundation::SharedObject<ShareKitModel> {
 public:
  static std::shared_ptr<ShareKitModel> sharedManager() { return sharedObject(); }
  // Forgets the instance, so the next sharedManager() opens the store anew (tests).
  static void resetSharedManagerForTesting();

  ShareKitModel(const ShareKitModel&) = delete;
  ShareKitModel& operator=(const ShareKitModel&) = delete;

  // The model resource "ShareKitModel", loaded on first use; null when it can't be read.
  std::shared_ptr<const store::Model> managedObjectModel();
  // The store folder <home>/Library/sharekit, made when missing.
  static std::string applicationDocumentsDirectory();
  // The one context over the store file, made on first use; null only without a model.
  std::shared_ptr<store::Context> managedObjectContext();

  // Saves the context; a failure is logged and the changes stay for the next commit.
  void commit();
  // Discards the context's unsaved changes.
  void rollback();

  // A new record of the entity in the context, pending until the next commit; null without a
  // context. A site's insertion date is now.
  std::shared_ptr<QDShareSite> insertShareSite();
  std::shared_ptr<QDCategory> insertCategory();
  std::shared_ptr<QDAlbum> insertAlbum();
  // Deletes the record (its site's albums and categories go with a site) at the next commit.
  void deleteObject(const std::shared_ptr<store::Object>& record);

  // Every site, oldest insertion first; nullopt when the fetch fails.
  std::optional<std::vector<std::shared_ptr<QDShareSite>>> queryAllShareSites();
  // Every category and album of every site; nullopt when the fetch fails.
  std::optional<std::vector<std::shared_ptr<QDCategory>>> queryAllCategorys();
  std::optional<std::vector<std::shared_ptr<QDAlbum>>> queryAllAlbums();
  // The sites whose media kinds hold `kind` anywhere (case-sensitive), oldest first; nullopt when
  // the fetch fails.
  std::optional<std::vector<std::shared_ptr<QDShareSite>>> queryShareSitesWithType(const std::string& kind);
  // The oldest site whose setting id is the id's text form (the number 12 finds "12"); null when
  // none.
  std::shared_ptr<QDShareSite> getShareSiteWithSettingId(const foundation::Value& settingId);
  std::shared_ptr<QDShareSite> getShareSiteWithUserid(const std::string& userid, const std::string& enname);

  // Delete every record of the entity, then commit (also when there was none).
  void removeAllShareSite();
  void removeAllCategory();
  void removeAllAlbum();

 private:
  friend class foundation::SharedObject<ShareKitModel>;
  ShareKitModel() = default;

  template <class T>
  std::optional<std::vector<std::shared_ptr<T>>> fetch(const char* entity, store::Predicate predicate = {},
                                                       std::size_t limit = 0);
  void removeAll(const char* entity);

  bool m_modelTried = false;
  std::shared_ptr<const store::Model> m_model;
  bool m_contextTried = false;
  std::shared_ptr<store::Context> m_context;
};
