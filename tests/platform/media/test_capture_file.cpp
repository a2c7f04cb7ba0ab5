// The file camera and file microphone: a clip the test makes itself, played through a capture
// session in a loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "capture_test_support.h"
#include "platform/media/FfmpegHandles.h"
#include "platform/media/FileCapture.h"
#include "platform/media/SessionPresets.h"

namespace {

using capturetest::CaptureTest;
using media::MediaTime;
namespace ff = media::ff;

// The members follow the byte order of the pixels, blue first, both in the BGR0 frames written and
// in the pictures read back.
struct Colour {
  std::uint8_t b, g, r;
};
constexpr Colour kClipColours[3] = {{0, 0, 220}, {0, 200, 0}, {210, 30, 0}};  // red, green, blue
constexpr int kClipFps = 10;
constexpr std::int16_t kClipLevels[3] = {1000, -2000, 3000};
// 44100 * 3 / 10 = 13230 samples, which divides evenly into three levels of 4410, so level i
// sounds for exactly as long as picture i shows.
constexpr int kClipSamples = 44100 * 3 / kClipFps;  // 0.3 s, as long as the pictures

// The index may run past the end of the clip and wraps, so this serves both to write the sound and
// to predict the loop. Sample 9000 gives 9000 / 4410 = 2, level 3000; sample 13230 wraps to 0,
// level 1000.
std::int16_t clipSample(int i) { return kClipLevels[(i % kClipSamples) / (kClipSamples / 3)]; }

// Writes a 64x48 clip of three frames (red, green, blue at 10 a second) with 0.3 s of mono
// sound in three steady levels: lossless codecs, so what comes out can be compared exactly.
bool writeClip(const std::string& path, bool withSound) {
  AVFormatContext* output = nullptr;
  if (avformat_alloc_output_context2(&output, nullptr, "matroska", path.c_str()) < 0) return false;
  // From here the deleter owns the context, so the early returns below need no cleanup of their
  // own.
  std::unique_ptr<AVFormatContext, ff::OutputCloser> format(output);
  const AVCodec* videoCodec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
  const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
  AVStream* videoStream = avformat_new_stream(format.get(), nullptr);
  std::unique_ptr<AVCodecContext, ff::CodecFreer> venc(avcodec_alloc_context3(videoCodec));
  venc->width = 64;
  venc->height = 48;
  venc->pix_fmt = AV_PIX_FMT_BGR0;
  venc->time_base = {1, kClipFps};
  if (avcodec_open2(venc.get(), videoCodec, nullptr) < 0) return false;
  // Copied only after the encoder is open, since opening may fill in extra data that the stream's
  // header needs.
  avcodec_parameters_from_context(videoStream->codecpar, venc.get());
  videoStream->time_base = venc->time_base;
  AVStream* audioStream = nullptr;
  std::unique_ptr<AVCodecContext, ff::CodecFreer> aenc;
  if (withSound) {
    audioStream = avformat_new_stream(format.get(), nullptr);
    aenc.reset(avcodec_alloc_context3(audioCodec));
    aenc->sample_rate = 44100;
    aenc->sample_fmt = AV_SAMPLE_FMT_S16;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    av_channel_layout_copy(&aenc->ch_layout, &mono);
    aenc->time_base = {1, 44100};
    if (avcodec_open2(aenc.get(), audioCodec, nullptr) < 0) return false;
    avcodec_parameters_from_context(audioStream->codecpar, aenc.get());
    audioStream->time_base = aenc->time_base;
  }
  if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
  if (avformat_write_header(format.get(), nullptr) < 0) return false;

  std::unique_ptr<AVPacket, ff::PacketFreer> packet(av_packet_alloc());
  auto drain = [&](AVCodecContext* enc, AVStream* stream) {
    // Runs until the encoder wants more input or, after a flush, has nothing left.
    while (avcodec_receive_packet(enc, packet.get()) == 0) {
      // Writing the header may replace the time base asked for, so the stream's own is read here.
      // Matroska counts in milliseconds: a sound packet at 4410 in 1/44100 becomes 100.
      av_packet_rescale_ts(packet.get(), enc->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // The muxer takes over the packet's data and leaves the packet blank, so one packet serves
      // the whole clip.
      av_interleaved_write_frame(format.get(), packet.get());
    }
  };
  std::unique_ptr<AVFrame, ff::FrameFreer> frame(av_frame_alloc());
  for (int i = 0; i < 3; ++i) {
    // The format and size have to be set before the buffer is allocated, and again in each round,
    // because av_frame_unref resets them.
    frame->format = AV_PIX_FMT_BGR0;
    frame->width = 64;
    frame->height = 48;
    av_frame_get_buffer(frame.get(), 0);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        // Rows are linesize bytes apart, which may be more than the 64 * 4 = 256 that the pixels
        // take.
        std::uint8_t* p = frame->data[0] + y * frame->linesize[0] + x * 4;
        p[0] = kClipColours[i].b;
        p[1] = kClipColours[i].g;
        p[2] = kClipColours[i].r;
        p[3] = 0;
      }
    frame->pts = i;
    avcodec_send_frame(venc.get(), frame.get());
    drain(venc.get(), videoStream);
    // The encoder keeps its own reference if it needs one. The frame must be blank before it is
    // given a sound buffer, or the picture's would leak.
    av_frame_unref(frame.get());
    if (withSound) {
      const int per = kClipSamples / 3;
      frame->format = AV_SAMPLE_FMT_S16;
      // PCM has no fixed frame size, so all 4410 samples of a level go in as one frame.
      frame->nb_samples = per;
      frame->sample_rate = 44100;
      AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
      av_channel_layout_copy(&frame->ch_layout, &mono);
      av_frame_get_buffer(frame.get(), 0);
      auto* samples = reinterpret_cast<std::int16_t*>(frame->data[0]);
      for (int s = 0; s < per; ++s) samples[s] = clipSample(i * per + s);
      // Counted in samples (0, 4410, 8820), while the picture's time counts in tenths of a second
      // (0, 1, 2); both mean the same moments.
      frame->pts = i * per;
      avcodec_send_frame(aenc.get(), frame.get());
      drain(aenc.get(), audioStream);
      av_frame_unref(frame.get());
    }
  }
  // A null frame tells the encoder that the input has ended, so the drain gets out whatever it
  // still holds. Both encoders have to be emptied before the trailer is written.
  avcodec_send_frame(venc.get(), nullptr);
  drain(venc.get(), videoStream);
  if (aenc) {
    avcodec_send_frame(aenc.get(), nullptr);
    drain(aenc.get(), audioStream);
  }
  return av_write_trailer(format.get()) == 0;
}

// Which clip frame a delivered picture shows, by its middle pixel; -1 for none.
int clipFrameOf(const media::PixelBuffer& pixels) {
  const std::uint8_t* p = pixels.pixel(pixels.width() / 2, pixels.height() / 2);
  for (int i = 0; i < 3; ++i) {
    // A difference of 2 in each channel leaves room for rounding, yet the three colours are far
    // too unlike to be confused.
    if (std::abs(p[0] - kClipColours[i].b) <= 2 && std::abs(p[1] - kClipColours[i].g) <= 2 &&
        std::abs(p[2] - kClipColours[i].r) <= 2)
      return i;
  }
  return -1;
}

class CaptureFile : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    // mkdtemp writes the real name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kapp-clip-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    folder = pattern;
    clip = folder + "/clip.mkv";
    // A fatal failure in SetUp keeps the test body from running, so no test plays a clip that was
    // not written.
    ASSERT_TRUE(writeClip(clip, true));
  }
  void TearDown() override {
    CaptureTest::TearDown();
    // Removed after the base class has torn down, so the clip is still there while that runs.
    std::filesystem::remove_all(folder);
  }
  std::string folder, clip;
};

