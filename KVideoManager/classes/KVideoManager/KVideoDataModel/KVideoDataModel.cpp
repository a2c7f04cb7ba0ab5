/*
 * Keeps one store record per recorded movie and makes the movies' thumbnail files. The store is
 * opened by the first operation that needs it, and that opening also repairs records and files
 * left by earlier runs. Operations that change records pass through onMainThread, edit items of
 * the one shared context and end in a save, which writes whatever is pending there. The recording
 * pipeline adds a record first, and the date kept in m_curItemDate_ is how the later length update
 * finds it. Thumbnails bypass the store: a still is taken on a background queue and written on the
 * main one, under a name derived from the movie's URL.
 */
#include "KVideoDataModel.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "KVideoDataModelAlerts.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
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

// Unsigned arithmetic wraps at 32 bits, which the hash relies on. The result names thumbnail files
// already on disk, so a change to either constant or to the order of the two steps would leave
// those files unfound.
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

// Without a predicate the request covers every movie record, which the full listing and the check
// at opening depend on.
store::FetchRequest movieItems(store::Predicate predicate = {}) {
  store::FetchRequest request;
  request.entity = MovieItem::kEntityName;
  request.predicate = std::move(predicate);
  return request;
}

// Wall clock rather than a monotonic one, because the value is compared with file modification
// times.
std::int64_t realTimeNanos() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// When this run began (the process start; a test starts a new run by resetting the store). A
// file modified since may be the movie being recorded now.
std::atomic<std::int64_t> g_runStartNanos{realTimeNanos()};
// Read once, when the store opens; a later change does not reach a context that is already open.
std::atomic<std::int64_t> g_busyTimeoutMillis{store::kDefaultBusyTimeout.count()};

struct FileFacts {
  std::uint64_t bytes = 0;
  std::int64_t modifiedNanos = 0;
};

// A regular file written before this run began; nullopt for anything else (missing, a folder,
// the recording of this run).
std::optional<FileFacts> earlierRunsFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const FileFacts facts{static_cast<std::uint64_t>(info.st_size),
                        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
  // A file modified at the very instant the run began counts as this run's, so a doubtful case is
  // left alone.
  if (facts.modifiedNanos >= g_runStartNanos.load()) return std::nullopt;
  return facts;
}

// What a movie file left by an earlier run holds. Only Empty and HeaderOnly files may be removed.
struct MovieFacts {
  enum class Kind { Playable, Empty, HeaderOnly, Unreadable };
  Kind kind = Kind::Unreadable;
  std::optional<float> seconds;  // the duration, for a playable movie that states one
  std::string why;               // for Unreadable
};

// Sorts a movie into one of four kinds. Callers delete on two of them, so every doubt has to end
// in Unreadable.
MovieFacts inspectMovie(const std::string& path, const FileFacts& file) {
  using Kind = MovieFacts::Kind;
  // Settled from the size alone, without opening the file as a movie.
  if (file.bytes == 0) return {Kind::Empty, std::nullopt, {}};
  auto samples = media::AssetStill::movieSamples(path);
  if (!samples) return {Kind::Unreadable, std::nullopt, samples.error()};
  if (samples->videoSample) {
    std::optional<float> seconds;
    // A missing, negative or non-finite duration does not make the movie unplayable; it only
    // leaves the length unknown.
    if (samples->duration && std::isfinite(*samples->duration) && *samples->duration >= 0.0) {
      seconds = static_cast<float>(*samples->duration);
    }
    return {Kind::Playable, seconds, {}};
  }
  // A movie header with not one sample after it: what a recording killed right after it began
  // leaves behind. Anything else (sound only, a read error part way) is kept.
  if (samples->quickTime && samples->noSampleToTheEnd) return {Kind::HeaderOnly, std::nullopt, {}};
  // The order matters: samples without a picture come first, then a foreign format. What remains
  // is a QuickTime file whose reading stopped before its end, so it can't be called header-only.
  const char* why = samples->anySample    ? "it holds no picture"
                    : !samples->quickTime ? "not a QuickTime movie"
                                          : "a read error before any sample";
  return {Kind::Unreadable, std::nullopt, why};
}

// Removes a movie file that holds nothing playable; one already gone is fine.
void removeMovieFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) KLOG("cannot remove %s: %s", path.c_str(), std::strerror(errno));
}

