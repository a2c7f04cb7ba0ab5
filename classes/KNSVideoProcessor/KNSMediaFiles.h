#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gl/Pixels.h"
#include "platform/media/MediaError.h"

// The media files of the capture object, all under the Documents folder: where the movies and
// the last-frame image live, how a new movie file is named and claimed, the free space, and
// saving a movie to the photo album. No state of its own: every call reads the file system, so
// any thread may call it.

// The title of the alert of a recording that could not be made or went wrong.
inline constexpr const char* kRecordingFailedTitle = "The movie could not be recorded";

inline constexpr const char* kCapturedMoviesFolder = "captured_movies";
// One movie per recording, named by the whole seconds since 2001-01-01 UTC at its start: the
// "%d.MOV" form, with a 64-bit number so the names don't wrap in 2069.
inline constexpr const char* kMovieFileNameFormat = "%lld.MOV";
inline constexpr const char* kCapturedPhotosFolder = "captured_photos";
// Holds PNG data despite its name; readers tell the format by the content.
inline constexpr const char* kLastCapturedFrameFileName = "last_captured_frame.jpg";

class KNSMediaFiles {
 public:
  KNSMediaFiles() = delete;

  static std::string documentsDirectory();
  // Documents/"captured_movies" and Documents/"captured_photos", made (with their parents) when
  // missing; a failure shows when the folder is written into.
  static std::string capturedMoviesFolder();
  static std::string photoGalleryFolder();
  // The last-frame file in "captured_photos".
  static std::string lastFramePath();

  // Chooses the next movie file and claims it: "captured_movies"/"<n>.MOV" with n the whole
  // seconds since the reference date now, or the next number whose file does not exist yet,
  // created empty in one step (exclusively), so that no two recordings, of this process or any
  // other, get the same file and a movie is never overwritten. The path, or nullopt with `error`
  // set when no file can be created.
  static std::optional<std::string> claimNewMovieFile(media::MediaError* error);
  // "file://" and the path; empty for an empty path.
  static std::string fileURL(const std::string& path);

  // Replaces the last-frame file with `data`, atomically: a reader sees the old file or the new
  // one. False when it cannot be written.
  static bool saveLastFrame(const std::vector<std::uint8_t>& data);
  // The picture in the last-frame file, rows from the top; null when there is none or it does not
  // decode.
  static std::shared_ptr<gl::Image> lastFrame();

  // Free bytes of the file system holding the Documents folder; 0 when they can't be read.
  static float freeDiskSpaceInBytes();

  // Copies the movie at `fileURL` (a file URL or a plain path) into the photo album. When the
  // album takes the movie, the copy runs on the background queue and `completion` gets (true, no
  // error) or (false, the album's error) there; when it does not, `completion` gets (false, no
  // error) at once on the caller's thread and nothing is written.
  using SaveToCameraRollCompletion = std::function<void(bool saved, const std::optional<media::MediaError>& error)>;
  static void saveVideoToCameraRoll(const std::string& fileURL, SaveToCameraRollCompletion completion);
};
