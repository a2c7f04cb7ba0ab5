// Makes the three songs of the bundle: "QuibTune" (the default background music), "Maybe" and
// "恭喜发财" (the random picks). Run by hand when a song should change; its output is kept in
// resources/.
//
//   make-songs OUTPUT_DIR
//   make-songs --fixture MUSIC_DIR
//
// The second form makes the small music library the tests and the music script play with: two
// songs of two seconds, "Harbour Lights" with a cover attached and "Quiet Steps" without one.
//
// Each song is written out note by note below and played by a few small instruments: a bell, a
// plucked string (Karplus-Strong), a soft pad, a bass, a flute-like voice and drums. The songs
// loop while the user records, so each is a whole number of bars long, its final chord leads
// back to the first, and the ringing-out of the last notes is folded onto the beginning: the
// seam of the loop sounds like any other bar line.
//
// Output: MP3 (LAME through libavcodec), 44.1 kHz stereo at 80 kbit/s, with the title in the
// tags. Everything comes from fixed seeds, so a run makes the same sound every time.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "platform/media/FfmpegHandles.h"
#include "platform/media/FfmpegLog.h"
#include "platform/ui/Image.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBitRate = 80000;
constexpr double kPi = 3.14159265358979323846;

class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed ? seed : 1u) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  double uniform(double lo, double hi) { return lo + (hi - lo) * (next() / 4294967296.0); }

 private:
  uint32_t state_;
};

// --- the mix -------------------------------------------------------------------------------------

// A stereo buffer as long as the song plus room for the last notes to ring out.
struct Mix {
  explicit Mix(double seconds, double tailSeconds = 4.0)
      : songFrames(static_cast<size_t>(std::lround(seconds * kRate))),
        left(songFrames + static_cast<size_t>(tailSeconds * kRate)),
        right(left.size()) {}

  // Adds `sample` at frame `i`, panned from -1 (left) to 1 (right) at equal power.
  void add(size_t i, double sample, double pan) {
    if (i >= left.size()) return;
    const double angle = (pan + 1.0) * kPi / 4.0;
    left[i] += static_cast<float>(sample * std::cos(angle));
    right[i] += static_cast<float>(sample * std::sin(angle));
  }

