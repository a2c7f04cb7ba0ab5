// The movie writer's rules: which settings it takes, when inputs may be added and take samples,
// which samples it refuses while the movie goes on, how sound buffers join up, and how it
// fails (as values, never by crashing).
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "movie_probe.h"
#include "support/TempHome.h"
#include "writer_test_support.h"

namespace {

namespace fs = std::filesystem;
using foundation::Value;
using media::AssetWriter;
using media::AssetWriterInput;
using media::AssetWriterStatus;
using media::MediaTime;
using media::MediaType;
using media::PixelBufferAdaptor;
using writertest::Rig;
using writertest::RigOptions;

// A file that can't be opened reads as an empty string, so comparing the result with a non-empty
// text also proves that the file is there.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Paths come from the fixture's home_ folder, and each test makes its own writers in it, either
// through makeWriter or through the shared Rig.
class WriterRulesTest : public testsupport::TempHomeTest {
 protected:
  std::string moviePath(const std::string& name = "movie.MOV") const { return home_.file(name); }

  // The check is an EXPECT, since an ASSERT can't be used in a function that returns a value. A
  // failed creation therefore comes back as null, and the caller has to test the pointer before
  // using it.
  std::shared_ptr<AssetWriter> makeWriter(const std::string& path) {
    media::MediaError error;
    auto writer = AssetWriter::create(path, media::MovieFileType::QuickTimeMovie, &error);
    EXPECT_TRUE(writer) << error.localizedFailureReason;
    return writer;
  }

  // The failure point is set by a static call and belongs to no single writer. A test that arms
  // one and leaves early through an ASSERT would otherwise pass it on to the next test's writer.
  void TearDown() override { AssetWriter::injectFailure(AssetWriter::FailurePoint::None); }
};

// ---- Settings ----

TEST_F(WriterRulesTest, OutputSettingsAreCheckedBeforeAnInputIsMade) {
  auto writer = makeWriter(moviePath());
  ASSERT_TRUE(writer);
  // Builds a fresh set of valid 320x240 settings for each case and lets the case change it, so a
  // refusal can be put down to that change alone.
  auto video = [](std::function<void(Value&)> change) {
    Value s = writertest::videoSettings(320, 240, 192000);
    change(s);
    return s;
  };
  // The same for sound: it starts from the valid 44.1 kHz mono settings.
  auto audio = [](std::function<void(Value&)> change) {
    Value s = writertest::audioSettings();
    change(s);
    return s;
  };
  // The settings are built while the table is initialised; `accepted` is the one answer that both
  // checks in the loop below must give.
  struct Case {
    const char* name;
    MediaType type;
    Value settings;
    bool accepted;
  } cases[] = {
      {"video as the recorder asks", MediaType::Video, video([](Value&) {}), true},
      {"video without compression properties", MediaType::Video,
       video([](Value& s) { s.remove(media::kVideoCompressionPropertiesKey); }), true},
      {"an odd width", MediaType::Video, video([](Value& s) { s.set(media::kVideoWidthKey, 321); }), false},
      {"an odd height", MediaType::Video, video([](Value& s) { s.set(media::kVideoHeightKey, 239); }), false},
      {"no width", MediaType::Video, video([](Value& s) { s.remove(media::kVideoWidthKey); }), false},
      {"a zero height", MediaType::Video, video([](Value& s) { s.set(media::kVideoHeightKey, 0); }), false},
      {"a huge width", MediaType::Video, video([](Value& s) { s.set(media::kVideoWidthKey, 20000); }), false},
      {"a width given as text", MediaType::Video, video([](Value& s) { s.set(media::kVideoWidthKey, "320"); }), false},
      {"another codec", MediaType::Video, video([](Value& s) { s.set(media::kVideoCodecKey, "jpeg"); }), false},
      {"a negative bit rate", MediaType::Video,
       video([](Value& s) { s.get(media::kVideoCompressionPropertiesKey).set(media::kVideoAverageBitRateKey, -5); }),
       false},
      {"compression properties that are not a dictionary", MediaType::Video,
       video([](Value& s) { s.set(media::kVideoCompressionPropertiesKey, 7); }), false},
      {"video settings for a sound input", MediaType::Audio, video([](Value&) {}), false},
      {"sound as the recorder asks", MediaType::Audio, audio([](Value&) {}), true},
      {"stereo at 48 kHz", MediaType::Audio, audio([](Value& s) {
         s.set(media::kAudioSampleRateKey, 48000);
         s.set(media::kAudioNumberOfChannelsKey, 2);
       }),
       true},
      {"no channel layout", MediaType::Audio, audio([](Value& s) { s.remove(media::kAudioChannelLayoutKey); }), true},
      {"a channel layout of its own", MediaType::Audio,
       audio([](Value& s) { s.set(media::kAudioChannelLayoutKey, Value::data("\1\0\0\0", 4)); }), false},
      {"another sound format", MediaType::Audio,
       audio([](Value& s) { s.set(media::kAudioFormatIDKey, media::fourCharCode('l', 'p', 'c', 'm')); }), false},
      {"a rate AAC does not have", MediaType::Audio, audio([](Value& s) { s.set(media::kAudioSampleRateKey, 12345); }),
       false},
      {"no channels", MediaType::Audio, audio([](Value& s) { s.set(media::kAudioNumberOfChannelsKey, 0); }), false},
      {"not a dictionary", MediaType::Audio, Value("AAC"), false},
  };
  for (const auto& c : cases) {
    // The writer's query and the input's factory are asked about the same settings, so the two
    // can't come to disagree without a case failing. Refusal by the factory is a null pointer.
    EXPECT_EQ(writer->canApplyOutputSettings(c.settings, c.type), c.accepted) << c.name;
    EXPECT_EQ(AssetWriterInput::create(c.type, c.settings) != nullptr, c.accepted) << c.name;
  }
}

// ---- Making a writer ----

TEST_F(WriterRulesTest, AWriterIsNeverMadeOverAFileOrOutsideAFolder) {
  // These two files set up the table: the first occupies a movie's name, the second stands where a
  // path expects a folder.
  home_.writeFile("taken.MOV", "an earlier movie");
  home_.writeFile("plain-file", "not a folder");
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"a taken name", moviePath("taken.MOV")},
      {"a folder that does not exist", home_.file("missing/movie.MOV")},
      {"a file for a folder", home_.file("plain-file/movie.MOV")},
      {"no name", ""},
  };
  for (const auto& c : cases) {
    media::MediaError error;
    // A refusal has to be a null writer with both error texts filled in, since there is no writer
    // left to ask for its error.
    EXPECT_FALSE(AssetWriter::create(c.path, media::MovieFileType::QuickTimeMovie, &error)) << c.name;
    EXPECT_FALSE(error.localizedDescription.empty()) << c.name;
    EXPECT_FALSE(error.localizedFailureReason.empty()) << c.name;
  }
  // A writer that opened the file before refusing it could have emptied it, so the content is
  // compared and not just the file's presence.
  EXPECT_EQ(readAll(moviePath("taken.MOV")), "an earlier movie");
}

