#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KNSAlertView.h"
#include "KNSMediaFiles.h"
#include "KNSMovieRecorder.h"
#include "KNSVideoProcessorDelegate.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/gl/Pixels.h"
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

// The one capture and recording object of the process (KOGLRenderModel makes it and keeps it
// for the run): the session with camera and microphone, the frame and sound callbacks, preset
// changes, the camera controls and the orientation bookkeeping. The frames and sound of a
// recording go on to its movie recorder (KNSMovieRecorder: the writer with the recording states),
// whose entry points are this object's recording methods; the media files (movie names, free
// space, the last-frame image, saving a movie to the photo album) are KNSMediaFiles, reached
// through this object's class methods as well.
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
  // a stored value is not a camera position; it is then written), no session yet. "Video
  // Processing Queue" has a thread of its own unless a test asks for it drained by the main loop.
  static std::shared_ptr<KNSVideoProcessor> create(
      foundation::DispatchQueue::Drain videoQueueDrain = foundation::DispatchQueue::Drain::OwnThread);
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
  // The recording quality factor of the preference panel (11.4, 4.05 or 2.5; 0 until chosen).
  // Kept for the run; the movie writer does not read it. Main thread only.
  float m_fBitRates() const { return m_fBitRates_; }
  void setM_fBitRates(float factor) { m_fBitRates_ = factor; }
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
  bool pauseRecording(bool paused) { return recorder_->pauseRecording(paused); }
  // Asks for the other state than the last accepted request's; returns whether it was accepted.
  bool pauseRecording() { return recorder_->pauseRecording(); }
  // Finishes the running recording; returns at once. Runs on "Movie Writing Queue" after the
  // samples handed off before it. A stop that comes while the start waits for its inputs gives
  // the start up (see startRecording).
  void stopRecording() { recorder_->stopRecording(); }
  // From the moment both writer inputs are ready until the writer has finished (any thread).
  bool isRecording() const { return recorder_->isRecording(); }
  // A stop has been asked for since the last start; the recording may still be running.
  bool isStopRequested() const { return recorder_->isStopRequested(); }
  // Whether the recording is paused, as "Movie Writing Queue" has applied it (any thread).
  bool m_bPauseRecording() const { return recorder_->m_bPauseRecording(); }

  static std::int64_t averageBitRateForDimensions(int width, int height) {
    return KNSMovieRecorder::averageBitRateForDimensions(width, height);
  }
  static media::AffineTransform transformForOrientations(int referenceOrientation, int videoOrientation) {
    return KNSMovieRecorder::transformForOrientations(referenceOrientation, videoOrientation);
  }

  // Frames and sound are handed to the writer while this is set. It belongs to "Video
  // Processing Queue": set it there only, so each frame's record flag agrees with the frames
  // before it. The recording sets it on start and clears it after a stop.
  bool m_bMainQueueRecording() const { return m_bMainQueueRecording_.load(); }
  void setM_bMainQueueRecording(bool recording);
  using RecordingHooks = KNSMovieRecorder::Hooks;
  void setRecordingHooks(RecordingHooks hooks) { recorder_->setHooks(std::move(hooks)); }

  // ---- Media files (KNSMediaFiles) ----
  static std::string applicationDocumentsDirectory() { return KNSMediaFiles::documentsDirectory(); }
  static std::string getTempCapturedVideoFolderPath() { return KNSMediaFiles::capturedMoviesFolder(); }
  // Claims the next movie file and makes it the current one (KNSMediaFiles::claimNewMovieFile);
  // false with `error` set, the current file unchanged, when none can be created. Run by the
  // writer on "Movie Writing Queue" at every accepted start.
  bool updateNewVideoFilePath(media::MediaError* error = nullptr) { return recorder_->updateNewVideoFilePath(error); }
  // The movie of the current or last recording (a start given up leaves the one before), as a
  // path and as a file URL ("file://" and the path); empty before the first (any thread).
  std::string m_strCurrentVideoFile() const { return recorder_->m_strCurrentVideoFile(); }
  std::string m_urlCurrentVideoFile() const { return KNSMediaFiles::fileURL(m_strCurrentVideoFile()); }
  static std::string getPhotoGalleryFolder() { return KNSMediaFiles::photoGalleryFolder(); }
  static std::string getTempPhotoPath() { return KNSMediaFiles::lastFramePath(); }
  // On the caller's thread ("Movie Writing Queue" in the application).
  static bool saveTempLastFrame(const std::vector<std::uint8_t>& data) { return KNSMediaFiles::saveLastFrame(data); }
  static std::shared_ptr<gl::Image> getTheLastFrameOfLastCapturedVideo() { return KNSMediaFiles::lastFrame(); }
  static float getFreeDiskSpaceInBytes() { return KNSMediaFiles::freeDiskSpaceInBytes(); }
  using SaveToCameraRollCompletion = KNSMediaFiles::SaveToCameraRollCompletion;
  static void saveVideoToCameraRoll(const std::string& fileURL, SaveToCameraRollCompletion completion) {
    KNSMediaFiles::saveVideoToCameraRoll(fileURL, std::move(completion));
  }

  // Stops the three queues (at exit; the object lives for the run).
  void stopQueues();

 private:
  explicit KNSVideoProcessor(foundation::DispatchQueue::Drain videoQueueDrain);
  void start();
  void buildSession();
  void observeSession();
  media::CaptureDeviceRef currentCamera() const;
  media::CaptureDeviceRef cameraWithPosition(int position) const;
  bool lockCamera(const media::CaptureDeviceRef& camera);
  void showRuntimeErrorAlert();
  void handleAudioSample(const media::SampleBufferRef& sample);
  // What the recorder asks of this object; each link holds it weakly.
  KNSMovieRecorder::Links recorderLinks();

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
  float m_fBitRates_ = 0;

  // Made at start-up and kept; its state belongs to "Movie Writing Queue".
  std::shared_ptr<KNSMovieRecorder> recorder_;
};
