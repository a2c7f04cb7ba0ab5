// The camera screen's music and sound over a library of two songs, one with a cover: the songs
// button's guards, the picker's answers, the picked song's preparation and its failures, the
// title and covers, the music button during and outside a recording, the sound button and the
// level bar.

#include <filesystem>

#include "CameraScreenTestSupport.h"
#include "NETWORK/KNSNetworkBase/KNSImageLoader/KNSImageShowupDelegate.h"
#include "classes/KCameraRenderControl/AudioSession.h"
#include "platform/foundation/Device.h"
#include "platform/media/MediaPickerController.h"
#include "platform/media/music_fixture.h"
#include "support/QueueHold.h"

namespace camerascreen {
namespace {

using media::MediaPickerController;

// The screen's set-up prepares the first song of the media library, so the library is filled
// before a test shows the screen. Time moves only where a test settles or drains, which lets the
// tests look at the state between a press and its result.
class Music : public CameraScreenTest {
 protected:
  void SetUp() override {
    CameraScreenTest::SetUp();
    musicfixture::fillLibrary();
  }
  void TearDown() override {
    // The idiom is an override shared by the whole process. Clearing it here, rather than at a
    // test's end, also covers a test that leaves early on a failed ASSERT; the level bar test
    // relies on it, since its last row leaves the idiom at Phone.
    foundation::Device::setIdiom(std::nullopt);
    CameraScreenTest::TearDown();
  }

