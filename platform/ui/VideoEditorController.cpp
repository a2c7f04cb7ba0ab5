/*
 * Ends an edit by telling the weakly held delegate: saving reports the movie's path as it is while
 * a regular file is there, otherwise an error.
 */
#include "VideoEditorController.h"

#include <filesystem>
#include <system_error>

namespace ui {

VideoEditorController::~VideoEditorController() = default;

bool VideoEditorController::canEditVideoAtPath(const std::string& path) {
  std::error_code error;
  // The error_code overload makes a failed lookup false instead of an exception.
  return std::filesystem::is_regular_file(path, error);
}

void VideoEditorController::save() {
  const auto d = delegate();
  if (!d) return;
  if (canEditVideoAtPath(videoPath_)) {
    d->videoEditorControllerDidSaveEditedVideoToPath(*this, videoPath_);
  } else {
    d->videoEditorControllerDidFailWithError(*this, "The movie can't be read: " + videoPath_);
  }
}

void VideoEditorController::cancel() {
  if (const auto d = delegate()) d->videoEditorControllerDidCancel(*this);
}

}  // namespace ui
