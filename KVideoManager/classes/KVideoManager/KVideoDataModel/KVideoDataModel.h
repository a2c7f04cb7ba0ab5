#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MovieItem.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/SharedObject.h"
#include "platform/foundation/Value.h"
#include "platform/media/AssetStill.h"
#include "platform/store/Context.h"
#include "platform/store/Model.h"

// Texts and names of the library store, each defined once.
inline constexpr const char* kVideoDataModelResource = "KVideoDataModel";
inline constexpr const char* kVideoDataStoreFile = "NetTraceData.sqlite";
// The Documents folder the recorder writes its movies into, one "<seconds since 2001>.MOV" each.
inline constexpr const char* kVideoDataMoviesFolder = "captured_movies";
inline constexpr const char* kMovieThumbsFolder = "movie_thumbs";
inline constexpr const char* kMovieThumbNameFormat = "movie_%u.jpg";
inline constexpr const char* kVideoDataAlertTitle = "An Error Occurred";
inline constexpr const char* kVideoDataAlertButton = "OK";
inline constexpr const char* kVideoDataFetchError = "Data Fetch Error";
inline constexpr const char* kVideoDataDeleteError = "Delete From Database Error";
inline constexpr const char* kVideoDataSaveError = "Saving the movie record failed";
inline constexpr const char* kVideoDataResetMessage =
    "The movie library could not be read. It was kept aside and a new library was started.";

