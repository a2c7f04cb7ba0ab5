// The block mosaic of Mode index -1 while recording: full-frame phases and multi-block phases,
// each picture through filters drawn at random, changing with a fade through black. The
// pictures themselves are in KOGLRenderBlockLayouts.cpp.
#include <cstdint>

#include "KOGLRender.h"

namespace {

// Frames of a phase before its change starts (the frame that reaches the count is still drawn
// in the phase), and frames of a change.
constexpr int kFullFrameLast = 76;   // 77 full frames
constexpr int kMultiBlockLast = 71;  // 72 multi-block frames
constexpr int kTransitionSteps = 9;
constexpr float kTransitionStepTime = 0.125f;
// The first three filters of the list and the last two are never drawn.
constexpr int kPickFirst = 3;
constexpr int kPickLeftOut = 5;

}  // namespace

KBlockMosaicState& KBlockMosaicState::shared() {
  static KBlockMosaicState* state = new KBlockMosaicState();
  return *state;
}

void KBlockMosaicState::reset() { shared() = KBlockMosaicState(); }

// ---- the phase machine ----

void KOGLRender::renderRandomBlockFilters() {
  KBlockMosaicState& s = KBlockMosaicState::shared();
  m_bBlockMosaicRecorded = true;
  if (s.bInBlockTransition) {
    renderBlockTransition(s);
    return;
  }
  int& count = s.bOddFrame ? s.iFullFrameCount : s.iMultiBlockCount;
  // The frame that reaches the count is still drawn in its phase; the change starts with the next.
  if (count >= (s.bOddFrame ? kFullFrameLast : kMultiBlockLast)) s.bInBlockTransition = true;
  drawMosaicPhase(s.bOddFrame);
  ++count;
}

// One step of a change: the old phase fades out over four frames, the black fifth draws the new
// choices, and the new phase fades in over the last four.
void KOGLRender::renderBlockTransition(KBlockMosaicState& s) {
  const float time = static_cast<float>(s.iBlockTransitionStep) * kTransitionStepTime;
  m_fTime = time;
  ++s.iBlockTransitionStep;
  int& count = s.bOddFrame ? s.iFullFrameCount : s.iMultiBlockCount;
  if (count >= (s.bOddFrame ? kFullFrameLast : kMultiBlockLast) && time == 0.5f) {
    m_bChangeFilter = true;
    drawMosaicPhase(!s.bOddFrame);
    count = 0;
  } else {
    drawMosaicPhase(time > 0.5f ? !s.bOddFrame : s.bOddFrame);
  }
  if (s.iBlockTransitionStep >= kTransitionSteps) {
    s.bInBlockTransition = false;
    s.iBlockTransitionStep = 0;
    s.bOddFrame = !s.bOddFrame;
  }
}

void KOGLRender::drawMosaicPhase(bool fullFrame) {
  if (fullFrame) {
    renderMultiBlocks0();
  } else {
    renderMultiBlocks();
  }
}

void KOGLRender::endBlockMosaicRecording() {
  if (!m_bBlockMosaicRecorded) return;
  m_bBlockMosaicRecorded = false;
  m_fTime = 1.0f;
}

int KOGLRender::randomBlockFilterIndex() {
  const int count = m_KRenderParamControl ? m_KRenderParamControl->filterCount() : 0;
  // The built-in list alone has 9 filters; fewer than 6 means it failed to load.
  if (count <= kPickLeftOut) return 0;
  const auto choices = static_cast<uint32_t>(count - kPickLeftOut);
  return static_cast<int>(nextRandom() % choices) + kPickFirst;
}

void KOGLRender::setBlockFilterIndex(int index) {
  if (m_KRenderParamControl) m_KRenderParamControl->setM_iCurFilterIndex(index);
}
