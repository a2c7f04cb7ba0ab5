/*
 * Mixes the registered voices into one stereo stream on SDL's callback thread. start() opens the
 * device, makeVoice() then registers a silent state with the mixer, set() positions and starts it,
 * and fill() advances it. One mutex guards the device handle, the voice list and the changing part
 * of each state, so the control calls and the callback never see a half-made change.
 */
#include "platform/media/SoundOutput.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "platform/foundation/Log.h"

namespace media {

struct SoundOutput::Voice::State {
  std::vector<float> samples;  // interleaved
  int channels = 1;
  // A 22050 Hz sound has step 0.5, so each source frame goes out twice.
  double step = 1;  // source frames per output frame
  // Guarded by the mixer's lock.
  double frame = 0;
  bool playing = false;
  int passesAfter = 0;
  float volume = 1;
};

namespace {

struct Mixer {
  std::mutex mutex;
  SDL_AudioDeviceID device = 0;
  // Weak, so that destroying a Voice releases its samples; fill() drops the expired entries as it
  // meets them.
  std::vector<std::weak_ptr<SoundOutput::Voice::State>> voices;
};

// Never deleted, so the mutex is still there for voices destroyed during program exit.
Mixer& mixer() {
  static Mixer* m = new Mixer();
  return *m;
}

std::atomic<bool> g_on{false};

// One voice into the stereo mix, moving it on.
void mixVoice(SoundOutput::Voice::State& v, float* mix, int frames) {
  const size_t sourceFrames = v.samples.size() / static_cast<size_t>(v.channels);
  for (int i = 0; i < frames && v.playing; ++i) {
    auto at = static_cast<size_t>(v.frame);
    if (at >= sourceFrames) {
      // With passesAfter at 2 the sound is heard three times in all; a negative count is never
      // lowered and so repeats without end.
      if (v.passesAfter == 0) {
        v.playing = false;
        v.frame = 0;
        break;
      }
      if (v.passesAfter > 0) --v.passesAfter;
      v.frame -= static_cast<double>(sourceFrames);
      at = static_cast<size_t>(v.frame);
    }
    const float* s = &v.samples[at * static_cast<size_t>(v.channels)];
    mix[2 * i] += v.volume * s[0];
    // Mono feeds both sides; channels after the second are not heard.
    mix[2 * i + 1] += v.volume * s[v.channels > 1 ? 1 : 0];
    v.frame += v.step;
  }
}

void SDLCALL fill(void*, Uint8* stream, int length) {
  // A stereo frame takes 4 bytes, so 4096 bytes are 1024 frames.
  const int frames = length / static_cast<int>(2 * sizeof(std::int16_t));
  std::vector<float> mix(static_cast<size_t>(frames) * 2, 0.0f);
  {
    Mixer& m = mixer();
    std::lock_guard lock(m.mutex);
    for (auto it = m.voices.begin(); it != m.voices.end();) {
      if (auto voice = it->lock()) {
        mixVoice(*voice, mix.data(), frames);
        ++it;
      } else {
        it = m.voices.erase(it);
      }
    }
  }
  auto* out = reinterpret_cast<std::int16_t*>(stream);
  // Loud voices can add up past full scale: 0.8 + 0.8 is cut to 1.0 and written as 32767 instead
  // of wrapping round.
  for (size_t i = 0; i < mix.size(); ++i)
    out[i] = static_cast<std::int16_t>(std::lround(std::clamp(mix[i], -1.0f, 1.0f) * 32767.0f));
}

}  // namespace

SoundOutput::Voice::~Voice() {
  std::lock_guard lock(mixer().mutex);
  state_->playing = false;
}

void SoundOutput::Voice::set(double seconds, bool playing, int passesAfter, float volume) {
  std::lock_guard lock(mixer().mutex);
  // Undoes the division in makeVoice() to get the source rate back: 0.5 * 44100 = 22050, so 2
  // seconds is frame 44100.
  const double rate = state_->step * kRate;
  state_->frame = std::max(0.0, seconds) * rate;
  state_->playing = playing;
  state_->passesAfter = passesAfter;
  state_->volume = std::clamp(volume, 0.0f, 1.0f);
}

bool SoundOutput::Voice::isPlaying() const {
  std::lock_guard lock(mixer().mutex);
  return state_->playing;
}

bool SoundOutput::start() {
  Mixer& m = mixer();
  std::lock_guard lock(m.mutex);
  if (m.device != 0) return true;
  // SDL's own handlers would take the termination signals from the program's watcher.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    FOUNDATION_LOG("sound: no sound output (%s)", SDL_GetError());
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = kRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = fill;
  // With no place given for the obtained format, SDL converts to the wanted one, which fill()
  // relies on.
  m.device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (m.device == 0) {
    FOUNDATION_LOG("sound: no output device (%s)", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  // SDL opens a device paused; the callback runs only from here on.
  SDL_PauseAudioDevice(m.device, 0);
  g_on = true;
  return true;
}

void SoundOutput::stop() {
  Mixer& m = mixer();
  SDL_AudioDeviceID device = 0;
  {
    std::lock_guard lock(m.mutex);
    // Taking the handle and zeroing it under the lock makes a second stop() return without closing
    // anything.
    device = m.device;
    m.device = 0;
    g_on = false;
  }
  // Outside the lock: closing waits for a callback that may be waiting for it.
  if (device == 0) return;
  SDL_CloseAudioDevice(device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SoundOutput::isOn() { return g_on; }

std::unique_ptr<SoundOutput::Voice> SoundOutput::makeVoice(std::vector<float> samples, int channels, int rate) {
  if (!isOn() || channels <= 0 || rate <= 0 || samples.size() < static_cast<size_t>(channels)) return nullptr;
  auto state = std::make_shared<Voice::State>();
  state->samples = std::move(samples);
  state->channels = channels;
  state->step = static_cast<double>(rate) / kRate;
  Mixer& m = mixer();
  std::lock_guard lock(m.mutex);
  // The state starts with playing false, so nothing is heard until set().
  m.voices.push_back(state);
  return std::unique_ptr<Voice>(new Voice(std::move(state)));
}

}  // namespace media
