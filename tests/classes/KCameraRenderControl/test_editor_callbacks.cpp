// The render control as the editor's delegate: slider values into the live values, the mask row
// onto the render queue, and the fusion of the editor's curve with the temperature curve, timed
// on the virtual clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "FilterTestSupport.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KCameraRenderControl/KCurveTable.h"
#include "classes/KCameraRenderControl/TemperatureData.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

namespace {

using foundation::RunLoop;
using foundation::Value;
using namespace filtertest;
using Callback = BeizerShowControllerDelegate::Callback;

// Temperature curve k has red constant 100 + k (green and blue the identity).
Value markedTemperatures() {
  Value list = Value::array();
  for (int k = 0; k < 15; ++k) list.push(markedCurve(100 + k));
  return list;
}

// A user curve: red inverted (255 - i), green halved, blue the identity.
Value userCurve() {
  curvetable::Table red{}, green{};
  for (int i = 0; i < 256; ++i) {
    red[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
    green[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i / 2);
  }
  return curvetable::make(red, green, curvetable::identity());
}

class EditorCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::Clock::setCurrent(clock);
    RunLoop::setMainThread(std::this_thread::get_id());
    writeFilters(home, builtIns());
    writePlist(home.file("bundle/temperature_plist.plist"), markedTemperatures());
    TemperatureData::resetSharedObjectForTesting();
    params = std::make_shared<KRenderParamControl>(textures);
    render = std::make_unique<KCameraRenderControl>(params, nullptr);
  }
  void TearDown() override {
    render.reset();
    RunLoop::main().discardAll();
    foundation::Clock::setCurrent(nullptr);
    TemperatureData::resetSharedObjectForTesting();
  }
  void wait(double seconds) { RunLoop::main().runFor(seconds); }
  // The red entry 0 of the waiting fused curve: which temperature curve it holds (-1: none yet).
  int pendingRed0() {
    const auto pending = render->m_dicGamma();
    if (!pending) return -1;
    return curvetable::channel(pending->curveTable, curvetable::kGammaR)[0];
  }
  int liveMark() { return markOf(textures->tableOf(params->m_texCurvCur1())); }

  std::shared_ptr<foundation::VirtualClock> clock = std::make_shared<foundation::VirtualClock>();
  testsupport::TempHome home;
  std::shared_ptr<CountingTextureFactory> textures = std::make_shared<CountingTextureFactory>();
  std::shared_ptr<KRenderParamControl> params;
  std::unique_ptr<KCameraRenderControl> render;
};

TEST_F(EditorCallbacks, RespondsToItsSevenCallbacksOnly) {
  for (Callback c : {Callback::BeizerValueDelayWithDic, Callback::AdjustValueRealTimeWithSaturation,
                     Callback::AdjustValueRealTimeWithContrast, Callback::AdjustValueRealTimeWithBrightness,
                     Callback::AdjustValueRealTimeWithHue, Callback::AdjustValueRealTimeWithTemp,
                     Callback::AdjustGetCurrentMaskIndex})
    EXPECT_TRUE(render->respondsTo(c));
  for (Callback c :
       {Callback::BeizerValueRealTimeWithR, Callback::BeizerValueRealTimeWithG, Callback::BeizerValueRealTimeWithB,
        Callback::BeizerValueDelayWithR, Callback::BeizerValueDelayWithG, Callback::BeizerValueDelayWithB})
    EXPECT_FALSE(render->respondsTo(c));
}

TEST_F(EditorCallbacks, SlidersWriteTheLiveValueAndRaiseItsFlag) {
  const struct {
    const char* what;
    void (KCameraRenderControl::*callback)(float);
    float input;
    std::atomic<float> KRenderParamControl::*value;
    std::atomic<bool> KRenderParamControl::*flag;
    float expected;
  } cases[] = {
      {"saturation neutral", &KCameraRenderControl::adjustValueRealTimeWithSaturation, 1.0f,
       &KRenderParamControl::m_fPostSat, &KRenderParamControl::m_bPostSat, 0.0f},
      {"saturation none", &KCameraRenderControl::adjustValueRealTimeWithSaturation, 0.0f,
       &KRenderParamControl::m_fPostSat, &KRenderParamControl::m_bPostSat, -1.0f},
      {"contrast neutral", &KCameraRenderControl::adjustValueRealTimeWithContrast, 1.0f, &KRenderParamControl::m_fCon,
       &KRenderParamControl::m_bCon, 0.0f},
      {"contrast double", &KCameraRenderControl::adjustValueRealTimeWithContrast, 2.0f, &KRenderParamControl::m_fCon,
       &KRenderParamControl::m_bCon, 1.0f},
      {"brightness", &KCameraRenderControl::adjustValueRealTimeWithBrightness, -0.5f, &KRenderParamControl::m_fBri,
       &KRenderParamControl::m_bBri, -0.5f},
      {"hue", &KCameraRenderControl::adjustValueRealTimeWithHue, -120.0f, &KRenderParamControl::m_fHue,
       &KRenderParamControl::m_bHue, -120.0f},
  };
  for (const auto& c : cases) {
    ((*params).*(c.flag)).store(false);
    ((*render).*(c.callback))(c.input);
    EXPECT_FLOAT_EQ(((*params).*(c.value)).load(), c.expected) << c.what;
    EXPECT_TRUE(((*params).*(c.flag)).load()) << c.what;
  }
}

