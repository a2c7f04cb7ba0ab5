// Pictures from the resources, from files and from data, and back to data.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/foundation/AppHome.h"
#include "platform/gl/ImageFile.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"

namespace ui {

namespace {

// Copies the rows in the order they come, with no flip as in fromGL. The picture must hold four
// bytes for each pixel, since the copy length comes from the new image. A picture without area, in
// either direction, becomes nullptr, which callers pass on as a failed load.
std::shared_ptr<const Image> fromFilePicture(const gl::Image& picture, float scale, std::string name) {
  if (picture.width <= 0 || picture.height <= 0) return nullptr;
  auto image = std::make_shared<Image>(picture.width, picture.height, scale);
  std::memcpy(image->pixels().data(), picture.pixels.data(), image->pixels().size());
  image->setName(std::move(name));
  return image;
}

// An anonymous in-memory file, so that data goes through the same guarded decoders and
// encoders as files do. Closed when it goes.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("kapp-image", MFD_CLOEXEC)) {}
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  bool valid() const { return fd_ >= 0; }
  // Names the descriptor as a file, so code that takes only paths can open it. Opening it gives a
  // separate file position starting at 0, so a reader begins at the first byte even after write()
  // has moved ours. The path works only while this object lives.
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }
  // A single write may take fewer bytes than offered, so it repeats until all are in; an error or
  // no progress gives false.
  bool write(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // Uses the end position as the size and reads at explicit offsets, so it does not matter where
  // earlier calls left the position. A failed or short read gives an empty result, not a partial
  // one.
  std::vector<uint8_t> readAll() const {
    std::vector<uint8_t> bytes;
    const off_t size = lseek(fd_, 0, SEEK_END);
    if (size <= 0) return bytes;
    bytes.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) return {};
      done += static_cast<size_t>(n);
    }
    return bytes;
  }

 private:
  int fd_;
};

gl::Image toFilePicture(const Image& image) {
  gl::Image picture(image.pixelWidth(), image.pixelHeight());
  std::memcpy(picture.pixels.data(), image.pixels().data(), picture.pixels.size());
  return picture;
}

struct Cache {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const Image>, std::less<>> images;
};

Cache& cache() {
  static auto* c = new Cache();  // never destroyed: images may be held by statics
  return *c;
}

// Only a dot after the last slash counts: "a.b/icon" has no extension, "a/icon.png" has one.
bool hasExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  const size_t slash = name.rfind('/');
  return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
}

std::shared_ptr<const Image> loadNamed(std::string_view name) {
  std::string base(name), type;
  if (hasExtension(name)) {
    base = std::string(name.substr(0, name.rfind('.')));
    type = std::string(name.substr(name.rfind('.') + 1));
  }
  const std::vector<std::string> types = type.empty() ? std::vector<std::string>{"png", "jpg"} : std::vector{type};
  const bool retina = Screen::scale() >= 2;
  for (const std::string& t : types) {
    if (retina)
      if (auto path = foundation::AppHome::pathForResource(base + "@2x", t))
        if (auto image = fromFilePicture(gl::loadImageFile(*path), 2, std::string(name))) return image;
    if (auto path = foundation::AppHome::pathForResource(base, t))
      if (auto image = fromFilePicture(gl::loadImageFile(*path), 1, std::string(name))) return image;
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<const Image> Image::imageNamed(std::string_view name) {
  if (name.empty()) return nullptr;
  Cache& c = cache();
  {
    std::lock_guard lock(c.mutex);
    if (auto it = c.images.find(name); it != c.images.end()) return it->second;
  }
  // Loading runs without the lock, so a slow file does not hold up lookups of other names.
  std::shared_ptr<const Image> image = loadNamed(name);
  if (!image) return nullptr;  // a missing picture may still arrive (tests write resources)
  std::lock_guard lock(c.mutex);
  // Two threads may have loaded the same name meanwhile. emplace keeps the entry that came first,
  // and both callers get that one image.
  return c.images.emplace(std::string(name), image).first->second;
}

void Image::clearImageCache() {
  // Locals are destroyed in reverse order, so this must stay declared before the lock: the images
  // are then freed once the mutex is released.
  std::map<std::string, std::shared_ptr<const Image>, std::less<>> gone;  // released after the lock
  std::lock_guard lock(cache().mutex);
  gone.swap(cache().images);
}

std::shared_ptr<const Image> Image::imageWithContentsOfFile(const std::string& path) {
  std::string stem = path;
  if (const size_t dot = stem.rfind('.'); dot != std::string::npos && dot > stem.rfind('/')) stem.erase(dot);
  const float scale = stem.size() >= 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0 ? 2 : 1;
  const size_t slash = path.rfind('/');
  return fromFilePicture(gl::loadImageFile(path), scale, slash == std::string::npos ? path : path.substr(slash + 1));
}

std::shared_ptr<const Image> Image::imageWithData(const std::vector<uint8_t>& data, float scale) {
  if (data.empty()) return nullptr;
  MemoryFile file;
  if (!file.valid() || !file.write(data)) return nullptr;
  return fromFilePicture(gl::loadImageFile(file.path()), scale > 0 ? scale : 1, {});
}

std::vector<uint8_t> Image::pngData() const {
  MemoryFile file;
  // The encoder writes through the path, and readAll then picks up the bytes from our own
  // descriptor to the same file.
  if (!file.valid() || !gl::writePngFile(file.path(), toFilePicture(*this))) return {};
  return file.readAll();
}

std::vector<uint8_t> Image::jpegData(float quality) const {
  MemoryFile file;
  // 0.85 becomes 85; 0 is raised to 1 and anything above 1 is held at 100.
  const int q = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
  if (!file.valid() || !gl::writeJpegFile(file.path(), toFilePicture(*this), q)) return {};
  return file.readAll();
}

// Passes `scale` on as it is, because ImageContext turns 0 into the screen's scale. The aspect
// ratio is not kept, and the copy takes over the name but is not put in the cache.
std::shared_ptr<Image> Image::drawnAtSize(Size size, float scale) const {
  ImageContext context(size, false, scale);
  context.context().drawImage(*this, Rect{0, 0, size.width, size.height});
  auto image = context.image();
  image->setName(name());
  return image;
}

}  // namespace ui