// The movie library: one MovieItem per recorded movie in the object store over
// Documents/"NetTraceData.sqlite", and one JPEG thumbnail per movie in Documents/"movie_thumbs".
// One instance lives for the whole run.
//
// Records belong to the main thread. The record operations that return nothing may be called on
// any queue (the recording pipeline calls generateVideoInfoWithFilePath on its movie writing
// queue): off the main thread their work is handed to the main run loop; on it, they run at once.
// Failures are reported by the store's alert (KVideoDataModelAlerts), always on the main thread.
//
// A store file that can't be read (damaged, or holding another model) is moved aside, a fresh
// store takes its place and the user is told once. So that no movie is lost with the old file,
// the fresh store takes in every playable movie of Documents/"captured_movies": its date from the
// file name (seconds since 2001) or else the file's modification time, its length, duration
// text, size and a thumbnail where there is none.
//
// When the store opens, it also completes what an earlier run left undone when it was killed or
// crashed while recording: a record without its length or size whose movie plays gets them from
// the file (the length as FFmpeg reads the movie's duration), and its thumbnail when there is
// none; a record whose movie is empty or holds no sample at all (only the movie header) is
// dropped, and that file removed. A movie that plays is never removed, and one that can't be read
// is left as it is. The movie being recorded now is never touched: its record is added after the
// store opened, and files modified since this run began are left out of both.
class KVideoDataModel : public foundation::SharedObject<KVideoDataModel>,
                        public std::enable_shared_from_this<KVideoDataModel> {
 public:
  using foundation::SharedObject<KVideoDataModel>::sharedObject;
  // Drops the instance so that the next sharedObject() starts afresh, as a new run would (tests).
  // The run begins anew too: files modified before now belong to earlier runs.
  static void resetSharedObjectForTesting();
  // How long the store waits for its file while another connection writes it; nullopt: the
  // store's default (tests).
  static void setBusyTimeoutForTesting(std::optional<std::chrono::milliseconds> timeout);

  KVideoDataModel(const KVideoDataModel&) = delete;
  KVideoDataModel& operator=(const KVideoDataModel&) = delete;

  // The thumbnail folder, made (with its parents) when missing.
  static std::string getVideoThumbFolderPath();
  // The thumbnail file of the movie with that file URL (the file need not exist). The one place
  // that forms the name: a 32-bit FNV-1a hash of the URL text, the same in every run.
  static std::string getMovieThumbPath(const std::string& movieURL);
  // The file URL text of a path: "file://" and the absolute path, with "." and doubled "/"
  // removed, so that every caller forms the same text for the same movie.
  static std::string fileURLWithPath(const std::string& path);
  // The path of a file URL ("file:///..."); nullopt for anything else.
  static std::optional<std::string> pathWithFileURL(const std::string& url);
  static std::string applicationDocumentsDirectory();
  static std::string applicationLibDirectory();

  // The duration text: hours, minutes and seconds of the whole seconds, each with at least two
  // digits, joined by ":" (3661.5 gives "01:01:01"). Not-a-number and negative seconds count as 0.
  static std::string timeStringFromDuration(float seconds);

  // Enters a new record (now, the path, not saved to the album) and makes it the current one.
  void addMovieItemWithFilePath(const std::string& path);
  // Records the file's size in the first record with that path.
  void generateVideoInfoWithFilePath(const std::string& path);
  // 0.5 s later, on a background queue, takes the movie's still at time 0; then, on the main
  // queue, writes it as the movie's thumbnail (JPEG, quality 0.8), replacing any file there.
  // Nothing is written when no still can be made.
  void generateVideoThumbWithURL(const std::string& movieURL);
  // The two halves of a thumbnail, shared by every maker of one: the movie's still at time 0,
  // upright, fitting 800 x 600 on the tablet idiom and 160 x 90 on the phone (any thread); and
  // that still written as the movie's thumbnail file, JPEG of quality 0.8, atomically (main
  // thread).
  static foundation::Result<media::RgbImage> movieThumbStill(const std::string& movieURL);
  static foundation::Status writeMovieThumb(const std::string& movieURL, const media::RgbImage& still);
  // Completes the current record with its length and duration text; afterwards there is no
  // current record, so a later call (a recording whose record was never added) changes nothing.
  // A length that is not finite, or negative, is not written.
  void updateCurrentMovieItemWithLength(float seconds);
  // The same for the record with that date.
  void updateMovieItemAtDate(foundation::Date date, float seconds);
  void updateSavedToCameraRollWithMovieItem(const std::shared_ptr<MovieItem>& item);
  // Deletes the record; the movie and thumbnail files are the caller's to remove.
  void deleteMovieItem(const std::shared_ptr<MovieItem>& item);

  // The records as saved in the store file, read through a context of their own (the store's own
  // context and its alerts are left alone), newest first: what a report of a run prints. `items`
  // is nullopt, with the reason in `error`, when the file can't be read; no file is an empty library.
  struct SavedMovies {
    std::shared_ptr<store::Context> context;  // keeps the records
    std::optional<std::vector<std::shared_ptr<MovieItem>>> items;
    std::string error;
    std::shared_ptr<MovieItem> itemWithFilePath(const std::string& path) const;
  };
  static SavedMovies readSavedMovies();

  // Main thread only. Every record, newest first; nullopt when the fetch fails (after the alert).
  std::optional<std::vector<std::shared_ptr<MovieItem>>> getAllMovieItems();
  // Main thread only. The first record with that path, or null.
  std::shared_ptr<MovieItem> getMovieItemWithFilePath(const std::string& path);

  // Puts up the store's alert with the message.
  void showAlertView(const std::string& message);
  // Saves; a failure is only logged.
  void saveCurrentContext();

  // The model, and the context over the store file, each made on first use and kept. Null when
  // the model resource can't be read (every operation then reports failure). Main thread.
  std::shared_ptr<const store::Model> managedObjectModel();
  std::shared_ptr<store::Context> managedObjectContext();

  // The date of the record added last in this run, until it is completed.
  const std::optional<foundation::Date>& m_curItemDate() const { return m_curItemDate_; }

 private:
  friend class foundation::SharedObject<KVideoDataModel>;
  KVideoDataModel() = default;

  void onMainThread(std::function<void()> work);
  // nullopt (after the fetch alert) when the fetch fails.
  std::optional<std::vector<std::shared_ptr<MovieItem>>> fetchItems(const store::FetchRequest& request);
  // Saves, putting up the alert with `failureMessage` when the save fails.
  void saveContext(const char* failureMessage);
  void completeItemAtDate(foundation::Date date, float seconds);
  // What an earlier run left undone, and the movies a fresh store takes in (see the class
  // comment). Both run once, as the store opens.
  void completeEarlierRecords(store::Context& context);
  void enterMoviesOnDisk(store::Context& context);
  // Removes the empty and header-only movie files of earlier runs that no record names.
  void removeLeftoverMovieFiles(const std::vector<std::shared_ptr<MovieItem>>& items);
  static std::string moviesFolder();
  // The movie folder's file names, sorted, hidden ones left out.
  static std::vector<std::string> movieFileNamesOnDisk();
  // Asks for the movie's thumbnail when it has none.
  void generateMissingThumb(const std::string& path);

  std::shared_ptr<const store::Model> m_model;
  bool m_modelTried = false;
  std::shared_ptr<store::Context> m_context;
  bool m_contextTried = false;
  std::optional<foundation::Date> m_curItemDate_;
};
