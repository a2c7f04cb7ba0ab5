#pragma once

#include <mutex>
#include <string>

#include "platform/foundation/Value.h"

// The process's one audio session: how its sound mixes with the rest of the system (its
// category) and whether it is active. A desktop has no session to negotiate, so the category
// and the activation are kept and reported here, for the screens that set them and the tests
// that check them. Safe from any thread.

namespace media {

inline constexpr const char* kAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline constexpr const char* kAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline constexpr const char* kAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline constexpr const char* kAudioSessionCategoryRecord = "AVAudioSessionCategoryRecord";
inline constexpr const char* kAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";

class AudioSessionCategory {
 public:
  static AudioSessionCategory& sharedInstance();

  // Refused (the category kept) for a name that is not one of the categories above.
  foundation::Status setCategory(const std::string& category);
  std::string category() const;
  foundation::Status setActive(bool active);
  bool isActive() const;

  // Back to the platform's start: solo ambient, inactive (tests).
  void resetForTesting();

 private:
  AudioSessionCategory() = default;

  mutable std::mutex mutex_;
  std::string category_ = kAudioSessionCategorySoloAmbient;
  bool active_ = false;
};

}  // namespace media
