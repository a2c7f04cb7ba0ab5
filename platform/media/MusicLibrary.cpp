/*
 * Lists the songs in a folder of the app's home, reads their tags and covers through FFmpeg, and
 * copies single songs out of it. A song is known outside by an asset URL, which is its path
 * relative to that folder, percent-encoded behind a scheme; decoding checks the path again before
 * it is joined to the folder. An import validates its arguments on the caller's thread and leaves
 * the copying to a dispatch queue, which then calls the completion. Covers stay encoded until
 * somebody asks for the picture.
 */
#include "platform/media/MusicLibrary.h"

#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

extern "C" {
#include <libavutil/dict.h>
}

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StringFormat.h"
#include "platform/media/FfmpegHandles.h"
#include "platform/media/FfmpegLog.h"
#include "platform/ui/Image.h"

namespace media {

namespace fs = std::filesystem;
using foundation::isValidUtf8;
using foundation::Result;

namespace {

// Lower case only, since isSongFileName lowers a name's extension before it searches here.
constexpr std::array<std::string_view, 12> kSongExtensions = {"aac", "aif", "aifc", "aiff", "caf",  "flac",
                                                              "m4a", "mp3", "oga",  "ogg",  "opus", "wav"};
// The leading dot makes isHidden true for these files, so songs() passes over a copy in progress
// if it lies in the library folder.
constexpr const char* kIncomingPrefix = ".incoming-";

// Changes ASCII letters only, whatever the locale; the bytes of other UTF-8 characters pass
// through untouched.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The extension of the last segment of a path, without the dot; "" for "name" and ".hidden".
std::string_view extensionOf(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// Text of nothing but white space becomes "", which tag() treats as a missing value. For "  a b "
// first is 2 and last is 4, so three characters are kept: "a b".
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// A tag of the file or of one of its streams: trimmed, and only when it is text we can show.
std::string tag(const AVFormatContext* format, const char* key) {
  auto usable = [](const AVDictionary* dict, const char* k) -> std::string {
    const AVDictionaryEntry* entry = av_dict_get(dict, k, nullptr, 0);
    if (!entry || !entry->value || !isValidUtf8(entry->value)) return {};
    return trimmed(entry->value);
  };
  // The file's own tags win. Some containers, Ogg among them, keep the tags on the stream instead,
  // hence the search through the streams in their order.
  if (std::string value = usable(format->metadata, key); !value.empty()) return value;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (std::string value = usable(format->streams[i]->metadata, key); !value.empty()) return value;
  }
  return {};
}

// The picture attached to the file: the front cover when the pictures say which is which, else
// the first one. Attached pictures come with the header, so nothing is decoded here.
std::shared_ptr<const MediaItemArtwork> attachedPicture(const AVFormatContext* format) {
  const AVPacket* chosen = nullptr;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) || stream->attached_pic.size <= 0) continue;
    const AVDictionaryEntry* kind = av_dict_get(stream->metadata, "comment", nullptr, 0);
    const bool front = kind && kind->value && std::string_view(kind->value) == "Cover (front)";
    // The first picture is taken provisionally and only a front cover replaces it; that one also
    // ends the search.
    if (!chosen || front) chosen = &stream->attached_pic;
    if (front) break;
  }
  if (!chosen) return nullptr;
  // The bytes are copied because the packet belongs to the format context, which readItem closes.
  return std::make_shared<MediaItemArtwork>(
      std::vector<std::uint8_t>(chosen->data, chosen->data + static_cast<size_t>(chosen->size)));
}

// Never fails: a file that FFmpeg cannot open still gives an item, with no artist, album or
// artwork and with its file name as the title.
MediaItemRef readItem(const fs::path& file, const std::string& relativePath) {
  auto item = std::make_shared<MediaItem>();
  item->assetURL = MusicLibrary::assetURLForRelativePath(relativePath);
  routeFfmpegLog();
  AVFormatContext* raw = nullptr;
  // Opening reads the container's header, where the tags are; nothing is decoded.
  if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) >= 0) {
    std::unique_ptr<AVFormatContext, ff::FormatCloser> format(raw);
    item->title = tag(format.get(), "title");
    item->artist = tag(format.get(), "artist");
    item->albumTitle = tag(format.get(), "album");
    item->artwork = attachedPicture(format.get());
  }
  // An untitled "Intro.mp3" is listed as "Intro".
  if (item->title.empty()) item->title = file.stem().string();
  if (item->title.empty()) item->title = file.filename().string();
  return item;
}

bool isHidden(const fs::path& name) { return name.filename().string().starts_with("."); }

