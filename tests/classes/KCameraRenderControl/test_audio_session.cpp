/*
 * Checks how an audio session picks, imports, prepares and plays songs, and what it reports when a
 * song is missing, unplayable or overtaken by a later pick. A case typically writes songs into a
 * temporary library, calls the session with a recording completion, drains the import queue and
 * then the main run loop, and compares the player, paths, chosen item and outcomes. Time comes
 * from a virtual clock, so delays pass without real waiting. Cases that look at a half-done import
 * hold the import queue and must release it before draining.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "classes/KCameraRenderControl/AudioSession.h"
#include "classes/KNSVideoProcessor/KNSAlertView.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/audio_test_support.h"
#include "support/QueueHold.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;

// Opened as binary so that the bytes compare unchanged with those a test wrote. A file that can't
// be opened gives an empty string, which then fails the comparison.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A null player gives an empty name, so a check on it fails with a readable message instead of
// crashing the test.
std::string fileName(const std::shared_ptr<media::AudioPlayer>& player) {
  return player ? fs::path(player->path()).filename().string() : std::string();
}

// googletest builds a new fixture for each test, so the session, home and outcomes start fresh.
// The current clock, the main run loop, the visible alerts and the record of unplayable imports
// are shared by the whole process, which is why they are set or cleared by hand.
class AudioSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::Clock::setCurrent(clock_);
    foundation::RunLoop::setMainThread(std::this_thread::get_id());
    KNSAlertView::dismissAllForTesting();
    // The record of unplayable imports outlives a session. Left over from another test, it would
    // make a first failure here show an alert that the cases expect only from the second one on.
    AudioSession::resetUnplayableImportsForTesting();
    // The session gets a plain pointer, so the queue has to live as long as imports may run on it.
    session_->setImportQueue(&importQueue_);
  }
  void TearDown() override {
    // The order matters: let go of the session, wait for both queues, then discard what they
    // posted to the main loop. Discarding first would let an import that is just ending leave a
    // block behind for the next test.
    session_.reset();
    importQueue_.sync([] {});
    foundation::DispatchQueue::global().sync([] {});
    foundation::RunLoop::main().discardAll();
    KNSAlertView::dismissAllForTesting();
    AudioSession::resetUnplayableImportsForTesting();
    foundation::Clock::setCurrent(nullptr);
  }

  void addSong(const std::string& relative, const std::string& bytes) { home_.writeFile("Music/" + relative, bytes); }

  // Lets running imports finish and the main queue hand their results over.
  void settle() {
    // The import queue goes first because its work posts the results to the main loop; turning the
    // main loop first could miss them.
    importQueue_.sync([] {});
    turnMain();
  }
  static void turnMain() {
    // A block may post another one, so this repeats until a turn runs nothing.
    while (foundation::RunLoop::main().runOnce() > 0) {
    }
  }

  // A completion that records what it was told.
  AudioSession::Completion recorder() {
    // Outcomes are appended as they arrive, so comparing the vector checks the number of
    // completions and their order as well as their values. The lambda holds a plain pointer to the
    // fixture, so it must not run after the test has ended.
    return [this](bool ready) { outcomes_.push_back(ready); };
  }

  // Prepares a library song and waits for the outcome.
  void prepare(const std::string& url) {
    session_->prepareToPlay(url, recorder());
    settle();
  }

  std::vector<std::string> documents() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(foundation::AppHome::documentsPath()))
      names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted to make them
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  size_t alertsShown() const {
    size_t n = 0;
    for (const auto& alert : KNSAlertView::visibleAlerts()) {
      if (alert->title() == kUnsupportedSongAlert) {
        // Uses EXPECT because the fatal ASSERT macros can't be used in a function that returns a
        // value.
        EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"OK"});
        ++n;
      }
    }
    return n;
  }

  std::string imported(const std::string& name) const { return foundation::AppHome::documentsPath() + "/" + name; }

  testsupport::TempHome home_;
  std::shared_ptr<foundation::VirtualClock> clock_ = std::make_shared<foundation::VirtualClock>(10.0);
  // The imports' queue, held by a test where it looks at the state before an import ends.
  foundation::DispatchQueue importQueue_{"Song Import Test"};
  std::shared_ptr<AudioSession> session_ = std::make_shared<AudioSession>();
  std::vector<bool> outcomes_;
};

TEST_F(AudioSessionTest, ASongIsPreparedLoopingAtFullVolumeAndNotStarted) {
  session_->playDefault();
  const auto& player = session_->m_player();
  ASSERT_TRUE(player);
  EXPECT_EQ(fileName(player), "QuibTune.mp3");
  EXPECT_TRUE(player->isPrepared());
  EXPECT_FALSE(player->isPlaying());
  EXPECT_EQ(player->volume(), 1.0f);
  EXPECT_EQ(player->numberOfLoops(), -1);

  // The bundle songs last 40 seconds at most, as the last test checks, so 100 seconds is at least
  // two and a half passes. A player without endless looping would have stopped by then.
  session_->startPlaying();
  clock_->advance(100.0);  // several passes of the song
  EXPECT_TRUE(player->isPlaying());
  session_->stopPlaying();
  EXPECT_FALSE(player->isPlaying());
}

TEST_F(AudioSessionTest, WithAnEmptyLibraryTheDefaultSongIsPreparedAndTheCompletionStillComes) {
  session_->playFirstiPodWithCompletion(recorder());
  EXPECT_EQ(fileName(session_->m_player()), "QuibTune.mp3") << "prepared at once";
  // The default song comes from the bundle, not the library, so no library item goes with it.
  EXPECT_EQ(session_->m_MPMediaItem(), nullptr);
  EXPECT_TRUE(outcomes_.empty()) << "the completion comes from the main queue, after the call";
  settle();
  EXPECT_EQ(outcomes_, std::vector<bool>{true});
}

TEST_F(AudioSessionTest, AMissingDefaultSongIsLoggedChangesNothingAndStillCompletes) {
  home_.useOwnResources();  // a bundle without songs
  foundation::LogCapture log;
  session_->playDefault();
  EXPECT_TRUE(log.contains("playDefault, file does not exist."));
  EXPECT_EQ(session_->m_player(), nullptr);

  // The library is empty as well, so the fallback finds nothing either. The caller still hears
  // back, with false, and no player appears.
  session_->playFirstiPodWithCompletion(recorder());
  settle();
  EXPECT_EQ(outcomes_, std::vector<bool>{false});
  EXPECT_EQ(session_->m_player(), nullptr);
}

TEST_F(AudioSessionTest, TheFirstLibrarySongIsImportedATenthOfASecondLater) {
  const std::string first = audiotest::shortSong({"First Light", "", ""});
  // File names and titles both put this song first, so the case doesn't depend on which of them
  // the library sorts by.
  addSong("01 first.wav", first);
  addSong("02 second.wav", audiotest::shortSong({"Second Wind", "", ""}));

  session_->playFirstiPodWithCompletion(recorder());
  ASSERT_TRUE(session_->m_MPMediaItem());
  EXPECT_EQ(session_->m_MPMediaItem()->title, "First Light");
  {
    // With the queue held, the main loop can pass the delay while the copy can't end, which shows
    // the state between request and result: 0.09 s is just before the tenth of a second, and 0.01
    // s more reaches it. The hold ends with this block, before settle() waits on the same queue.
    testsupport::QueueHold imports(importQueue_);
    foundation::RunLoop::main().runFor(0.09);
    EXPECT_EQ(session_->m_fileURL(), "") << "not asked for yet";
    foundation::RunLoop::main().runFor(0.01);
    EXPECT_EQ(session_->m_fileURL(), session_->m_MPMediaItem()->assetURL);
    EXPECT_EQ(session_->m_fileURLOutput(), "") << "nothing until the import is done";
    EXPECT_TRUE(outcomes_.empty());
  }
  settle();

  EXPECT_EQ(outcomes_, std::vector<bool>{true});
  const std::string imported = foundation::AppHome::documentsPath() + "/tempMusic.wav";
  EXPECT_EQ(session_->m_fileURLOutput(), imported);
  // The import is a byte for byte copy under a fixed name that keeps the type of the source file.
  EXPECT_EQ(readAll(imported), first);
  ASSERT_TRUE(session_->m_player());
  EXPECT_EQ(session_->m_player()->path(), imported);
  EXPECT_EQ(session_->m_player()->numberOfLoops(), -1);
  EXPECT_FALSE(session_->m_player()->isPlaying());
  EXPECT_EQ(session_->m_MPMediaItem()->title, "First Light");
}

TEST_F(AudioSessionTest, StartingBeforeTheFirstImportHasFinishedPlaysNothingThenPlaysTheSong) {
  addSong("only.wav", audiotest::shortSong({"Only", "", ""}));
  session_->startPlaying();
  EXPECT_EQ(session_->m_player(), nullptr) << "nothing plays now";
  // The start asked for the first library song, which comes after the usual tenth of a second.
  // runFor passes that delay, then settle waits for the copy.
  foundation::RunLoop::main().runFor(0.1);
  settle();
  ASSERT_TRUE(session_->m_player());
  EXPECT_FALSE(session_->m_player()->isPlaying()) << "ready for the next start";
  session_->startPlaying();
  EXPECT_TRUE(session_->m_player()->isPlaying());
  EXPECT_EQ(fileName(session_->m_player()), "tempMusic.wav");
}

TEST_F(AudioSessionTest, StartingWithAnEmptyLibraryPlaysTheDefaultSongAtOnce) {
  session_->startPlaying();
  // Unlike a library song, the default needs no import, so this same call both prepares and starts
  // it.
  ASSERT_TRUE(session_->m_player());
  EXPECT_EQ(fileName(session_->m_player()), "QuibTune.mp3");
  EXPECT_TRUE(session_->m_player()->isPlaying());
}

TEST_F(AudioSessionTest, EachImportReplacesTheFileOfThePreviousPick) {
  // FFmpeg reads the sound by its content, so a WAV named .MP3 still plays.
  const std::string one = audiotest::shortSong({"One", "", ""});
  const std::string two = audiotest::wav({audiotest::tone(0.5, 0.4)}, {"Two", "", ""});
  addSong("one.MP3", one);
  addSong("two.wav", two);
  prepare("library://one.MP3");
  // The extension is taken over in lower case: one.MP3 becomes tempMusic.mp3.
  EXPECT_EQ(documents(), std::vector<std::string>{"tempMusic.mp3"});
  EXPECT_EQ(readAll(foundation::AppHome::documentsPath() + "/tempMusic.mp3"), one);
  prepare("library://two.wav");
  // The two imports have different names, so the new one doesn't simply overwrite the old. The
  // earlier file has to be removed, or two would be listed here.
  EXPECT_EQ(documents(), std::vector<std::string>{"tempMusic.wav"});
  EXPECT_EQ(readAll(session_->m_fileURLOutput()), two);
  EXPECT_EQ(outcomes_, (std::vector<bool>{true, true}));
  EXPECT_DOUBLE_EQ(session_->m_player()->duration(), 0.5);
}

// Two picks whose imports overlap, the earlier one ending last: it changes nothing of the later
// pick (player, file, chosen item) and completes with false; one "tempMusic" file remains.
TEST_F(AudioSessionTest, AnEarlierImportThatEndsLastLeavesTheLaterPickAlone) {
  // With equal extensions both imports aim at one file name, so the late one could overwrite the
  // newer song. With different ones it could leave a second file or delete the wrong one. Both
  // directions are tried.
  const struct {
    const char* earlier;
    const char* later;
    const char* file;  // the later pick's imported file
  } cases[] = {
      {"a.wav", "b.wav", "tempMusic.wav"}, {"c.mp3", "d.wav", "tempMusic.wav"}, {"e.wav", "f.mp3", "tempMusic.mp3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.earlier) + " then " + c.later);
    // The lengths differ, 0.3 s against 0.6 s, so the player's duration tells which song it holds.
    const std::string earlierSong = audiotest::wav({audiotest::tone(0.3, 0.4)}, {c.earlier, "", ""});
    const std::string laterSong = audiotest::wav({audiotest::tone(0.6, 0.4)}, {c.later, "", ""});
    addSong(c.earlier, earlierSong);
    addSong(c.later, laterSong);
    // The session carries over from round to round, so the second and third rounds start with a
    // player and a file already in place. Only the outcomes start again.
    outcomes_.clear();
    auto earlierItem = std::make_shared<media::MediaItem>(media::MediaItem{c.earlier, "", "", ""});
    auto laterItem = std::make_shared<media::MediaItem>(media::MediaItem{c.later, "", "", ""});

    foundation::DispatchQueue earlierImports("Earlier Import");
    {
      testsupport::QueueHold hold(earlierImports);
      // An import runs on the queue that is set when prepareToPlay is called. Setting the held
      // queue for the earlier pick and the usual one for the later pick is what turns their order
      // of ending around.
      session_->setImportQueue(&earlierImports);
      session_->setM_MPMediaItem(earlierItem);
      session_->prepareToPlay(media::MusicLibrary::assetURLForRelativePath(c.earlier), recorder());
      session_->setImportQueue(&importQueue_);
      session_->setM_MPMediaItem(laterItem);
      session_->prepareToPlay(media::MusicLibrary::assetURLForRelativePath(c.later), recorder());
      // Drains the later import's queue only; the earlier import is still held, so a single
      // outcome has arrived.
      settle();
      EXPECT_EQ(outcomes_, std::vector<bool>{true});
    }
    const auto player = session_->m_player();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->path(), imported(c.file));

    // The hold is gone, so the earlier import now runs to its end, and turning the main loop
    // delivers its late result.
    earlierImports.sync([] {});
    turnMain();
    EXPECT_EQ(outcomes_, (std::vector<bool>{true, false})) << "the earlier import completes with false";
    // Compares the pointers: the later pick's player must be the very same object, not one rebuilt
    // from the same file.
    EXPECT_EQ(session_->m_player(), player);
    EXPECT_DOUBLE_EQ(session_->m_player()->duration(), 0.6);
    EXPECT_EQ(session_->m_fileURLOutput(), imported(c.file));
    EXPECT_EQ(session_->m_fileURL(), media::MusicLibrary::assetURLForRelativePath(c.later));
    EXPECT_EQ(session_->m_MPMediaItem(), laterItem);
    EXPECT_EQ(documents(), std::vector<std::string>{c.file});
    EXPECT_EQ(readAll(imported(c.file)), laterSong);
  }
  // Being overtaken doesn't count as an unplayable song. Three such imports, one per round, show
  // no alert, though a second unplayable song would.
  EXPECT_EQ(alertsShown(), 0u);
}

// The earlier import has ended and its result waits on the main queue when the later pick comes.
TEST_F(AudioSessionTest, AnImportHandedOverAfterALaterPickIsDropped) {
  const std::string one = audiotest::wav({audiotest::tone(0.3, 0.4)}, {"One", "", ""});
  const std::string two = audiotest::wav({audiotest::tone(0.6, 0.4)}, {"Two", "", ""});
  addSong("one.wav", one);
  addSong("two.wav", two);
  session_->prepareToPlay("library://one.wav", recorder());
  importQueue_.sync([] {});  // copied; the hand-off waits for the main queue
  session_->prepareToPlay("library://two.wav", recorder());
  settle();
  // Here the earlier result is first in line on the main loop, so false comes before true, the
  // reverse of the previous case.
  EXPECT_EQ(outcomes_, (std::vector<bool>{false, true}));
  ASSERT_TRUE(session_->m_player());
  EXPECT_DOUBLE_EQ(session_->m_player()->duration(), 0.6);
  EXPECT_EQ(session_->m_fileURLOutput(), imported("tempMusic.wav"));
  // Both picks import to the same name, so dropping the first result must not take the second
  // one's file with it.
  EXPECT_EQ(documents(), std::vector<std::string>{"tempMusic.wav"});
  EXPECT_EQ(readAll(imported("tempMusic.wav")), two);
}

// A pick made while the first library song is still to come (or importing) is the song that
// stays: the delayed first song gives way, and a start meanwhile does not ask for it again.
TEST_F(AudioSessionTest, APickOnItsWayIsNotReplacedByTheFirstLibrarySong) {
  const std::string first = audiotest::wav({audiotest::tone(0.3, 0.4)}, {"First", "", ""});
  const std::string picked = audiotest::wav({audiotest::tone(0.6, 0.4)}, {"Picked", "", ""});
  addSong("1 first.wav", first);
  addSong("2 picked.wav", picked);
  const auto songs = media::MusicLibrary::songs();
  // Stops the test here if a song is missing, since songs[1] is used below.
  ASSERT_EQ(songs.size(), 2u);

  session_->playFirstiPodWithCompletion(recorder());
  {
    // Keeps the pick on its way while the start and the delayed first song both come along.
    testsupport::QueueHold imports(importQueue_);
    session_->setM_MPMediaItem(songs[1]);
    session_->prepareToPlay(songs[1]->assetURL, recorder());
    session_->startPlaying();
    EXPECT_EQ(session_->m_player(), nullptr) << "nothing to play yet";
    EXPECT_EQ(session_->m_MPMediaItem(), songs[1]);
    // Twice the tenth of a second, so the delayed first song has had its turn. It reports false
    // and leaves the requested URL to the pick.
    foundation::RunLoop::main().runFor(0.2);
    EXPECT_EQ(outcomes_, std::vector<bool>{false}) << "the first song gave way";
    EXPECT_EQ(session_->m_fileURL(), songs[1]->assetURL);
  }
  settle();
  EXPECT_EQ(outcomes_, (std::vector<bool>{false, true}));
  EXPECT_EQ(session_->m_MPMediaItem(), songs[1]);
  ASSERT_TRUE(session_->m_player());
  EXPECT_DOUBLE_EQ(session_->m_player()->duration(), 0.6);
  EXPECT_EQ(documents(), std::vector<std::string>{"tempMusic.wav"});
  EXPECT_EQ(readAll(imported("tempMusic.wav")), picked);
}

TEST_F(AudioSessionTest, APickedSongStaysTheChosenItem) {
  addSong("a.wav", audiotest::shortSong({"Alpha", "", ""}));
  addSong("b.wav", audiotest::shortSong({"Beta", "", ""}));
  session_->playFirstiPodWithCompletion(recorder());
  foundation::RunLoop::main().runFor(0.1);
  settle();
  const auto songs = media::MusicLibrary::songs();
  ASSERT_EQ(songs.size(), 2u);
  // The camera screen hands the picked item over, then asks for it to be prepared.
  session_->setM_MPMediaItem(songs[1]);
  // prepareToPlay receives only a URL, so the chosen item is the one handed over just before.
  // Neither the import nor the first song prepared earlier may replace it.
  prepare(songs[1]->assetURL);
  EXPECT_EQ(outcomes_, (std::vector<bool>{true, true}));
  EXPECT_EQ(session_->m_MPMediaItem(), songs[1]);
  EXPECT_EQ(session_->m_fileURL(), songs[1]->assetURL);
}

TEST_F(AudioSessionTest, AnUnplayableSongFallsBackToTheDefaultAndSaysSoFromTheSecondTimeOn) {
  // Text can be copied like a song but not played, so this fails after the import, when the player
  // is made. The library lists the file all the same.
  addSong("words.mp3", "words in a file named like a song");
  const auto songs = media::MusicLibrary::songs();
  ASSERT_EQ(songs.size(), 1u);

  session_->setM_MPMediaItem(songs[0]);
  prepare(songs[0]->assetURL);
  EXPECT_EQ(outcomes_, std::vector<bool>{false});
  EXPECT_EQ(alertsShown(), 0u) << "the first time switches silently";
  // The default now stands in, so the library item and the imported path are both cleared.
  EXPECT_EQ(session_->m_MPMediaItem(), nullptr);
  EXPECT_EQ(fileName(session_->m_player()), "QuibTune.mp3");
  EXPECT_EQ(session_->m_fileURLOutput(), "");

  // The fallback cleared the chosen item, so it is set again to repeat the same pick. This is the
  // second unplayable import, and it brings the alert.
  session_->setM_MPMediaItem(songs[0]);
  prepare(songs[0]->assetURL);
  EXPECT_EQ(outcomes_, (std::vector<bool>{false, false}));
  EXPECT_EQ(alertsShown(), 1u);
  EXPECT_EQ(session_->m_MPMediaItem(), nullptr);
}

TEST_F(AudioSessionTest, AFailedImportKeepsThePreviousSongAndAlertsOnlyAfterAnUnplayableOne) {
  addSong("good.wav", audiotest::shortSong({"Good", "", ""}));
  addSong("words.mp3", "not a song");
  prepare("library://good.wav");
  const auto previous = session_->m_player();
  ASSERT_TRUE(previous);

  foundation::LogCapture log;
  prepare("library://gone.wav");  // names a song the library does not have
  EXPECT_EQ(outcomes_, (std::vector<bool>{true, false}));
  EXPECT_TRUE(log.contains("Error importing: "));
  EXPECT_EQ(alertsShown(), 0u) << "a failure as the first of the run says nothing";
  // The old player stays although the imported path has been cleared, so an empty path doesn't
  // mean that there is no player.
  EXPECT_EQ(session_->m_player(), previous);
  EXPECT_EQ(session_->m_fileURLOutput(), "");

  // Had the failed import before counted as unplayable, this would be the second and would alert.
  // It stays silent, yet it makes the next failure speak: gone shows 0 alerts, words 0, gone 1.
  prepare("library://words.mp3");
  EXPECT_EQ(alertsShown(), 0u);
  prepare("library://gone.wav");
  EXPECT_EQ(alertsShown(), 1u);
  EXPECT_EQ(outcomes_, (std::vector<bool>{true, false, false, false}));
}

TEST_F(AudioSessionTest, AnImportThatCannotStartIsLoggedAndCompletesAtOnce) {
  session_->playDefault();
  const auto previous = session_->m_player();
  foundation::LogCapture log;
  // The address is not a library one, so the request is refused within the call itself: the
  // completion has come before the main loop turns. The URL is recorded even so.
  session_->prepareToPlay("http://example.com/song.mp3", recorder());
  EXPECT_EQ(outcomes_, std::vector<bool>{false});
  EXPECT_TRUE(log.contains("exception reason: "));
  EXPECT_TRUE(log.contains(", \n exception name: InvalidAssetURL"));
  EXPECT_EQ(session_->m_fileURL(), "http://example.com/song.mp3");
  EXPECT_EQ(session_->m_player(), previous);
  // Draining everything afterwards shows that no second completion follows.
  settle();
  EXPECT_EQ(outcomes_.size(), 1u);
}

TEST_F(AudioSessionTest, RandomSongsFollowTheRemainderOfThree) {
  // Remainders 0 and 1 give one song, 2 the other: 5 = 3 + 2 and 8 = 6 + 2 are festive. The two
  // largest 32-bit values leave 2 and 0; read as signed, 4294967294 would be -2 with remainder -2
  // and choose the wrong song.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "Maybe.mp3"},          {1, "Maybe.mp3"},    {2, "恭喜发财.mp3"}, {3, "Maybe.mp3"},
      {4, "Maybe.mp3"},          {5, "恭喜发财.mp3"}, {8, "恭喜发财.mp3"}, {4294967294u, "恭喜发财.mp3"},
      {4294967295u, "Maybe.mp3"}};
  for (const auto& [number, song] : cases) {
    // Copied into a capture of its own because C++17 doesn't let a lambda capture a structured
    // binding directly.
    session_->setRandomSource([n = number] { return n; });
    session_->playRandom();
    EXPECT_EQ(fileName(session_->m_player()), song) << number;
    EXPECT_FALSE(session_->m_player()->isPlaying());
    EXPECT_EQ(session_->m_player()->numberOfLoops(), -1);
  }
}

// The songs of the bundle: short, small, tagged, and sound all the way round their loop.
TEST_F(AudioSessionTest, TheBundleSongsAreShortTaggedAndAudible) {
  const std::pair<const char*, const char*> songs[] = {
      {kDefaultSongName, "Quib Tune"}, {kRandomSongMaybe, "Maybe"}, {kRandomSongFestive, "恭喜发财"}};
  for (const auto& [name, title] : songs) {
    const auto path = foundation::AppHome::pathForResource(name, kSongType);
    ASSERT_TRUE(path) << name;
    EXPECT_LT(fs::file_size(*path), 400u * 1024u) << name;
    auto made = media::AudioPlayer::playerWithContentsOfFile(*path);
    ASSERT_TRUE(made.ok()) << made.error();
    auto player = made.take();
    EXPECT_GE(player->duration(), 20.0) << name;
    EXPECT_LE(player->duration(), 40.0) << name;
    EXPECT_EQ(player->numberOfChannels(), 2);

    // Without endless looping the player would stop after one pass, and the second pass and the
    // seam would not be measured.
    player->setNumberOfLoops(-1);
    player->setMeteringEnabled(true);
    player->play();
    // Every half second of two passes, the seam of the loop included, is heard, and no peak is
    // clipped.
    for (int step = 0; step < static_cast<int>(player->duration() * 4); ++step) {
      // Moves the playing position before the meters are read. A 30 s song gives 30 * 4 = 120
      // steps of 0.5 s, which is 60 s or two passes.
      clock_->advance(0.5);
      player->updateMeters();
      for (int ch = 0; ch < 2; ++ch) {
        // Levels are in decibels with 0 as full scale. The average has to stay above -45, so no
        // silent gap passes, and the peak below -0.5, about 94% of full scale.
        EXPECT_GT(player->averagePowerForChannel(ch), -45.0f) << name << " at " << player->currentTime();
        EXPECT_LT(player->peakPowerForChannel(ch), -0.5f) << name << " at " << player->currentTime();
      }
    }

    // The library reads the title from the tags.
    home_.writeFile(std::string("Music/") + name + ".mp3", readAll(*path));
  }
  const auto items = media::MusicLibrary::songs();
  std::vector<std::string> titles;
  for (const auto& item : items) titles.push_back(item->title);
  // Sorted so that the order of the library doesn't matter. The Chinese title comes last because
  // its UTF-8 bytes compare higher than ASCII letters.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Maybe", "Quib Tune", "恭喜发财"}));
}

}  // namespace