// A file the caller claimed (created empty, exclusively) is where the movie goes.
TEST_F(WriterRulesTest, AClaimedFileGetsTheMovie) {
  RigOptions options;
  // With this set, Rig::make creates the empty file itself, exclusively, and then goes through
  // createForClaimedFile instead of create.
  options.claimFile = true;
  Rig rig = Rig::make(moviePath(), options);
  ASSERT_TRUE(rig.writer);
  // One second at 30 fps gives lround(1.0 * 30) = 30 pictures, numbered 0 to 29. The sound beside
  // them is 44100 samples: 43 buffers of 1024 and a last one of 68.
  rig.record(1.0, 30);
  ASSERT_TRUE(rig.writer->finishWriting());
  const auto pictures = movieprobe::pictures(moviePath());
  ASSERT_EQ(pictures.size(), 30u);
  // Each picture carries its number in its blocks, so this checks order as well as completeness. A
  // picture whose number can't be read becomes 999, which matches no index here.
  for (std::size_t i = 0; i < pictures.size(); ++i) EXPECT_EQ(pictures[i].counter.value_or(999), i);
  EXPECT_FALSE(fs::is_symlink(moviePath()));
}

// Only an empty plain file is taken as claimed: anything else may be someone's data, and is left
// as it was.
TEST_F(WriterRulesTest, OnlyAnEmptyPlainFileIsTakenAsClaimed) {
  home_.writeFile("earlier.MOV", "an earlier movie");
  home_.writeFile("empty-target", "");
  // The link's target is an empty plain file, so a check that followed links would accept it. The
  // case passes only if the link itself is examined.
  fs::create_symlink(home_.file("empty-target"), home_.file("link.MOV"));
  fs::create_directories(home_.file("folder.MOV"));
  // Opening a pipe for reading normally blocks until something opens its other end, so a writer
  // that opened the path that way before looking at its type could hang here instead of refusing.
  ASSERT_EQ(::mkfifo(home_.file("pipe.MOV").c_str(), 0644), 0);
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"a file with something in it", moviePath("earlier.MOV")},
      {"a link to an empty file", moviePath("link.MOV")},
      {"a folder", moviePath("folder.MOV")},
      {"a pipe", moviePath("pipe.MOV")},
      {"no file", moviePath("unclaimed.MOV")},
      {"no name", ""},
  };
  for (const auto& c : cases) {
    media::MediaError error;
    // Unlike create, this call needs the file to exist, so a name with no file behind it is
    // refused as well.
    EXPECT_FALSE(AssetWriter::createForClaimedFile(c.path, media::MovieFileType::QuickTimeMovie, &error)) << c.name;
    EXPECT_FALSE(error.localizedDescription.empty()) << c.name;
    EXPECT_FALSE(error.localizedFailureReason.empty()) << c.name;
  }
  // From here on the refused paths are inspected: each must be what it was before, and the name
  // that had no file must not have gained one.
  EXPECT_EQ(readAll(moviePath("earlier.MOV")), "an earlier movie");
  EXPECT_TRUE(fs::is_symlink(home_.file("link.MOV")));
  EXPECT_TRUE(fs::exists(home_.file("empty-target")));
  EXPECT_TRUE(fs::is_directory(home_.file("folder.MOV")));
  EXPECT_FALSE(fs::exists(moviePath("unclaimed.MOV")));
}