TEST_F(CaptureFile, CameraLoopsTheClipAtItsOwnPaceScaledToThePreset) {
  ASSERT_TRUE(media::CaptureDeviceRegistry::configure("file:" + clip, "none"));
  buildSession(media::kCaptureDevicePositionBack, false);
  ASSERT_TRUE(session->setSessionPreset(media::kSessionPresetLow));
  session->startRunning();
  step(0.0);
  // The step of zero gives the first picture and these eight the rest: nine frames, the clip three
  // times over.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(step(0.1), 1u) << i;
  const auto frames = videoRecorder->video();
  ASSERT_EQ(frames.size(), 9u);
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].size, (media::FrameSize{192, 144}));
    EXPECT_EQ(clipFrameOf(*frames[i].sample->imageBuffer()), static_cast<int>(i % 3));
    // The clip was written with 0 in the fourth byte, so the 255 is put there on the way.
    EXPECT_EQ(frames[i].sample->imageBuffer()->pixel(0, 0)[3], 255);
    if (i > 0) {
      EXPECT_EQ(frames[i].sample->presentationTimeStamp() - frames[i - 1].sample->presentationTimeStamp(),
                MediaTime(1, 10))
          << "the loop carries the time line on";
    }
  }
}

TEST_F(CaptureFile, ConnectionLimitSkipsFramesThatComeTooSoonAndCropKeepsProportions) {
  ASSERT_TRUE(media::CaptureDeviceRegistry::configure("file:" + clip, "none"));
  buildSession(media::kCaptureDevicePositionBack, false);
  ASSERT_TRUE(session->setSessionPreset(media::kSessionPreset1280x720));  // 16:9 from a 4:3 clip
  // 120/600 is 0.2 s. Clip frames come at 0, 0.1 up to 0.6 s; those at 0, 0.2, 0.4 and 0.6 pass,
  // numbers 0, 2, 4 and 6, which modulo 3 show pictures 0, 2, 1, 0.
  videoOutput->connectionWithMediaType(media::MediaType::Video)->setVideoMinFrameDuration(MediaTime(120, 600));
  session->startRunning();
  step(0.0);
  for (int i = 0; i < 6; ++i) step(0.1);
  std::vector<int> shown;
  for (const auto& f : videoRecorder->video()) {
    shown.push_back(clipFrameOf(*f.sample->imageBuffer()));
    EXPECT_EQ(f.size, (media::FrameSize{1280, 720}));
    // Cropped, not letter-boxed: the corners show the picture too.
    const std::uint8_t* corner = f.sample->imageBuffer()->pixel(0, 0);
    // The channels of the clip's colours add up to 220, 200 and 240, while a black bar would give
    // 0.
    EXPECT_GT(corner[0] + corner[1] + corner[2], 150);
  }
  EXPECT_EQ(shown, (std::vector<int>{0, 2, 1, 0})) << "every other frame of the 10 fps clip at 5 fps";
}

