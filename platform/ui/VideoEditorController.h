#pragma once

#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

// The platform's movie editor, as far as this system uses it: a controller that is given a movie
// and tells its delegate how the editing ended. It edits nothing: its view is empty and it ends
// only when told to, by saving (the movie unchanged) or cancelling.

namespace ui {

class VideoEditorController;

class VideoEditorControllerDelegate {
 public:
  virtual ~VideoEditorControllerDelegate() = default;
  virtual void videoEditorControllerDidSaveEditedVideoToPath(VideoEditorController& editor, const std::string& path) {
    (void)editor, (void)path;
  }
  virtual void videoEditorControllerDidFailWithError(VideoEditorController& editor, const std::string& error) {
    (void)editor, (void)error;
  }
  virtual void videoEditorControllerDidCancel(VideoEditorController& editor) { (void)editor; }
};

class VideoEditorController : public ViewController {
 public:
  VideoEditorController() = default;
  ~VideoEditorController() override;

  // Whether the editor takes the movie at `path`: any file that exists.
  static bool canEditVideoAtPath(const std::string& path);

  const std::string& videoPath() const { return videoPath_; }
  void setVideoPath(std::string path) { videoPath_ = std::move(path); }
  double videoMaximumDuration() const { return maximumDuration_; }
  void setVideoMaximumDuration(double seconds) { maximumDuration_ = seconds; }
  std::shared_ptr<VideoEditorControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<VideoEditorControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // Ends the editing: the movie saved as it is, or given up.
  void save();
  void cancel();

 private:
  std::string videoPath_;
  double maximumDuration_ = 600;
  std::weak_ptr<VideoEditorControllerDelegate> delegate_;
};

}  // namespace ui
