#pragma once

#include <array>

// The phase state of the block mosaic. It is kept for the whole run, by the process rather than
// by a renderer: a recording in Mode index -1 continues where the last one stopped. It belongs to
// the rendering thread; nothing else touches it.
struct KBlockMosaicState {
  static constexpr int kLayouts = 6;    // 0 is the full frame, 1 to 5 the block layouts
  static constexpr int kMaxBlocks = 6;  // layout 4: 3 columns by 2 rows

  bool bOddFrame = true;            // full-frame phase, else the multi-block phase
  bool bInBlockTransition = false;  // a change of phase is running
  int iBlockTransitionStep = 0;     // 0 to 8 of the running change
  int iFullFrameCount = 0;          // frames drawn in the current full-frame phase
  int iMultiBlockCount = 0;         // frames drawn in the current multi-block phase
  int iBlockLayout = 0;             // layout of the multi-block phase, 1 to 5 once drawn
  int iFullFramePick = 0;           // Filter index of the full-frame phase
  // Filter index of each block, per layout; each layout keeps its own.
  std::array<std::array<int, kMaxBlocks>, kLayouts> iBlockPicks{};

  bool operator==(const KBlockMosaicState&) const = default;

  // The one state of the process, made on first use and never destroyed.
  static KBlockMosaicState& shared();
  // Back to the state of a fresh start (for tests).
  static void reset();
};
