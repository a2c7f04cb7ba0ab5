#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Value.h"
#include "platform/media/MediaError.h"
#include "platform/ui/Geometry.h"

namespace ui {
class Image;
}

// The device's music library: a folder of the application home, "<home>/Music", whose sound
// files (found by their extensions, in subfolders too, hidden names left out) are its songs.
//
// A song's title comes from the file's tags, or is the file's name without its extension when
// the tags have none (or cannot be read: the library lists what it holds, playable or not, as a
// phone's library may hold a song its player cannot open). Songs are addressed by an asset URL,
// "library://" and the path inside the folder with reserved bytes percent-encoded; an asset URL
// never leads outside the folder.
//
// A song's cover is the picture attached to its file (the front cover when there are several).
//
// The song importer copies a song out of the library into a file of the application's own, on a
// queue of its own, as the platform's exporter does.

namespace media {

inline constexpr const char* kMusicLibraryFolder = "Music";
inline constexpr const char* kAssetURLScheme = "library://";

// A song's cover as its file holds it (PNG or JPEG bytes), decoded the first time it is drawn: a
// library lists many songs and shows few covers. Any thread.
class MediaItemArtwork {
 public:
  explicit MediaItemArtwork(std::vector<std::uint8_t> data);

  // The decoded picture; null when the bytes are no picture we can decode.
  std::shared_ptr<const ui::Image> image() const;
  // The picture's own size in points; zero when it cannot be decoded.
  ui::Size bounds() const;
  // The picture drawn to fill `size` points at the screen's scale; null when it cannot be decoded
  // or the size is empty.
  std::shared_ptr<const ui::Image> imageWithSize(ui::Size size) const;

 private:
  std::vector<std::uint8_t> data_;
  mutable std::once_flag decoded_;
  mutable std::shared_ptr<const ui::Image> image_;
};

// One song of the library.
struct MediaItem {
  std::string title;       // never empty
  std::string artist;      // from the tags; empty when they have none
  std::string albumTitle;  // from the tags; empty when they have none
  std::string assetURL;
  // The cover; null when the file has no picture attached.
  std::shared_ptr<const MediaItemArtwork> artwork = nullptr;
};
using MediaItemRef = std::shared_ptr<const MediaItem>;

class MusicLibrary {
 public:
  // "<home>/Music", created when missing.
  static std::string folderPath();

  // Every song, in the order of their paths inside the folder (byte order). Empty when the
  // folder holds none.
  static std::vector<MediaItemRef> songs();

  // The asset URL of the file at `relativePath` inside the folder, and back. The way back
  // refuses another scheme, an empty path, "." and ".." segments, empty segments, a bad
  // escape and a NUL byte: nullopt.
  static std::string assetURLForRelativePath(std::string_view relativePath);
  static std::optional<std::string> relativePathForAssetURL(std::string_view assetURL);
  // The file the URL names inside the folder (which may not exist), or nullopt.
  static std::optional<std::string> pathForAssetURL(std::string_view assetURL);

  // Whether a file name has one of the extensions the library takes for sound (any case).
  static bool isSongFileName(std::string_view fileName);
};

// Why an import could not even start, the way the platform's exporter would raise it.
struct ImportStartError {
  // "InvalidAssetURL", "DestinationExists", "DestinationFolderMissing", "ImporterStopped"
  std::string name;
  std::string reason;  // what was wrong, with the path or URL
};

class SongImporter {
 public:
  enum class Outcome { Completed, Failed };
  // Runs on the importer's queue. `error` is set exactly when the outcome is Failed.
  using Completion = std::function<void(Outcome outcome, const std::optional<MediaError>& error)>;

  // `queue` runs the copies and their completions; null: DispatchQueue::global(). The queue must
  // outlive the imports given to it.
  explicit SongImporter(foundation::DispatchQueue* queue = nullptr);

  // The extension (lower case, without the dot) a song keeps when imported; "" for a name
  // without one. A URL that names no song of the library is a failure.
  static foundation::Result<std::string> extensionForAssetURL(std::string_view assetURL);

  // Starts copying the song to `destinationPath`, which must not exist yet and whose folder
  // must. Returns the reason when the import cannot start (no completion follows then);
  // otherwise the completion follows on the queue. The copy is written beside the destination
  // under a hidden name and moved into place only when complete.
  std::optional<ImportStartError> importAsset(std::string_view assetURL, const std::string& destinationPath,
                                              Completion completion) const;

 private:
  foundation::DispatchQueue* queue_;
};

}  // namespace media