TEST_F(EditorCallbacks, WithoutAnEditorCurveTheTemperatureCurveBecomesTheLiveCurveAsItIs) {
  render->adjustValueRealTimeWithTemp(1.0f);
  wait(0.049);
  EXPECT_EQ(render->m_dicGamma(), nullptr);
  EXPECT_FALSE(params->m_bShouldUpdateGammaDic.load());
  wait(0.002);
  const auto pending = render->m_dicGamma();
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(pending->curveTable, markedCurve(114));
  EXPECT_EQ(pending->filterIndex, 0);
  EXPECT_TRUE(params->m_bShouldUpdateGammaDic.load());
  render->refreshLiveCurve();
  EXPECT_EQ(liveMark(), 114);
  EXPECT_FALSE(params->m_bShouldUpdateGammaDic.load());
}

TEST_F(EditorCallbacks, TheSliderChoosesOneOfFifteenCurvesAndIgnoresMovesWithinOne) {
  const struct {
    float value;
    int index;  // the curve then current; -1: the move changes nothing
  } moves[] = {
      {0.50f, -1},               // 7.0: already current
      {0.53f, -1},               // 7.42 rounds to 7
      {0.54f, 8},                // 7.56 rounds to 8
      {0.55f, -1},               // 7.7: still 8
      {0.0f, 0},   {0.03f, -1},  // below 1/28: still 0
      {1.0f, 14},
  };
  int expected = 7;
  for (const auto& move : moves) {
    const auto before = render->m_dicGamma();
    render->adjustValueRealTimeWithTemp(move.value);
    wait(0.1);
    if (move.index < 0) {
      EXPECT_EQ(render->m_dicGamma(), before) << move.value;
    } else {
      expected = move.index;
      EXPECT_NE(render->m_dicGamma(), before) << move.value;
      EXPECT_EQ(pendingRed0(), 100 + expected) << move.value;
    }
    EXPECT_EQ(TemperatureData::sharedObject()->m_iCurrentIndexOfTemperature(), expected) << move.value;
    EXPECT_EQ(render->m_iLastTemperatureIndex(), expected) << move.value;
  }
}

// The table starts at curve 7; the remembered slider index starts there too, so the first move
// to the coolest curve is not mistaken for "no change".
TEST_F(EditorCallbacks, TheFirstMoveToTheLowEndTakesEffect) {
  EXPECT_EQ(render->m_iLastTemperatureIndex(), 7);
  render->adjustValueRealTimeWithTemp(0.0f);
  wait(0.05);
  EXPECT_EQ(pendingRed0(), 100);
  EXPECT_EQ(TemperatureData::sharedObject()->m_iCurrentIndexOfTemperature(), 0);
}

TEST_F(EditorCallbacks, ABurstOfMovesFusesOnceAfterTheLastChange) {
  const float values[] = {0.6f, 0.7f, 0.8f, 0.9f, 1.0f};  // curves 8, 10, 11, 13, 14
  for (float v : values) {
    render->adjustValueRealTimeWithTemp(v);
    wait(0.02);
    EXPECT_EQ(render->m_dicGamma(), nullptr) << v;
  }
  wait(0.029);  // 0.049 s after the last move
  EXPECT_EQ(render->m_dicGamma(), nullptr);
  wait(0.002);
  const auto fused = render->m_dicGamma();
  ASSERT_NE(fused, nullptr);
  EXPECT_EQ(pendingRed0(), 114);
  wait(1.0);
  EXPECT_EQ(render->m_dicGamma(), fused);
  EXPECT_EQ(RunLoop::main().pendingCount(), 0u);
}

TEST_F(EditorCallbacks, AnEditorCurveIsKeptAndFusedAtOnceAnEmptyOneIsNot) {
  // The first push after a reset can be empty: not kept, the temperature curve alone is fused.
  render->beizerValueDelayWithDic(Value::dictionary());
  EXPECT_TRUE(render->m_dicTempCurveTable().isNull());
  ASSERT_NE(render->m_dicGamma(), nullptr);
  EXPECT_EQ(render->m_dicGamma()->curveTable, markedCurve(107));

  Value editors = userCurve();
  render->beizerValueDelayWithDic(editors);
  EXPECT_EQ(render->m_dicTempCurveTable().dictionaryPtr(), editors.dictionaryPtr());
  EXPECT_EQ(pendingRed0(), 255 - 107);  // the user's red after temperature curve 7
  EXPECT_EQ(curvetable::channel(render->m_dicGamma()->curveTable, curvetable::kGammaG)[200], 100);

  // The editor changes its own dictionary in place; the next fusion, from the slider, sees that.
  editors.set(curvetable::kGammaR, curvetable::encode(curvetable::identity()));
  render->adjustValueRealTimeWithTemp(1.0f);
  wait(0.05);
  EXPECT_EQ(pendingRed0(), 114);

  render->beizerValueDelayWithDic(Value::dictionary());
  EXPECT_EQ(render->m_dicTempCurveTable().dictionaryPtr(), editors.dictionaryPtr());
}

