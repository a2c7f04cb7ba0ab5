// The photo album: it keeps copies of movies it can read back, never replaces one, and refuses
// anything else without leaving a trace.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/media/AssetStill.h"
#include "platform/media/PhotoAlbum.h"
#include "support/TempHome.h"
#include "writer_test_support.h"

namespace {

namespace fs = std::filesystem;
using media::PhotoAlbum;
using testsupport::readWholeFile;
using writertest::Rig;
using writertest::RigOptions;

// Everything in the album folder, hidden files included.
std::vector<std::string> albumEntries() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(PhotoAlbum::folderPath())) {
    names.push_back(entry.path().filename().string());
  }
  // The order in which a directory iterator returns entries is unspecified, so the names are
  // sorted to make the list the same on every run.
  std::sort(names.begin(), names.end());
  return names;
}

// What one completion handed over, copied out so that the test thread can check it afterwards. A
// fresh value reads as not saved, without an error and off the queue.
struct Outcome {
  bool saved = false;
  std::optional<media::MediaError> error;
  bool onQueue = false;
};

// Each test gets its own temporary home and its own queue, so an album filled by one test is not
// seen by the next. The tests write movies below that home and pass them through save().
class PhotoAlbumTest : public testsupport::TempHomeTest {
 protected:
  void SetUp() override { queue_ = std::make_unique<foundation::DispatchQueue>("Album Test Queue"); }
  // Stopped here while the queue object still exists. AStoppedQueueReportsAtOnce has already
  // stopped it by then, so stop() is called twice in that test.
  void TearDown() override { queue_->stop(); }

  // A short recording as the camera writes it: picture and sound, in fragments.
  std::string writeMovie(const std::string& relative, RigOptions options = {}, double seconds = 1.5) {
    const std::string path = home_.file(relative);
    // The relative path may name folders that the temporary home does not have yet, such as
    // Documents/a.
    fs::create_directories(fs::path(path).parent_path());
    Rig rig = Rig::make(path, options);
    EXPECT_TRUE(rig.writer);
    // An EXPECT does not leave the function, so this return keeps the code below from using a null
    // writer. The path still goes back to the caller, whose own checks then fail.
    if (!rig.writer) return path;
    if (!options.picture) {
      // Without a picture there is nothing for record() to pace, so the sound is appended
      // directly: 40 blocks of 1024, each starting where the one before ended, 40960 in total. The
      // seconds argument has no effect on this branch.
      for (int i = 0; i < 40; ++i) EXPECT_TRUE(rig.appendSound(i * 1024, 1024));
    } else {
      rig.record(seconds, 30);
    }
    EXPECT_TRUE(rig.writer->finishWriting());
    return path;
  }

  // Turns the asynchronous write into a plain call: the completion fills the promise and the test
  // thread waits for it. The completion refers to locals of this function, so save() must not
  // return before it has run. It must not be called on the album's queue either, which would then
  // wait for itself.
  Outcome save(const std::string& path) {
    std::promise<Outcome> done;
    PhotoAlbum album(queue_.get());
    album.writeVideo(path, [&](bool saved, const std::optional<media::MediaError>& error) {
      done.set_value(Outcome{saved, error, queue_->isCurrent()});
    });
    auto future = done.get_future();
    // A completion that is late marks the test as failed here, but get() below still waits for it,
    // which keeps the promise and the album alive for the callback.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return future.get();
  }

  std::unique_ptr<foundation::DispatchQueue> queue_;
};

TEST_F(PhotoAlbumTest, AMovieItCanReadBackIsCopiedIn) {
  const std::string movie = writeMovie("Documents/captured_movies/400000000.MOV");
  EXPECT_TRUE(PhotoAlbum::isVideoCompatible(movie));
  EXPECT_EQ(PhotoAlbum::folderPath(), home_.file("Album"));

  const Outcome outcome = save(movie);
  EXPECT_TRUE(outcome.saved);
  EXPECT_FALSE(outcome.error);
  EXPECT_TRUE(outcome.onQueue) << "the completion runs on the album's queue";
  // An ASSERT, because the next line takes element 0 of the same list.
  ASSERT_EQ(PhotoAlbum::videos(), std::vector<std::string>{home_.file("Album/400000000.MOV")});
  EXPECT_EQ(readWholeFile(PhotoAlbum::videos()[0]), readWholeFile(movie));
  EXPECT_EQ(albumEntries().size(), 1u) << "no temporary file is left";
  EXPECT_TRUE(fs::exists(movie)) << "the original stays where it was";
}

TEST_F(PhotoAlbumTest, ASavedMovieIsNeverReplaced) {
  const std::string first = writeMovie("Documents/a/7.MOV");
  // One second instead of the default 1.5, so that two files with the same name hold different
  // bytes.
  const std::string second = writeMovie("Documents/b/7.MOV", {}, 1.0);
  // The comparison is made outside the macro, so a failure prints the message and not the contents
  // of two movies.
  ASSERT_TRUE(readWholeFile(first) != readWholeFile(second)) << "two different recordings";
  EXPECT_TRUE(save(first).saved);
  EXPECT_TRUE(save(second).saved);
  EXPECT_TRUE(save(second).saved);
  const auto videos = PhotoAlbum::videos();
  // The list is in byte order, and '-' sorts before '.', which puts 7-2.MOV and 7-3.MOV ahead of
  // 7.MOV. The third save repeats the second file and still gets a name of its own: equal contents
  // are not merged.
  ASSERT_EQ(videos, (std::vector<std::string>{home_.file("Album/7-2.MOV"), home_.file("Album/7-3.MOV"),
                                              home_.file("Album/7.MOV")}));
  EXPECT_EQ(readWholeFile(home_.file("Album/7.MOV")), readWholeFile(first));
  EXPECT_EQ(readWholeFile(home_.file("Album/7-2.MOV")), readWholeFile(second));
}

