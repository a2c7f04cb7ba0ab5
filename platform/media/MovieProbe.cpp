/*
 * Opens a movie with FFmpeg, reads its duration and picture size, and closes it again. A test
 * hook, guarded by a mutex, may replace the duration as the last step.
 */
#include "platform/media/MovieProbe.h"

#include <memory>
#include <mutex>

#include "platform/media/FfmpegHandles.h"
#include "platform/media/FfmpegLog.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace media {

namespace {

std::mutex hookMutex;
MovieProbe::DurationHook durationHook;

}  // namespace

foundation::Result<MovieFacts> MovieProbe::probe(const std::string& moviePath) {
  using Result = foundation::Result<MovieFacts>;
  routeFfmpegLog();
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, moviePath.c_str(), nullptr, nullptr) < 0) return Result::failure("cannot open movie");
  // Owned only from here on: a failed open leaves nothing to close, while each return below closes
  // the file.
  std::unique_ptr<AVFormatContext, ff::FormatCloser> format(raw);
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return Result::failure("cannot read movie");

  MovieFacts facts;
  if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
    // FFmpeg counts in units of AV_TIME_BASE, a million to the second: 12500000 gives 12.5.
    facts.durationSeconds = static_cast<double>(format->duration) / AV_TIME_BASE;
  }
  const int video = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // A negative index means there is no usable video stream; the size then stays 0 x 0 and the
  // probe still succeeds.
  if (video >= 0) {
    facts.naturalWidth = format->streams[video]->codecpar->width;
    facts.naturalHeight = format->streams[video]->codecpar->height;
  }
  std::lock_guard<std::mutex> lock(hookMutex);
  if (durationHook) {
    // Runs with the lock held, so a hook must not call probe or setDurationHookForTesting itself.
    if (auto seconds = durationHook(moviePath)) facts.durationSeconds = *seconds;
  }
  return facts;
}

void MovieProbe::setDurationHookForTesting(DurationHook hook) {
  std::lock_guard<std::mutex> lock(hookMutex);
  durationHook = std::move(hook);
}

}  // namespace media
