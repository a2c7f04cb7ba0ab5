#include "KVideoDataModel.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "KVideoDataModelAlerts.h"
#include "classes/KOGLProcessor/KNSGlobalLog.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringFormat.h"
#include "platform/media/AssetStill.h"

namespace fs = std::filesystem;
using foundation::Date;
using foundation::Value;

namespace {

constexpr double kThumbDelaySeconds = 0.5;
constexpr float kThumbJpegQuality = 0.8f;
constexpr media::PixelSize kThumbBoxTablet{800, 600};
constexpr media::PixelSize kThumbBoxPhone{160, 90};
constexpr const char* kFileURLScheme = "file://";

std::uint32_t fnv1a32(const std::string& text) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

std::optional<std::string> pathFromFileURL(const std::string& url) {
  const std::string scheme = kFileURLScheme;
  if (url.compare(0, scheme.size(), scheme) != 0 || url.size() <= scheme.size() || url[scheme.size()] != '/') {
    return std::nullopt;
  }
  return url.substr(scheme.size());
}

store::FetchRequest movieItems(store::Predicate predicate = {}) {
  store::FetchRequest request;
  request.entity = MovieItem::kEntityName;
  request.predicate = std::move(predicate);
  return request;
}

}  // namespace

// ---- paths ----

std::string KVideoDataModel::applicationDocumentsDirectory() { return foundation::AppHome::documentsPath(); }

std::string KVideoDataModel::applicationLibDirectory() { return foundation::AppHome::libraryPath(); }

std::string KVideoDataModel::getVideoThumbFolderPath() {
  const std::string folder = applicationDocumentsDirectory() + "/" + kMovieThumbsFolder;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) KLOG("cannot make %s: %s", folder.c_str(), error.message().c_str());
  return folder;
}

std::string KVideoDataModel::getMovieThumbPath(const std::string& movieURL) {
  return getVideoThumbFolderPath() + "/" + foundation::stringWithFormat(kMovieThumbNameFormat, fnv1a32(movieURL));
}

std::string KVideoDataModel::fileURLWithPath(const std::string& path) {
  fs::path absolute(path);
  if (absolute.is_relative()) {
    std::error_code error;
    const fs::path cwd = fs::current_path(error);
    if (!error) absolute = cwd / absolute;
  }
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return kFileURLScheme + text;
}

std::string KVideoDataModel::timeStringFromDuration(float seconds) {
  // Truncating a float outside the integer range is undefined; such lengths never come from a
  // real movie, so they are held to a bound here.
  constexpr double kMaxSeconds = 1e15;
  double s = seconds;
  if (!(s >= 0.0)) s = 0.0;
  s = std::min(s, kMaxSeconds);
  const long long t = static_cast<long long>(s);
  return fmt::format("{:02d}:{:02d}:{:02d}", t / 3600, (t % 3600) / 60, t % 60);
}

// ---- the store ----

std::shared_ptr<const store::Model> KVideoDataModel::managedObjectModel() {
  if (!m_modelTried) {
    m_modelTried = true;
    auto model = store::Model::loadResource(kVideoDataModelResource);
    if (model) {
      m_model = std::make_shared<const store::Model>(model.take());
    } else {
      KLOG("library store model: %s", model.error().c_str());
    }
  }
  return m_model;
}

std::shared_ptr<store::Context> KVideoDataModel::managedObjectContext() {
  if (!m_contextTried) {
    m_contextTried = true;
    auto model = managedObjectModel();
    if (!model) return nullptr;
    store::OpenOptions options;
    options.recordClasses[MovieItem::kEntityName] = store::recordClass<MovieItem>();
    options.setAsideUnreadableFile = true;
    m_context = store::Context::open(model, applicationDocumentsDirectory() + "/" + kVideoDataStoreFile, options);
    const store::OpenReport& report = m_context->openReport();
    if (report.setAsidePath) {
      KLOG("library store set aside to %s: %s", report.setAsidePath->c_str(), report.setAsideReason.c_str());
      showAlertView(kVideoDataResetMessage);
    }
    if (report.outcome == store::OpenReport::Outcome::NoFile) {
      KLOG("library store works without its file: %s", report.error.c_str());
    }
  }
  return m_context;
}

void KVideoDataModel::onMainThread(std::function<void()> work) {
  if (foundation::RunLoop::isMainThread()) {
    work();
    return;
  }
  foundation::RunLoop::main().post([self = shared_from_this(), work = std::move(work)] { work(); });
}

std::optional<std::vector<std::shared_ptr<MovieItem>>> KVideoDataModel::fetchItems(const store::FetchRequest& request) {
  auto context = managedObjectContext();
  if (!context) {
    showAlertView(kVideoDataFetchError);
    return std::nullopt;
  }
  auto found = context->fetchAs<MovieItem>(request);
  if (!found) {
    KLOG("library fetch failed: %s", found.error().c_str());
    showAlertView(kVideoDataFetchError);
    return std::nullopt;
  }
  return found.take();
}

void KVideoDataModel::saveContext(const char* failureMessage) {
  auto context = managedObjectContext();
  foundation::Status saved = context ? context->save() : foundation::Status::failure("no library store");
  if (!saved) {
    KLOG("library save failed: %s", saved.error().c_str());
    showAlertView(failureMessage);
  }
}

