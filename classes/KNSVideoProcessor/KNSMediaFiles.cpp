#include "KNSMediaFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringFormat.h"
#include "platform/gl/ImageFile.h"
#include "platform/media/PhotoAlbum.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileURLScheme = "file://";
// Numbers tried after a taken one before giving up on a free name.
constexpr int kMaxMovieNameTries = 100000;

// `Documents/<name>`, made (with its parents) when missing; a failure shows when the folder is
// written into.
std::string documentsFolder(const char* name) {
  const std::string folder = KNSMediaFiles::documentsDirectory() + "/" + name;
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  return folder;
}

}  // namespace

std::string KNSMediaFiles::documentsDirectory() { return foundation::AppHome::documentsPath(); }

std::string KNSMediaFiles::capturedMoviesFolder() { return documentsFolder(kCapturedMoviesFolder); }

std::string KNSMediaFiles::photoGalleryFolder() { return documentsFolder(kCapturedPhotosFolder); }

std::string KNSMediaFiles::lastFramePath() { return photoGalleryFolder() + "/" + kLastCapturedFrameFileName; }

std::optional<std::string> KNSMediaFiles::claimNewMovieFile(media::MediaError* error) {
  const std::string folder = capturedMoviesFolder();
  // Names follow the time, so two starts in one second (of this object, another one or another
  // process), or a clock set back, can meet a name already used. Creating the file exclusively
  // decides in one step which start gets a name: the others take the next number, and every
  // earlier movie is kept. Anything already at a path counts, a dangling link too.
  auto number = static_cast<long long>(std::floor(foundation::Date::now().timeIntervalSinceReferenceDate()));
  int failure = EEXIST;
  std::string path;
  for (int tries = 0; tries < kMaxMovieNameTries && failure == EEXIST; ++tries, ++number) {
    path = folder + "/" + foundation::stringWithFormat(kMovieFileNameFormat, number);
    int fd = -1;
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    failure = errno;
  }
  const std::string reason =
      failure == EEXIST ? "no free movie name in " + folder : "cannot create " + path + ": " + std::strerror(failure);
  KLOG("%s", reason.c_str());
  if (error) *error = media::MediaError{"recording", failure, kRecordingFailedTitle, reason};
  return std::nullopt;
}

std::string KNSMediaFiles::fileURL(const std::string& path) { return path.empty() ? path : kFileURLScheme + path; }

bool KNSMediaFiles::saveLastFrame(const std::vector<std::uint8_t>& data) {
  // Renaming over the old file replaces it in one step, so a reader on another thread finds the
  // old picture or the new one, never none.
  const std::string path = lastFramePath();
  const foundation::Status written =
      foundation::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (!written) KLOG("cannot write %s", written.error().c_str());
  return written.ok();
}

std::shared_ptr<gl::Image> KNSMediaFiles::lastFrame() {
  const std::string path = lastFramePath();
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return nullptr;
  auto image = std::make_shared<gl::Image>(gl::loadImageFile(path));
  if (image->width == 0 || image->height == 0) return nullptr;
  return image;
}

float KNSMediaFiles::freeDiskSpaceInBytes() {
  const std::uint64_t bytes = foundation::AppHome::freeSpaceBytes();
  if (bytes == 0) KLOG("no free space for %s (or it cannot be read)", documentsDirectory().c_str());
  return static_cast<float>(bytes);
}

void KNSMediaFiles::saveVideoToCameraRoll(const std::string& fileURL, SaveToCameraRollCompletion completion) {
  const std::string path =
      fileURL.rfind(kFileURLScheme, 0) == 0 ? fileURL.substr(std::strlen(kFileURLScheme)) : fileURL;
  if (!media::PhotoAlbum::isVideoCompatible(path)) {
    KLOG("can't write to assets library");
    if (completion) completion(false, std::nullopt);
    return;
  }
  media::PhotoAlbum().writeVideo(
      path, [completion = std::move(completion)](bool saved, const std::optional<media::MediaError>& error) {
        if (completion) completion(saved && !error, error);
      });
}
