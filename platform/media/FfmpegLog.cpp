/*
 * Installs, once per process, a callback that passes FFmpeg's warnings and more serious messages
 * to the application log.
 */
#include "platform/media/FfmpegLog.h"

#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/foundation/Log.h"

namespace media {

namespace {

void forward(void* avcl, int level, const char* format, va_list args) {
  if (level > AV_LOG_WARNING) return;  // statistics and chatter stay out of the log
  char line[1024];
  int prefix = 1;
  // The fixed buffer cuts a longer message to 1023 characters.
  av_log_format_line(avcl, level, format, args, line, sizeof line, &prefix);
  foundation::log("ffmpeg", 0, "%s", line);
}

}  // namespace

void routeFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(forward); });
}

}  // namespace media
