/*
 * Takes a movie or picture into the album folder by decoding a small still from it first, then
 * copying it in two steps: a hidden temporary file is filled and flushed, and a hard link gives it
 * a free visible name. saveVideo and the job that writeVideo queues both go through saveInto,
 * while saveImage runs the same copy and link steps after its own check. A failure travels back as
 * an empty path with the MediaError filled in. Saves share no memory, just the folder, so the file
 * system keeps concurrent ones from taking the same name.
 */
#include "platform/media/PhotoAlbum.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/media/AssetStill.h"
#include "platform/media/FfmpegHandles.h"
#include "platform/media/FfmpegLog.h"

namespace media {

namespace fs = std::filesystem;
using foundation::Status;

namespace {

constexpr const char* kAlbumFolder = "Album";
// videos() skips names that start with this, so a copy in progress, or one left behind by a crash,
// is not listed.
constexpr const char* kIncomingPrefix = ".incoming-";
// Copies per name before giving up on finding a free one.
constexpr int kMaxNameTries = 10000;

MediaError albumError(int code, std::string reason) {
  return MediaError{"album", code, "The movie could not be saved to the album", std::move(reason)};
}

bool isMovieCodec(AVCodecID id) { return id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC || id == AV_CODEC_ID_MPEG4; }

// The container and its video track, before anything is decoded.
Status movieContainerCheck(const std::string& path) {
  AVFormatContext* raw = nullptr;
  routeFfmpegLog();
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
    return Status::failure("it does not open as a movie");
  // avformat_open_input frees the context itself when it fails, so ownership is taken only after
  // it has succeeded.
  std::unique_ptr<AVFormatContext, ff::FormatCloser> format(raw);
  // The QuickTime / MPEG-4 family is one demuxer in FFmpeg: "mov,mp4,m4a,3gp,3g2,mj2".
  if (std::string_view(format->iformat->name).find("mov") == std::string_view::npos) {
    return Status::failure(fmt::format("a {} file, not a QuickTime or MPEG-4 movie", format->iformat->name));
  }
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return Status::failure("its tracks cannot be read");
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* codec = format->streams[i]->codecpar;
    // One matching track is enough; sound and other tracks are passed over.
    if (codec->codec_type == AVMEDIA_TYPE_VIDEO && isMovieCodec(codec->codec_id)) return Status::success();
  }
  return Status::failure("it has no H.264, HEVC or MPEG-4 video track");
}

// Copies `from` into a new hidden file in `folder`, flushed to the disk; returns its path.
std::string copyIncoming(const std::string& from, const std::string& folder, MediaError* error) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    // Saved at once, because the formatting and close calls that follow may change errno.
    const int err = errno;
    *error = albumError(err, fmt::format("cannot read {}: {}", from, std::strerror(err)));
    return {};
  }
  // The temporary file sits in the album folder itself because a hard link cannot cross file
  // systems. mkostemp replaces the X's in place, so afterwards `temp` holds the real name.
  std::string temp = folder + "/" + kIncomingPrefix + "XXXXXX";
  const int out = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    const int err = errno;
    *error = albumError(err, fmt::format("cannot write into {}: {}", folder, std::strerror(err)));
    ::close(in);
    return {};
  }
  std::vector<char> buffer(1 << 16);
  int failure = 0;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) failure = errno;
      break;
    }
    // A write may take fewer bytes than asked: with 65536 read and 40000 written, the next turn
    // writes the remaining 25536 from offset 40000.
    for (ssize_t done = 0; done < n && !failure;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      // A write of zero bytes counts as an I/O error, since retrying it could loop forever.
      if (w <= 0) failure = w < 0 ? errno : EIO;
      done += std::max<ssize_t>(w, 0);
    }
    if (failure) break;
  }
  // Flushed before the caller links the file, so a visible name never refers to data that has not
  // been through fsync.
  if (!failure && ::fsync(out) != 0) failure = errno;
  ::close(in);
  // close can report a write error of its own; an earlier failure is kept, as it is nearer the
  // cause.
  if (::close(out) != 0 && !failure) failure = errno;
  if (failure) {
    ::unlink(temp.c_str());
    *error = albumError(failure, fmt::format("copying {} failed: {}", from, std::strerror(failure)));
    return {};
  }
  return temp;
}