  // The tail goes onto the start, so the loop is seamless; then the level: the same loudness for
  // every song (an RMS of -17 dB of full scale, background music under the user's scene), with a
  // gentle limiter that keeps the peaks below -1 dB.
  void finish() {
    for (size_t i = songFrames; i < left.size(); ++i) {
      left[i % songFrames] += left[i];
      right[i % songFrames] += right[i];
    }
    left.resize(songFrames);
    right.resize(songFrames);
    double sumSquares = 1e-12;
    for (size_t i = 0; i < songFrames; ++i) sumSquares += double(left[i]) * left[i] + double(right[i]) * right[i];
    const double gain = std::pow(10.0, -17.0 / 20.0) / std::sqrt(sumSquares / (2.0 * songFrames));
    float peak = 1e-6f;
    for (size_t i = 0; i < songFrames; ++i) {
      left[i] = static_cast<float>(std::tanh(gain * left[i]));
      right[i] = static_cast<float>(std::tanh(gain * right[i]));
      peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    const double ceiling = std::pow(10.0, -1.0 / 20.0);
    if (peak > ceiling) {
      for (size_t i = 0; i < songFrames; ++i) {
        left[i] = static_cast<float>(left[i] * ceiling / peak);
        right[i] = static_cast<float>(right[i] * ceiling / peak);
      }
    }
  }

  size_t songFrames;
  std::vector<float> left;
  std::vector<float> right;
};

size_t frameAt(double seconds) { return static_cast<size_t>(std::max(0.0, seconds) * kRate); }

double midiFrequency(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// A short fade at both ends of a note, so no note clicks.
double edges(double t, double length, double attack, double release) {
  if (t < 0.0 || t > length) return 0.0;
  double gain = 1.0;
  if (t < attack) gain = t / attack;
  if (length - t < release) gain = std::min(gain, (length - t) / release);
  return gain;
}

// --- instruments ---------------------------------------------------------------------------------

// A struck bell: a few partials, the higher ones dying faster.
void bell(Mix& mix, double start, double hold, int midi, double level, double pan) {
  static constexpr double kRatios[] = {1.0, 2.0, 3.0, 4.16};
  static constexpr double kAmps[] = {1.0, 0.32, 0.12, 0.05};
  static constexpr double kDecays[] = {2.2, 3.5, 5.5, 8.0};
  const double f = midiFrequency(midi);
  const double length = hold + 1.2;
  for (size_t n = 0, first = frameAt(start); n < static_cast<size_t>(length * kRate); ++n) {
    const double t = n / static_cast<double>(kRate);
    // Let go at the end of the note: the ring fades within a fifth of a second.
    const double damp = t > hold ? std::exp(-(t - hold) * 10.0) : 1.0;
    double s = 0.0;
    for (int k = 0; k < 4; ++k) s += kAmps[k] * std::exp(-kDecays[k] * t) * std::sin(2 * kPi * f * kRatios[k] * t);
    mix.add(first + n, level * s * damp * edges(t, length, 0.004, 0.05), pan);
  }
}

// A plucked string: a burst of noise circulating in a delay line as long as one period, softened
// on every round. `brightness` (0 to 1) is how much of the burst's high end survives.
void pluck(Mix& mix, double start, double hold, int midi, double level, double pan, double brightness, Random& random) {
  const double f = midiFrequency(midi);
  const auto period = std::max<size_t>(2, static_cast<size_t>(std::lround(kRate / f)));
  std::vector<double> line(period);
  double previous = 0.0;
  for (double& v : line) {
    const double noise = random.uniform(-1.0, 1.0);
    previous = brightness * noise + (1.0 - brightness) * previous;
    v = previous;
  }
  const double length = hold + 1.5;
  size_t at = 0;
  for (size_t n = 0, first = frameAt(start); n < static_cast<size_t>(length * kRate); ++n) {
    const double t = n / static_cast<double>(kRate);
    const double decay = t > hold ? 0.985 : 0.9985;  // a released string is damped
    const size_t next = (at + 1) % period;
    const double out = line[at];
    line[at] = decay * 0.5 * (line[at] + line[next]);
    at = next;
    mix.add(first + n, level * out * edges(t, length, 0.002, 0.05), pan);
  }
}

// A soft pad: two slightly detuned voices of a mellow saw per note of the chord.
void pad(Mix& mix, double start, double hold, const std::vector<int>& chord, double level, double pan) {
  const double length = hold + 0.6;
  for (int midi : chord) {
    for (double detune : {-0.004, 0.004}) {
      const double f = midiFrequency(midi) * (1.0 + detune);
      const double side = pan + (detune < 0 ? -0.3 : 0.3);
      for (size_t n = 0, first = frameAt(start); n < static_cast<size_t>(length * kRate); ++n) {
        const double t = n / static_cast<double>(kRate);
        double s = 0.0;
        for (int k = 1; k <= 6; ++k) s += std::sin(2 * kPi * f * k * t) / std::pow(k, 1.6);
        const double gain = edges(t, length, 0.35, 0.6) * (0.85 + 0.15 * std::sin(2 * kPi * 0.5 * t));
        mix.add(first + n, level * s * gain / chord.size(), std::clamp(side, -1.0, 1.0));
      }
    }
  }
}

// A round bass: a sine with a little of its octave, falling from its attack to a steady level.
void bass(Mix& mix, double start, double hold, int midi, double level) {
  const double f = midiFrequency(midi);
  const double length = hold + 0.1;
  for (size_t n = 0, first = frameAt(start); n < static_cast<size_t>(length * kRate); ++n) {
    const double t = n / static_cast<double>(kRate);
    const double body = 0.65 + 0.35 * std::exp(-t * 6.0);
    const double s = std::sin(2 * kPi * f * t) + 0.3 * std::sin(4 * kPi * f * t);
    mix.add(first + n, level * s * body * edges(t, length, 0.01, 0.1), 0.0);
  }
}

// A breathy flute: a sine with a touch of harmonics, vibrato that grows in, and a little noise.
void flute(Mix& mix, double start, double hold, int midi, double level, double pan, Random& random) {
  const double f = midiFrequency(midi);
  const double length = hold + 0.05;
  double phase = 0.0;
  double breath = 0.0;
  for (size_t n = 0, first = frameAt(start); n < static_cast<size_t>(length * kRate); ++n) {
    const double t = n / static_cast<double>(kRate);
    const double vibrato = 1.0 + 0.004 * std::min(1.0, t / 0.3) * std::sin(2 * kPi * 5.5 * t);
    phase += 2 * kPi * f * vibrato / kRate;
    breath = 0.9 * breath + 0.1 * random.uniform(-1.0, 1.0);
    const double s = std::sin(phase) + 0.18 * std::sin(2 * phase) + 0.06 * std::sin(3 * phase) + 0.25 * breath;
    mix.add(first + n, level * s * edges(t, length, 0.04, 0.08), pan);
  }
}

enum class Drum { Kick, Snare, Hat, Shaker, Woodblock, LowDrum, Cymbal, Gong };

void drum(Mix& mix, double start, Drum kind, double level, Random& random) {
  const size_t first = frameAt(start);
  auto hit = [&](double length, double pan, auto&& voice) {
    double state = 0.0;
    for (size_t n = 0; n < static_cast<size_t>(length * kRate); ++n) {
      const double t = n / static_cast<double>(kRate);
      mix.add(first + n, level * voice(t, state) * edges(t, length, 0.001, 0.02), pan);
    }
  };
  auto noise = [&] { return random.uniform(-1.0, 1.0); };
  switch (kind) {
    case Drum::Kick:
      hit(0.4, 0.0, [](double t, double&) {
        const double phase = 2 * kPi * (45.0 * t + (110.0 - 45.0) / 25.0 * (1.0 - std::exp(-25.0 * t)));
        return std::sin(phase) * std::exp(-t * 7.0);
      });
      break;
    case Drum::LowDrum:
      hit(0.6, -0.1, [](double t, double&) {
        const double phase = 2 * kPi * (70.0 * t + 40.0 / 18.0 * (1.0 - std::exp(-18.0 * t)));
        return std::sin(phase) * std::exp(-t * 5.0);
      });
      break;
    case Drum::Snare:
      hit(0.25, 0.1, [&](double t, double& last) {
        const double n = noise();
        const double bright = n - last;  // a simple high-pass
        last = n;
        return (0.6 * bright + 0.3 * n) * std::exp(-t * 22.0) +
               0.4 * std::sin(2 * kPi * 185.0 * t) * std::exp(-t * 30.0);
      });
      break;
    case Drum::Hat:
      hit(0.07, 0.35, [&](double t, double& last) {
        const double n = noise();
        const double bright = n - last;
        last = n;
        return bright * std::exp(-t * 70.0);
      });
      break;
    case Drum::Shaker:
      hit(0.09, -0.35, [&](double t, double& last) {
        const double n = noise();
        last = 0.5 * last + 0.5 * n;
        return (n - last) * std::min(1.0, t / 0.02) * std::exp(-t * 40.0);
      });
      break;
    case Drum::Woodblock:
      hit(0.12, 0.4, [](double t, double&) {
        return (std::sin(2 * kPi * 880.0 * t) + 0.5 * std::sin(2 * kPi * 1390.0 * t)) * std::exp(-t * 45.0);
      });
      break;
    case Drum::Cymbal:
      hit(0.6, -0.3, [&](double t, double& last) {
        const double n = noise();
        const double bright = n - last;
        last = n;
        return bright * (0.7 * std::exp(-t * 9.0) + 0.3 * std::exp(-t * 30.0));
      });
      break;
    case Drum::Gong:
      hit(3.5, 0.0, [](double t, double&) {
        static constexpr double kRatios[] = {1.0, 1.47, 2.09, 2.76, 3.52};
        static constexpr double kAmps[] = {1.0, 0.6, 0.4, 0.25, 0.15};
        const double bend = 1.0 + 0.01 * (1.0 - std::exp(-t * 2.0));  // a gong's pitch rises a little
        double s = 0.0;
        for (int k = 0; k < 5; ++k)
          s += kAmps[k] * std::sin(2 * kPi * 96.0 * kRatios[k] * bend * t) * std::exp(-t * (0.9 + 0.4 * k));
        return s * std::min(1.0, t / 0.03);
      });
      break;
  }
}

// --- notes ---------------------------------------------------------------------------------------

struct Note {
  double beat = 0.0;
  double beats = 0.0;
  int midi = -1;  // -1: a rest
};

// "C5", "F#4", "Bb3" to MIDI numbers; "r" is a rest.
int parsePitch(std::string_view name) {
  if (name == "r") return -1;
  static constexpr int kSemitones[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  int midi = kSemitones[name[0] - 'A'];
  size_t i = 1;
  if (i < name.size() && name[i] == '#') midi += 1, ++i;
  if (i < name.size() && name[i] == 'b') midi -= 1, ++i;
  const int octave = std::stoi(std::string(name.substr(i)));
  return midi + 12 * (octave + 1);
}

// A line of notes "E5:1 G5:.5 | C5:2 ...", each pitch with its length in beats; bars ("|") are
// only for the reader.
std::vector<Note> parseLine(std::string_view text, double startBeat = 0.0) {
  std::vector<Note> notes;
  double beat = startBeat;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '|' || text[i] == '\n')) ++i;
    if (i >= text.size()) break;
    const size_t end = text.find_first_of(" |\n", i);
    const std::string_view token = text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    const size_t colon = token.find(':');
    const double beats = std::stod(std::string(token.substr(colon + 1)));
    notes.push_back(Note{beat, beats, parsePitch(token.substr(0, colon))});
    beat += beats;
    i += token.size();
  }
  return notes;
}

