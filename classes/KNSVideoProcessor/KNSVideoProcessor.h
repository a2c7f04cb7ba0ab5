#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KNSAlertView.h"
#include "KNSVideoProcessorDelegate.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/gl/Pixels.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/MediaTime.h"
#include "platform/media/SampleBuffer.h"

// User-defaults key of the camera in use (1 back, 2 front).
inline constexpr const char* kAVCaptureDevicePosition = "AVCaptureDevicePosition";

inline constexpr const char* kMovieWritingQueueLabel = "Movie Writing Queue";
inline constexpr const char* kVideoProcessingQueueLabel = "Video Processing Queue";
inline constexpr const char* kAudioProcessingQueueLabel = "Audio Processing Queue";

inline constexpr const char* kCouldNotLaunchCameraTitle = "Could not launch camera!";
inline constexpr const char* kAlertButtonOK = "OK";
// The title of the alert of a recording that could not be made or went wrong.
inline constexpr const char* kRecordingFailedTitle = "The movie could not be recorded";

// The media files, in the Documents folder.
inline constexpr const char* kCapturedMoviesFolder = "captured_movies";
// One movie per recording, named by the whole seconds since 2001-01-01 UTC at its start: the
// "%d.MOV" form, with a 64-bit number so the names don't wrap in 2069.
inline constexpr const char* kMovieFileNameFormat = "%lld.MOV";
inline constexpr const char* kCapturedPhotosFolder = "captured_photos";
// Holds PNG data despite its name; readers tell the format by the content.
inline constexpr const char* kLastCapturedFrameFileName = "last_captured_frame.jpg";