// A claimed file goes when it gets no movie, just as a file the writer made itself: the writer
// was given up before writing started, the start failed, or writing was cancelled. Once writing
// has started it stays, whatever follows. A file that has taken the name meanwhile is not the
// writer's to remove.
TEST_F(WriterRulesTest, AClaimedFileGoesWhenItGetsNoMovie) {
  using Point = AssetWriter::FailurePoint;
  // Each case runs twice, once on a claimed file and once on a file the writer makes itself, and
  // the same outcome is expected of both.
  struct Case {
    const char* name;
    std::function<void(Rig&)> act;  // on a rig made with its writer not started
    // Whether a file must be found at the path once `act` has run.
    bool kept;
  } cases[] = {
      {"the writer goes before writing starts", [](Rig& r) { r.writer.reset(); }, false},
      {"cancelled before writing starts", [](Rig& r) { r.writer->cancelWriting(); }, false},
      {"the start fails",
       [](Rig& r) {
         // Armed right before the start, so that nothing earlier in the set-up can use the failure
         // up.
         AssetWriter::injectFailure(Point::StartWriting);
         EXPECT_FALSE(r.writer->startWriting());
       },
       false},
      {"cancelled while writing",
       [](Rig& r) {
         // An ASSERT inside a lambda leaves only the lambda, so the loop's own check still runs
         // after a failure here.
         ASSERT_TRUE(r.writer->startWriting());
         r.writer->cancelWriting();
       },
       false},
      {"finished",
       [](Rig& r) {
         ASSERT_TRUE(r.writer->startWriting());
         EXPECT_TRUE(r.writer->finishWriting());
         // The writer is released after finishing to show that its destruction doesn't take a
         // completed movie away.
         r.writer.reset();
       },
       true},
      {"failed while writing",
       [](Rig& r) {
         ASSERT_TRUE(r.writer->startWriting());
         // The session has to run first: without one the append would be refused anyway, and its
         // false result would say nothing about the injected failure. The session starts at zero,
         // so the picture at zero is not too early.
         r.writer->startSessionAtSourceTime(MediaTime::zero());
         AssetWriter::injectFailure(Point::Append);
         EXPECT_FALSE(r.appendPicture(0, MediaTime::zero()));
         EXPECT_FALSE(r.writer->finishWriting());
         r.writer.reset();
       },
       true},
      {"the writer goes while writing",
       [](Rig& r) {
         ASSERT_TRUE(r.writer->startWriting());
         // Dropped with neither finish nor cancel. The file stays because writing had started, in
         // contrast to the first case, where the same reset comes before the start.
         r.writer.reset();
       },
       true},
  };
  int index = 0;
  for (const auto& c : cases) {
    for (bool claimed : {true, false}) {
      SCOPED_TRACE(fmt::format("{}, {}", c.name, claimed ? "claimed" : "made by the writer"));
      // The index goes up in the inner loop, so the seven cases in two variants use 14 different
      // names, 0.MOV to 13.MOV, and no run meets a file left by another.
      const std::string path = moviePath(fmt::format("{}.MOV", index++));
      // writeFile takes a name relative to the home folder, hence only the last part of the path.
      // In the other variant the name must stay free, because create refuses a taken one.
      if (claimed) home_.writeFile(fs::path(path).filename().string(), "");
      // The rig is put together by hand because Rig::make returns with the writer already started,
      // and several cases act before that point.
      Rig rig;
      rig.writer =
          claimed ? AssetWriter::createForClaimedFile(path, media::MovieFileType::QuickTimeMovie) : makeWriter(path);
      ASSERT_TRUE(rig.writer);
      rig.video = AssetWriterInput::create(MediaType::Video, writertest::videoSettings(320, 240));
      rig.adaptor = PixelBufferAdaptor::create(rig.video, Value::dictionary());
      ASSERT_TRUE(rig.adaptor && rig.writer->addInput(rig.video));
      c.act(rig);
      // A file made by the writer exists only once writing has started.
      EXPECT_EQ(fs::exists(path), c.kept) << "a claimed file is left as a made one would be";
    }
  }

  // The claimed name now holds another file: it stays when the writer gives up.
  const std::string path = moviePath("replaced.MOV");
  home_.writeFile("replaced.MOV", "");
  auto writer = AssetWriter::createForClaimedFile(path, media::MovieFileType::QuickTimeMovie);
  ASSERT_TRUE(writer);
  // The claimed file lives on under another name while a new file takes its path. A writer that
  // went by the path alone would delete the new file when released.
  fs::rename(path, moviePath("moved.MOV"));
  home_.writeFile("replaced.MOV", "someone else's");
  writer.reset();
  EXPECT_EQ(readAll(path), "someone else's");
}