std::vector<int> chordOf(std::string_view names) {
  std::vector<int> chord;
  size_t i = 0;
  while (i < names.size()) {
    const size_t end = names.find(' ', i);
    chord.push_back(parsePitch(names.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i)));
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  return chord;
}

// --- the songs -----------------------------------------------------------------------------------

// Bright and light: a bell tune over I-V-vi-IV in C, a pad, bass and a small drum kit.
Mix quibTune() {
  constexpr double kBeat = 60.0 / 120.0;
  constexpr int kBars = 16;
  Mix mix(kBars * 4 * kBeat);
  Random random(0x5eed01);
  const char* melody =
      "E5:1 G5:.5 E5:.5 C5:1 D5:1 | D5:.5 B4:.5 D5:1 G5:2 | A5:1 G5:.5 E5:.5 C5:1 E5:1 | F5:1 E5:.5 D5:.5 C5:2 |"
      "E5:1 G5:.5 E5:.5 C6:1 B5:1 | B5:.5 A5:.5 G5:1 D5:2 | E5:.5 F5:.5 G5:1 A5:.5 G5:.5 E5:1 | F5:.5 E5:.5 D5:1 C5:2 |"
      "A5:1.5 G5:.5 E5:1 G5:1 | G5:1.5 F5:.5 D5:2 | E5:1.5 D5:.5 C5:1 E5:1 | F5:1 A5:1 G5:2 |"
      "E5:1 G5:.5 E5:.5 C6:1 B5:1 | B5:.5 A5:.5 G5:1 D5:2 | A5:1 G5:.5 F5:.5 E5:1 D5:1 | C5:3 r:1";
  for (const Note& n : parseLine(melody)) {
    if (n.midi >= 0) bell(mix, n.beat * kBeat, n.beats * kBeat * 0.9, n.midi, 0.30, 0.15);
  }
  const char* chords[] = {"C4 E4 G4", "B3 D4 G4", "A3 C4 E4", "A3 C4 F4", "C4 E4 G4", "B3 D4 G4",
                          "A3 C4 E4", "A3 C4 F4", "A3 C4 E4", "A3 C4 F4", "C4 E4 G4", "B3 D4 G4",
                          "C4 E4 G4", "B3 D4 G4", "A3 C4 F4", "C4 E4 G4"};
  const int roots[] = {36, 43, 45, 41, 36, 43, 45, 41, 45, 41, 36, 43, 36, 43, 41, 36};
  for (int bar = 0; bar < kBars; ++bar) {
    const double t = bar * 4 * kBeat;
    pad(mix, t, 4 * kBeat - 0.05, chordOf(chords[bar]), 0.10, -0.2);
    // Root on the beat, octave on the "and" of two, root again on three and four.
    const double beats[] = {0.0, 1.5, 2.0, 3.0};
    const int octave[] = {0, 12, 0, 7};
    for (int k = 0; k < 4; ++k)
      bass(mix, t + beats[k] * kBeat, 0.42 * kBeat * (k == 1 ? 1.0 : 2.0), roots[bar] + octave[k], 0.28);
    for (int eighth = 0; eighth < 8; ++eighth) {
      const double at = t + eighth * 0.5 * kBeat;
      if (bar > 0 || eighth >= 4) drum(mix, at, Drum::Hat, eighth % 2 ? 0.10 : 0.16, random);
      if (eighth == 0 || eighth == 4 || (eighth == 5 && bar % 2 == 1)) drum(mix, at, Drum::Kick, 0.55, random);
      if (eighth == 2 || eighth == 6) drum(mix, at, Drum::Snare, 0.22, random);
    }
  }
  mix.finish();
  return mix;
}

