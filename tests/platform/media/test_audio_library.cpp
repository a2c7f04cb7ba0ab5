/*
 * Tests the music library on real files in a temporary home. The first group fills the Music
 * folder and checks which files are listed, in what order and under which titles. The next group
 * maps library URLs to relative paths and back without touching files. The last group imports a
 * song by its URL: a refusal comes back from the call itself, while a started import reports later
 * through its completion on a queue, so the fixture drains that queue before anything is checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/media/MusicLibrary.h"
#include "platform/media/audio_test_support.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;
using media::MusicLibrary;
using media::SongImporter;
using testsupport::readWholeFile;

// Lists one folder without its subfolders, hidden names included, so that a leftover temporary
// copy would show. Sorted because the iterator's order is unspecified.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class MusicLibraryTest : public testsupport::TempHomeTest {
 protected:
  // The bytes are written as they are, so a test can plant a file whose contents do not match its
  // extension.
  void addSong(const std::string& relative, const std::string& bytes) { home_.writeFile("Music/" + relative, bytes); }
};

TEST_F(MusicLibraryTest, AnEmptyHomeHasAnEmptyLibraryFolder) {
  EXPECT_TRUE(MusicLibrary::songs().empty());
  EXPECT_EQ(MusicLibrary::folderPath(), home_.file("Music"));
  // The test creates no folder itself; it expects the folder to be there once the library has been
  // asked for its songs and its path.
  EXPECT_TRUE(fs::is_directory(home_.file("Music")));
}

TEST_F(MusicLibraryTest, SongsAreTheSoundFilesInPathOrderTitledFromTheirTags) {
  addSong("b.wav", audiotest::shortSong({"Zebra Crossing", "The Stripes", "Roads"}));
  addSong("A.WAV", audiotest::shortSong());                       // no tags: its name
  addSong("a/c.mp3", "not sound at all, yet named like a song");  // listed, titled by its name
  addSong("d.wav", audiotest::shortSong({"  \t ", "", ""}));      // a blank title is no title
  addSong(".hidden.mp3", audiotest::shortSong({"Hidden", "", ""}));
  addSong(".private/e.wav", audiotest::shortSong({"Private", "", ""}));
  addSong("cover.jpg", "picture");
  addSong("notes", "no extension");

  const auto songs = MusicLibrary::songs();
  ASSERT_EQ(songs.size(), 4u);
  // Paths are ordered by their bytes, so the capital in A.WAV comes before a/c.mp3, and a song in
  // a subfolder sorts among the others by its whole path. The hidden file, the song in the hidden
  // folder, the picture and the file without an extension are left out.
  const std::vector<std::pair<std::string, std::string>> expected = {{"library://A.WAV", "A"},
                                                                     {"library://a/c.mp3", "c"},
                                                                     {"library://b.wav", "Zebra Crossing"},
                                                                     {"library://d.wav", "d"}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(songs[i]->assetURL, expected[i].first);
    EXPECT_EQ(songs[i]->title, expected[i].second);
  }
  EXPECT_EQ(songs[2]->artist, "The Stripes");
  EXPECT_EQ(songs[2]->albumTitle, "Roads");
  // A missing tag gives an empty artist. Unlike the title, it has no file name to fall back on.
  EXPECT_EQ(songs[0]->artist, "");
}

TEST_F(MusicLibraryTest, NamesAndTitlesBeyondAsciiSurvive) {
  addSong("新年/恭喜 发财.wav", audiotest::shortSong({"恭喜发财", "", ""}));
  // C3 opens a two-byte UTF-8 character and must be followed by a byte from 80 to BF. 28 is not
  // one, so the tag is rejected and the file name serves as the title.
  addSong("bad-tag.wav", audiotest::shortSong({"\xC3\x28 broken", "", ""}));  // not UTF-8: not shown
  const auto songs = MusicLibrary::songs();
  ASSERT_EQ(songs.size(), 2u);
  // The letter b is byte 62, below the first byte of any Chinese character in UTF-8, so this song
  // comes first.
  EXPECT_EQ(songs[0]->title, "bad-tag");
  EXPECT_EQ(songs[1]->title, "恭喜发财");
  // The URL is plain ASCII, and leads back to the file.
  const std::string& url = songs[1]->assetURL;
  EXPECT_EQ(url.find(' '), std::string::npos);
  // Read as unsigned char, because a signed char above 7F would be negative and pass the
  // comparison.
  for (unsigned char c : url) EXPECT_LT(c, 0x80);
  EXPECT_EQ(MusicLibrary::pathForAssetURL(url), home_.file("Music/新年/恭喜 发财.wav"));
}

TEST(MusicLibraryURL, URLsThatLeaveTheLibraryOrAreMalformedNameNothing) {
  for (const char* url :
       {"file:///etc/passwd", "http://example.com/a.mp3", "library://", "library://../x.mp3", "library://a/../../x.mp3",
        "library:///abs.mp3", "library://a//b.mp3", "library://a/", "library://./a.mp3", "library://%2E%2E/x.mp3",
        "library://bad%zz.mp3", "library://x%00.mp3", "library://%", "library://%4"}) {
    // The URLs must fail in both places, the path lookup and the importer. The case with %2E%2E
    // shows that dots are judged after decoding, so an escaped parent folder is refused like a
    // plain one. A zero byte, an incomplete escape and an empty path part are refused too.
    EXPECT_EQ(MusicLibrary::relativePathForAssetURL(url), std::nullopt) << url;
    EXPECT_FALSE(SongImporter::extensionForAssetURL(url).ok()) << url;
  }
  // %20 becomes a space and %25 a percent sign, and the result is not decoded a second time.
  EXPECT_EQ(MusicLibrary::relativePathForAssetURL("library://a%20b/c%25.mp3"), "a b/c%.mp3");
  // A round trip for characters with a meaning of their own in a URL: # and ? must not cut the
  // path short, and the slash must still separate folders.
  EXPECT_EQ(MusicLibrary::relativePathForAssetURL(MusicLibrary::assetURLForRelativePath("x y/#?&.mp3")), "x y/#?&.mp3");
}

TEST(MusicLibraryURL, TheImporterKeepsTheSongsExtensionInLowerCase) {
  // An empty extension is a valid answer, not an error. A dot in a folder name does not count, a
  // leading dot belongs to the name, and with several dots the last one decides.
  const std::pair<const char*, const char*> cases[] = {{"library://Song.MP3", "mp3"},
                                                       {"library://dir.v2/Track.m4a", "m4a"},
                                                       {"library://dir.v2/noext", ""},
                                                       {"library://.mp3", ""},
                                                       {"library://two.dots.Wav", "wav"}};
  for (const auto& [url, extension] : cases) {
    const auto result = SongImporter::extensionForAssetURL(url);
    ASSERT_TRUE(result.ok()) << url;
    EXPECT_EQ(*result, extension) << url;
  }
}

class SongImporterTest : public MusicLibraryTest {
 protected:
  // Stopped before the members are destroyed, so that no completion can write to the fixture's
  // fields while they go away.
  void TearDown() override { queue_.stop(); }

  // Starts an import and waits for its completion on the importer's queue.
  std::optional<media::ImportStartError> importAndWait(const std::string& url, const std::string& destination) {
    // Returns the refusal, or nothing when the import has started. The completion notes what it
    // was given in the fixture's fields, which keep their values from one call to the next.
    auto refused = importer_.importAsset(
        url, destination, [this](SongImporter::Outcome outcome, const std::optional<media::MediaError>& error) {
          onQueue_ = queue_.isCurrent();
          outcome_ = outcome;
          error_ = error;
          ++completions_;
        });
    // An empty job is put on the queue and waited for. The tests rely on an import queued earlier,
    // with its completion, being done by the time this returns.
    queue_.sync([] {});
    return refused;
  }

  // Declared before the importer, which takes its address: members are built in this order and
  // destroyed in reverse.
  foundation::DispatchQueue queue_{"Song Import Test"};
  SongImporter importer_{&queue_};
  std::atomic<int> completions_{0};
  bool onQueue_ = false;
  std::optional<SongImporter::Outcome> outcome_;
  std::optional<media::MediaError> error_;
};

TEST_F(SongImporterTest, ASongIsCopiedWholeIntoPlace) {
  const std::string song = audiotest::shortSong({"Copy Me", "", ""});
  addSong("pick.wav", song);
  const std::string destination = home_.file("Documents/tempMusic.wav");
  // The importer does not make the destination folder; a missing one is a refusal, as the next
  // test shows.
  fs::create_directories(home_.file("Documents"));

  EXPECT_EQ(importAndWait("library://pick.wav", destination), std::nullopt);
  EXPECT_EQ(completions_, 1);
  EXPECT_TRUE(onQueue_);
  EXPECT_EQ(outcome_, SongImporter::Outcome::Completed);
  EXPECT_FALSE(error_.has_value());
  EXPECT_EQ(readWholeFile(destination), song);
  EXPECT_EQ(namesIn(home_.file("Documents")), std::vector<std::string>{"tempMusic.wav"}) << "no copy left half-done";
  EXPECT_EQ(readWholeFile(home_.file("Music/pick.wav")), song) << "the library keeps its song";
}

TEST_F(SongImporterTest, ImportsThatCannotStartSayWhyAndReportNothingLater) {
  addSong("pick.wav", audiotest::shortSong());
  fs::create_directories(home_.file("Documents"));
  home_.writeFile("Documents/taken.wav", "mine");
  struct Case {
    std::string url;
    std::string destination;
    const char* name;
  };
  // The cases cover a URL outside the library, a destination that is taken and a folder that does
  // not exist. The names are compared as exact text, so renaming an error breaks this test.
  const Case cases[] = {{"http://example.com/pick.wav", home_.file("Documents/a.wav"), "InvalidAssetURL"},
                        {"library://pick.wav", home_.file("Documents/taken.wav"), "DestinationExists"},
                        {"library://pick.wav", home_.file("Documents/none/a.wav"), "DestinationFolderMissing"}};
  for (const Case& c : cases) {
    const auto refused = importAndWait(c.url, c.destination);
    ASSERT_TRUE(refused.has_value()) << c.name;
    EXPECT_EQ(refused->name, c.name);
    EXPECT_FALSE(refused->reason.empty());
  }
  // Checked after the loop, once the queue has been drained for each case, so a late completion
  // from any of the refusals would have been counted.
  EXPECT_EQ(completions_, 0);
  EXPECT_EQ(readWholeFile(home_.file("Documents/taken.wav")), "mine");
  EXPECT_EQ(namesIn(home_.file("Documents")), std::vector<std::string>{"taken.wav"});
}

TEST_F(SongImporterTest, ASongGoneFromTheLibraryFailsWithItsReasonLogged) {
  fs::create_directories(home_.file("Documents"));
  // Created before the import so that it is already listening when the failure is logged.
  foundation::LogCapture log;
  // The missing song does not stop the import from starting. The failure arrives through the
  // completion, unlike the refusals above.
  EXPECT_EQ(importAndWait("library://gone.wav", home_.file("Documents/tempMusic.wav")), std::nullopt);
  EXPECT_EQ(completions_, 1);
  EXPECT_EQ(outcome_, SongImporter::Outcome::Failed);
  ASSERT_TRUE(error_.has_value());
  EXPECT_EQ(error_->domain, "import");
  EXPECT_NE(error_->localizedFailureReason.find("gone.wav"), std::string::npos) << error_->localizedFailureReason;
  EXPECT_TRUE(log.contains("gone.wav"));
  // A failed import must leave neither a partial song nor a temporary file behind.
  EXPECT_TRUE(namesIn(home_.file("Documents")).empty());
}

}  // namespace