// ---- Inputs and readiness ----

TEST_F(WriterRulesTest, InputsAreFixedAtTheStartAndTakeSamplesOnlyWhileTheSessionRuns) {
  auto writer = makeWriter(moviePath());
  ASSERT_TRUE(writer);
  // A start without inputs is only refused: the status stays Unknown rather than Failed, and the
  // same writer goes on to be used for the rest of the test.
  EXPECT_FALSE(writer->startWriting()) << "no inputs";
  EXPECT_EQ(writer->status(), AssetWriterStatus::Unknown);

  auto video = AssetWriterInput::create(MediaType::Video, writertest::videoSettings(320, 240));
  // Its settings equal those of the first video input, so its refusal below can't come from the
  // settings.
  auto secondVideo = AssetWriterInput::create(MediaType::Video, writertest::videoSettings(320, 240));
  auto audio = AssetWriterInput::create(MediaType::Audio, writertest::audioSettings());
  ASSERT_TRUE(video && secondVideo && audio);

  // Adaptors: one per video input, for BGRA pictures of the input's size.
  Value otherFormat = Value::dictionary();
  otherFormat.set(media::kPixelBufferPixelFormatTypeKey, media::fourCharCode('4', '2', '0', 'v'));
  Value otherSize = Value::dictionary();
  // Only the width is given, and it disagrees with the input's 320; one wrong attribute is enough
  // for a refusal.
  otherSize.set(media::kPixelBufferWidthKey, 640);
  // These refusals must not use up the input's single adaptor: the valid request for the same
  // input further down still has to succeed.
  EXPECT_FALSE(PixelBufferAdaptor::create(video, otherFormat));
  EXPECT_FALSE(PixelBufferAdaptor::create(video, otherSize));
  EXPECT_FALSE(PixelBufferAdaptor::create(audio, Value::dictionary()));
  Value attributes = Value::dictionary();
  // The attributes are optional, as the empty dictionaries used elsewhere show. Those that are
  // given here agree with the input.
  attributes.set(media::kPixelBufferOpenGLCompatibilityKey, true);
  attributes.set(media::kPixelBufferWidthKey, 320);
  attributes.set(media::kPixelBufferHeightKey, 240);
  attributes.set(media::kPixelBufferPixelFormatTypeKey, static_cast<std::int64_t>(media::kPixelFormat32BGRA));
  auto adaptor = PixelBufferAdaptor::create(video, attributes);
  ASSERT_TRUE(adaptor);
  EXPECT_EQ(adaptor->assetWriterInput(), video);
  EXPECT_FALSE(PixelBufferAdaptor::create(video, attributes)) << "a second adaptor";

  EXPECT_TRUE(writer->addInput(video));
  EXPECT_FALSE(writer->canAddInput(secondVideo)) << "one input per media type";
  auto otherWriter = makeWriter(moviePath("other.MOV"));
  EXPECT_FALSE(otherWriter->canAddInput(video)) << "an input belongs to one writer";
  EXPECT_TRUE(writer->addInput(audio));
  // Being added to a writer is not enough for readiness; the input also needs the session, which
  // begins further down.
  EXPECT_FALSE(video->isReadyForMoreMediaData());

  ASSERT_TRUE(writer->startWriting());
  EXPECT_EQ(writer->status(), AssetWriterStatus::Writing);
  EXPECT_TRUE(fs::exists(moviePath())) << "the file exists once writing has started";
  EXPECT_FALSE(writer->canAddInput(secondVideo));
  EXPECT_FALSE(writer->startWriting()) << "started already";
  video->setTransform(media::AffineTransform::rotation(1.0));
  // The late change is ignored without an error: the getter still returns the identity the input
  // began with.
  EXPECT_EQ(video->transform(), media::AffineTransform::identity()) << "the transform is fixed once writing starts";

  // Before the session starts nothing is taken.
  EXPECT_FALSE(video->isReadyForMoreMediaData());
  auto pixels = media::PixelBuffer::create(320, 240);
  // The same picture and time are offered three times: before the session, while held back, and
  // after release. Only the last is taken, so a refused attempt must not count as the previous
  // picture, or the third would fail for not being later.
  EXPECT_FALSE(adaptor->appendPixelBuffer(pixels, MediaTime(10, 1)));

  writer->startSessionAtSourceTime(MediaTime(10, 1));
  EXPECT_EQ(writer->sessionStartTime(), MediaTime(10, 1));
  EXPECT_TRUE(video->isReadyForMoreMediaData());
  EXPECT_TRUE(audio->isReadyForMoreMediaData());
  video->setHeldBack(true);
  EXPECT_FALSE(video->isReadyForMoreMediaData());
  EXPECT_FALSE(adaptor->appendPixelBuffer(pixels, MediaTime(10, 1)));
  video->setHeldBack(false);
  EXPECT_TRUE(adaptor->appendPixelBuffer(pixels, MediaTime(10, 1)));

  // Finishing is per input: video closes for good, while audio stays ready.
  video->markAsFinished();
  EXPECT_FALSE(video->isReadyForMoreMediaData());
  EXPECT_FALSE(adaptor->appendPixelBuffer(pixels, MediaTime(11, 1)));
  EXPECT_TRUE(audio->isReadyForMoreMediaData());

  // The sound input got no samples and was never marked finished, and the writer still completes.
  EXPECT_TRUE(writer->finishWriting());
  EXPECT_EQ(writer->status(), AssetWriterStatus::Completed);
  EXPECT_FALSE(audio->isReadyForMoreMediaData());
  // Three appends were refused above for coming at the wrong moment, yet no error remains on the
  // completed writer.
  EXPECT_FALSE(writer->error());
}

