#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KNSVideoProcessorDelegate.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/MediaTime.h"
#include "platform/media/SampleBuffer.h"

inline constexpr const char* kAlertButtonOK = "OK";

// The writer stage of the capture object: one movie per recording from the frames (already
// filtered in place by the render control) and the sound buffers that capture hands over, with
// the recording states (start, pause, resume, stop, a start given up) and the delegate's recording
// callbacks. KNSVideoProcessor owns it and keeps its recording methods as the entry points.
//
// Threads. Every member below that is not atomic belongs to "Movie Writing Queue", and so do the
// recording callbacks; the entry points only read atomics and queue work there, in the order they
// are called, so starts, samples, pauses and stops apply strictly in that order.
class KNSMovieRecorder : public std::enable_shared_from_this<KNSMovieRecorder> {
 public:
  // What the recorder asks of the capture side, always on "Movie Writing Queue".
  struct Links {
    // The recording callbacks' receiver, or null.
    std::function<std::shared_ptr<KNSVideoProcessorDelegate>()> delegate;
    // The orientation pair of the moment: how the movie is to be shown, how the camera delivers.
    std::function<std::pair<int, int>()> orientations;
    // Whether the microphone is on.
    std::function<bool()> recordsSound;
    // Sets the video queue's record flag, by work queued there (so frames in between keep theirs).
    std::function<void(bool recording)> setRecordFlagLater;
  };

  // Taps for tests and tools, each run on "Movie Writing Queue" before the writer acts: every
  // sample handed off while recording (with the kind of output that delivered it), and every stop
  // request as it reaches the queue; and every frame dropped because it waited too long for the
  // writer.
  struct Hooks {
    std::function<void(const media::SampleBufferRef&, media::MediaType)> writeSampleBuffer;
    std::function<void()> stopRecording;
    std::function<void(const media::SampleBufferRef&)> frameDroppedBehind = {};
  };

  static std::shared_ptr<KNSMovieRecorder> create(std::shared_ptr<foundation::DispatchQueue> movieWritingQueue,
                                                  Links links);
  KNSMovieRecorder(const KNSMovieRecorder&) = delete;
  KNSMovieRecorder& operator=(const KNSMovieRecorder&) = delete;

  // ---- Entry points (any thread); KNSVideoProcessor's recording methods tell what they do ----
  // `hasMicrophone`: the session had one when the start was asked for; `audioConnection` is
  // enabled on the queue when the start is accepted.
  void startRecording(bool hasMicrophone, std::shared_ptr<media::CaptureConnection> audioConnection);
  bool pauseRecording(bool paused);
  bool pauseRecording();
  void stopRecording();
  // One sample of a recording, from the frame or sound callback.
  void handOff(const media::SampleBufferRef& sample, media::MediaType type);
  void setHooks(Hooks hooks);

  bool isRecording() const { return recording_.load(); }
  // A stop has been asked for since the last start was (the stop itself runs on the queue).
  bool isStopRequested() const { return stopRequested_.load(); }
  bool m_bPauseRecording() const { return m_bPauseRecording_.load(); }
  // The movie of the current or last recording (a start given up leaves the one before).
  std::string m_strCurrentVideoFile() const;
  // Claims the next movie file (KNSMediaFiles) and makes it the current one; false with `error`
  // set, the current file unchanged, when none can be claimed.
  bool updateNewVideoFilePath(media::MediaError* error);

  // The movie's average bit rate: the pixel count times 4.5 from 640x480 up, else times 2.5,
  // multiplied in single precision and truncated.
  static std::int64_t averageBitRateForDimensions(int width, int height);
  // The display transform of a movie: the rotation by the angle of `referenceOrientation` less
  // the angle of `videoOrientation` (capture orientation 2: pi, 3: -pi/2, 4: pi/2, others 0).
  static media::AffineTransform transformForOrientations(int referenceOrientation, int videoOrientation);

 private:
  KNSMovieRecorder(std::shared_ptr<foundation::DispatchQueue> movieWritingQueue, Links links);

