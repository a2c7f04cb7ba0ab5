#pragma once

#include "platform/ui/TimingFunction.h"

// The settings of view animation blocks (View::animateWithDuration and the begin/commit form).

namespace ui {

// The curves of the begin/commit form, numbered as the platform numbers them.
enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

// Option bits of animateWithDuration(duration, delay, options, ...), with the platform's values.
namespace AnimationOption {
// Lays out the changed views' subviews inside the block, so that their new layout animates too.
inline constexpr unsigned LayoutSubviews = 1u << 0;
// The animated views take touches while they move; without it they ignore touches until the
// animation ends.
inline constexpr unsigned AllowUserInteraction = 1u << 1;
// Every animation here starts from the presentation value anyway; accepted and ignored.
inline constexpr unsigned BeginFromCurrentState = 1u << 2;
inline constexpr unsigned CurveEaseInOut = 0u << 16;  // the default
inline constexpr unsigned CurveEaseIn = 1u << 16;
inline constexpr unsigned CurveEaseOut = 2u << 16;
inline constexpr unsigned CurveLinear = 3u << 16;
}  // namespace AnimationOption

TimingFunction timingForCurve(AnimationCurve curve);
// The curve named by the curve bits of `options`.
AnimationCurve curveOfOptions(unsigned options);

}  // namespace ui