// Unhurried and a little wistful: a picked guitar over vi-IV-I-V in F, a pad and a flute that
// asks its question and ends on the dominant, leading back to the start.
Mix maybe() {
  constexpr double kBeat = 60.0 / 88.0;
  constexpr int kBars = 12;
  Mix mix(kBars * 4 * kBeat);
  Random random(0x5eed02);
  const char* melody =
      "r:1 A4:.5 D5:.5 F5:1 E5:1 | D5:1.5 C5:.5 D5:2 | C5:1 A4:1 C5:1 F5:1 | E5:3 r:1 |"
      "r:1 A4:.5 D5:.5 F5:1 G5:1 | F5:1.5 D5:.5 Bb4:2 | A4:1 C5:1 F5:1 A5:1 | G5:3 r:1 |"
      "A5:1.5 G5:.5 F5:1 E5:1 | D5:1.5 F5:.5 Bb5:1 A5:1 | A5:1 F5:1 C5:1 A4:1 | G4:2 E5:1.5 r:.5";
  for (const Note& n : parseLine(melody)) {
    if (n.midi >= 0) flute(mix, n.beat * kBeat, n.beats * kBeat * 0.95, n.midi, 0.16, 0.2, random);
  }
  // Chord tones per bar, low to high; the guitar picks them in a rolling pattern.
  const char* chords[] = {"D3 A3 D4 F4", "Bb2 F3 Bb3 D4", "F3 C4 F4 A4", "C3 G3 C4 E4"};
  const char* padChords[] = {"D4 F4 A4", "D4 F4 Bb4", "C4 F4 A4", "C4 E4 G4"};
  const int pattern[] = {0, 1, 2, 3, 2, 1, 3, 2};
  for (int bar = 0; bar < kBars; ++bar) {
    const double t = bar * 4 * kBeat;
    const std::vector<int> tones = chordOf(chords[bar % 4]);
    for (int eighth = 0; eighth < 8; ++eighth) {
      const int tone = tones[static_cast<size_t>(pattern[eighth])];
      pluck(mix, t + eighth * 0.5 * kBeat, 0.9 * kBeat, tone, eighth == 0 ? 0.34 : 0.24, -0.3, 0.55, random);
      if (eighth % 2 == 1) drum(mix, t + eighth * 0.5 * kBeat, Drum::Shaker, 0.05, random);
    }
    pad(mix, t, 4 * kBeat - 0.05, chordOf(padChords[bar % 4]), 0.07, 0.1);
    bass(mix, t, 2.4 * kBeat, tones[0] - 12, 0.22);
    bass(mix, t + 2.5 * kBeat, 1.2 * kBeat, tones[1] - 12, 0.16);
  }
  mix.finish();
  return mix;
}