// The date in a recorder's movie name: whole seconds since 2001 before ".MOV".
std::optional<Date> dateFromMovieName(const std::string& name) {
  constexpr std::string_view kSuffix = ".MOV";
  // The name must be longer than the suffix, so ".MOV" alone has no date. The match is
  // case-sensitive.
  if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) return std::nullopt;
  const char* first = name.data();
  const char* last = name.data() + name.size() - kSuffix.size();
  long long seconds = 0;
  const auto [end, error] = std::from_chars(first, last, seconds);
  // The number has to fill the whole stem: "700000000.MOV" gives 700000000 seconds, while
  // "70a.MOV" is refused because parsing stops at the "a". A number too large for the type is
  // refused as well.
  if (error != std::errc() || end != last) return std::nullopt;
  return Date(static_cast<double>(seconds));
}

}  // namespace

void KVideoDataModel::resetSharedObjectForTesting() {
  resetSharedObject();
  g_runStartNanos = realTimeNanos();
}

void KVideoDataModel::setBusyTimeoutForTesting(std::optional<std::chrono::milliseconds> timeout) {
  g_busyTimeoutMillis = timeout.value_or(store::kDefaultBusyTimeout).count();
}

// ---- paths ----

std::string KVideoDataModel::applicationDocumentsDirectory() { return foundation::AppHome::documentsPath(); }

std::string KVideoDataModel::applicationLibDirectory() { return foundation::AppHome::libraryPath(); }

// Runs on each request for a thumbnail path; a folder that already exists is no error. When it
// can't be made, the path is still returned, and the failure shows up when a file is written
// there.
std::string KVideoDataModel::getVideoThumbFolderPath() {
  const std::string folder = applicationDocumentsDirectory() + "/" + kMovieThumbsFolder;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) KLOG("cannot make %s: %s", folder.c_str(), error.message().c_str());
  return folder;
}

// The hash covers the exact URL text, so two spellings of one path give two thumbnail names. URLs
// should come from fileURLWithPath. Merely asking for the path creates the folder.
std::string KVideoDataModel::getMovieThumbPath(const std::string& movieURL) {
  return getVideoThumbFolderPath() + "/" + foundation::stringWithFormat(kMovieThumbNameFormat, fnv1a32(movieURL));
}

std::optional<std::string> KVideoDataModel::pathWithFileURL(const std::string& url) { return pathFromFileURL(url); }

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
  // Written as a negated comparison so that not-a-number, for which every comparison is false,
  // also becomes 0.
  if (!(s >= 0.0)) s = 0.0;
  s = std::min(s, kMaxSeconds);
  const long long t = static_cast<long long>(s);
  // For 7325.9 seconds, t is 7325: 7325 / 3600 is 2, the remaining 125 seconds hold 2 minutes, and
  // 5 are left, giving "02:02:05". Hours are not wrapped at 24; 360000 seconds gives "100:00:00".
  return fmt::format("{:02d}:{:02d}:{:02d}", t / 3600, (t % 3600) / 60, t % 60);
}

// ---- the store ----