  // The screen shown, with the set-up's first library song prepared and shown.
  void showWithFirstSong() {
    showScreen();
    // A failed ASSERT returns only from the function it stands in, so a failure inside showScreen
    // has to be asked for here before the screen is used.
    ASSERT_FALSE(HasFatalFailure());
    settleLook(0.5);
    ASSERT_NE(music()->m_player(), nullptr);
    ASSERT_EQ(screen->ui_labelMusicName->text(), musicfixture::kCoverSong);
  }
  // The tests read m_player() through this again after a pick, because a finished preparation puts
  // another player in place of the old one.
  const std::shared_ptr<AudioSession>& music() const { return control->m_AudioSession; }
  // The screen holds this button and the music button weakly: lock() gives null once the view has
  // let them go, so these helpers are for a screen whose view is loaded.
  std::shared_ptr<ui::Button> songsButton() const { return screen->ui_btSongs.lock(); }
  std::shared_ptr<ui::Button> musicButton() const { return screen->ui_btMusic.lock(); }
  bool spinnerOnSongs() const { return songsButton()->viewWithTag(kKNSIndicatorTag) != nullptr; }
  // Null both when nothing is presented and when the presented screen is not a media picker.
  std::shared_ptr<MediaPickerController> picker() const {
    return std::dynamic_pointer_cast<MediaPickerController>(screen->presentedViewController());
  }
  // The songs button pressed after the debounce, and the picker's presentation played out.
  std::shared_ptr<MediaPickerController> openPicker() {
    settleLook(QDCameraController::kActionDebounceSeconds + 0.1);
    // The action is called directly and not through the button's events, so a disabled button does
    // not hold the call back by itself: the refusal has to come from onSongs.
    screen->onSongs(songsButton().get());
    settleLook(1.0);
    return picker();
  }
  // The same press pauses a running recording and resumes a paused one, so the tests call this in
  // pairs. The wait comes first, or the press could fall within the debounce of the action before
  // it.
  void pressPause() {
    settleLook(QDCameraController::kActionDebounceSeconds + 0.1);
    screen->onPauseRecording(nullptr);
    drain();
  }
  // What the screen shows of the chosen song and what the player holds.
  struct Shown {
    std::string title, smartTitle;
    std::shared_ptr<const ui::Image> cover, smartCover;
    std::shared_ptr<media::AudioPlayer> player;
    std::string fileURL;
    media::MediaItemRef item;
    // The pointers compare by identity: two equal snapshots hold the very same cover images,
    // player and item, not just similar ones. As a snapshot owns what it points to, the old player
    // stays alive and a new one cannot turn up at its address.
    bool operator==(const Shown&) const = default;
  };
  Shown shown() const {
    // The values follow the order of the fields in Shown. The two titles have one type, as do the
    // two covers, so a swapped pair would still compile.
    return {screen->ui_labelMusicName->text(),
            screen->ui_labelMusicNameInSmartMode->text(),
            screen->ui_imgviewMusicCover->image(),
            screen->ui_imgviewMusicCoverInSmartMode->image(),
            music()->m_player(),
            music()->m_fileURL(),
            music()->m_MPMediaItem()};
  }
};

// ---- the songs button ---------------------------------------------------------------------------

enum class Before { Nothing, RunningRecording, PausedRecording, SettingsSelected, SongsDisabled, SongBeingPrepared };

struct SongsGuard {
  const char* name;
  Before before;
  bool opens;
  // GoogleTest finds this function through the argument's type and prints the case's name in its
  // messages instead of the raw bytes of the struct.
  friend void PrintTo(const SongsGuard& c, std::ostream* os) { *os << c.name; }
};

class SongsButton : public Music, public ::testing::WithParamInterface<SongsGuard> {};

TEST_P(SongsButton, OpensThePickerOnlyWhenNothingHoldsItBack) {
  showWithFirstSong();
  // Sets up one condition per case on a screen otherwise at rest, so that a refusal can be put
  // down to that condition alone.
  switch (GetParam().before) {
    case Before::Nothing:
      break;
    case Before::RunningRecording:
      beginRecording();
      break;
    case Before::PausedRecording:
      beginRecording();
      pressPause();
      // A running recording refuses the picker and a paused one allows it, so the case means
      // nothing unless the pause has really taken hold.
      ASSERT_TRUE(processor()->m_bPauseRecording());
      break;
    case Before::SettingsSelected:
      screen->ui_btSetting->setSelected(true);
      break;
    case Before::SongsDisabled:
      songsButton()->setEnabled(false);
      break;
    case Before::SongBeingPrepared:
      // The flag is set by hand, with no import behind it, so it stays set however long openPicker
      // lets time run.
      screen->m_bChangingSongs = true;
      break;
  }
  const auto opened = openPicker();
  // Compares both ways: a picker that opens against a guard fails just as one that stays away
  // without a reason.
  EXPECT_EQ(opened != nullptr, GetParam().opens);
  // The refused cases end here, as there is no picker to look into.
  if (!opened) return;
  EXPECT_EQ(opened->mediaTypes(), media::kMediaTypeMusic);
  EXPECT_FALSE(opened->allowsPickingMultipleItems());
  EXPECT_EQ(opened->delegate().get(), static_cast<media::MediaPickerControllerDelegate*>(screen.get()));
  EXPECT_EQ(opened->items().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Guards, SongsButton,
                         ::testing::Values(SongsGuard{"AtRest", Before::Nothing, true},
                                           SongsGuard{"DuringARunningRecording", Before::RunningRecording, false},
                                           SongsGuard{"WhileTheRecordingIsPaused", Before::PausedRecording, true},
                                           SongsGuard{"WithTheSettingsButtonSelected", Before::SettingsSelected, false},
                                           SongsGuard{"WithTheSongsButtonDisabled", Before::SongsDisabled, false},
                                           SongsGuard{"WhileASongIsPrepared", Before::SongBeingPrepared, false}),
                         [](const ::testing::TestParamInfo<SongsGuard>& guard) { return guard.param.name; });

TEST_F(Music, ASecondPressWithinTheDebounceOpensNothing) {
  showWithFirstSong();
  screen->onSongs(nullptr);  // the set-up's stamp is more than half a second old
  settleLook(1.0);
  ASSERT_NE(picker(), nullptr);
  picker()->cancel();
  settleLook(1.0);
  ASSERT_EQ(picker(), nullptr);
  settleLook(QDCameraController::kActionDebounceSeconds + 0.1);
  screen->onSongs(nullptr);
  settleLook(0.2);
  // The stamp is renewed by hand, so the next press falls within the debounce although 0.2 s have
  // passed since the press that opened the picker.
  screen->m_dateLastAction = foundation::Clock::current()->now();
  screen->onSongs(nullptr);  // refused; the open picker stays the only one
  settleLook(1.0);
  EXPECT_NE(picker(), nullptr);
}

// ---- the picker's answers -----------------------------------------------------------------------

TEST_F(Music, CancellingThePickerChangesNothing) {
  showWithFirstSong();
  const Shown before = shown();
  // Without a cover to begin with, a cancel that wrongly cleared the covers would go unnoticed in
  // the comparison below.
  ASSERT_NE(before.cover, nullptr);
  const auto opened = openPicker();
  ASSERT_NE(opened, nullptr);
  opened->cancel();
  settleLook(1.0);
  EXPECT_EQ(picker(), nullptr);
  EXPECT_TRUE(shown() == before);
  EXPECT_FALSE(screen->m_bChangingSongs);
  EXPECT_FALSE(spinnerOnSongs());
  EXPECT_FALSE(music()->m_player()->isPlaying());
}

TEST_F(Music, APickShowsTheSongAtOnceAndTheSongWithoutArtworkClearsBothCovers) {
  showWithFirstSong();
  const Shown first = shown();
  ASSERT_NE(first.cover, nullptr);
  ASSERT_NE(first.smartCover, nullptr);
  EXPECT_EQ(first.cover->size(), screen->ui_imgviewMusicCover->bounds().size);

  // Row 1 is the song without artwork and row 0 the one with a cover. No time is run between this
  // pick and the checks that follow, so they see only what the pick does in the call itself.
  openPicker()->pickItemAtRow(1);
  // Shown before the preparation has reported, with the spinner on the songs button.
  EXPECT_EQ(screen->ui_labelMusicName->text(), musicfixture::kPlainSong);
  EXPECT_EQ(screen->ui_labelMusicNameInSmartMode->text(), musicfixture::kPlainSong);
  EXPECT_EQ(screen->ui_imgviewMusicCover->image(), nullptr);
  EXPECT_EQ(screen->ui_imgviewMusicCoverInSmartMode->image(), nullptr);
  EXPECT_FALSE(screen->ui_labelMusicName->isScrolling());
  EXPECT_TRUE(screen->m_bChangingSongs);
  EXPECT_TRUE(spinnerOnSongs());
  ASSERT_NE(music()->m_MPMediaItem(), nullptr);
  EXPECT_EQ(music()->m_MPMediaItem()->title, musicfixture::kPlainSong);

  settleLook(1.0);
  EXPECT_EQ(picker(), nullptr);
  EXPECT_FALSE(screen->m_bChangingSongs);
  EXPECT_FALSE(spinnerOnSongs());
  EXPECT_EQ(music()->m_fileURL(), media::MusicLibrary::assetURLForRelativePath("Quiet Steps.mp3"));
  ASSERT_NE(music()->m_player(), nullptr);
  // The snapshot still owns the first player, so a different pointer here proves that another
  // player was made for the picked song.
  EXPECT_NE(music()->m_player(), first.player);
  EXPECT_FALSE(music()->m_player()->isPlaying());  // no recording: nothing plays

  // The song with a cover puts it into both views again, at the cover view's size.
  openPicker()->pickItemAtRow(0);
  settleLook(1.0);
  ASSERT_NE(screen->ui_imgviewMusicCover->image(), nullptr);
  EXPECT_EQ(screen->ui_imgviewMusicCover->image(), screen->ui_imgviewMusicCoverInSmartMode->image());
  // Pixels are compared and not pointers: the cover has to be the same picture as before, whether
  // or not it is the same image object.
  EXPECT_EQ(screen->ui_imgviewMusicCover->image()->pixels(), first.cover->pixels());
}

TEST_F(Music, APickWhilePausedWithMusicOnStartsTheSongOnlyWhenTheRecordingResumes) {
  showWithFirstSong();
  // Sets the button's state without going through onMusic, so the recording begins with the music
  // already on.
  musicButton()->setSelected(true);
  beginRecording();
  pressPause();
  ASSERT_TRUE(processor()->m_bPauseRecording());
  ASSERT_TRUE(songsButton()->isEnabled());
  const auto opened = openPicker();
  ASSERT_NE(opened, nullptr);
  opened->pickItemAtRow(1);
  settleLook(1.0);
  ASSERT_FALSE(screen->m_bChangingSongs);
  ASSERT_EQ(music()->m_fileURL(), media::MusicLibrary::assetURLForRelativePath("Quiet Steps.mp3"));
  // The song is ready and the music is on, yet the pause alone keeps it silent; the title rests
  // with it.
  EXPECT_FALSE(music()->m_player()->isPlaying());
  EXPECT_FALSE(screen->ui_labelMusicName->isScrolling());

  pressPause();  // resume
  ASSERT_FALSE(processor()->m_bPauseRecording());
  EXPECT_TRUE(music()->m_player()->isPlaying());
  EXPECT_TRUE(screen->ui_labelMusicName->isScrolling());
  EXPECT_EQ(screen->ui_labelMusicName->text(), musicfixture::kPlainSong);
}

TEST_F(Music, ASongReadyWhileTheRecordingRunsWithMusicOnStartsAtOnce) {
  showWithFirstSong();
  // With an import queue of its own the test can hold back just the import, while the main queue
  // and the recording go on.
  foundation::DispatchQueue imports("Music Test Import Queue");
  music()->setImportQueue(&imports);
  musicButton()->setSelected(true);
  beginRecording();
  pressPause();
  const auto opened = openPicker();
  ASSERT_NE(opened, nullptr);
  const auto previous = music()->m_player();
  {
    // The recording goes on while the picked song is still being imported: nothing plays yet.
    testsupport::QueueHold hold(imports);
    opened->pickItemAtRow(1);
    pressPause();
    ASSERT_FALSE(processor()->m_bPauseRecording());
    EXPECT_TRUE(screen->m_bChangingSongs);
    // The resume must not fall back on the song being replaced, although its player is still there
    // and the music is on.
    EXPECT_FALSE(previous->isPlaying());
  }
  // The empty block waits its turn behind the import already queued, so the import has run when
  // this returns. The settling after it gives the main queue time to act on the result.
  imports.sync([] {});
  settleLook(0.3);
  EXPECT_FALSE(screen->m_bChangingSongs);
  ASSERT_NE(music()->m_player(), previous);
  EXPECT_TRUE(music()->m_player()->isPlaying());
  EXPECT_TRUE(music()->m_player()->isMeteringEnabled());
  EXPECT_TRUE(screen->ui_labelMusicName->isScrolling());
  EXPECT_FALSE(previous->isPlaying());
  // The session was given the address of a local queue, so it has to let go of it before the queue
  // is destroyed at the end of the test.
  music()->setImportQueue(nullptr);
}

TEST_F(Music, AFailedPreparationPlaysTheDefaultSongAndLeavesTheSmartLabel) {
  showWithFirstSong();
  const auto opened = openPicker();
  ASSERT_NE(opened, nullptr);
  // The song goes from the library while the picker lists it: its import finds nothing.
  std::filesystem::remove(std::filesystem::path(media::MusicLibrary::folderPath()) / "Quiet Steps.mp3");
  opened->pickItemAtRow(1);
  settleLook(1.0);
  EXPECT_FALSE(screen->m_bChangingSongs);
  EXPECT_FALSE(spinnerOnSongs());
  EXPECT_EQ(screen->ui_labelMusicName->text(), QDCameraController::kDefaultSongTitle);
  // The pick wrote its title into both labels at once, and the failure puts the default title into
  // the main label only.
  EXPECT_EQ(screen->ui_labelMusicNameInSmartMode->text(), musicfixture::kPlainSong);
  EXPECT_EQ(music()->m_MPMediaItem(), nullptr);
  ASSERT_NE(music()->m_player(), nullptr);
  EXPECT_EQ(music()->m_player()->path(), foundation::AppHome::pathForResource(kDefaultSongName, kSongType));
}

// A song without an asset URL (or a pick of nothing) is a failed preparation: the default song
// plays, the advanced label names it, and neither the item nor an empty URL reaches the player.
TEST_F(Music, ASongWithoutAnAssetURLIsAFailedPreparation) {
  showWithFirstSong();
  const Shown before = shown();
  auto nameless = std::make_shared<media::MediaItem>();
  nameless->title = "Nameless";
  // The second round, the empty pick, starts from what the first one left, with the default song
  // already in the player. The expected values come from before both rounds, so neither may leave
  // a trace of its own.
  for (const std::vector<media::MediaItemRef>& items :
       {std::vector<media::MediaItemRef>{nameless}, std::vector<media::MediaItemRef>{}}) {
    const auto opened = openPicker();
    ASSERT_NE(opened, nullptr);
    // The delegate method is called directly, because the picker's rows offer only the library's
    // songs, which have asset URLs. The picker is opened all the same, since the answer also has
    // to dismiss it.
    screen->mediaPicker(*opened, items);
    settleLook(1.0);
    EXPECT_EQ(picker(), nullptr);
    EXPECT_FALSE(screen->m_bChangingSongs);
    EXPECT_FALSE(spinnerOnSongs());
    EXPECT_EQ(screen->ui_labelMusicName->text(), QDCameraController::kDefaultSongTitle);
    EXPECT_EQ(screen->ui_labelMusicNameInSmartMode->text(), before.smartTitle);
    // A pick that fails this early leaves the first song's cover in place, while the main label
    // already names the default song.
    EXPECT_EQ(screen->ui_imgviewMusicCover->image(), before.cover);
    EXPECT_EQ(music()->m_MPMediaItem(), nullptr);
    EXPECT_EQ(music()->m_fileURL(), before.fileURL);  // the last library song asked for, not ""
    ASSERT_NE(music()->m_player(), nullptr);
    EXPECT_EQ(music()->m_player()->path(), foundation::AppHome::pathForResource(kDefaultSongName, kSongType));
  }
}

// ---- the music button ---------------------------------------------------------------------------

TEST_F(Music, TheMusicButtonWhenNotRecordingOnlyFlips) {
  showWithFirstSong();
  const Shown before = shown();
  ASSERT_FALSE(musicButton()->isSelected());
  screen->onMusic(musicButton().get());
  EXPECT_TRUE(musicButton()->isSelected());
  EXPECT_FALSE(music()->m_player()->isPlaying());
  EXPECT_FALSE(screen->ui_labelMusicName->isScrolling());
  screen->onMusic(musicButton().get());
  EXPECT_FALSE(musicButton()->isSelected());
  EXPECT_FALSE(music()->m_player()->isPlaying());
  // Two flips bring back the whole snapshot, including the same player object: outside a recording
  // the button prepares nothing anew.
  EXPECT_TRUE(shown() == before);

  screen->m_bChangingSongs = true;  // refused while a song is prepared
  screen->onMusic(musicButton().get());
  EXPECT_FALSE(musicButton()->isSelected());
}

TEST_F(Music, TheMusicButtonDuringARecordingStopsAndStartsTheMusic) {
  showWithFirstSong();
  beginRecording();
  ASSERT_FALSE(music()->m_player()->isPlaying());
  screen->onMusic(musicButton().get());  // on: the music starts with the running recording
  EXPECT_TRUE(musicButton()->isSelected());
  EXPECT_TRUE(music()->m_player()->isPlaying());
  EXPECT_TRUE(screen->ui_labelMusicName->isScrolling());
  screen->onMusic(musicButton().get());  // off: it stops and the title rests
  EXPECT_FALSE(musicButton()->isSelected());
  EXPECT_FALSE(music()->m_player()->isPlaying());
  EXPECT_FALSE(screen->ui_labelMusicName->isScrolling());

  // The music was switched off before this pause, so the press that follows turns it on while the
  // recording stands still, and only the resume can start it.
  pressPause();
  screen->onMusic(musicButton().get());  // on while paused: nothing plays until the resume
  EXPECT_TRUE(musicButton()->isSelected());
  EXPECT_FALSE(music()->m_player()->isPlaying());
  pressPause();
  EXPECT_TRUE(music()->m_player()->isPlaying());
}

// ---- sound and the level bar --------------------------------------------------------------------

TEST_F(Music, SoundOffShowsTheMicrophoneOffImageAndPutsTheBarAtZeroWidth) {
  showWithFirstSong();
  const auto& sound = screen->ui_btSwitchSound;
  // The level is shown by the width of the volume image's superview, so the frame is read from
  // there and not from the image itself.
  const auto bar = screen->ui_imgviewVolume->superview();
  ASSERT_TRUE(processor()->m_bRecordSound());
  ASSERT_TRUE(sound->isSelected());  // the interface starts with sound recorded
  ASSERT_TRUE(screen->ui_imgviewMic->isHidden());
  screen->addX(0.4);
  // On the tablet the full width is 500, so a level of 0.4 gives 0.4 * 500 = 200.
  EXPECT_EQ(bar->layer()->frame(), ui::Rect(50, 20, 200, 36));

  screen->onSwitchSound(sound.get());
  EXPECT_FALSE(sound->isSelected());
  EXPECT_FALSE(processor()->m_bRecordSound());
  EXPECT_FALSE(screen->ui_imgviewMic->isHidden());
  EXPECT_EQ(screen->ui_imgviewMic->image(), ui::Image::imageNamed("icon_setting_mic_off.png"));
  // Only the width changes, from 200 to 0; the bar keeps its place and height for the next level.
  EXPECT_EQ(bar->layer()->frame(), ui::Rect(50, 20, 0, 36));

  screen->onSwitchSound(sound.get());
  EXPECT_TRUE(sound->isSelected());
  EXPECT_TRUE(processor()->m_bRecordSound());
  EXPECT_TRUE(screen->ui_imgviewMic->isHidden());
}

TEST_F(Music, TheLevelBarIsTheLevelsMagnitudeOnEachIdiom) {
  showWithFirstSong();
  const auto bar = screen->ui_imgviewVolume->superview();
  struct Case {
    foundation::Idiom idiom;
    double level;
    ui::Rect frame;
  };
  // The width is the level without its sign times 500 on the tablet and 250 on the phone: -0.25
  // gives 125 on the first and 0.5 gives 125 on the second. A level beyond 1 is not cut off, so
  // -1.00003 gives a little over 250.
  for (const Case& c :
       {Case{foundation::Idiom::Tablet, -0.25, {50, 20, 125, 36}},
        Case{foundation::Idiom::Tablet, 1.0, {50, 20, 500, 36}}, Case{foundation::Idiom::Phone, 0.5, {26, 10, 125, 18}},
        Case{foundation::Idiom::Phone, -1.00003, {26, 10, static_cast<float>(1.00003 * 250), 18}}}) {
    // The idiom is set before the level, as addX lays the bar out for the idiom in force when it
    // is called.
    foundation::Device::setIdiom(c.idiom);
    screen->addX(c.level);
    EXPECT_EQ(bar->layer()->frame(), c.frame) << c.level;
  }
}

}  // namespace
}  // namespace camerascreen
