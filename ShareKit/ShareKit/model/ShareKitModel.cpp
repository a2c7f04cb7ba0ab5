/*
 * Opens the share store on first need and runs inserts, deletes and queries through its one
 * context. Each operation asks managedObjectContext(), which loads the model, opens the file and
 * remembers the outcome, so a missing model makes later calls do nothing or return null or
 * nullopt. Inserts and single deletes wait for commit(), while the removeAll calls commit by
 * themselves. Queries share fetch(), which logs a failure and returns nullopt; the two single-site
 * lookups turn that into null.
 */
#include "ShareKitModel.h"

#include <filesystem>

#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/foundation/AppHome.h"

namespace {

constexpr const char* kShareKitModelResource = "ShareKitModel";
constexpr const char* kShareKitFolder = "sharekit";
constexpr const char* kShareKitStoreFile = "sharekit.sqlite";

}  // namespace

// A caller still holding the old shared pointer keeps that instance and its context alive, so such
// pointers should be dropped before the store is opened again.
void ShareKitModel::resetSharedManagerForTesting() { resetSharedObject(); }

// The flag is set before the load, so a failed load is logged once and not tried again; this
// instance then keeps returning null.
std::shared_ptr<const store::Model> ShareKitModel::managedObjectModel() {
  if (!m_modelTried) {
    m_modelTried = true;
    auto model = store::Model::loadResource(kShareKitModelResource);
    if (model) {
      m_model = std::make_shared<const store::Model>(model.take());
    } else {
      KLOG("share store model: %s", model.error().c_str());
    }
  }
  return m_model;
}

// The error_code overload reports a failure instead of throwing, and a folder that already exists
// is no error. After a failure the path is still returned, and opening the store shows whether it
// can be used.
std::string ShareKitModel::applicationDocumentsDirectory() {
  const std::string folder = foundation::AppHome::libraryPath() + "/" + kShareKitFolder;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) KLOG("share store folder %s: %s", folder.c_str(), error.message().c_str());
  return folder;
}

// As with the model, one attempt is made per instance. Without a model the first call returns
// early and later calls return the still empty m_context.
std::shared_ptr<store::Context> ShareKitModel::managedObjectContext() {
  if (!m_contextTried) {
    m_contextTried = true;
    auto model = managedObjectModel();
    if (!model) return nullptr;
    store::OpenOptions options;
    // Ties each entity name to the class its records are made as. The link getters cast to these
    // classes and give null, or skip the member, for a record of another class, so a new typed
    // entity needs its entry here too.
    options.recordClasses[QDShareSite::kEntityName] = store::recordClass<QDShareSite>();
    options.recordClasses[QDCategory::kEntityName] = store::recordClass<QDCategory>();
    options.recordClasses[QDAlbum::kEntityName] = store::recordClass<QDAlbum>();
    // The sites are the server's to give again: a file that can't be used is set aside and the
    // store starts afresh, so this run's choices are kept.
    options.setAsideUnreadableFile = true;
    m_context = store::Context::open(model, applicationDocumentsDirectory() + "/" + kShareKitStoreFile, options);
    const store::OpenReport& report = m_context->openReport();
    if (report.setAsidePath) {
      KLOG("share store set aside to %s: %s", report.setAsidePath->c_str(), report.setAsideReason.c_str());
    }
    if (report.outcome == store::OpenReport::Outcome::NoFile) {
      KLOG("share store works without its file: %s", report.error.c_str());
    }
  }
  return m_context;
}

// Saves everything pending in the context, whoever changed it, and opens the store if nothing has
// yet. Callers get no result, so a failed save shows in the log alone.
void ShareKitModel::commit() {
  auto context = managedObjectContext();
  if (!context) return;
  auto saved = context->save();
  if (!saved) KLOG("share store not saved: %s", saved.error().c_str());
}

void ShareKitModel::rollback() {
  if (auto context = managedObjectContext()) context->rollback();
}

// The date is set at once because fetch() sorts sites by it, and the single-site lookups rely on
// that order to pick the oldest match.
std::shared_ptr<QDShareSite> ShareKitModel::insertShareSite() {
  auto context = managedObjectContext();
  auto site = context ? context->insertAs<QDShareSite>(QDShareSite::kEntityName) : nullptr;
  if (site) site->setM_insert_date(foundation::Date::now());
  return site;
}

