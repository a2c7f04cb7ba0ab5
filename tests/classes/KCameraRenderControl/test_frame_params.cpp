// The renderer reading the real parameter control: a loaded filter's values reach the colour
// pass, the pass takes the control's flags, and the Mode index is the control's.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FilterTestSupport.h"
#include "classes/KCameraRenderControl/KRenderParamControl.h"
#include "classes/KOGLProcessor/test_frame_support.h"
#include "support/TempHome.h"

namespace {

using foundation::Value;

// Nine filters with the identity curve; filter 2 is brighter and filter 4 has more contrast.
Value identityFilters() {
  Value list = Value::array();
  for (int i = 0; i < KFilterResourceControl::kBuiltInFilterCount; ++i) {
    Value d = Value::dictionary();
    d.set(filterkey::kFilterName, "F" + std::to_string(i));
    d.set(filterkey::kGamma, curvetable::identityTable());
    d.set(filterkey::kBrightness, i == 2 ? 0.2 : 0.0);
    d.set(filterkey::kContrast, i == 4 ? 0.5 : 0.0);
    list.push(d);
  }
  return list;
}

class FrameWithParamControl : public frametest::FrameTest {
 protected:
  static constexpr int kW = 24, kH = 12;
  void SetUp() override {
    FrameTest::SetUp();
    if (HasFatalFailure()) return;
    filtertest::writeFilters(home, identityFilters());
    control = std::make_unique<KRenderParamControl>();
    binding = std::make_unique<KRenderParamBinding<KRenderParamControl>>(*control);
    renderer().m_KRenderParamControl = binding.get();
    renderer().updateBackingSize(kW, kH);
    picture = frametest::quadrantPicture(kW, kH);
  }
  void TearDown() override {
    renderer().m_KRenderParamControl = nullptr;
    binding.reset();
    control.reset();  // deletes its textures: the context is still current
    FrameTest::TearDown();
  }
  gl::Image drawFilter(int filter) {
    const auto w = static_cast<float>(picture.width), h = static_cast<float>(picture.height);
    auto shown = view(picture.width, picture.height, w, h);
    renderer().renderWithView(shown, frame(picture), filter);
    return readView(*shown);
  }

  testsupport::TempHome home;
  std::unique_ptr<KRenderParamControl> control;
  std::unique_ptr<KRenderParamBinding<KRenderParamControl>> binding;
  gl::Image picture;
};

TEST_F(FrameWithParamControl, ALoadedFilterDrawsItsValuesAndThePassTakesItsFlags) {
  control->setM_iCurModeIndex(0);
  control->setM_iCurFilterIndex(2);
  EXPECT_EQ(frametest::compareImages(drawFilter(2), frametest::colourReference(picture, {.bri = 0.2f}), 1), "");
  for (auto* flag : {&control->m_bPreSat, &control->m_bBri, &control->m_bPostSat, &control->m_bCon, &control->m_bHue,
                     &control->m_bTexCurvCur1})
    EXPECT_FALSE(flag->load());
  EXPECT_TRUE(control->m_bMsk1) << "the colour pass reads no mask colour";
  EXPECT_TRUE(control->m_btexMsk1) << "nor a mask texture";

  // A switch loads and flags every value: the brightness of filter 2 is gone, the contrast of
  // filter 4 is there.
  control->setM_iCurFilterIndex(4);
  EXPECT_EQ(frametest::compareImages(drawFilter(4), frametest::colourReference(picture, {.con = 0.5f}), 1), "");

  // The control starts in Mode index -1: outside recording the plain picture, whatever the filter.
  control->setM_iCurModeIndex(-1);
  EXPECT_EQ(frametest::compareImages(drawFilter(4), picture, 0), "");

  // What the block mosaic will use of the binding.
  EXPECT_EQ(binding->filterCount(), 9);
  binding->setM_iCurFilterIndex(3);
  EXPECT_EQ(control->m_iCurFilterIndex(), 3);
}

TEST_F(FrameWithParamControl, TheLensGridFollowsTheControlsModeIndex) {
  // Lines a few pixels wide: the phone's width on a picture large enough to show them.
  foundation::Device::setIdiom(foundation::Idiom::Phone);
  const int w = 400, h = 200;
  renderer().updateBackingSize(w, h);
  picture = frametest::quadrantPicture(w, h);
  control->setM_iCurFilterIndex(0);
  control->setM_iCurModeIndex(6);
  renderer().m_bAddSimpleBlock = true;
  const gl::Image grid = drawFilter(0);
  // The 2x2 grid's lines run through the centre and along the borders.
  for (const auto& [x, y] : {std::pair{w / 2, h / 4}, {w / 4, h / 2}, {0, h / 4}}) {
    const uint8_t* p = grid.at(x, y);
    EXPECT_EQ(p[0] + p[1] + p[2], 0) << "line at " << x << "," << y;
  }
  const uint8_t* cell = grid.at(w / 4, h / 4);
  EXPECT_GT(cell[0] + cell[1], 0) << "a cell shows the picture";
}

}  // namespace