std::shared_ptr<const store::Model> KVideoDataModel::managedObjectModel() {
  if (!m_modelTried) {
    // Set before loading, so a failed load is logged once and later calls return null without
    // another try.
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

// The first call opens the store and runs the repairs before it returns; later calls hand back the
// same context. If the model was missing, they keep returning null.
std::shared_ptr<store::Context> KVideoDataModel::managedObjectContext() {
  if (!m_contextTried) {
    m_contextTried = true;
    auto model = managedObjectModel();
    if (!model) return nullptr;
    store::OpenOptions options;
    options.recordClasses[MovieItem::kEntityName] = store::recordClass<MovieItem>();
    options.setAsideUnreadableFile = true;
    options.busyTimeout = std::chrono::milliseconds(g_busyTimeoutMillis.load());
    m_context = store::Context::open(model, applicationDocumentsDirectory() + "/" + kVideoDataStoreFile, options);
    const store::OpenReport& report = m_context->openReport();
    if (report.setAsidePath) {
      KLOG("library store set aside to %s: %s", report.setAsidePath->c_str(), report.setAsideReason.c_str());
      showAlertView(kVideoDataResetMessage);
    }
    if (report.outcome == store::OpenReport::Outcome::NoFile) {
      KLOG("library store works without its file: %s", report.error.c_str());
    } else {
      // Repair goes first. On a fresh store it finds no records but still clears away empty and
      // header-only files, so enterMoviesOnDisk then meets only the others. Neither step runs when
      // the store works without its file.
      completeEarlierRecords(*m_context);
      if (report.setAsidePath) enterMoviesOnDisk(*m_context);
    }
  }
  return m_context;
}

void KVideoDataModel::generateMissingThumb(const std::string& path) {
  const std::string url = fileURLWithPath(path);
  std::error_code error;
  // An error while looking counts as no thumbnail, so one is requested. The request only schedules
  // the work, so opening the store does not wait for pictures.
  if (!fs::exists(getMovieThumbPath(url), error)) generateVideoThumbWithURL(url);
}

// Works in three stages: decide for each record, save, and only then touch files. A failure in the
// first two returns before any file is removed.
void KVideoDataModel::completeEarlierRecords(store::Context& context) {
  using Kind = MovieFacts::Kind;
  auto items = context.fetchAs<MovieItem>(movieItems());
  if (!items) {
    KLOG("library records not checked: %s", items.error().c_str());
    // Going on without the list of records would make every movie look unrecorded to
    // removeLeftoverMovieFiles.
    return;
  }
  std::vector<std::string> leftovers;  // removed once their records are gone from the file
  std::vector<std::string> thumbs;
  for (const auto& item : items.value()) {
    // A record that has both values is complete, and its file is not even examined.
    if (item->length() && item->size()) continue;
    const std::string path = item->filePath();
    auto file = earlierRunsFile(path);
    if (!file) continue;  // nothing a file can tell
    const MovieFacts movie = inspectMovie(path, *file);
    switch (movie.kind) {
      case Kind::Playable:
        // Only missing values are filled in: a record with a length but no size gets just the
        // size. If the movie states no duration, the length stays missing and the record is
        // examined again at the next opening.
        if (!item->length() && movie.seconds) {
          item->setLength(*movie.seconds);
          item->setAttribute1(timeStringFromDuration(*movie.seconds));
        }
        if (!item->size()) item->setSize(file->bytes);
        thumbs.push_back(path);
        break;
      case Kind::Empty:
      case Kind::HeaderOnly:
        context.remove(item);
        leftovers.push_back(path);
        break;
      case Kind::Unreadable:
        KLOG("movie %s of an incomplete record left as it is: %s", path.c_str(), movie.why.c_str());
        break;
    }
  }
  if (context.hasChanges()) {
    foundation::Status saved = context.save();
    if (!saved) {
      // Tried again at the next opening; until then the records and files stay as they were.
      KLOG("library records not completed: %s", saved.error().c_str());
      // Without this the edits would stay pending, and a later save made for another reason would
      // write the removals although their files had been skipped here.
      context.rollback();
      return;
    }
  }
  // The saved store no longer names these files, so a run that ends between the save and this loop
  // leaves only unrecorded files, which the next opening can clear.
  for (const std::string& path : leftovers) removeMovieFile(path);
  for (const std::string& path : thumbs) generateMissingThumb(path);
  removeLeftoverMovieFiles(items.value());
}

// Folders and other non-files may be among the names; callers filter them through earlierRunsFile.
// A missing folder yields an empty list without a log entry, and an error part way keeps the names
// read so far.
std::vector<std::string> KVideoDataModel::movieFileNamesOnDisk() {
  const std::string folder = moviesFolder();
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (!name.empty() && name.front() != '.') names.push_back(std::move(name));
  }
  if (error && error != std::errc::no_such_file_or_directory) {
    KLOG("cannot list %s: %s", folder.c_str(), error.message().c_str());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string KVideoDataModel::moviesFolder() { return applicationDocumentsDirectory() + "/" + kVideoDataMoviesFolder; }

void KVideoDataModel::removeLeftoverMovieFiles(const std::vector<std::shared_ptr<MovieItem>>& items) {
  // A recording killed before its record was added leaves a claimed file with nothing playable
  // in it and no record naming it; such a file, and only such a file, goes.
  std::set<std::string> recorded;
  // Records are matched by path text, so the stored path has to be spelled as the folder, "/" and
  // the name.
  for (const auto& item : items) recorded.insert(item->filePath());
  const std::string folder = moviesFolder();
  for (const std::string& name : movieFileNamesOnDisk()) {
    const std::string path = folder + "/" + name;
    if (recorded.count(path)) continue;
    auto file = earlierRunsFile(path);
    if (!file) continue;
    const MovieFacts::Kind kind = inspectMovie(path, *file).kind;
    // A playable or unreadable movie without a record stays on disk.
    if (kind != MovieFacts::Kind::Empty && kind != MovieFacts::Kind::HeaderOnly) continue;
    removeMovieFile(path);
  }
}

void KVideoDataModel::enterMoviesOnDisk(store::Context& context) {
  const std::string folder = moviesFolder();
  std::vector<std::string> entered;
  for (const std::string& name : movieFileNamesOnDisk()) {
    const std::string path = folder + "/" + name;
    auto file = earlierRunsFile(path);
    if (!file) continue;
    const MovieFacts movie = inspectMovie(path, *file);
    if (movie.kind != MovieFacts::Kind::Playable) {
      KLOG("%s not entered into the new library: it does not play", path.c_str());
      continue;
    }
    auto item = context.insertAs<MovieItem>(MovieItem::kEntityName);
    // Ends the loop, but the records inserted before it are still saved below.
    if (!item) break;
    // The modification time is in nanoseconds since 1970, so dividing by 1e9 gives Unix seconds
    // with their fraction. It is used only when the name holds no number.
    item->setDate(dateFromMovieName(name).value_or(Date::fromUnix(static_cast<double>(file->modifiedNanos) / 1e9)));
    item->setFilePath(path);
    if (movie.seconds) {
      item->setLength(*movie.seconds);
      item->setAttribute1(timeStringFromDuration(*movie.seconds));
    }
    item->setSize(file->bytes);
    item->setSavedToCameraRoll(false);
    entered.push_back(path);
  }
  if (entered.empty()) return;
  // A failed save keeps the records in the context; the next save that succeeds writes them.
  foundation::Status saved = context.save();
  if (!saved) KLOG("movies entered into the new library not saved yet: %s", saved.error().c_str());
  for (const std::string& path : entered) generateMissingThumb(path);
}

void KVideoDataModel::onMainThread(std::function<void()> work) {
  if (foundation::RunLoop::isMainThread()) {
    work();
    return;
  }
  // The work captures a bare this, so the posted block also holds a shared pointer that keeps the
  // instance alive until it has run. Off the main thread the caller returns before the work is
  // done, which is why callers capture their arguments by value.
  foundation::RunLoop::main().post([self = shared_from_this(), work = std::move(work)] { work(); });
}

// An empty list means nothing matched; nullopt means the fetch failed and the user has already
// been told. Callers test for both before using the first item.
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
  // A missing store is turned into a failed save, so it is logged and shown like any other. The
  // save covers everything pending in the context, including edits an earlier failed save left
  // there.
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
    // One reading of the clock serves both the record and m_curItemDate_. The later lookup is by
    // equal date, so two separate readings would not match.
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

// If several records share the date, only the first is completed. The save runs even when no
// record was found or the length was refused, giving earlier pending edits another chance to be
// written.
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
    // Cleared before the record is completed, hence the copy above. A second call then takes the
    // branch without a current record.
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
      // On an error file_size returns the largest possible number, which must not be stored. The
      // size is cleared instead, which marks the record as incomplete for the check at the next
      // opening.
      items->front()->setSize(error ? std::nullopt : std::optional<std::uint64_t>(bytes));
    }
    saveContext(kVideoDataSaveError);
  });
}