// Festive: a bright plucked zither and a flute on the pentatonic scale of D, low drums, cymbals,
// a woodblock and a gong at the top of each half.
Mix gongXiFaCai() {
  constexpr double kBeat = 60.0 / 132.0;
  constexpr int kBars = 16;
  Mix mix(kBars * 4 * kBeat);
  Random random(0x5eed03);
  const char* phraseA =
      "D5:.5 E5:.5 F#5:1 A5:1 F#5:.5 E5:.5 | D5:.5 E5:.5 F#5:.5 A5:.5 B5:2 | A5:.5 B5:.5 A5:.5 F#5:.5 E5:1 D5:1 |"
      "E5:1 F#5:.5 E5:.5 D5:1 B4:1 |";
  const char* phraseA2 =
      "D5:.5 E5:.5 F#5:1 A5:1 B5:.5 A5:.5 | D6:1 B5:.5 A5:.5 B5:2 | A5:.5 F#5:.5 E5:.5 F#5:.5 A5:1 E5:1 | D5:3 r:1 |";
  const char* phraseB =
      "A5:1 A5:.5 B5:.5 A5:1 F#5:1 | E5:.5 F#5:.5 E5:.5 D5:.5 B4:2 | D5:1 E5:.5 F#5:.5 A5:1 B5:1 | A5:3 r:1 |";
  const std::string melody = std::string(phraseA) + phraseA2 + phraseB + phraseA2;
  for (const Note& n : parseLine(melody)) {
    if (n.midi < 0) continue;
    pluck(mix, n.beat * kBeat, n.beats * kBeat, n.midi, 0.42, 0.25, 0.85, random);
    flute(mix, n.beat * kBeat, n.beats * kBeat * 0.92, n.midi + 12, 0.06, -0.2, random);
  }
  const char* chords[] = {"D4 F#4 A4", "B3 D4 F#4", "B3 D4 G4",  "C#4 E4 A4", "D4 F#4 A4", "B3 D4 F#4",
                          "C#4 E4 A4", "D4 F#4 A4", "D4 F#4 A4", "B3 D4 G4",  "D4 F#4 A4", "C#4 E4 A4",
                          "D4 F#4 A4", "B3 D4 F#4", "C#4 E4 A4", "D4 F#4 A4"};
  const int roots[] = {38, 35, 43, 45, 38, 35, 45, 38, 38, 43, 38, 45, 38, 35, 45, 38};
  for (int bar = 0; bar < kBars; ++bar) {
    const double t = bar * 4 * kBeat;
    pad(mix, t, 4 * kBeat - 0.05, chordOf(chords[bar]), 0.06, 0.0);
    bass(mix, t, 1.4 * kBeat, roots[bar], 0.26);
    bass(mix, t + 2 * kBeat, 1.4 * kBeat, roots[bar] + 7, 0.2);
    if (bar % 8 == 0) drum(mix, t, Drum::Gong, 0.22, random);
    for (int eighth = 0; eighth < 8; ++eighth) {
      const double at = t + eighth * 0.5 * kBeat;
      if (eighth == 0 || eighth == 3 || eighth == 4) drum(mix, at, Drum::LowDrum, 0.5, random);
      if (eighth == 2 || eighth == 6) drum(mix, at, Drum::Cymbal, 0.16, random);
      drum(mix, at, Drum::Woodblock, eighth % 2 ? 0.06 : 0.1, random);
    }
  }
  mix.finish();
  return mix;
}