// ---- Refused samples ----

// Each bad sample is refused with a reason while the movie goes on: the pictures before and
// after it are all in the file, and nothing of the bad one is.
TEST_F(WriterRulesTest, BadSamplesAreRefusedAndTheMovieGoesOn) {
  using Append = std::function<bool(Rig&)>;
  // Makes an append of 1024 silent frames in the given format. The data is sized for its own
  // channel count, so the only thing wrong is the mismatch with the rig's 44100 Hz mono input. The
  // inner lambda copies rate and channels because it outlives this call.
  auto soundAt = [](int rate, int channels) {
    return [rate, channels](Rig& rig) {
      auto format = media::FormatDescription::audio(rate, channels);
      return rig.audio->appendSampleBuffer(media::SampleBuffer::audioSamples(
          std::vector<std::int16_t>(static_cast<std::size_t>(1024) * channels), format, rig.at(0.01)));
    };
  };
  struct Case {
    const char* name;
    // Returns what the input answered. The sound cases that need a previous buffer append that one
    // themselves first, and the refusal expected is that of the second.
    Append append;
  } cases[] = {
      {"a picture at the previous picture's time", [](Rig& r) { return r.appendPicture(99, r.at(2 / 30.0)); }},
      {"a picture before the previous one", [](Rig& r) { return r.appendPicture(99, r.at(1 / 30.0)); }},
      {"a picture before the session", [](Rig& r) { return r.appendPicture(99, r.at(-1.0)); }},
      {"a picture without a time", [](Rig& r) { return r.appendPicture(99, MediaTime::invalid()); }},
      {"a picture of another size",
       [](Rig& r) { return r.adaptor->appendPixelBuffer(media::PixelBuffer::create(322, 240), r.at(0.09)); }},
      {"no picture", [](Rig& r) { return r.adaptor->appendPixelBuffer(nullptr, r.at(0.09)); }},
      {"a sound buffer as a picture",
       [](Rig& r) {
         // A proper sound buffer in the rig's own format, so only the input it is sent to is
         // wrong.
         auto format = media::FormatDescription::audio(44100, 1);
         return r.video->appendSampleBuffer(
             media::SampleBuffer::audioSamples(std::vector<std::int16_t>(1024), format, r.at(0.09)));
       }},
      {"a picture as sound",
       [](Rig& r) {
         // The reverse: a picture of the right size and format, sent to the sound input.
         auto pixels = r.picture(99);
         auto format = media::FormatDescription::video(320, 240);
         return r.audio->appendSampleBuffer(media::SampleBuffer::videoFrame(pixels, format, r.at(0.09)));
       }},
      {"sound at another rate", soundAt(48000, 1)},
      {"sound with other channels", soundAt(44100, 2)},
      {"sound at the previous buffer's time", [](Rig& r) { return r.appendSound(0, 1024) && r.appendSound(0, 1024); }},
      {"sound before the previous buffer", [](Rig& r) { return r.appendSound(1024, 1024) && r.appendSound(512, 256); }},
      {"sound an hour after the previous buffer",
       [](Rig& r) { return r.appendSound(0, 1024) && r.appendSound(44100 * 3600, 1024); }},
  };
  int index = 0;
  for (const auto& c : cases) {
    const std::string path = moviePath(fmt::format("{}.MOV", index++));
    Rig rig = Rig::make(path, {});
    ASSERT_TRUE(rig.writer);
    // Pictures at 0, 1/30 and 2/30 s give the cases a previous picture to clash with. The cases at
    // 0.09 s lie between 2/30 (0.067) and 3/30 (0.1), so their time is in order and they are
    // refused for what they hold.
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(rig.appendPicture(n, rig.at(n / 30.0)));
    EXPECT_FALSE(c.append(rig)) << c.name;
    // A refused sample sets the writer's error but doesn't fail it, so an error alone doesn't mean
    // that the movie is lost; the status tells.
    EXPECT_EQ(rig.writer->status(), AssetWriterStatus::Writing) << c.name;
    ASSERT_TRUE(rig.writer->error()) << c.name;
    EXPECT_FALSE(rig.writer->error()->localizedFailureReason.empty()) << c.name;
    // Had the refused sample moved the previous time on, as one at 0.09 s might, or closed the
    // input, this picture would show it.
    EXPECT_TRUE(rig.appendPicture(3, rig.at(3 / 30.0))) << c.name;
    ASSERT_TRUE(rig.writer->finishWriting()) << c.name;
    const auto pictures = movieprobe::pictures(path);
    // Four pictures numbered 0 to 3: a refused one that slipped in would raise the count or show
    // up as 99.
    ASSERT_EQ(pictures.size(), 4u) << c.name;
    for (std::size_t i = 0; i < pictures.size(); ++i) EXPECT_EQ(pictures[i].counter.value_or(999), i) << c.name;
  }
}