// The characters a URL may carry unescaped, plus the slash, which stays as it is so that folders
// remain visible in the URL.
bool isUnreserved(unsigned char c) {
  const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return letterOrDigit || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

// The digit's value from 0 to 15, or -1 for a character that is no hex digit; the decoder refuses
// the URL on -1.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

MediaError importError(int code, std::string reason) {
  return MediaError{"import", code, "The song could not be imported", std::move(reason)};
}

// Copies `source` to `destination` through a hidden file beside it.
std::optional<MediaError> copySong(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) {
    return importError(ENOENT, fmt::format("the library has no song at \"{}\"", source.string()));
  }
  // The temporary file goes into the destination's own folder so that the rename stays within one
  // file system and the finished song appears under its name in one step.
  std::string incoming = (destination.parent_path() / (std::string(kIncomingPrefix) + "XXXXXX")).string();
  // mkstemp replaces the XXXXXX in the string itself, so incoming afterwards holds the real name.
  const int fd = ::mkstemp(incoming.data());
  if (fd < 0) {
    // Saved at once, because the formatting below may change errno.
    const int error = errno;
    return importError(error,
                       fmt::format("cannot write beside \"{}\": {}", destination.string(), std::strerror(error)));
  }
  ::close(fd);
  // mkstemp has already created the file, empty, to reserve its name; without overwrite_existing
  // the copy would fail on it.
  fs::copy_file(source, incoming, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(incoming, destination, ec);
  if (ec) {
    // A separate code, so that the clean-up does not overwrite the error reported below.
    std::error_code ignored;
    fs::remove(incoming, ignored);
    return importError(ec.value(), fmt::format("cannot copy \"{}\" to \"{}\": {}", source.string(),
                                               destination.string(), ec.message()));
  }
  return std::nullopt;
}

}  // namespace

MediaItemArtwork::MediaItemArtwork(std::vector<std::uint8_t> data) : data_(std::move(data)) {}

std::shared_ptr<const ui::Image> MediaItemArtwork::image() const {
  // Decodes on the first request only, and threads that ask meanwhile wait for the result. A
  // failure is remembered too: image_ stays null, and the message is logged once rather than at
  // each call.
  std::call_once(decoded_, [this] {
    image_ = ui::Image::imageWithData(data_);
    if (!image_) FOUNDATION_LOG("music library: a song's cover (%zu bytes) is no picture we can read", data_.size());
  });
  return image_;
}

// Needs the decoded picture, so the first call may pay for the decoding; an unreadable cover has
// an empty size.
ui::Size MediaItemArtwork::bounds() const {
  const auto picture = image();
  return picture ? picture->size() : ui::Size{};
}

std::shared_ptr<const ui::Image> MediaItemArtwork::imageWithSize(ui::Size size) const {
  const auto picture = image();
  if (!picture || size.width <= 0 || size.height <= 0) return nullptr;
  return picture->drawnAtSize(size);
}

std::string MusicLibrary::folderPath() {
  const std::string folder = foundation::AppHome::rootPath() + "/" + kMusicLibraryFolder;
  std::error_code ignored;
  fs::create_directories(folder, ignored);  // a library that cannot be made is an empty one
  return folder;
}

// Goes by the name alone: "Song.MP3" counts as a song whatever it contains, and "mp3" without a
// dot does not.
bool MusicLibrary::isSongFileName(std::string_view fileName) {
  const std::string extension = lowered(extensionOf(fileName));
  return std::find(kSongExtensions.begin(), kSongExtensions.end(), extension) != kSongExtensions.end();
}

// Walks the folder and its subfolders anew at each call and opens every song found, so the cost
// grows with the library. If the walk breaks off with an error, the songs found so far are still
// returned.
std::vector<MediaItemRef> MusicLibrary::songs() {
  const fs::path root = folderPath();
  std::vector<std::pair<std::string, fs::path>> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (isHidden(it->path())) {
      // Skipping the entry alone would not be enough: the iterator would still descend into a
      // hidden folder at the next increment.
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    std::error_code fileError;
    if (!it->is_regular_file(fileError) || !isSongFileName(it->path().filename().string())) continue;
    files.emplace_back(it->path().lexically_relative(root).generic_string(), it->path());
  }
  if (ec) FOUNDATION_LOG("music library: cannot read \"%s\": %s", root.c_str(), ec.message().c_str());
  // Directory order is unspecified; sorting by relative path, byte by byte, gives the same list
  // for the same files.
  std::sort(files.begin(), files.end());
  std::vector<MediaItemRef> items;
  items.reserve(files.size());
  for (const auto& [relative, path] : files) items.push_back(readItem(path, relative));
  return items;
}

