#pragma once

#include <GLES2/gl2.h>

#include <atomic>

// What the renderer reads of the live filter parameters: the Mode index, five values and the mask
// colour with their dirty flags, the curve and mask textures, and (for the block mosaic) the
// Filter index and the size of the filter list.
//
// The parameter control lives in the capture library, which builds on this one; the engine reads
// it through this interface so that it never depends on the capture side, and engine tests can
// hand it parameters of their own. KRenderParamBinding binds the real control.
//
// Values and flags are the writer's own atomics, shared by reference. A writer stores the value,
// then sets the flag; a pass takes the flag with exchange(false) and, when it was set, uploads the
// value it then loads. A change landing during a pass is so uploaded by the next one, never lost.
// Every call runs on the rendering thread except where the writer's own rules say otherwise.
class KRenderParamSource {
 public:
  virtual ~KRenderParamSource() = default;

  virtual int m_iCurModeIndex() const = 0;
  virtual int m_iCurFilterIndex() const = 0;
  // Loads the filter at `index` (values, curve, every flag set) when it differs from the current.
  virtual void setM_iCurFilterIndex(int index) = 0;
  virtual int filterCount() const = 0;

  virtual std::atomic<float>& m_fPreSat() = 0;
  virtual std::atomic<bool>& m_bPreSat() = 0;
  virtual std::atomic<float>& m_fPostSat() = 0;
  virtual std::atomic<bool>& m_bPostSat() = 0;
  virtual std::atomic<float>& m_fBri() = 0;
  virtual std::atomic<bool>& m_bBri() = 0;
  virtual std::atomic<float>& m_fCon() = 0;
  virtual std::atomic<bool>& m_bCon() = 0;
  virtual std::atomic<float>& m_fHue() = 0;  // degrees
  virtual std::atomic<bool>& m_bHue() = 0;
  // The mask colour: four floats (r, g, b, 1), read on the rendering thread only.
  virtual const float* getM_shMsk1() const = 0;
  virtual std::atomic<bool>& m_bMsk1() = 0;

  // The 256x1 curve lookup texture of the current filter.
  virtual GLuint m_texCurvCur1() const = 0;
  virtual std::atomic<bool>& m_bTexCurvCur1() = 0;
  virtual GLuint m_texMsk1() const = 0;
  virtual std::atomic<bool>& m_btexMsk1() = 0;
};

// Binds a parameter control that keeps these values as public members of the same names (the
// render control's KRenderParamControl) without this library naming its type. The control must
// outlive the binding; the binding is what the renderer's m_KRenderParamControl points at.
template <class Control>
class KRenderParamBinding final : public KRenderParamSource {
 public:
  explicit KRenderParamBinding(Control& control) : c_(control) {}

  int m_iCurModeIndex() const override { return c_.m_iCurModeIndex(); }
  int m_iCurFilterIndex() const override { return c_.m_iCurFilterIndex(); }
  void setM_iCurFilterIndex(int index) override { c_.setM_iCurFilterIndex(index); }
  int filterCount() const override { return c_.filterCount(); }

  std::atomic<float>& m_fPreSat() override { return c_.m_fPreSat; }
  std::atomic<bool>& m_bPreSat() override { return c_.m_bPreSat; }
  std::atomic<float>& m_fPostSat() override { return c_.m_fPostSat; }
  std::atomic<bool>& m_bPostSat() override { return c_.m_bPostSat; }
  std::atomic<float>& m_fBri() override { return c_.m_fBri; }
  std::atomic<bool>& m_bBri() override { return c_.m_bBri; }
  std::atomic<float>& m_fCon() override { return c_.m_fCon; }
  std::atomic<bool>& m_bCon() override { return c_.m_bCon; }
  std::atomic<float>& m_fHue() override { return c_.m_fHue; }
  std::atomic<bool>& m_bHue() override { return c_.m_bHue; }
  const float* getM_shMsk1() const override { return c_.getM_shMsk1(); }
  std::atomic<bool>& m_bMsk1() override { return c_.m_bMsk1; }

  GLuint m_texCurvCur1() const override { return c_.m_texCurvCur1(); }
  std::atomic<bool>& m_bTexCurvCur1() override { return c_.m_bTexCurvCur1; }
  GLuint m_texMsk1() const override { return c_.m_texMsk1(); }
  std::atomic<bool>& m_btexMsk1() override { return c_.m_btexMsk1; }

 private:
  Control& c_;
};
