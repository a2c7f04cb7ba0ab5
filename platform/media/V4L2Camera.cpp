#include "platform/media/V4L2Camera.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "platform/foundation/Log.h"

#if __has_include(<linux/videodev2.h>)
#define KAPP_HAVE_V4L2 1
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/media/FfmpegHandles.h"
#else
#define KAPP_HAVE_V4L2 0
#endif

namespace media {

using foundation::Status;

std::vector<std::string> V4L2CameraSource::deviceNodes() {
  std::vector<std::string> nodes;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("video", 0) == 0) nodes.push_back(entry.path().string());
  }
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

V4L2CameraSource::V4L2CameraSource(std::string path) : path_(std::move(path)) {}

#if KAPP_HAVE_V4L2

namespace {

constexpr int kBufferCount = 4;
constexpr unsigned kWantedWidth = 1280;
constexpr unsigned kWantedHeight = 720;

int retryingIoctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ioctl(fd, request, arg);
  } while (r == -1 && errno == EINTR);
  return r;
}

}  // namespace

struct V4L2CameraSource::Device {
  int fd = -1;
  unsigned width = 0, height = 0, bytesPerLine = 0;
  struct Mapping {
    void* start = MAP_FAILED;
    size_t length = 0;
  };
  Mapping buffers[kBufferCount];
  int bufferCount = 0;
  bool streaming = false;
  std::unique_ptr<SwsContext, ff::ScalerFreer> scaler;

  ~Device() {
    if (streaming) {
      v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      retryingIoctl(fd, VIDIOC_STREAMOFF, &type);
    }
    for (int i = 0; i < bufferCount; ++i)
      if (buffers[i].start != MAP_FAILED) munmap(buffers[i].start, buffers[i].length);
    if (fd >= 0) ::close(fd);
  }
};

bool V4L2CameraSource::isBuilt() { return true; }

V4L2CameraSource::~V4L2CameraSource() = default;

Status V4L2CameraSource::open() {
  auto failure = [this](const std::string& what) {
    error_ = Status::failure(fmt::format("{}: {}", path_, what));
    FOUNDATION_LOG("capture: v4l2: %s", error_.error().c_str());
    device_.reset();
    return error_;
  };
  device_ = std::make_unique<Device>();
  Device& d = *device_;
  d.fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (d.fd < 0) return failure(std::strerror(errno));

  v4l2_capability cap{};
  if (retryingIoctl(d.fd, VIDIOC_QUERYCAP, &cap) < 0) return failure("not a V4L2 device");
  const unsigned caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
    return failure("the device does not stream pictures");

  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.width = kWantedWidth;
  format.fmt.pix.height = kWantedHeight;
  format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
  format.fmt.pix.field = V4L2_FIELD_NONE;
  if (retryingIoctl(d.fd, VIDIOC_S_FMT, &format) < 0) return failure("the device refused a picture format");
  if (format.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV) return failure("the device offers no YUYV pictures");
  d.width = format.fmt.pix.width;
  d.height = format.fmt.pix.height;
  d.bytesPerLine = std::max(format.fmt.pix.bytesperline, d.width * 2);

  v4l2_requestbuffers request{};
  request.count = kBufferCount;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  if (retryingIoctl(d.fd, VIDIOC_REQBUFS, &request) < 0 || request.count < 2)
    return failure("the device has no streaming buffers");
  d.bufferCount = static_cast<int>(std::min<unsigned>(request.count, kBufferCount));
  for (int i = 0; i < d.bufferCount; ++i) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = static_cast<unsigned>(i);
    if (retryingIoctl(d.fd, VIDIOC_QUERYBUF, &buffer) < 0) return failure("cannot query a buffer");
    d.buffers[i].length = buffer.length;
    d.buffers[i].start = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, d.fd, buffer.m.offset);
    if (d.buffers[i].start == MAP_FAILED) return failure("cannot map a buffer");
    if (retryingIoctl(d.fd, VIDIOC_QBUF, &buffer) < 0) return failure("cannot queue a buffer");
  }
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (retryingIoctl(d.fd, VIDIOC_STREAMON, &type) < 0) return failure("cannot start streaming");
  d.streaming = true;
  error_ = Status::success();
  return error_;
}