std::string MusicLibrary::assetURLForRelativePath(std::string_view relativePath) {
  std::string url = kAssetURLScheme;
  for (const char ch : relativePath) {
    // Without the cast a byte above 127 could be negative where char is signed, and would not
    // format as two hex digits.
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      url += ch;
    } else {
      // A space becomes %20 and the two UTF-8 bytes of "é" become %C3%A9. The percent sign itself
      // is escaped as %25, which keeps decoding unambiguous.
      url += fmt::format("%{:02X}", c);
    }
  }
  return url;
}

// The inverse of assetURLForRelativePath, but strict: a wrong scheme, a broken escape or an
// unacceptable path gives nullopt rather than a repaired path.
std::optional<std::string> MusicLibrary::relativePathForAssetURL(std::string_view assetURL) {
  const std::string_view scheme = kAssetURLScheme;
  if (!assetURL.starts_with(scheme)) return std::nullopt;
  const std::string_view encoded = assetURL.substr(scheme.size());
  std::string path;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      path += encoded[i];
      continue;
    }
    // Both hex digits must be there: "%4" at the end has size 2, and 0 + 2 >= 2 refuses it.
    if (i + 2 >= encoded.size()) return std::nullopt;
    const int high = hexValue(encoded[i + 1]);
    const int low = hexValue(encoded[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "%20" this is 2 * 16 + 0 = 32, a space. The loop's own increment passes the percent sign
    // and the line below the two digits.
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // A zero byte would end the path early wherever it is handed on as a C string.
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    const std::string_view segment =
        std::string_view(path).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Checked after decoding, so an escaped "%2E%2E" or "%2F" is seen for what it is. Empty
    // segments rule out a leading, doubled or trailing slash: in "a//b" the second segment starts
    // at 2, where the next slash already stands.
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return path;
}

// Says nothing about whether the song exists; copySong finds that out on the queue.
std::optional<std::string> MusicLibrary::pathForAssetURL(std::string_view assetURL) {
  const auto relative = relativePathForAssetURL(assetURL);
  if (!relative) return std::nullopt;
  return folderPath() + "/" + *relative;
}

// A queue passed in is not owned and has to outlive the importer's use of it; null selects the
// global one.
SongImporter::SongImporter(foundation::DispatchQueue* queue)
    : queue_(queue ? queue : &foundation::DispatchQueue::global()) {}

Result<std::string> SongImporter::extensionForAssetURL(std::string_view assetURL) {
  const auto relative = MusicLibrary::relativePathForAssetURL(assetURL);
  if (!relative) return Result<std::string>::failure(fmt::format("\"{}\" names no song of the library", assetURL));
  // A song without an extension is a success with "", not a failure.
  return lowered(extensionOf(*relative));
}

// Reports failure in two ways. An error returned here means that nothing was queued and the
// completion will not be called; after nullopt the result of the copy comes through the
// completion, on the queue.
std::optional<ImportStartError> SongImporter::importAsset(std::string_view assetURL, const std::string& destinationPath,
                                                          Completion completion) const {
  const auto source = MusicLibrary::pathForAssetURL(assetURL);
  if (!source) return ImportStartError{"InvalidAssetURL", fmt::format("\"{}\" names no song of the library", assetURL)};
  const fs::path destination(destinationPath);
  std::error_code ec;
  // symlink_status does not follow links, so even a link that points nowhere counts as an existing
  // destination.
  if (fs::symlink_status(destination, ec).type() != fs::file_type::not_found) {
    return ImportStartError{"DestinationExists", fmt::format("\"{}\" exists already", destinationPath)};
  }
  if (!fs::is_directory(destination.parent_path(), ec)) {
    return ImportStartError{"DestinationFolderMissing",
                            fmt::format("there is no folder \"{}\"", destination.parent_path().string())};
  }
  // Everything is captured by value and nothing of the importer itself, so the work does not
  // depend on this object staying alive.
  const bool queued = queue_->async([from = fs::path(*source), destination, completion = std::move(completion)] {
    const std::optional<MediaError> error = copySong(from, destination);
    if (error) FOUNDATION_LOG("music library: %s", error->localizedFailureReason.c_str());
    if (completion) completion(error ? Outcome::Failed : Outcome::Completed, error);
  });
  if (!queued) return ImportStartError{"ImporterStopped", "the import queue has stopped"};
  return std::nullopt;
}

}  // namespace media
