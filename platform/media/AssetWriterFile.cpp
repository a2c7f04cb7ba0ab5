// The movie writer's file: made without ever replacing one (or claimed by the caller), written
// by the muxer through the writer's own I/O, removed when it holds no movie, and cut back to
// its last whole fragment when a write fails part-way (a full disk).
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/media/AssetWriterInternal.h"

namespace media {

namespace writer {

MediaError writerError(int code, std::string description, std::string reason) {
  return MediaError{"writer", code, std::move(description), std::move(reason)};
}

MediaError recordingError(int code, std::string reason) {
  return writerError(code, "The movie could not be recorded", std::move(reason));
}

bool isDiskFull(int code) { return code == AVERROR(ENOSPC) || code == AVERROR(EDQUOT) || code == AVERROR(EFBIG); }

MediaError diskFullError(int code, const std::string& path) {
  return writerError(code, "The recording stopped because the disk is full",
                     fmt::format("The disk is full: {} cannot grow any more ({}). The movie is kept as far as "
                                 "it was written.",
                                 std::filesystem::path(path).filename().string(), std::strerror(AVUNERROR(code))));
}

}  // namespace writer

namespace {

constexpr int kIoBufferSize = 1 << 16;

int writeToFile(void* opaque, std::uint8_t* buffer, int size) {
  const int fd = *static_cast<int*>(opaque);
  int done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, buffer + done, static_cast<std::size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return AVERROR(n < 0 ? errno : EIO);
    done += static_cast<int>(n);
  }
  return size;
}

int readFromFile(void* opaque, std::uint8_t* buffer, int size) {
  const int fd = *static_cast<int*>(opaque);
  ssize_t n;
  do {
    n = ::read(fd, buffer, static_cast<std::size_t>(size));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return AVERROR(errno);
  return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

std::int64_t seekInFile(void* opaque, std::int64_t offset, int whence) {
  const int fd = *static_cast<int*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) {
    struct stat info {};
    return fstat(fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : AVERROR(errno);
  }
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence);
  return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}

}  // namespace

AssetWriterCore::~AssetWriterCore() { closeOutput(status.load() == AssetWriterStatus::Unknown); }

bool AssetWriterCore::fail(MediaError error) {
  FOUNDATION_LOG("movie writer %s: %s", path.c_str(), error.localizedFailureReason.c_str());
  failure = std::move(error);
  status.store(AssetWriterStatus::Failed);
  return false;
}

bool AssetWriterCore::failFfmpeg(int code, const std::string& what) {
  return fail(writer::recordingError(code, fmt::format("{}: {}", what, ff::avError(code))));
}

bool AssetWriterCore::failOutput(int code, const std::string& what) {
  return writer::isDiskFull(code) ? fail(writer::diskFullError(code, path)) : failFfmpeg(code, what);
}

bool AssetWriterCore::refuse(std::string reason) {
  lastRefusal = writer::writerError(-1, "The sample could not be added to the movie", std::move(reason));
  return false;
}

bool AssetWriterCore::write(AVPacket* packet, AVStream* stream, AVRational from) {
  packet->stream_index = stream->index;
  av_packet_rescale_ts(packet, from, stream->time_base);
  const int rc = av_interleaved_write_frame(format, packet);
  if (rc < 0) return failOutput(rc, "writing the movie failed");
  return true;
}

bool AssetWriterCore::openOutput() {
  if (fd < 0) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      const int err = errno;
      return fail(writer::recordingError(AVERROR(err), fmt::format("cannot create {}: {}", path, std::strerror(err))));
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0) fileId = {info.st_dev, info.st_ino};
    ownsFile = true;
  }
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
  AVIOContext* io =
      buffer ? avio_alloc_context(buffer, kIoBufferSize, 1, &fd, readFromFile, writeToFile, seekInFile) : nullptr;
  if (!io) {
    av_free(buffer);
    return failFfmpeg(AVERROR(ENOMEM), "cannot write the movie");
  }
  format->pb = io;
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  return true;
}

void AssetWriterCore::closeOutput(bool removeFile) {
  tracks.clear();
  if (format) {
    if (format->pb) {
      // After a write the file refused, what the buffer holds would only add to a torn end.
      if (format->pb->error >= 0) avio_flush(format->pb);
      av_freep(&format->pb->buffer);
      avio_context_free(&format->pb);
    }
    avformat_free_context(format);
    format = nullptr;
  }
  if (fd >= 0) {
    if (!removeFile && status.load() == AssetWriterStatus::Failed) keepCompleteFragments();
    ::close(fd);
    fd = -1;
  }
  if (removeFile && ownsFile) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && std::pair(info.st_dev, info.st_ino) == fileId) ::unlink(path.c_str());
  }
  ownsFile = false;
}

void AssetWriterCore::keepCompleteFragments() {
  if (!fragmented()) return;  // one movie whose header comes last: nothing whole to cut back to
  struct stat info {};
  if (::fstat(fd, &info) != 0) return;
  const auto length = static_cast<std::uint64_t>(info.st_size);
  // Top-level boxes by their sizes: the header, then pairs of a fragment's "moof" and its
  // "mdat". Whatever follows the last whole pair (a box cut short, a "moof" without its data)
  // is what the failed write left.
  std::uint64_t at = 0, complete = 0;
  bool fragmentOpen = false;
  while (at + 8 <= length) {
    std::uint8_t header[16] = {};
    const ssize_t got = ::pread(fd, header, sizeof header, static_cast<off_t>(at));
    if (got < 8) break;
    std::uint64_t size = (std::uint64_t{header[0]} << 24) | (std::uint64_t{header[1]} << 16) |
                         (std::uint64_t{header[2]} << 8) | header[3];
    if (size == 1) {
      if (got < 16) break;
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | header[i];
    }
    // Size 0 ("to the end of the file") is how a box is begun before its length is known.
    if (size < 8 || size > length - at) break;
    const std::string type(reinterpret_cast<const char*>(header + 4), 4);
    if (type == "moof") {
      if (fragmentOpen) break;
      fragmentOpen = true;
    } else if (type == "mdat") {
      fragmentOpen = false;
      complete = at + size;
    } else {
      if (fragmentOpen) break;
      complete = at + size;
    }
    at += size;
  }
  if (complete == length) return;
  FOUNDATION_LOG("movie writer %s: cut back from %llu to %llu bytes, the end of its last whole fragment", path.c_str(),
                 static_cast<unsigned long long>(length), static_cast<unsigned long long>(complete));
  if (::ftruncate(fd, static_cast<off_t>(complete)) != 0 || ::fsync(fd) != 0) {
    FOUNDATION_LOG("movie writer %s: cannot cut the file back: %s", path.c_str(), std::strerror(errno));
  }
}

}  // namespace media