// Links the finished copy under the first free name: "name.MOV", "name-2.MOV", ...
std::string linkUnderFreeName(const std::string& temp, const std::string& folder, const fs::path& original,
                              MediaError* error) {
  const std::string stem = original.stem().string();
  const std::string extension = original.extension().string();
  for (int n = 1; n <= kMaxNameTries; ++n) {
    const std::string name = n == 1 ? stem + extension : fmt::format("{}-{}{}", stem, n, extension);
    const std::string target = folder + "/" + name;
    // link fails with EEXIST instead of replacing a file, so testing and claiming a name are one
    // step, even between concurrent saves. With clip.MOV and clip-2.MOV taken, the third turn
    // claims clip-3.MOV.
    if (::link(temp.c_str(), target.c_str()) == 0) return target;
    // Only a taken name is worth another try; other errors end the search.
    if (const int err = errno; err != EEXIST) {
      *error = albumError(err, fmt::format("cannot add {} to the album: {}", name, std::strerror(err)));
      return {};
    }
  }
  *error = albumError(EEXIST, fmt::format("no free name for {}", original.filename().string()));
  return {};
}

std::string saveInto(const std::string& folder, const std::string& path, MediaError* error) {
  // Checked before copying, so a refused movie never puts a file into the folder.
  if (const Status compatible = PhotoAlbum::videoCompatibility(path); !compatible) {
    *error = albumError(EINVAL, fmt::format("{}: {}", path, compatible.error()));
    return {};
  }
  const std::string temp = copyIncoming(path, folder, error);
  if (temp.empty()) return {};
  // The link is a second name for the same file, so the unlink below drops just the hidden name
  // after success, and the whole copy after a failure.
  std::string saved = linkUnderFreeName(temp, folder, fs::path(path), error);
  ::unlink(temp.c_str());
  return saved;
}

}  // namespace

PhotoAlbum::PhotoAlbum(foundation::DispatchQueue* queue)
    : queue_(queue ? queue : &foundation::DispatchQueue::global()) {}

std::string PhotoAlbum::folderPath() {
  const std::string folder = foundation::AppHome::rootPath() + "/" + kAlbumFolder;
  std::error_code ignored;
  fs::create_directories(folder, ignored);  // a failure shows when the copy is written
  return folder;
}

Status PhotoAlbum::videoCompatibility(const std::string& path) {
  std::error_code ec;
  // The error_code overloads make an unreadable path answer false instead of throwing.
  if (!fs::is_regular_file(path, ec)) {
    return Status::failure(fs::exists(path, ec) ? "it is not a plain file" : "there is no such file");
  }
  if (Status container = movieContainerCheck(path); !container) return container;
  // Readable means a picture comes out of it, not just a header that looks right.
  const auto still = AssetStill::imageAtTimeZero(path, PixelSize{64, 64});
  if (!still) return Status::failure(fmt::format("no picture decodes: {}", still.error()));
  return Status::success();
}

std::string PhotoAlbum::saveVideo(const std::string& path, MediaError* error) {
  // Stands in for a null `error`, so the helpers can write through the pointer without testing it.
  MediaError ignored;
  return saveInto(folderPath(), path, error ? error : &ignored);
}

std::string PhotoAlbum::saveImage(const std::string& path, MediaError* error) {
  MediaError ignored;
  MediaError& out = error ? *error : ignored;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    out = albumError(ENOENT, fmt::format("{}: there is no such file", path));
    return {};
  }
  if (const auto still = AssetStill::imageAtTimeZero(path, PixelSize{64, 64}); !still) {
    out = albumError(EINVAL, fmt::format("{}: no picture decodes: {}", path, still.error()));
    return {};
  }
  const std::string folder = folderPath();
  const std::string temp = copyIncoming(path, folder, &out);
  if (temp.empty()) return {};
  std::string saved = linkUnderFreeName(temp, folder, fs::path(path), &out);
  ::unlink(temp.c_str());
  return saved;
}

void PhotoAlbum::writeVideo(const std::string& path, WriteCompletion completion) const {
  // The job captures the folder, path and completion by value and not `this`, so the PhotoAlbum
  // may be gone when it runs; the folder is resolved on the calling thread.
  auto job = [folder = folderPath(), path, completion] {
    MediaError error;
    const std::string saved = saveInto(folder, path, &error);
    if (saved.empty()) FOUNDATION_LOG("album: %s", error.localizedFailureReason.c_str());
    if (!completion) return;
    if (saved.empty()) {
      completion(false, error);
    } else {
      completion(true, std::nullopt);
    }
  };
  // The job holds its own copy of the completion, so this one is still usable when the queue
  // refuses; that report arrives on the calling thread.
  if (!queue_->async(job)) {
    if (completion) completion(false, albumError(ECANCELED, "the album's queue has stopped"));
  }
}

std::vector<std::string> PhotoAlbum::videos() {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(folderPath(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Separate from `ec`, so an entry whose type cannot be read is skipped without ending the
    // loop.
    std::error_code kind;
    if (name.rfind(kIncomingPrefix, 0) != 0 && it->is_regular_file(kind)) found.push_back(it->path().string());
  }
  // Directory iteration has no defined order.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace media