// ---- Sound timelines ----

// Sound buffers are laid end to end as their times say: small stamping jitter is joined over,
// a late buffer leaves silence before it, an overlapping one (even one starting before the
// previous buffer) is cut to the part not yet written.
TEST_F(WriterRulesTest, SoundBuffersJoinAsTheirTimesSay) {
  // `first` decides both the tone's phase and the stamp, so buffers that overlap carry identical
  // sound in the shared part and a correct join can't be heard. `jitter` moves only the stamp.
  struct Buffer {
    std::int64_t first;  // first sample of its tone
    int frames;
    int jitter = 0;  // samples added to its stamp
  };
  struct Case {
    const char* name;
    std::vector<Buffer> buffers;
    // The length before the encoder fills up its last frame.
    std::int64_t expectedSamples;
    // Equal ends, the default, mean that no silence is expected; such cases get the check for
    // clicks instead.
    std::pair<std::int64_t, std::int64_t> silence{0, 0};  // a span that must be silent
  };
  std::vector<Buffer> even, jittered, late, overlapping, reachingBack;
  // Twenty buffers of 1024 make 20480 samples. In the overlapping row, buffer 10 runs from 9728 to
  // 11264, so its first 512 samples are already written. In the reaching-back row it runs from
  // 8704 to 11264, before buffer 9's start at 9216, and 1536 are cut. Both end where buffer 11
  // begins.
  for (int i = 0; i < 20; ++i) {
    even.push_back({i * 1024, 1024});
    // Even buffers are stamped 100 samples early and odd ones 100 late, so neighbours seem to
    // overlap or gap by 200 in turn, and the first is stamped just before the session. The total
    // must still come to 20480.
    jittered.push_back({i * 1024, 1024, (i % 2 ? 1 : -1) * 100});  // 2.3 ms either way
    late.push_back({i * 1024 + (i >= 10 ? 22050 : 0), 1024});      // half a second missing
    // The 11th buffer starts 512 samples early, repeating the end of the 10th.
    overlapping.push_back({i == 10 ? i * 1024 - 512 : i * 1024, i == 10 ? 1536 : 1024});
    // The 11th buffer starts before the 10th did (as sound moved back by a paused span can).
    reachingBack.push_back({i == 10 ? i * 1024 - 1536 : i * 1024, i == 10 ? 2560 : 1024});
  }
  // In the late case the gap runs from 10240 to 32290. The span that must be silent is 11264 to
  // 31266, one frame of 1024 in from either edge, because a lossy encoder can spread sound a
  // little across the edges.
  const Case cases[] = {
      {"buffers end to end", even, 20 * 1024},
      {"stamps a little off", jittered, 20 * 1024},
      {"a late buffer", late, 20 * 1024 + 22050, {10 * 1024 + 1024, 10 * 1024 + 22050 - 1024}},
      {"an overlapping buffer", overlapping, 20 * 1024},
      {"a buffer reaching back past the previous one", reachingBack, 20 * 1024},
  };
  int index = 0;
  for (const auto& c : cases) {
    const std::string path = moviePath(fmt::format("sound{}.MOV", index++));
    RigOptions options;
    // Without a video input the movie holds sound alone, so no pictures have to be supplied.
    options.picture = false;
    Rig rig = Rig::make(path, options);
    ASSERT_TRUE(rig.writer);
    for (const auto& b : c.buffers) {
      ASSERT_TRUE(rig.appendSound(b.first, b.frames, MediaTime(b.jitter, 44100))) << c.name << " at " << b.first;
    }
    ASSERT_TRUE(rig.writer->finishWriting()) << c.name;
    const auto sound = movieprobe::sound(path);
    // The encoder ends on a whole frame of 1024.
    EXPECT_GE(static_cast<std::int64_t>(sound.samples.size()), c.expectedSamples) << c.name;
    // Less than one frame of padding is allowed. The late case has 42530 samples, which is 41.5
    // frames, so it ends at 42 * 1024 = 43008, below the limit of 43554.
    EXPECT_LT(static_cast<std::int64_t>(sound.samples.size()), c.expectedSamples + 1024) << c.name;
    // The RMS level of a sine is its amplitude over the square root of two: 0.3 gives about 0.212.
    const double toneLevel = writertest::kToneAmplitude / std::sqrt(2.0);
    // Measures the tone before buffer 10, where the uneven rows differ, and leaves out the first
    // two frames.
    EXPECT_NEAR(movieprobe::rms(sound.samples, 2048, 10 * 1024), toneLevel, 0.03) << c.name;
    // Measures the tone near the end. In the late case this is 34338 to 41506, well past the gap,
    // so it shows that sound resumes at full level.
    EXPECT_NEAR(movieprobe::rms(sound.samples, c.expectedSamples - 8 * 1024, c.expectedSamples - 1024), toneLevel, 0.03)
        << c.name;
    if (c.silence.second > c.silence.first) {
      EXPECT_LT(movieprobe::rms(sound.samples, c.silence.first, c.silence.second), 0.01) << c.name;
    }
    // No click where buffers meet: a 440 Hz tone at this level moves at most ~0.02 per sample.
    float jump = 0;
    // Two frames at either end are left out, where the tone starts and stops. Writing the bound as
    // i + 2048 avoids subtracting from an unsigned size, which would wrap around for a very short
    // result.
    for (std::size_t i = 2048; i + 2048 < sound.samples.size(); ++i) {
      // A case with silence has real edges in its tone, so it is not searched; `jump` stays 0 and
      // the check below passes.
      if (c.silence.second > c.silence.first) break;
      jump = std::max(jump, std::abs(sound.samples[i] - sound.samples[i - 1]));
    }
    EXPECT_LT(jump, 0.05) << c.name;
  }
}

