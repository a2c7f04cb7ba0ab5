// The music picker (its bar, its Cancel button and the cover of a song without one) and the
// camera screen's songs button and the selected looks of its music and sound buttons.

#include "tools/ui-art/ArtKit.h"

namespace {

using namespace art;

// A pair of eighth notes in a box of 40 points, moved by `at` and scaled by `s`.
void notes(GraphicsContext& g, Point at, float s, Color color) {
  auto p = [at, s](float x, float y) { return Point{at.x + x * s, at.y + y * s}; };
  line(g, p(16, 28), p(16, 8), 3 * s, color);
  line(g, p(16, 8), p(30, 5), 3 * s, color);
  line(g, p(30, 5), p(30, 25), 3 * s, color);
  disc(g, p(12, 29), 5 * s, color);
  disc(g, p(26, 26), 5 * s, color);
}

void writeMusicArt() {
  save("music_picker_no_cover.png", {60, 60}, [](GraphicsContext& g) {
    roundRect(g, {0, 0, 60, 60}, 6, Color::white(0.22f));
    frame(g, {1, 1, 58, 58}, 6, 2, Color::white(0.35f));
    notes(g, {8, 9}, 1.1f, kSteel);
  });
  save("music_picker_bar.png", {1024, 56}, [](GraphicsContext& g) {
    roundRect(g, {0, 0, 1024, 56}, 0, Color::white(0.16f));
    roundRect(g, {0, 0, 1024, 28}, 0, Color::white(1).withAlpha(0.06f));
    line(g, {0, 55.5f}, {1024, 55.5f}, 1, Color::white(0.32f));
  });
  save("music_picker_cancel.png", {96, 36}, [](GraphicsContext& g) {
    roundRect(g, {1, 1, 94, 34}, 7, Color::white(0.30f));
    frame(g, {1, 1, 94, 34}, 7, 1.5f, Color::white(0.5f));
  });
  // The songs button: the library's list with a note.
  save("toolbar_songs.png", {40, 40}, [](GraphicsContext& g) {
    for (int i = 0; i < 3; ++i) line(g, {5, 10 + 8.0f * static_cast<float>(i)}, {21, 10 + 8.0f * i}, 3, kWhite);
    notes(g, {14, 9}, 0.7f, kAmber);
  });
  // Music plays with the recording: the music button's notes lit.
  save("toolbar_music_on.png", {40, 40}, [](GraphicsContext& g) { notes(g, {0, 2}, 1, kAmber); });
  // Sound is recorded: the sound button's microphone without the bar across it.
  save("icon_setting_mic_on.png", {40, 40}, [](GraphicsContext& g) { microphone(g, {20, 20}, 34, kGreen); });
}

const Area kMusic{"music", writeMusicArt};

}  // namespace
