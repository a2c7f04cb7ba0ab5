#pragma once

namespace media {

// Routes FFmpeg's and its codecs' own messages into the application log (which writes nothing by
// default) instead of standard error. Idempotent; every entry into FFmpeg calls it first.
void routeFfmpegLog();

}  // namespace media