void KVideoDataModel::updateSavedToCameraRollWithMovieItem(const std::shared_ptr<MovieItem>& item) {
  onMainThread([this, item] {
    // The captured pointer keeps the item until the main loop gets here. A null item changes
    // nothing, but the save still runs.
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
    // Records belong to the main thread, so a call from elsewhere is refused rather than
    // forwarded: the result could not be handed back without waiting. This case is logged without
    // an alert.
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
  // Null covers both no match and a failed fetch; only the failed fetch has raised an alert.
  return items && !items->empty() ? items->front() : nullptr;
}

// ---- thumbnails ----

foundation::Result<media::RgbImage> KVideoDataModel::movieThumbStill(const std::string& movieURL) {
  const auto path = pathFromFileURL(movieURL);
  if (!path) return foundation::Result<media::RgbImage>::failure("not a file URL: " + movieURL);
  const media::PixelSize box = foundation::Device::isTablet() ? kThumbBoxTablet : kThumbBoxPhone;
  return media::AssetStill::imageAtTimeZero(*path, box);
}

foundation::Status KVideoDataModel::writeMovieThumb(const std::string& movieURL, const media::RgbImage& still) {
  // Encoding comes first, so a still that can't be encoded leaves the existing thumbnail
  // untouched.
  auto jpeg = media::AssetStill::jpegData(still, kThumbJpegQuality);
  if (!jpeg) return foundation::Status::failure(jpeg.error());
  return foundation::writeFileAtomically(getMovieThumbPath(movieURL), jpeg.value());
}

void KVideoDataModel::generateVideoThumbWithURL(const std::string& movieURL) {
  // The blocks capture only the URL and the picture, not the instance, so the work does not depend
  // on its lifetime. Failures on either queue are logged and not shown to the user.
  foundation::DispatchQueue::global().after(kThumbDelaySeconds, [movieURL] {
    auto still = movieThumbStill(movieURL);
    if (!still) {
      KLOG("no thumbnail: %s", still.error().c_str());
      return;
    }
    foundation::RunLoop::main().post([movieURL, image = still.take()] {
      if (foundation::Status written = writeMovieThumb(movieURL, image); !written) {
        KLOG("thumbnail of %s: %s", movieURL.c_str(), written.error().c_str());
      }
    });
  });
}