// ---- Failures ----

TEST_F(WriterRulesTest, AFolderThatGoesAwayBeforeTheStartFailsTheWriter) {
  const std::string folder = home_.file("movies");
  fs::create_directories(folder);
  const std::string path = folder + "/movie.MOV";
  // The writer is made while the folder still exists, so creation succeeds and the trouble appears
  // only at the start.
  auto writer = makeWriter(path);
  ASSERT_TRUE(writer);
  auto video = AssetWriterInput::create(MediaType::Video, writertest::videoSettings(320, 240));
  ASSERT_TRUE(writer->addInput(video));
  fs::rename(folder, home_.file("moved"));
  // With a plain file at the folder's name, the movie's path can no longer be opened.
  home_.writeFile("movies", "a file where the folder was");

  EXPECT_FALSE(writer->startWriting());
  // Here a failed start is final, unlike a start without inputs, which leaves the status at
  // Unknown.
  EXPECT_EQ(writer->status(), AssetWriterStatus::Failed);
  ASSERT_TRUE(writer->error());
  EXPECT_FALSE(writer->error()->localizedDescription.empty());
  EXPECT_NE(writer->error()->localizedFailureReason.find("movie.MOV"), std::string::npos);
  EXPECT_FALSE(video->isReadyForMoreMediaData());
  // Finishing a failed writer is answered with false, and the status must stay Failed.
  EXPECT_FALSE(writer->finishWriting());
  EXPECT_EQ(writer->status(), AssetWriterStatus::Failed);
  // The folder was moved before the start, so anything found in it would have been left there by
  // making the writer.
  EXPECT_TRUE(fs::is_empty(home_.file("moved")));
}

