#pragma once

#include <string>

namespace media {

// An error as the media layer reports it to its callers: what failed, and why.
struct MediaError {
  std::string domain;  // "capture", "ffmpeg", ...
  int code = 0;
  std::string localizedDescription;    // what failed ("Could not lock the camera")
  std::string localizedFailureReason;  // why ("The camera is in use by another client")
};

}  // namespace media
