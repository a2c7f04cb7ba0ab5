#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

// What a share checks of a movie before it is sent: its duration and its natural size (the
// stored picture size of the first video track, before any display rotation).

namespace media {

struct MovieFacts {
  // Seconds as the container states them; 0 when it states none.
  double durationSeconds = 0.0;
  int naturalWidth = 0;
  int naturalHeight = 0;
};

class MovieProbe {
 public:
  // Fails when the file does not open as a movie.
  static foundation::Result<MovieFacts> probe(const std::string& moviePath);

  // Tests: a duration to report in place of the movie's own (none: the movie's own); null
  // removes the hook.
  using DurationHook = std::function<std::optional<double>(const std::string& moviePath)>;
  static void setDurationHookForTesting(DurationHook hook);
};

}  // namespace media
