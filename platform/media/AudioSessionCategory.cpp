/*
 * Keeps one category name and one activity flag behind a single mutex. Setters store under the
 * lock and getters return copies made under it, so callers hold no reference into the guarded
 * state.
 */
#include "AudioSessionCategory.h"

#include <array>

namespace media {

namespace {
constexpr std::array kCategories{kAudioSessionCategoryAmbient, kAudioSessionCategorySoloAmbient,
                                 kAudioSessionCategoryPlayback, kAudioSessionCategoryRecord,
                                 kAudioSessionCategoryPlayAndRecord};
}  // namespace

AudioSessionCategory& AudioSessionCategory::sharedInstance() {
  // Allocated once and not deleted, so the reference stays valid even for code that runs during
  // static destruction.
  static AudioSessionCategory* const instance = new AudioSessionCategory();
  return *instance;
}

foundation::Status AudioSessionCategory::setCategory(const std::string& category) {
  for (const char* known : kCategories) {
    // Compares the text, not pointers. The table is constant, so the search needs no lock.
    if (category != known) continue;
    std::lock_guard lock(mutex_);
    category_ = category;
    return foundation::Status::success();
  }
  return foundation::Status::failure("unknown audio session category: " + category);
}

std::string AudioSessionCategory::category() const {
  std::lock_guard lock(mutex_);
  return category_;
}

foundation::Status AudioSessionCategory::setActive(bool active) {
  std::lock_guard lock(mutex_);
  active_ = active;
  return foundation::Status::success();
}

bool AudioSessionCategory::isActive() const {
  std::lock_guard lock(mutex_);
  return active_;
}

void AudioSessionCategory::resetForTesting() {
  std::lock_guard lock(mutex_);
  category_ = kAudioSessionCategorySoloAmbient;
  active_ = false;
}

}  // namespace media
