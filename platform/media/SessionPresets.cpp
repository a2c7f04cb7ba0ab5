/*
 * Answers preset questions by scanning the shared size table for an exact, case-sensitive match of
 * the name.
 */
#include "platform/media/SessionPresets.h"

namespace media {

bool isKnownSessionPreset(std::string_view preset) {
  for (const SessionPresetSize& entry : kSessionPresetSizes)
    if (preset == entry.preset) return true;
  return false;
}

std::optional<FrameSize> frameSizeForPreset(std::string_view preset, CameraSensor sensor) {
  for (const SessionPresetSize& entry : kSessionPresetSizes) {
    if (preset != entry.preset) continue;
    const FrameSize size = sensor == CameraSensor::Main ? entry.main : entry.front;
    // A known preset can still end here: the front camera's HD entries are {0, 0}.
    if (size.width <= 0 || size.height <= 0) return std::nullopt;
    return size;
  }
  return std::nullopt;
}

}  // namespace media