void KVideoDataModel::showAlertView(const std::string& message) {
  KVideoDataModelAlerts::show({kVideoDataAlertTitle, message, kVideoDataAlertButton});
}

void KVideoDataModel::saveCurrentContext() {
  auto context = managedObjectContext();
  foundation::Status saved = context ? context->save() : foundation::Status::failure("no library store");
  if (!saved) KLOG("library save failed: %s", saved.error().c_str());
}

// ---- record operations ----

void KVideoDataModel::addMovieItemWithFilePath(const std::string& path) {
  onMainThread([this, path] {
    auto context = managedObjectContext();
    auto item = context ? context->insertAs<MovieItem>(MovieItem::kEntityName) : nullptr;
    const Date now = Date::now();
    m_curItemDate_ = now;
    if (item) {
      item->setDate(now);
      item->setFilePath(path);
      item->setSavedToCameraRoll(false);
    }
    saveContext(kVideoDataSaveError);
  });
}

void KVideoDataModel::completeItemAtDate(Date date, float seconds) {
  auto items = fetchItems(movieItems(store::Predicate::equal("date", Value(date))));
  if (items && !items->empty()) {
    if (std::isfinite(seconds) && seconds >= 0.0f) {
      const auto& item = items->front();
      item->setAttribute1(timeStringFromDuration(seconds));
      item->setLength(seconds);
    } else {
      KLOG("length %f of the movie record not written", static_cast<double>(seconds));
    }
  }
  saveContext(kVideoDataSaveError);
}

void KVideoDataModel::updateCurrentMovieItemWithLength(float seconds) {
  onMainThread([this, seconds] {
    if (!m_curItemDate_) {
      // No record was added for this recording; the one before it is complete already.
      saveContext(kVideoDataSaveError);
      return;
    }
    const Date date = *m_curItemDate_;
    m_curItemDate_.reset();
    completeItemAtDate(date, seconds);
  });
}

void KVideoDataModel::updateMovieItemAtDate(Date date, float seconds) {
  onMainThread([this, date, seconds] { completeItemAtDate(date, seconds); });
}

void KVideoDataModel::generateVideoInfoWithFilePath(const std::string& path) {
  onMainThread([this, path] {
    auto items = fetchItems(movieItems(store::Predicate::equal("filePath", Value(path))));
    if (items && !items->empty()) {
      std::error_code error;
      const std::uintmax_t bytes = fs::file_size(path, error);
      items->front()->setSize(error ? std::nullopt : std::optional<std::uint64_t>(bytes));
    }
    saveContext(kVideoDataSaveError);
  });
}

void KVideoDataModel::updateSavedToCameraRollWithMovieItem(const std::shared_ptr<MovieItem>& item) {
  onMainThread([this, item] {
    if (item) item->setSavedToCameraRoll(true);
    saveContext(kVideoDataSaveError);
  });
}

void KVideoDataModel::deleteMovieItem(const std::shared_ptr<MovieItem>& item) {
  onMainThread([this, item] {
    auto context = managedObjectContext();
    if (context && item) context->remove(item);
    saveContext(kVideoDataDeleteError);
  });
}

std::optional<std::vector<std::shared_ptr<MovieItem>>> KVideoDataModel::getAllMovieItems() {
  if (!foundation::RunLoop::isMainThread()) {
    KLOG("getAllMovieItems called off the main thread");
    return std::nullopt;
  }
  auto request = movieItems();
  request.sortKeys.push_back({"date", false});
  return fetchItems(request);
}

std::shared_ptr<MovieItem> KVideoDataModel::getMovieItemWithFilePath(const std::string& path) {
  if (!foundation::RunLoop::isMainThread()) {
    KLOG("getMovieItemWithFilePath called off the main thread");
    return nullptr;
  }
  auto items = fetchItems(movieItems(store::Predicate::equal("filePath", Value(path))));
  return items && !items->empty() ? items->front() : nullptr;
}

// ---- thumbnails ----

void KVideoDataModel::generateVideoThumbWithURL(const std::string& movieURL) {
  const media::PixelSize box = foundation::Device::isTablet() ? kThumbBoxTablet : kThumbBoxPhone;
  foundation::DispatchQueue::global().after(kThumbDelaySeconds, [movieURL, box] {
    auto path = pathFromFileURL(movieURL);
    if (!path) {
      KLOG("not a file URL: %s", movieURL.c_str());
      return;
    }
    auto still = media::AssetStill::imageAtTimeZero(*path, box);
    if (!still) {
      KLOG("no thumbnail: %s", still.error().c_str());
      return;
    }
    foundation::RunLoop::main().post([movieURL, image = still.take()] {
      auto jpeg = media::AssetStill::jpegData(image, kThumbJpegQuality);
      if (!jpeg) {
        KLOG("thumbnail: %s", jpeg.error().c_str());
        return;
      }
      const std::string thumbPath = getMovieThumbPath(movieURL);
      foundation::Status written = foundation::writeFileAtomically(thumbPath, jpeg.value());
      if (!written) KLOG("thumbnail %s: %s", thumbPath.c_str(), written.error().c_str());
    });
  });
}