void V4L2CameraSource::close() { device_.reset(); }

FrameSize V4L2CameraSource::deviceSize() const {
  return device_ ? FrameSize{static_cast<int>(device_->width), static_cast<int>(device_->height)} : FrameSize{};
}

bool V4L2CameraSource::waitForFrame(double timeoutSeconds) {
  if (!device_) return false;
  pollfd p{device_->fd, POLLIN, 0};
  const int r = poll(&p, 1, static_cast<int>(std::max(0.0, timeoutSeconds) * 1000.0));
  return r > 0 && (p.revents & POLLIN);
}

Status V4L2CameraSource::readFrame(PixelBuffer& out, const VideoFrameRequest&) {
  if (!device_) return Status::failure(fmt::format("{}: not open", path_));
  Device& d = *device_;
  v4l2_buffer buffer{};
  buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buffer.memory = V4L2_MEMORY_MMAP;
  if (retryingIoctl(d.fd, VIDIOC_DQBUF, &buffer) < 0) {
    if (errno == EAGAIN) return Status::failure(fmt::format("{}: no picture ready", path_));
    return error_ = Status::failure(fmt::format("{}: {}", path_, std::strerror(errno)));
  }
  // Crop the device picture about its centre to the buffer's proportions (YUYV pairs stay whole).
  long sw = d.width, sh = d.height;
  long x0 = 0, y0 = 0;
  const long dw = out.width(), dh = out.height();
  if (sw * dh > dw * sh) {
    const long keep = (sh * dw / dh) & ~1L;
    x0 = ((sw - keep) / 2) & ~1L;
    sw = keep;
  } else if (sw * dh < dw * sh) {
    const long keep = sw * dh / dw;
    y0 = (sh - keep) / 2;
    sh = keep;
  }
  const auto* base = static_cast<const std::uint8_t*>(d.buffers[buffer.index].start);
  const std::uint8_t* src[4] = {base + y0 * d.bytesPerLine + x0 * 2, nullptr, nullptr, nullptr};
  const int srcStride[4] = {static_cast<int>(d.bytesPerLine), 0, 0, 0};
  d.scaler.reset(sws_getCachedContext(d.scaler.release(), static_cast<int>(sw), static_cast<int>(sh),
                                      AV_PIX_FMT_YUYV422, out.width(), out.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                      nullptr, nullptr, nullptr));
  Status result = Status::success();
  if (d.scaler) {
    std::uint8_t* dst[4] = {out.baseAddress(), nullptr, nullptr, nullptr};
    int dstStride[4] = {out.bytesPerRow(), 0, 0, 0};
    sws_scale(d.scaler.get(), src, srcStride, 0, static_cast<int>(sh), dst, dstStride);
  } else {
    result = Status::failure(fmt::format("{}: cannot convert its pictures", path_));
  }
  retryingIoctl(d.fd, VIDIOC_QBUF, &buffer);
  return result;
}

#else  // no V4L2 headers in this build

struct V4L2CameraSource::Device {};
bool V4L2CameraSource::isBuilt() { return false; }
V4L2CameraSource::~V4L2CameraSource() = default;
Status V4L2CameraSource::open() { return error_ = Status::failure("this build has no V4L2 support"); }
void V4L2CameraSource::close() {}
FrameSize V4L2CameraSource::deviceSize() const { return {}; }
bool V4L2CameraSource::waitForFrame(double) { return false; }
Status V4L2CameraSource::readFrame(PixelBuffer&, const VideoFrameRequest&) { return error_; }

#endif

}  // namespace media
