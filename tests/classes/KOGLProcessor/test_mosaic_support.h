#pragma once

// What the block mosaic and film overlay tests share: a scripted random source and a filter list
// whose filters carry values of their own.

#include <GLES2/gl2.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "classes/KOGLProcessor/KOGLRender.h"
#include "classes/KOGLProcessor/KRenderParamSource.h"
#include "test_frame_support.h"

namespace mosaictest {

// The renderer's random source as a script: values in order, then `fallback` for ever after.
// Counts every draw.
class ScriptedRandom {
 public:
  std::deque<uint32_t> script;
  uint32_t fallback = 0;
  int draws = 0;

  void push(std::initializer_list<uint32_t> values) { script.insert(script.end(), values); }

  // A source for the renderer; the script must outlive its use.
  KRandomSource source() {
    return [this] {
      ++draws;
      if (script.empty()) return fallback;
      const uint32_t value = script.front();
      script.pop_front();
      return value;
    };
  }
};

// The values of one filter of the list, as its load hands them to the renderer.
struct FilterValues {
  float preSat = 0, postSat = 0, bri = 0, con = 0, hue = 0;
};

// A parameter control with a filter list: loading another filter takes its values and sets every
// flag, as the real control does; loading the current one again changes nothing. An index
// outside the list loads neutral values. Records every load that changed the filter.
class FilterListParams final : public KRenderParamSource {
 public:
  explicit FilterListParams(int count = 9) : filters(static_cast<size_t>(count)) {}

  std::vector<FilterValues> filters;
  int mode = -1;
  int current = 0;
  std::optional<int> countOverride;  // a count to report instead of the list's size
  std::vector<int> loads;
  GLuint curve = 0;

  std::atomic<float> preSat{0}, postSat{0}, bri{0}, con{0}, hue{0};
  std::atomic<bool> bPreSat{true}, bPostSat{true}, bBri{true}, bCon{true}, bHue{true}, bMsk1{true}, bTexCurv{true},
      bTexMsk{true};
  float mask[4] = {0, 0, 0, 1};

  int m_iCurModeIndex() const override { return mode; }
  int m_iCurFilterIndex() const override { return current; }
  void setM_iCurFilterIndex(int index) override {
    if (index == current) return;
    current = index;
    loads.push_back(index);
    const FilterValues v =
        index >= 0 && index < static_cast<int>(filters.size()) ? filters[static_cast<size_t>(index)] : FilterValues{};
    preSat = v.preSat;
    postSat = v.postSat;
    bri = v.bri;
    con = v.con;
    hue = v.hue;
    for (auto* flag : {&bPreSat, &bPostSat, &bBri, &bCon, &bHue, &bMsk1, &bTexCurv, &bTexMsk}) flag->store(true);
  }
  int filterCount() const override { return countOverride.value_or(static_cast<int>(filters.size())); }
  std::atomic<float>& m_fPreSat() override { return preSat; }
  std::atomic<bool>& m_bPreSat() override { return bPreSat; }
  std::atomic<float>& m_fPostSat() override { return postSat; }
  std::atomic<bool>& m_bPostSat() override { return bPostSat; }
  std::atomic<float>& m_fBri() override { return bri; }
  std::atomic<bool>& m_bBri() override { return bBri; }
  std::atomic<float>& m_fCon() override { return con; }
  std::atomic<bool>& m_bCon() override { return bCon; }
  std::atomic<float>& m_fHue() override { return hue; }
  std::atomic<bool>& m_bHue() override { return bHue; }
  const float* getM_shMsk1() const override { return mask; }
  std::atomic<bool>& m_bMsk1() override { return bMsk1; }
  GLuint m_texCurvCur1() const override { return curve; }
  std::atomic<bool>& m_bTexCurvCur1() override { return bTexCurv; }
  GLuint m_texMsk1() const override { return 0; }
  std::atomic<bool>& m_btexMsk1() override { return bTexMsk; }
};

// A uniform picture of one grey level, opaque.
inline gl::Image greyPicture(int width, int height, uint8_t level) {
  gl::Image picture(width, height);
  for (size_t i = 0; i < picture.pixels.size(); i += 4) {
    picture.pixels[i] = picture.pixels[i + 1] = picture.pixels[i + 2] = level;
    picture.pixels[i + 3] = 255;
  }
  return picture;
}

// The shared renderer with a filter list of 9 neutral filters in Mode index -1, a scripted random
// source (0 once the script is used up) and the mosaic at its initial state. Afterwards the
// renderer is left as a finished recording leaves it, with the system's random source.
class MosaicTest : public frametest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    if (HasFatalFailure()) return;
    KBlockMosaicState::reset();
    KOGLRender& k = renderer();
    list.curve = params.curve;
    k.m_KRenderParamControl = &list;
    k.m_randomSource = random.source();
    k.m_bChangeFilter = false;
    glGenTextures(1, &camera_);
  }
  void TearDown() override {
    glDeleteTextures(1, &camera_);
    KOGLRender& k = renderer();
    k.endBlockMosaicRecording();
    k.m_randomSource = KSystemRandom;
    KBlockMosaicState::reset();
    FrameTest::TearDown();
  }

  // One recorded frame of the picture without a view, as the writer's road draws it: the camera
  // frame uploaded anew (the road writes the filtered picture back into it), then drawn. Returns
  // target 6, where the mosaic draws, at the picture's size.
  gl::Image recordedFrame(const gl::Image& picture, int filter = 2) {
    KOGLRender& k = renderer();
    std::vector<uint8_t> bgra(picture.pixels.size());
    for (size_t i = 0; i < bgra.size(); i += 4) {
      bgra[i] = picture.pixels[i + 2];
      bgra[i + 1] = picture.pixels[i + 1];
      bgra[i + 2] = picture.pixels[i];
      bgra[i + 3] = picture.pixels[i + 3];
    }
    EXPECT_TRUE(k.uploadCameraFrame(camera_, bgra.data(), picture.width, picture.height, picture.width * 4));
    k.m_bRecording = true;
    k.renderWithView(nullptr, camera_, filter);
    return readTexture(k.m_txtRender[6], picture.width, picture.height);
  }

  static KBlockMosaicState& state() { return KBlockMosaicState::shared(); }

  FilterListParams list;
  ScriptedRandom random;

 private:
  GLuint camera_ = 0;
};

}  // namespace mosaictest
