#include "platform/media/SdlMicrophone.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace media {

namespace {

// SDL's audio part, started for as long as a user needs it. SDL's own signal handlers would take
// the termination signals from the program's watcher.
bool startAudio() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

}  // namespace

std::vector<std::string> SdlMicrophoneSource::deviceNames() {
  std::vector<std::string> names;
  if (!startAudio()) return names;
  const int count = SDL_GetNumAudioDevices(1);
  for (int i = 0; i < count; ++i)
    if (const char* name = SDL_GetAudioDeviceName(i, 1)) names.emplace_back(name);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return names;
}

SdlMicrophoneSource::SdlMicrophoneSource(std::string deviceName) : name_(std::move(deviceName)) {}

SdlMicrophoneSource::~SdlMicrophoneSource() { close(); }

foundation::Status SdlMicrophoneSource::open() {
  close();
  if (!startAudio()) return foundation::Status::failure(std::string("no sound: ") + SDL_GetError());
  audioStarted_ = true;
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts whatever the device gives into this format.
  device_ = SDL_OpenAudioDevice(name_.empty() ? nullptr : name_.c_str(), 1, &want, &have, 0);
  if (device_ == 0) {
    const std::string error = SDL_GetError();
    close();
    return foundation::Status::failure("cannot open the capture device " +
                                       (name_.empty() ? std::string("(the default)") : "\"" + name_ + "\"") + ": " +
                                       error);
  }
  SDL_PauseAudioDevice(device_, 0);
  return foundation::Status::success();
}

void SdlMicrophoneSource::close() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  device_ = 0;
  if (audioStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audioStarted_ = false;
}

foundation::Status SdlMicrophoneSource::read(std::int16_t* interleaved, int frames) {
  if (device_ == 0) return foundation::Status::failure("the capture device is not open");
  const auto bytes = static_cast<Uint32>(static_cast<size_t>(frames) * sizeof(std::int16_t));
  auto* out = reinterpret_cast<Uint8*>(interleaved);
  Uint32 got = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kReadTimeoutSeconds);
  while (got < bytes) {
    // Whole samples only, so that a late half never shifts the rest by a byte.
    const Uint32 ready = std::min(SDL_GetQueuedAudioSize(device_), bytes - got) & ~Uint32{1};
    if (ready > 0) {
      got += SDL_DequeueAudio(device_, out + got, ready);
      continue;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::memset(out + got, 0, bytes - got);
  return foundation::Status::success();
}

}  // namespace media
