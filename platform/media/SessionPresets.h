#pragma once

#include <optional>
#include <string_view>

// Capture session presets, as stored under the user default "ResolutionString", and the picture
// size each camera delivers at each of them.

namespace media {

inline constexpr const char* kSessionPresetHigh = "AVCaptureSessionPresetHigh";
inline constexpr const char* kSessionPresetMedium = "AVCaptureSessionPresetMedium";
inline constexpr const char* kSessionPresetLow = "AVCaptureSessionPresetLow";
inline constexpr const char* kSessionPreset352x288 = "AVCaptureSessionPreset352x288";
inline constexpr const char* kSessionPreset640x480 = "AVCaptureSessionPreset640x480";
inline constexpr const char* kSessionPreset1280x720 = "AVCaptureSessionPreset1280x720";
inline constexpr const char* kSessionPreset1920x1080 = "AVCaptureSessionPreset1920x1080";

// Which sensor a camera has: the main (back) one takes every preset; the small front one tops
// out at 640x480, so High means 640x480 there and the two HD presets are refused.
enum class CameraSensor { Main, Front };

struct FrameSize {
  int width = 0;
  int height = 0;
  bool operator==(const FrameSize&) const = default;
};

// The one table of preset sizes. High, Medium and Low are the platform's quality levels and are
// ours to size: High is the sensor's best HD size, Medium the 4:3 size that recording bit rates
// are tuned to (480x360), Low a small 4:3 preview size (192x144). A zero size: the camera cannot
// take the preset.
struct SessionPresetSize {
  const char* preset;
  FrameSize main;
  FrameSize front;
};

inline constexpr SessionPresetSize kSessionPresetSizes[] = {
    {kSessionPresetHigh, {1280, 720}, {640, 480}},   {kSessionPresetMedium, {480, 360}, {480, 360}},
    {kSessionPresetLow, {192, 144}, {192, 144}},     {kSessionPreset352x288, {352, 288}, {352, 288}},
    {kSessionPreset640x480, {640, 480}, {640, 480}}, {kSessionPreset1280x720, {1280, 720}, {0, 0}},
    {kSessionPreset1920x1080, {1920, 1080}, {0, 0}},
};

bool isKnownSessionPreset(std::string_view preset);
// The size a camera with `sensor` delivers at `preset`; nullopt when it cannot take the preset
// (or the preset is unknown).
std::optional<FrameSize> frameSizeForPreset(std::string_view preset, CameraSensor sensor);

}  // namespace media