  // ---- States (KNSMovieRecorder.cpp) ----
  void startOnQueue(bool hasMicrophone, const std::shared_ptr<media::CaptureConnection>& audio);
  void startTimedOut(std::uint64_t startNumber);
  // Gives up the pending start, showing `error` when there is one.
  void abandonStart(const std::optional<media::MediaError>& error);
  void stopOnQueue();
  void finishRecording();
  void resetRecordingState();
  void handleSample(const media::SampleBufferRef& sample, media::MediaType type);
  // Makes the input of the sample's kind when it is still missing.
  void prepareInput(const media::SampleBuffer& sample, media::MediaType type);
  // The inputs have just become ready: the writer starts with `sample`, and the recording with it.
  bool beginMovie(const media::SampleBuffer& sample);
  // Frames that reached a ready video input before the sound input was ready (the last few),
  // and their writing once the movie has begun.
  void holdFrame(const media::SampleBufferRef& sample);
  void writeHeldFrames();
  bool inputsReady() const { return readyToRecordVideo_ && (readyToRecordAudio_ || recordingWithoutSound_); }
  std::shared_ptr<KNSVideoProcessorDelegate> delegate() const { return links_.delegate(); }

  // ---- Writing (KNSMovieRecorderWriting.cpp) ----
  bool setupAssetWriterVideoInput(const media::FormatDescription& format);
  bool setupAssetWriterAudioInput(const media::FormatDescription& format);
  // Starts the writer's file and its session at `startTime`; false with `error` set when it can't.
  bool startWriter(media::MediaTime startTime, media::MediaError* error);
  void writeSampleBuffer(const media::SampleBufferRef& sample, media::MediaType type);
  void writeVideoFrame(const media::SampleBufferRef& sample);
  void writeSound(const media::SampleBufferRef& sample);
  void reportProgress();
  void writerFailed();
  static void showError(const media::MediaError& error);

  const std::shared_ptr<foundation::DispatchQueue> movieWritingQueue_;
  const Links links_;
  Hooks hooks_;

  std::shared_ptr<media::AssetWriter> assetWriter_;  // null when idle
  std::shared_ptr<media::AssetWriterInput> assetWriterVideoIn_;
  std::shared_ptr<media::AssetWriterInput> assetWriterAudioIn_;
  std::shared_ptr<media::PixelBufferAdaptor> m_VideoInputAdaptor_;
  bool readyToRecordVideo_ = false;
  bool readyToRecordAudio_ = false;
  bool hasMicrophone_ = true;                        // the session had one when the start was asked for
  bool recordingWithoutSound_ = false;               // pictures only: no microphone, or none heard in time
  bool recordingWillBeStarted_ = false;              // a start was accepted, the inputs are not both ready
  bool recordingWillBeStopped_ = false;              // the writer is finishing
  std::uint64_t startNumber_ = 0;                    // counts accepted starts, so a timeout finds its own
  std::string claimedMovieFile_;                     // the pending start's file, removed if it is given up
  std::string movieBeforeStart_;                     // m_strCurrentVideoFile before the pending start
  bool writerFailureShown_ = false;                  // the writer failed and its error is up
  media::MediaTime firstFrameTime_;                  // of the first frame that reached the writer
  media::MediaTime m_movieStartTime_;                // the writer's session start
  media::MediaTime m_emptyVideoTimeLength_;          // the cut span: paused time cut out so far
  media::MediaTime m_lastAbsVideoPresentationTime_;  // capture time of the last frame at a ready input
  media::MediaTime m_curVideoPresentationTime_;      // movie time of the last written frame; invalid before
  std::deque<media::SampleBufferRef> heldFrames_;    // see holdFrame

  // Read from any thread.
  std::atomic<bool> recording_{false};
  std::atomic<bool> m_bPauseRecording_{false};
  std::atomic<bool> stopRequested_{false};   // callers' side, like pauseRequested_
  std::atomic<bool> pauseRequested_{false};  // the last accepted pause request (callers' side)
  std::atomic<bool> m_bEnablePause_{false};  // a frame of this recording reached a ready input
  std::atomic<std::shared_ptr<const std::string>> m_strCurrentVideoFile_;
};