// --- writing -------------------------------------------------------------------------------------

bool fail(const std::string& what, int code) {
  std::fprintf(stderr, "make-songs: %s: %s\n", what.c_str(), media::ff::avError(code).c_str());
  return false;
}

// The tags and the cover (PNG bytes; none when empty) of a song file.
struct SongTags {
  std::string title;
  std::string artist = "Quib";
  std::string album = "Quib Songs";
  std::vector<std::uint8_t> coverPng;
};

// The cover as an attached picture: a stream of its own whose one packet is the picture, written
// before the sound (the container keeps the sound back until the pictures have come).
bool writeCover(AVFormatContext* format, const AVStream* stream, const std::vector<std::uint8_t>& png) {
  std::unique_ptr<AVPacket, media::ff::PacketFreer> packet(av_packet_alloc());
  int r = av_new_packet(packet.get(), static_cast<int>(png.size()));
  if (r < 0) return fail("out of memory", r);
  std::copy(png.begin(), png.end(), packet->data);
  packet->stream_index = stream->index;
  packet->flags |= AV_PKT_FLAG_KEY;
  packet->pts = packet->dts = 0;
  if ((r = av_write_frame(format, packet.get())) < 0) return fail("cannot write the cover", r);
  return true;
}

bool writeMp3(const Mix& mix, const std::string& path, const SongTags& tags) {
  media::routeFfmpegLog();
  const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
  if (!codec) {
    std::fprintf(stderr, "make-songs: this FFmpeg has no MP3 encoder (libmp3lame)\n");
    return false;
  }
  AVFormatContext* out = nullptr;
  int r = avformat_alloc_output_context2(&out, nullptr, "mp3", path.c_str());
  if (r < 0) return fail("cannot make the MP3 container", r);
  std::unique_ptr<AVFormatContext, media::ff::OutputCloser> format(out);
  std::unique_ptr<AVCodecContext, media::ff::CodecFreer> encoder(avcodec_alloc_context3(codec));
  encoder->sample_rate = kRate;
  encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
  encoder->bit_rate = kBitRate;
  av_channel_layout_default(&encoder->ch_layout, 2);
  if ((r = avcodec_open2(encoder.get(), codec, nullptr)) < 0) return fail("cannot open the MP3 encoder", r);

  AVStream* stream = avformat_new_stream(format.get(), nullptr);
  if (!stream) return fail("cannot add the sound stream", AVERROR(ENOMEM));
  avcodec_parameters_from_context(stream->codecpar, encoder.get());
  stream->time_base = AVRational{1, kRate};
  av_dict_set(&format->metadata, "title", tags.title.c_str(), 0);
  av_dict_set(&format->metadata, "artist", tags.artist.c_str(), 0);
  av_dict_set(&format->metadata, "album", tags.album.c_str(), 0);
  AVStream* cover = nullptr;
  if (!tags.coverPng.empty()) {
    const auto picture = ui::Image::imageWithData(tags.coverPng);
    if (!picture) return fail("the cover is no PNG", AVERROR_INVALIDDATA);
    if (!(cover = avformat_new_stream(format.get(), nullptr))) return fail("cannot add the cover", AVERROR(ENOMEM));
    cover->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    cover->codecpar->codec_id = AV_CODEC_ID_PNG;
    cover->codecpar->width = picture->pixelWidth();
    cover->codecpar->height = picture->pixelHeight();
    cover->disposition = AV_DISPOSITION_ATTACHED_PIC;
    cover->time_base = AVRational{1, 90000};
    av_dict_set(&cover->metadata, "title", "Cover", 0);
    av_dict_set(&cover->metadata, "comment", "Cover (front)", 0);
  }
  if ((r = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) return fail("cannot write " + path, r);
  if ((r = avformat_write_header(format.get(), nullptr)) < 0) return fail("cannot write the tags", r);
  if (cover && !writeCover(format.get(), cover, tags.coverPng)) return false;

  std::unique_ptr<AVFrame, media::ff::FrameFreer> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, media::ff::PacketFreer> packet(av_packet_alloc());
  auto drain = [&]() -> int {
    for (;;) {
      int got = avcodec_receive_packet(encoder.get(), packet.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return 0;
      if (got < 0) return got;
      av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if ((got = av_interleaved_write_frame(format.get(), packet.get())) < 0) return got;
    }
  };
  const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1152;
  for (size_t at = 0; at < mix.songFrames; at += static_cast<size_t>(frameSize)) {
    const int count = static_cast<int>(std::min<size_t>(static_cast<size_t>(frameSize), mix.songFrames - at));
    frame->nb_samples = count;
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = kRate;
    av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
    if ((r = av_frame_get_buffer(frame.get(), 0)) < 0) return fail("out of memory", r);
    std::copy_n(mix.left.data() + at, count, reinterpret_cast<float*>(frame->data[0]));
    std::copy_n(mix.right.data() + at, count, reinterpret_cast<float*>(frame->data[1]));
    frame->pts = static_cast<int64_t>(at);
    if ((r = avcodec_send_frame(encoder.get(), frame.get())) < 0) return fail("cannot encode", r);
    av_frame_unref(frame.get());
    if ((r = drain()) < 0) return fail("cannot write the sound", r);
  }
  avcodec_send_frame(encoder.get(), nullptr);
  if ((r = drain()) < 0) return fail("cannot write the sound", r);
  if ((r = av_write_trailer(format.get())) < 0) return fail("cannot finish " + path, r);
  return true;
}

// --- the test library ----------------------------------------------------------------------------

// Two seconds of a bell arpeggio over a pad: enough sound to loop and meter, quick to make.
Mix fixtureSong(const std::vector<int>& notes, int root) {
  Mix mix(2.0, 1.0);
  for (size_t i = 0; i < notes.size(); ++i)
    bell(mix, 0.25 * static_cast<double>(i), 0.2, notes[i], 0.5, i % 2 ? 0.3 : -0.3);
  pad(mix, 0.0, 2.0, {root, root + 4, root + 7}, 0.2, 0.0);
  mix.finish();
  return mix;
}

// A cover of 128 x 128 pixels: a sunset over water, in bands, with a sun.
std::vector<std::uint8_t> fixtureCover() {
  ui::Image image(128, 128);
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      std::uint8_t* p = image.at(x, y);
      const bool water = y >= 84;
      const double dx = x - 64.0, dy = y - 70.0;
      const bool sun = !water && dx * dx + dy * dy < 22.0 * 22.0;
      p[0] = static_cast<std::uint8_t>(sun ? 255 : water ? 30 + (y % 8 < 2 ? 60 : 0) : 250 - y);
      p[1] = static_cast<std::uint8_t>(sun ? 220 : water ? 60 + (y % 8 < 2 ? 50 : 0) : 120 + y / 2);
      p[2] = static_cast<std::uint8_t>(sun ? 90 : water ? 120 : 90 + y);
      p[3] = 255;
    }
  }
  return image.pngData();
}

