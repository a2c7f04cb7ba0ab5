#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Value.h"
#include "platform/media/MediaError.h"

// The photo album: a folder under the application's home, "<home>/Album", holding copies of
// movies the user saved there.
//
// The album takes only movies it can read back: a QuickTime or MPEG-4 file with an H.264, HEVC
// or MPEG-4 video track whose first picture decodes. Anything else (a damaged movie, a picture, a
// text) is refused, as a phone's album refuses what it cannot play.
//
// Saving copies the file under its own name, or the name with "-2", "-3", ... when that is
// taken: a saved movie is never replaced. The copy is written beside the album under a hidden
// temporary name and linked into place only when complete, so the album never shows half a
// movie. Copies run on a queue (the background queue by default) and report there.

namespace media {

class PhotoAlbum {
 public:
  // (saved, error): saved is true exactly when error is empty.
  using WriteCompletion = std::function<void(bool saved, const std::optional<MediaError>& error)>;

  // `queue` runs the copies and their completions; null: DispatchQueue::global(). The queue
  // must outlive the saves given to it.
  explicit PhotoAlbum(foundation::DispatchQueue* queue = nullptr);

  // "<home>/Album", created when missing.
  static std::string folderPath();

  // Whether the album takes the movie at `path`, and if not, why.
  static foundation::Status videoCompatibility(const std::string& path);
  static bool isVideoCompatible(const std::string& path) { return videoCompatibility(path).ok(); }

  // Copies the movie into the album on the queue, then calls `completion` there. A movie the
  // album does not take, or a copy that fails, reports (false, the error) and leaves nothing.
  void writeVideo(const std::string& path, WriteCompletion completion) const;

  // The same work on the calling thread: the saved copy's path, or the error.
  static std::string saveVideo(const std::string& path, MediaError* error);

  // Copies a picture into the album on the calling thread, under its own name or the next free
  // one: the saved copy's path, or the error. Only a file that decodes as a picture is taken.
  static std::string saveImage(const std::string& path, MediaError* error);

  // Paths of the movies in the album, in name order.
  static std::vector<std::string> videos();

 private:
  foundation::DispatchQueue* queue_;
};

}  // namespace media