std::shared_ptr<QDCategory> ShareKitModel::insertCategory() {
  auto context = managedObjectContext();
  return context ? context->insertAs<QDCategory>(QDCategory::kEntityName) : nullptr;
}

std::shared_ptr<QDAlbum> ShareKitModel::insertAlbum() {
  auto context = managedObjectContext();
  return context ? context->insertAs<QDAlbum>(QDAlbum::kEntityName) : nullptr;
}

void ShareKitModel::deleteObject(const std::shared_ptr<store::Object>& record) {
  if (auto context = managedObjectContext()) context->remove(record);
}

// An empty vector means nothing matched, while nullopt means there was no context or the fetch
// failed. A limit of 0 sets no bound, which is how the queryAll calls get every record.
template <class T>
std::optional<std::vector<std::shared_ptr<T>>> ShareKitModel::fetch(const char* entity, store::Predicate predicate,
                                                                    std::size_t limit) {
  auto context = managedObjectContext();
  if (!context) return std::nullopt;
  store::FetchRequest request;
  request.entity = entity;
  request.predicate = std::move(predicate);
  // Sites come oldest first; categories and albums in the order they were inserted.
  if (std::string_view(entity) == QDShareSite::kEntityName) request.sortKeys.push_back({"m_insert_date", true});
  request.limit = limit;
  auto found = context->fetchAs<T>(request);
  if (!found) {
    KLOG("share store fetch of %s: %s", entity, found.error().c_str());
    return std::nullopt;
  }
  return found.take();
}

std::optional<std::vector<std::shared_ptr<QDShareSite>>> ShareKitModel::queryAllShareSites() {
  return fetch<QDShareSite>(QDShareSite::kEntityName);
}

std::optional<std::vector<std::shared_ptr<QDCategory>>> ShareKitModel::queryAllCategorys() {
  return fetch<QDCategory>(QDCategory::kEntityName);
}

std::optional<std::vector<std::shared_ptr<QDAlbum>>> ShareKitModel::queryAllAlbums() {
  return fetch<QDAlbum>(QDAlbum::kEntityName);
}

// This is a substring match, not a match of whole entries: a site whose text is "image,video" is
// found by "video" and also by "vid".
std::optional<std::vector<std::shared_ptr<QDShareSite>>> ShareKitModel::queryShareSitesWithType(
    const std::string& kind) {
  return fetch<QDShareSite>(QDShareSite::kEntityName, store::Predicate::contains("m_support_media", kind));
}

// A null result covers both no match and a failed fetch. Values that are neither text nor number
// are looked up by their description.
std::shared_ptr<QDShareSite> ShareKitModel::getShareSiteWithSettingId(const foundation::Value& settingId) {
  // The id as text, as every reply and record spells it: a number by its decimal digits.
  const std::string text =
      settingId.isString() || settingId.isNumber() ? settingId.stringValue() : settingId.description();
  auto found = fetch<QDShareSite>(QDShareSite::kEntityName, store::Predicate::equal("m_share_setting_id", text), 1);
  return found && !found->empty() ? found->front() : nullptr;
}

// Both conditions must hold, so the same user id at a site of another name doesn't match. If
// several sites match, the oldest is returned.
std::shared_ptr<QDShareSite> ShareKitModel::getShareSiteWithUserid(const std::string& userid,
                                                                   const std::string& enname) {
  auto found = fetch<QDShareSite>(
      QDShareSite::kEntityName,
      store::Predicate::equal("m_userid", userid) && store::Predicate::equal("m_share_site_enname", enname), 1);
  return found && !found->empty() ? found->front() : nullptr;
}

// Fetches as the base class because deleting needs no typed access, which lets one body serve all
// three entities. The commit also saves other pending changes: a site inserted but not yet
// committed is stored by removeAllAlbum().
void ShareKitModel::removeAll(const char* entity) {
  if (auto found = fetch<store::Object>(entity)) {
    for (const auto& record : *found) deleteObject(record);
  }
  commit();
}

void ShareKitModel::removeAllShareSite() { removeAll(QDShareSite::kEntityName); }
void ShareKitModel::removeAllCategory() { removeAll(QDCategory::kEntityName); }
void ShareKitModel::removeAllAlbum() { removeAll(QDAlbum::kEntityName); }