bool writeFixture(const std::filesystem::path& dir) {
  struct Fixture {
    const char* file;
    SongTags tags;
    Mix mix;
  };
  const Fixture songs[] = {
      {"Harbour Lights.mp3",
       {"Harbour Lights", "The Test Pattern", "Fixtures", fixtureCover()},
       fixtureSong({60, 64, 67, 72, 67, 64, 60, 55}, 48)},
      {"Quiet Steps.mp3", {"Quiet Steps", "The Test Pattern", "Fixtures", {}}, fixtureSong({57, 60, 64, 69}, 45)},
  };
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (const Fixture& song : songs) {
    const std::string path = (dir / song.file).string();
    if (!writeMp3(song.mix, path, song.tags)) return false;
    std::printf("%s: %s\n", path.c_str(), song.tags.coverPng.empty() ? "no cover" : "with a cover");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--fixture") return writeFixture(argv[2]) ? 0 : 1;
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-songs OUTPUT_DIR | make-songs --fixture MUSIC_DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  struct Song {
    const char* file;
    const char* title;
    Mix (*make)();
  };
  const Song songs[] = {
      {"QuibTune.mp3", "Quib Tune", quibTune},
      {"Maybe.mp3", "Maybe", maybe},
      {"恭喜发财.mp3", "恭喜发财", gongXiFaCai},
  };
  for (const Song& song : songs) {
    const Mix mix = song.make();
    const std::string path = (dir / song.file).string();
    if (!writeMp3(mix, path, SongTags{song.title, "Quib", "Quib Songs", {}})) return 1;
    std::error_code ec;
    std::printf("%s: %.1f s, %ju bytes\n", path.c_str(), mix.songFrames / static_cast<double>(kRate),
                static_cast<std::uintmax_t>(std::filesystem::file_size(path, ec)));
  }
  return 0;
}