// Files that are not movies it can play: each is refused with a reason, and the album stays empty.
TEST_F(PhotoAlbumTest, WhatItCannotReadBackIsRefused) {
  const std::string good = writeMovie("source/good.MOV");
  RigOptions plainOptions;
  // An invalid interval turns fragments off, which gives one data block followed by one header.
  // The zeroing below depends on that layout.
  plainOptions.fragmentInterval = media::MediaTime::invalid();
  const std::string plain = writeMovie("source/plain.MOV", plainOptions);
  RigOptions soundOnly;
  soundOnly.picture = false;
  const std::string sound = writeMovie("source/sound.MOV", soundOnly);
  const std::string bytes = readWholeFile(good);

  // The plain movie with every byte of its picture and sound data zeroed: the container reads,
  // no picture decodes.
  std::string blanked = readWholeFile(plain);
  const std::size_t mdat = blanked.find("mdat");
  ASSERT_NE(mdat, std::string::npos);
  const std::size_t moov = blanked.find("moov");
  ASSERT_GT(moov, mdat) << "the data precedes the header in a plain movie";
  // A box in this format starts with a four-byte size and then its four-byte type. Adding 4 to
  // mdat skips the type itself, and taking 4 from moov stops before the size of the header box, so
  // both boxes keep their framing and just the media bytes between them are cleared.
  std::fill(blanked.begin() + static_cast<long>(mdat) + 4, blanked.begin() + static_cast<long>(moov) - 4, '\0');

  media::RgbImage image;
  image.width = image.height = 16;
  image.pixels.assign(16 * 16 * 3, 200);
  const std::string jpeg = media::AssetStill::jpegData(image, 0.8f).value();
  ASSERT_FALSE(jpeg.empty());

  home_.writeFile("bad/cut.MOV", std::string_view(bytes).substr(0, 2048));
  // The first 4096 bytes become zeros and the rest follows unchanged, so the file keeps its length
  // but loses its beginning.
  home_.writeFile("bad/noheader.MOV", std::string(4096, '\0') + bytes.substr(4096));
  home_.writeFile("bad/blanked.MOV", blanked);
  home_.writeFile("bad/picture.MOV", jpeg);
  home_.writeFile("bad/notes.MOV", "not a movie at all\n");
  home_.writeFile("bad/empty.MOV", "");
  fs::create_directories(home_.file("bad/folder.MOV"));
  // The last two differ from the rest: missing.MOV is never created, and the sound-only movie is
  // well formed but has no picture to show.
  const std::string cases[] = {
      home_.file("bad/cut.MOV"),     home_.file("bad/noheader.MOV"), home_.file("bad/blanked.MOV"),
      home_.file("bad/picture.MOV"), home_.file("bad/notes.MOV"),    home_.file("bad/empty.MOV"),
      home_.file("bad/folder.MOV"),  home_.file("bad/missing.MOV"),  sound};
  // The control for blanked.MOV: its source is accepted, so the refusal below comes from the
  // zeroed bytes and not from the missing fragments.
  ASSERT_TRUE(PhotoAlbum::isVideoCompatible(plain)) << "the plain movie itself is fine";
  for (const auto& path : cases) {
    // The check alone and a real save are both tried on each path, since the two must agree on
    // what is refused.
    const auto compatible = PhotoAlbum::videoCompatibility(path);
    EXPECT_FALSE(compatible.ok()) << path;
    EXPECT_FALSE(compatible.error().empty()) << path;
    const Outcome outcome = save(path);
    EXPECT_FALSE(outcome.saved) << path;
    ASSERT_TRUE(outcome.error) << path;
    EXPECT_FALSE(outcome.error->localizedDescription.empty()) << path;
    // The reason has to name the file, so that a message read on its own tells which movie was
    // refused.
    EXPECT_NE(outcome.error->localizedFailureReason.find(path), std::string::npos) << path;
    EXPECT_TRUE(outcome.onQueue) << path;
  }
  // Checked once after the loop: the cases share one home, so a copy or temporary file left by any
  // of them would show here.
  EXPECT_TRUE(albumEntries().empty());
}

TEST_F(PhotoAlbumTest, AStoppedQueueReportsAtOnce) {
  const std::string movie = writeMovie("Documents/1.MOV");
  queue_->stop();
  std::optional<Outcome> outcome;
  // The outcome is read straight after the call without waiting, so the completion has to run
  // before writeVideo returns. The queue flag is fixed to false because this test does not look at
  // it.
  PhotoAlbum(queue_.get()).writeVideo(movie, [&](bool saved, const std::optional<media::MediaError>& error) {
    outcome = Outcome{saved, error, false};
  });
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->saved);
  EXPECT_TRUE(outcome->error);
  EXPECT_TRUE(PhotoAlbum::videos().empty());
}

}  // namespace