TEST_F(CaptureFile, MicrophonePlaysTheSoundOfTheFileInALoop) {
  ASSERT_TRUE(media::CaptureDeviceRegistry::configure("synthetic", "file:" + clip));
  buildSession(media::kCaptureDevicePositionBack, true);
  session->startRunning();
  step(0.0);
  step(1.0);
  // An empty block run in turn waits for the buffers already queued, so the recorder is complete
  // when it is read.
  audioQueue->sync([] {});
  const auto buffers = audioRecorder->audio();
  ASSERT_EQ(buffers.size(), 43u);
  std::vector<std::int16_t> sound;
  for (const auto& b : buffers) {
    EXPECT_EQ(b.sample->formatDescription()->sampleRate(), 44100);
    sound.insert(sound.end(), b.sample->audioData().begin(), b.sample->audioData().end());
  }
  // More than 39690 samples, so the comparison below crosses the seam of the loop three times.
  // Sample numbers simply run on, so a gap or a repeat at a seam would shift what follows.
  ASSERT_GT(sound.size(), static_cast<size_t>(3 * kClipSamples));
  for (size_t i = 0; i < sound.size(); ++i) ASSERT_EQ(sound[i], clipSample(static_cast<int>(i))) << "sample " << i;
}

TEST_F(CaptureFile, FilesWithoutWhatTheDeviceNeedsAreRefusedAtOpen) {
  const std::string silent = folder + "/silent.mkv";
  ASSERT_TRUE(writeClip(silent, false));
  const std::string junk = folder + "/junk.mov";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // camera opens the file.
  std::ofstream(junk) << "this is not a movie";

  media::FileMicrophoneSource noSound(silent);
  foundation::Status status = noSound.open();
  EXPECT_FALSE(status);
  EXPECT_NE(status.error().find("no audio stream"), std::string::npos) << status.error();
  media::FileCameraSource noMovie(junk);
  EXPECT_FALSE(noMovie.open());
  // After a failed open the source can still be asked: it gives no time and no picture.
  EXPECT_FALSE(noMovie.nextFrameTime(MediaTime()).isValid());
  auto buffer = media::PixelBuffer::create(8, 8);
  EXPECT_FALSE(noMovie.readFrame(*buffer, {}));

  media::FileCameraSource camera(clip);
  ASSERT_TRUE(camera.open());
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(camera.nextFrameTime(MediaTime()).isValid());
    ASSERT_TRUE(camera.readFrame(*buffer, {}));
  }
  // Seven reads of a three-frame clip: the fourth and the seventh each start it again, which makes
  // two loops.
  EXPECT_EQ(camera.loopCount(), 2);
}

}  // namespace