TEST_F(EditorCallbacks, TheMaskRowIsHandedToTheRenderQueue) {
  home.writeFile("bundle/multiply_default.png", "default");
  foundation::DispatchQueue queue("Video Processing Queue");
  std::thread::id queueThread;
  queue.sync([&] { queueThread = std::this_thread::get_id(); });
  KCameraRenderControl onQueue(params, &queue);
  onQueue.adjustGetCurrentMaskIndex(3);
  queue.sync([] {});
  EXPECT_EQ(params->m_strCurMaskBelow(), "multiply_3");
  ASSERT_EQ(textures->imageThreads().size(), 1u);
  EXPECT_EQ(textures->imageThreads()[0], queueThread);
  queue.stop();
}

// The editor edits filter 0. Its curve must land there and nowhere else, even when the frame
// road meets the waiting curve with another filter loaded.
TEST_F(EditorCallbacks, AFusedCurveIsAppliedOnlyToTheFilterItWasMadeFor) {
  render->beizerValueDelayWithDic(userCurve());
  params->setM_iCurFilterIndex(4);  // another filter loaded, as during a switch
  const GLuint four = params->m_texCurvCur1();
  const size_t made = textures->tableCreations();
  render->refreshLiveCurve();
  EXPECT_EQ(params->m_texCurvCur1(), four);
  EXPECT_EQ(textures->tableCreations(), made);
  EXPECT_TRUE(params->m_bShouldUpdateGammaDic.load());

  params->setM_iCurFilterIndex(0);
  render->refreshLiveCurve();
  EXPECT_EQ(textures->tableOf(params->m_texCurvCur1()), render->m_dicGamma()->curveTable);
  params->setM_iCurFilterIndex(4);
  EXPECT_EQ(params->m_texCurvCur1(), four);
  EXPECT_EQ(liveMark(), 14);
}

TEST_F(EditorCallbacks, ClosingTheEditorCancelsAFusionStillWaiting) {
  render->adjustValueRealTimeWithTemp(1.0f);
  render->curveEditorWillClose();
  render->m_iCurFilterIndex.store(5);  // the screen restores its filter
  params->setM_iCurFilterIndex(5);
  wait(1.0);
  EXPECT_EQ(render->m_dicGamma(), nullptr);
  EXPECT_FALSE(params->m_bShouldUpdateGammaDic.load());
  render->refreshLiveCurve();
  EXPECT_EQ(liveMark(), 15);
}

TEST_F(EditorCallbacks, ACurveFusedButNotYetDrawnAtClosingGoesToItsOwnFilterOnly) {
  render->beizerValueDelayWithDic(userCurve());
  const Value fused = render->m_dicGamma()->curveTable;
  render->curveEditorWillClose();
  // Still on filter 0: it becomes filter 0's live curve, so a save that follows stores it.
  EXPECT_EQ(textures->tableOf(params->m_texCurvCur1()), fused);
  EXPECT_EQ(params->m_dicGamma(), fused);
  EXPECT_EQ(render->m_dicGamma(), nullptr);

  // Nothing is left waiting for whatever filter comes next, even when a save raises the flag.
  params->setM_iCurFilterIndex(6);
  params->m_bShouldUpdateGammaDic.store(true);
  render->refreshLiveCurve();
  EXPECT_EQ(liveMark(), 16);
}

TEST_F(EditorCallbacks, ClosingWithAnotherFilterLoadedLeavesThatFilterAlone) {
  render->beizerValueDelayWithDic(userCurve());
  params->setM_iCurFilterIndex(2);
  render->curveEditorWillClose();
  EXPECT_EQ(liveMark(), 12);
  params->setM_iCurFilterIndex(0);
  render->refreshLiveCurve();
  EXPECT_EQ(liveMark(), 10);
}

TEST_F(EditorCallbacks, AfterEditingFilterZeroGoesBackToItsOwnCurve) {
  params->m_bShouldClearFilter0CurveTex.store(false);  // consumed when the editor was opened
  render->beizerValueDelayWithDic(userCurve());
  render->refreshLiveCurve();
  ASSERT_EQ(liveMark(), 255 - 107);  // the edited curve is live while editing
  render->curveEditorWillClose();
  params->setM_iCurFilterIndex(3);
  params->setM_iCurFilterIndex(0);
  EXPECT_EQ(liveMark(), 10);
  EXPECT_EQ(markOf(params->getFilterModeDictWithIndex(0).get(filterkey::kGamma)), 10);
}

TEST_F(EditorCallbacks, DestroyingTheControlCancelsItsPendingFusion) {
  render->adjustValueRealTimeWithTemp(0.0f);
  EXPECT_EQ(RunLoop::main().pendingCount(), 1u);
  render.reset();
  EXPECT_EQ(RunLoop::main().pendingCount(), 0u);
  wait(1.0);
}

}  // namespace
