#pragma once

// Capture session presets, as stored under the user default "ResolutionString".
namespace media {

inline constexpr const char* kSessionPresetHigh = "AVCaptureSessionPresetHigh";
inline constexpr const char* kSessionPresetMedium = "AVCaptureSessionPresetMedium";
inline constexpr const char* kSessionPresetLow = "AVCaptureSessionPresetLow";
inline constexpr const char* kSessionPreset352x288 = "AVCaptureSessionPreset352x288";
inline constexpr const char* kSessionPreset640x480 = "AVCaptureSessionPreset640x480";
inline constexpr const char* kSessionPreset1280x720 = "AVCaptureSessionPreset1280x720";
inline constexpr const char* kSessionPreset1920x1080 = "AVCaptureSessionPreset1920x1080";

}  // namespace media

