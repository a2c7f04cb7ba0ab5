// The background music follows the recording: it starts once the recording has started, when
// the music button is on and no picked song is still being prepared, and stops when the stop
// begins. Without the music button (the screen holds it weakly) no music plays.
#include <fstream>

#include "RecordingRoadSupport.h"
#include "platform/media/MusicLibrary.h"

namespace recordingroad {
namespace {

// A one-second 440 Hz tone as 16-bit mono WAV at 44.1 kHz.
void writeTone(const std::string& path) {
  constexpr int kRate = 44100;
  constexpr int kFrames = kRate;
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + kFrames * 2);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(kRate);
  u32(kRate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(kFrames * 2);
  for (int i = 0; i < kFrames; ++i)
    u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440.0 * i / kRate))));
}

struct MusicCase {
  const char* name;
  bool musicOn;
  bool changingSongs;
  bool plays;
  // The music and songs buttons taken out of the screen's tree first: the tree held them, so
  // they are gone, and the recording goes on without them.
  bool buttonsGone = false;
  friend void PrintTo(const MusicCase& c, std::ostream* os) { *os << c.name; }
};

class MusicDuringRecording : public RecordingRoadTest, public ::testing::WithParamInterface<MusicCase> {
 protected:
  // The first library song, prepared as the camera screen's set-up prepares it.
  void prepareASong() {
    writeTone(media::MusicLibrary::folderPath() + "/tone.wav");
    bool ready = false;
    control->m_AudioSession->playFirstiPodWithCompletion([&ready](bool ok) { ready = ok; });
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [&ready] {
          foundation::DispatchQueue::global().sync([] {});
          return ready;
        },
        5.0));
    ASSERT_NE(control->m_AudioSession->m_player(), nullptr);
  }
  void onWriter(const std::function<void()>& fn) {
    processor()->movieWritingQueue().sync(fn);
    while (foundation::RunLoop::main().runOnce() > 0) {
    }
  }
};

TEST_P(MusicDuringRecording, StartsWithTheRecordingAndStopsWithIt) {
  const MusicCase& c = GetParam();
  makeRecordingScreen();
  prepareASong();
  const auto player = control->m_AudioSession->m_player();
  screen->ui_btMusic.lock()->setSelected(c.musicOn);
  screen->m_bChangingSongs = c.changingSongs;
  if (c.buttonsGone) {
    for (const auto& button : {screen->ui_btMusic.lock(), screen->ui_btSongs.lock()}) button->removeFromSuperview();
    ASSERT_TRUE(screen->ui_btMusic.expired());
    ASSERT_TRUE(screen->ui_btSongs.expired());
  }

  onWriter([this] { control->recordingWillStart(); });
  EXPECT_FALSE(player->isPlaying());
  onWriter([this] { control->recordingDidStart(); });
  EXPECT_EQ(player->isPlaying(), c.plays);
  EXPECT_EQ(player->isMeteringEnabled(), c.plays);
  EXPECT_EQ(screen->ui_labelMusicName->isScrolling(), c.plays);
  settleLook(0.5);
  EXPECT_EQ(player->isPlaying(), c.plays);

  onWriter([this] { control->recordingWillStop(); });
  EXPECT_FALSE(player->isPlaying());
  onWriter([this] { control->recordingDidStop(); });
  EXPECT_FALSE(player->isPlaying());
  EXPECT_FALSE(screen->ui_labelMusicName->isScrolling());
}

INSTANTIATE_TEST_SUITE_P(Table, MusicDuringRecording,
                         ::testing::Values(MusicCase{"MusicOn", true, false, true},
                                           MusicCase{"MusicOnWhileASongIsPrepared", true, true, false},
                                           MusicCase{"MusicOff", false, false, false},
                                           MusicCase{"MusicButtonGone", true, false, false, true}),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace recordingroad