// The one capture and recording object of the process (KOGLRenderModel makes it and keeps it
// for the run): the session with camera and microphone, the frame and sound callbacks, preset
// changes, the camera controls and the orientation bookkeeping; the movie writer with its
// recording states (start, pause, resume, stop); and the media files (movie names, free space,
// the last-frame image, saving a movie to the photo album).
//
// Threads. The session calls, the preset call and the camera controls run on the caller's
// thread (the main thread in the application). Frames arrive on "Video Processing Queue" and
// go synchronously to the delegate; sound arrives on "Audio Processing Queue"; the level, the
// runtime-error alert and the reopening of the preset gate happen on the main queue; the preset
// itself is applied on the background queue. All writer state and every recording callback
// belong to "Movie Writing Queue". Fields that several of these touch are atomics.
class KNSVideoProcessor : public media::CaptureOutputSampleBufferDelegate,
                          public std::enable_shared_from_this<KNSVideoProcessor> {
 public:
  struct VideoDimensions {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const VideoDimensions&) const = default;
  };

  // The frame-duration limits of the phone idiom, by device code (ZDeviceMode); none on the
  // tablet, which keeps the camera's own rate.
  struct FrameDurationLimits {
    media::MediaTime longest;
    media::MediaTime shortest;
  };
  static std::optional<FrameDurationLimits> frameDurationLimits(foundation::Idiom idiom, int deviceMode);

  // The orientation pair for a camera position and a device orientation: `reference` is how
  // the movie is to be shown, `video` how the camera delivers its frames (capture video
  // orientation codes: 1 portrait, 2 upside down, 3 landscape right, 4 landscape left).
  struct Orientations {
    int reference;
    int video;
  };
  static Orientations orientationsFor(int cameraPosition, int deviceOrientation);

  // Start-up: the queues, the stored camera position (the back camera when none is stored, or
  // a stored value is not a camera position; it is then written), no session yet.
  static std::shared_ptr<KNSVideoProcessor> create();
  // Lets KOGLRenderModel make the processor through this class; the application calls it once
  // at start-up, before the render settings are first used.
  static void installAsRenderModelFactory();
  ~KNSVideoProcessor() override;
  KNSVideoProcessor(const KNSVideoProcessor&) = delete;
  KNSVideoProcessor& operator=(const KNSVideoProcessor&) = delete;

  // ---- Session ----
  // Builds the session if there is none, applies the preset (gated as setSessionPreset), observes
  // the session and starts it if it is not running. Returns true.
  bool setupAndStartCaptureSessionWithPreset(const std::string& preset);
  // Stops and releases the session; the next start builds a new one.
  void stopAndTearDownCaptureSession();
  // One preset change at a time: false when the session can't take the preset or a change is in
  // flight, and then nothing changes. Otherwise the preset is stored under "ResolutionString" at
  // once, applied on the background queue, and the gate reopens on the main queue, after which
  // `completion` runs there.
  bool setSessionPreset(const std::string& preset);
  bool setSessionPreset(const std::string& preset, std::function<void()> completion);
  const std::shared_ptr<media::CaptureSession>& captureSession() const { return captureSession_; }
  void enableAudioConnection(bool enabled);

  VideoDimensions m_videoDimensions() const;
  int m_AVCaptureDevicePosition() const { return m_AVCaptureDevicePosition_.load(); }
  foundation::DispatchQueue& m_videoProcessingQueue() const { return *m_videoProcessingQueue_; }
  foundation::DispatchQueue& m_audioProcessingQueue() const { return *m_audioProcessingQueue_; }
  foundation::DispatchQueue& movieWritingQueue() const { return *movieWritingQueue_; }

  std::weak_ptr<KNSVideoProcessorDelegate> m_delegate() const { return m_delegate_.load(); }
  void setM_delegate(std::weak_ptr<KNSVideoProcessorDelegate> delegate) { m_delegate_.store(std::move(delegate)); }
  std::weak_ptr<KNSVideoProcessorAudioDelegate> m_audioDisplayDelegate() const {
    return m_audioDisplayDelegate_.load();
  }
  void setM_audioDisplayDelegate(std::weak_ptr<KNSVideoProcessorAudioDelegate> delegate) {
    m_audioDisplayDelegate_.store(std::move(delegate));
  }
  bool m_bRecordSound() const { return m_bRecordSound_.load(); }
  void setM_bRecordSound(bool on) { m_bRecordSound_.store(on); }
  bool m_bCapturePicMode() const { return m_bCapturePicMode_.load(); }
  void setM_bCapturePicMode(bool on) { m_bCapturePicMode_.store(on); }
  // The last "Could not launch camera!" alert (main thread).
  const std::shared_ptr<KNSAlertView>& m_alertView() const { return m_alertView_; }
  bool m_bCanSetPreset() const { return m_bCanSetPreset_.load(); }
  int referenceOrientation() const { return referenceOrientation_.load(); }
  int videoOrientation() const { return videoOrientation_.load(); }
  std::int16_t lastAudioSample() const { return lastAudioSample_.load(); }

  // ---- Camera controls (caller's thread) ----
  bool hasMultipleCameras() const;
  // Switches between the back and the front camera. Moving to the front camera at an HD preset
  // first asks for the high preset. When the other camera is missing or the session refuses
  // it, or the switch is to the front camera while a preset change is in flight (what that
  // lands might be a preset the front camera refuses), the current camera stays, and so do the
  // position and "AVCaptureDevicePosition".
  // Returns whether the camera changed.
  bool cameraToggle();
  bool hasTorch() const;
  int torchMode() const;
  void setTorchMode(int mode);
  int focusMode() const;
  void setFocusMode(int mode);
  int exposureMode() const;
  // A mode equal to the current one changes nothing; single auto exposure (1) is applied as
  // continuous (2).
  void setExposureMode(int mode);
  // Normalised points as the preview computes them; y is mirrored for the front camera.
  void focusAtPoint(media::Point point);
  void exposureAtPoint(media::Point point);

  // ---- Platform callbacks ----
  void captureOutput(media::CaptureOutput& output, const media::SampleBufferRef& sampleBuffer,
                     media::CaptureConnection& connection) override;
  void captureSessionStoppedRunningNotification(const foundation::Notification& notification);
  void captureSessionRunTimeErrorNotification(const foundation::Notification& notification);
  // Recomputes the orientation pair from the camera position and the device orientation.
  void resetReferenceOrientation2();

  // ---- Recording ----
  // A new recording; returns at once (caller's thread, the main thread in the application). On
  // "Movie Writing Queue", unless a start is pending or a recording runs: recordingWillStart, a
  // new movie file (claimed at once, so no other recording can take its name), the writer; from
  // then on "Video Processing Queue" hands every frame and sound buffer to the writer. The
  // recording starts (recordingDidStart) once both writer inputs are ready and the writer has
  // started: the video input made from the first frame, the sound input from the first sound
  // buffer, or none when the session has no microphone or no sound came within a second of the
  // first frame (the movie is then pictures only). Frames are taken in real time: one that waited
  // more than half a second for a busy writer is dropped.
  //
  // A start that does not become a recording is given up: no movie is kept (its file is
  // removed) and the delegate gets recordingWillStop and recordingDidStop without
  // recordingDidStart, so the next start works. That happens when the file or the writer can't
  // be made or the writer can't start (with the error shown), when the inputs are not ready five
  // seconds of clock time after the start (with an error saying so), and when a stop comes first
  // (the start was cancelled; nothing is shown). A writer that fails while writing shows its
  // error and stops the recording, whose movie is kept as far as it was written.
  void startRecording();
  // Pauses (true) or resumes (false) the running recording; returns whether the request was
  // accepted: only while a recording runs and one of its frames has been written. The change
  // applies on "Movie Writing Queue", after the samples handed off before it. Paused spans are cut
  // out of the movie, for pictures and sound alike.
  bool pauseRecording(bool paused);
  // Asks for the other state than the last accepted request's; returns whether it was accepted.
  bool pauseRecording();
  // Finishes the running recording; returns at once. Runs on "Movie Writing Queue" after the
  // samples handed off before it. A stop that comes while the start waits for its inputs gives
  // the start up (see startRecording).
  void stopRecording();
  // From the moment both writer inputs are ready until the writer has finished (any thread).
  bool isRecording() const { return recording_.load(); }
  // Whether the recording is paused, as "Movie Writing Queue" has applied it (any thread).
  bool m_bPauseRecording() const { return m_bPauseRecording_.load(); }

  // The movie's average bit rate: the pixel count times 4.5 from 640x480 up, else times 2.5,
  // multiplied in single precision and truncated.
  static std::int64_t averageBitRateForDimensions(int width, int height);
  // The display transform of a movie: the rotation by the angle of `referenceOrientation` less
  // the angle of `videoOrientation` (capture orientation 2: pi, 3: -pi/2, 4: pi/2, others 0).
  static media::AffineTransform transformForOrientations(int referenceOrientation, int videoOrientation);

  // Frames and sound are handed to the writer while this is set. It belongs to "Video
  // Processing Queue": set it there only, so each frame's record flag agrees with the frames
  // before it. The recording sets it on start and clears it after a stop.
  bool m_bMainQueueRecording() const { return m_bMainQueueRecording_.load(); }
  void setM_bMainQueueRecording(bool recording);
  // Taps for tests and tools, each run on "Movie Writing Queue" before the writer acts: every
  // sample handed off while recording (with the kind of output that delivered it), and every stop
  // request as it reaches the queue.
  struct RecordingHooks {
    std::function<void(const media::SampleBufferRef&, media::MediaType)> writeSampleBuffer;
    std::function<void()> stopRecording;
  };
  void setRecordingHooks(RecordingHooks hooks);

  // ---- Media files (all under the Documents folder; folders are made when asked for) ----
  static std::string applicationDocumentsDirectory();
  // Documents/"captured_movies".
  static std::string getTempCapturedVideoFolderPath();
  // Chooses the next movie file and claims it: "captured_movies"/"<n>.MOV" with n the whole
  // seconds since the reference date now, or the next number whose file does not exist yet,
  // created empty in one step (exclusively), so that no two recordings, of this process or any
  // other, get the same file and a movie is never overwritten. Sets m_strCurrentVideoFile and
  // returns true; false with `error` set (and the current file unchanged) when no file can be
  // created. Run by the writer on "Movie Writing Queue" at every accepted start.
  bool updateNewVideoFilePath(media::MediaError* error = nullptr);
  // The movie of the current or last recording (a start given up leaves the one before), as a
  // path and as a file URL ("file://" and the path); empty before the first (any thread).
  std::string m_strCurrentVideoFile() const;
  std::string m_urlCurrentVideoFile() const;
  // Documents/"captured_photos", and the last-frame file in it.
  static std::string getPhotoGalleryFolder();
  static std::string getTempPhotoPath();
  // Replaces the last-frame file with `data` (the render control gives PNG data), atomically:
  // a reader sees the old file or the new one. On the caller's thread ("Movie Writing Queue" in
  // the application); false when it cannot be written.
  static bool saveTempLastFrame(const std::vector<std::uint8_t>& data);
  // The picture in the last-frame file, rows from the top; null when there is none or it does not
  // decode.
  static std::shared_ptr<gl::Image> getTheLastFrameOfLastCapturedVideo();
  // Free bytes of the file system holding the Documents folder; 0 when they can't be read.
  static float getFreeDiskSpaceInBytes();
  // Copies the movie at `fileURL` (a file URL or a plain path) into the photo album. When the
  // album takes the movie, the copy runs on the background queue and `completion` gets (true, no
  // error) or (false, the album's error) there; when it does not, `completion` gets (false, no
  // error) at once on the caller's thread and nothing is written.
  using SaveToCameraRollCompletion = std::function<void(bool saved, const std::optional<media::MediaError>& error)>;
  static void saveVideoToCameraRoll(const std::string& fileURL, SaveToCameraRollCompletion completion);

  // Stops the three queues (at exit; the object lives for the run).
  void stopQueues();

 private:
  KNSVideoProcessor();
  void start();
  void buildSession();
  void observeSession();
  media::CaptureDeviceRef currentCamera() const;
  media::CaptureDeviceRef cameraWithPosition(int position) const;
  bool lockCamera(const media::CaptureDeviceRef& camera);
  void showRuntimeErrorAlert();
  void handleAudioSample(const media::SampleBufferRef& sample);
  void handOffToWriter(const media::SampleBufferRef& sample, media::MediaType type);

  // The recording, on "Movie Writing Queue".
  void startRecordingOnWritingQueue(bool hasMicrophone, const std::shared_ptr<media::CaptureConnection>& audio);
  void startTimedOut(std::uint64_t startNumber);
  // Gives up the pending start (see startRecording), showing `error` when there is one.
  void abandonStart(const std::optional<media::MediaError>& error);
  void stopRecordingOnWritingQueue();
  void handleSampleOnWritingQueue(const media::SampleBufferRef& sample, media::MediaType type);
  bool inputsReady() const { return readyToRecordVideo_ && (readyToRecordAudio_ || recordingWithoutSound_); }
  bool setupAssetWriterVideoInput(const media::FormatDescription& format);
  bool setupAssetWriterAudioInput(const media::FormatDescription& format);
  // Starts the writer's file and its session at `startTime`; false with `error` set when it can't.
  bool startWriter(media::MediaTime startTime, media::MediaError* error);
  void writeSampleBuffer(const media::SampleBufferRef& sample, media::MediaType type);
  void writeVideoFrame(const media::SampleBufferRef& sample);
  void writeSound(const media::SampleBufferRef& sample);
  void reportProgress();
  void writerFailed();
  void finishRecording();
  void resetRecordingState();
  void setMainQueueRecordingLater(bool recording);
  void showError(const media::MediaError& error);

  std::shared_ptr<foundation::DispatchQueue> movieWritingQueue_;
  std::shared_ptr<foundation::DispatchQueue> m_videoProcessingQueue_;
  std::shared_ptr<foundation::DispatchQueue> m_audioProcessingQueue_;

  std::atomic<std::weak_ptr<KNSVideoProcessorDelegate>> m_delegate_;
  std::atomic<std::weak_ptr<KNSVideoProcessorAudioDelegate>> m_audioDisplayDelegate_;

  // The session and its parts: caller's thread (main) only.
  std::shared_ptr<media::CaptureSession> captureSession_;
  media::CaptureDeviceInputRef videoDeviceInput_;
  media::CaptureDeviceInputRef audioDeviceInput_;
  std::shared_ptr<media::CaptureVideoDataOutput> videoDataOutput_;
  std::shared_ptr<media::CaptureAudioDataOutput> audioDataOutput_;
  std::shared_ptr<media::CaptureConnection> videoConnection_;
  std::shared_ptr<media::CaptureConnection> audioConnection_;
  foundation::ObserverToken orientationObserver_;
  foundation::ObserverToken stoppedObserver_;
  foundation::ObserverToken errorObserver_;
  std::shared_ptr<KNSAlertView> m_alertView_;

  std::atomic<int> m_AVCaptureDevicePosition_{media::kCaptureDevicePositionBack};
  std::atomic<std::uint64_t> m_videoDimensions_{0};  // width in the high half, height in the low
  std::atomic<int> referenceOrientation_{3};
  std::atomic<int> videoOrientation_{3};
  std::atomic<bool> m_bRecordSound_{true};
  std::atomic<bool> m_bCanSetPreset_{true};
  std::atomic<std::int16_t> lastAudioSample_{0};
  std::atomic<bool> m_bMainQueueRecording_{false};
  std::atomic<bool> m_bCapturePicMode_{false};

  RecordingHooks recordingHooks_;  // "Movie Writing Queue" only

  // ---- Recording state: "Movie Writing Queue" only, unless atomic ----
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
  std::atomic<bool> recording_{false};
  std::atomic<bool> m_bPauseRecording_{false};
  std::atomic<bool> pauseRequested_{false};  // the last accepted pause request (callers' side)
  std::atomic<bool> m_bEnablePause_{false};  // a frame of this recording reached a ready input
  std::atomic<std::shared_ptr<const std::string>> m_strCurrentVideoFile_;
};