// A failure anywhere (as a full disk would give) leaves the writer Failed with its reason, takes
// no more samples and finishes as a failure; one at the start leaves no file behind.
TEST_F(WriterRulesTest, InjectedFailuresAreReportedAsValues) {
  using Point = AssetWriter::FailurePoint;
  struct Case {
    Point point;
    // Whether a file is still at the path after the failed finish.
    bool fileLeft;
  } cases[] = {{Point::StartWriting, false}, {Point::Append, true}, {Point::Finish, true}};
  for (const auto& c : cases) {
    const std::string path = moviePath(fmt::format("failing{}.MOV", static_cast<int>(c.point)));
    // Armed before the writer exists: the failure has to wait for its own point, so with Finish
    // both the start and the append go through first.
    AssetWriter::injectFailure(c.point);
    auto writer = makeWriter(path);
    auto video = AssetWriterInput::create(MediaType::Video, writertest::videoSettings(320, 240));
    auto adaptor = PixelBufferAdaptor::create(video, Value::dictionary());
    ASSERT_TRUE(writer && writer->addInput(video));
    const bool started = writer->startWriting();
    EXPECT_EQ(started, c.point != Point::StartWriting);
    // Called even after a failed start, like the append and the finish below: the later calls must
    // give an answer and not crash.
    writer->startSessionAtSourceTime(MediaTime::zero());
    auto pixels = media::PixelBuffer::create(320, 240);
    const bool appended = adaptor->appendPixelBuffer(pixels, MediaTime(0, 30));
    // Only the Finish case gets its picture in. With StartWriting the writer never started, and
    // with Append this is the call that fails.
    EXPECT_EQ(appended, started && c.point != Point::Append);
    if (c.point == Point::Append) {
      // The failure strikes once and was used up by the first append, and this time is later than
      // the last, so the refusal comes from the writer having failed.
      EXPECT_FALSE(adaptor->appendPixelBuffer(pixels, MediaTime(1, 30)));
    }
    EXPECT_FALSE(writer->finishWriting());
    EXPECT_EQ(writer->status(), AssetWriterStatus::Failed);
    ASSERT_TRUE(writer->error());
    // The original reason must outlast the refused calls that came after it.
    EXPECT_NE(writer->error()->localizedFailureReason.find("injected"), std::string::npos);
    EXPECT_EQ(fs::exists(path), c.fileLeft);
  }
  // A failure while creating leaves no writer whose error could be read, so the reason has to
  // arrive through the out parameter.
  AssetWriter::injectFailure(Point::Create);
  media::MediaError error;
  EXPECT_FALSE(AssetWriter::create(moviePath("never.MOV"), media::MovieFileType::QuickTimeMovie, &error));
  EXPECT_NE(error.localizedFailureReason.find("injected"), std::string::npos);
  EXPECT_TRUE(makeWriter(moviePath("next.MOV"))) << "the failure strikes once";
}

TEST_F(WriterRulesTest, CancellingRemovesTheMovie) {
  Rig rig = Rig::make(moviePath(), {});
  ASSERT_TRUE(rig.writer);
  // Half a second gives 15 pictures and 22050 sound samples, so there is real content to be thrown
  // away.
  rig.record(0.5, 30);
  rig.writer->cancelWriting();
  EXPECT_EQ(rig.writer->status(), AssetWriterStatus::Cancelled);
  EXPECT_FALSE(fs::exists(moviePath()));
  EXPECT_FALSE(rig.video->isReadyForMoreMediaData());
  // A cancelled writer can't be finished afterwards; the call reports false.
  EXPECT_FALSE(rig.writer->finishWriting());
}

TEST_F(WriterRulesTest, FinishingWithoutSamplesCompletes) {
  Rig rig = Rig::make(moviePath(), {});
  ASSERT_TRUE(rig.writer);
  bool called = false;
  // The handler captures a local by reference and the flag is read on the next line, so the test
  // relies on the handler running before this call returns.
  rig.writer->finishWritingWithCompletionHandler([&] { called = true; });
  EXPECT_TRUE(called);
  EXPECT_EQ(rig.writer->status(), AssetWriterStatus::Completed);
}

}  // namespace
