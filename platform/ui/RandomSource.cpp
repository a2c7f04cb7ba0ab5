#include "platform/ui/RandomSource.h"

#include <mutex>
#include <random>

namespace ui {

namespace {

std::mutex& sourceMutex() {
  static std::mutex mutex;
  return mutex;
}

RandomSource& injected() {
  static RandomSource source;
  return source;
}

std::uint32_t systemRandom() {
  static std::mt19937 engine{std::random_device{}()};
  return static_cast<std::uint32_t>(engine());
}

}  // namespace

std::uint32_t random32() {
  RandomSource source;
  {
    std::lock_guard<std::mutex> lock(sourceMutex());
    if (!injected()) return systemRandom();
    source = injected();
  }
  // Called without the lock, so that a source may itself ask for numbers or be replaced.
  return source();
}

RandomSource setRandomSource(RandomSource source) {
  std::lock_guard<std::mutex> lock(sourceMutex());
  RandomSource previous = std::move(injected());
  injected() = std::move(source);
  return previous;
}

}  // namespace ui
