// The editor with the real render control as its delegate, opened and closed as the camera
// screen does it: a scripted edit (master curve raised, saturation to the top, the "Frame" mask)
// reaches the live values, the mask and the fused curve; and a second editor after a raised
// curve has the render control fuse straight curves a quarter second after it opens.
#include "Bezier/BezierControl/AdjustCircle/ZAdjustCircelMove.h"
#include "Bezier/BezierControl/MaskControl/MaskControl.h"
#include "Bezier/BezierControl/MaskControl/MaskView/MaskView.h"
#include "EditorFixture.h"
#include "classes/KCameraRenderControl/FilterTestSupport.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KCameraRenderControl/KCurveTable.h"
#include "classes/KCameraRenderControl/TemperatureData.h"

namespace {

using namespace editortest;
using foundation::Value;
using ui::TouchScript;

class EditorOnRenderControl : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    TemperatureData::resetSharedObjectForTesting();
    params = std::make_shared<KRenderParamControl>(textures);
    render = std::make_shared<KCameraRenderControl>(params, nullptr);
  }
  void TearDown() override {
    closeOnRender();
    render.reset();
    EditorTest::TearDown();
    TemperatureData::resetSharedObjectForTesting();
  }
  void closeOnRender() {
    if (!editor) return;
    editor->setDelegate({});
    render->curveEditorWillClose();
    closeEditor();
  }
  // What the render control should fuse for a user curve: the current temperature curve, then
  // the user's.
  static curvetable::Table fused(const Value& user, const char* key) {
    const curvetable::Table temperature =
        curvetable::channel(TemperatureData::sharedObject()->getCurrentTemperatureDict(), key);
    const curvetable::Table mine = curvetable::channel(user, key);
    curvetable::Table out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = mine[temperature[i]];
    return out;
  }
  void expectFusedWith(const Value& user) const {
    const auto pending = render->m_dicGamma();
    ASSERT_NE(pending, nullptr);
    for (const char* key : {curvetable::kGammaR, curvetable::kGammaG, curvetable::kGammaB})
      EXPECT_EQ(curvetable::channel(pending->curveTable, key), fused(user, key)) << key;
  }
  void tapMaskRow(int index) {
    const auto& table = editor->m_maskControl->m_tableViewMask;
    table->scrollToRowAtIndexPath(ui::IndexPath::forRow(index), ui::TableViewScrollPosition::Middle, false);
    editor->view()->layoutIfNeeded();
    const auto cell = table->cellForRowAtIndexPath(ui::IndexPath::forRow(index));
    ASSERT_NE(cell, nullptr);
    const auto row = std::dynamic_pointer_cast<MaskView>(cell->contentView()->subviews().at(0));
    ASSERT_NE(row, nullptr);
    TouchScript().tap(TouchScript::in(*row->m_buttonMaskBg, row->m_buttonMaskBg->bounds().center()));
  }

  std::shared_ptr<filtertest::CountingTextureFactory> textures = std::make_shared<filtertest::CountingTextureFactory>();
  std::shared_ptr<KRenderParamControl> params;
  std::shared_ptr<KCameraRenderControl> render;
};

TEST_P(EditorOnRenderControl, AScriptedEditReachesTheLiveValuesTheMaskAndTheFusedCurve) {
  openEditor(render);
  runFor(0.3);
  // The opening's straight curves are kept, by reference, and fused.
  EXPECT_EQ(render->m_dicTempCurveTable().dictionaryPtr(), editor->m_dicGamma.dictionaryPtr());
  expectFusedWith(editor->m_dicGamma);

  TouchScript().drag(onCurves(0.5f, 0.5f), onCurves(0.5f, 0.25f), 0.4, 8);
  runFor(0.249);
  EXPECT_EQ(render->m_dicTempCurveTable().get("gamma_r").asString(), curves().getRGammaString());  // seen in place
  runFor(0.01);
  expectFusedWith(editor->m_dicGamma);
  EXPECT_GT(
      curvetable::channel(render->m_dicGamma()->curveTable, curvetable::kGammaG)[128],
      curvetable::channel(TemperatureData::sharedObject()->getCurrentTemperatureDict(), curvetable::kGammaG)[128]);

  editor->onButtonAdjust(nullptr);
  AdjustCircleView& saturation = *editor->m_zAdjustCircleMove->m_imageViewCircle0;
  const ui::Point from = saturation.center();
  TouchScript finger;
  finger.down(1, TouchScript::in(*saturation.superview(), from));
  for (int i = 1; i <= 8; ++i)
    finger.move(1, TouchScript::in(*saturation.superview(), {from.x, from.y - 40.f * static_cast<float>(i)}));
  finger.up(1);
  EXPECT_FLOAT_EQ(params->m_fPostSat.load(), 1.0f);
  EXPECT_TRUE(params->m_bPostSat.load());

  editor->onButtonMask(nullptr);
  tapMaskRow(6);
  EXPECT_EQ(params->m_strCurMaskBelow(), "multiply_6");
  tapMaskRow(0);
  EXPECT_EQ(params->m_strCurMaskBelow(), "multiply_default");
}

TEST_P(EditorOnRenderControl, ASecondEditorAfterARaisedCurveFusesStraightCurves) {
  openEditor(render);
  runFor(0.3);
  TouchScript().drag(onCurves(0.5f, 0.5f), onCurves(0.5f, 0.2f), 0.3, 6);
  runFor(0.3);
  const Value raised = render->m_dicTempCurveTable();
  ASSERT_NE(raised.get("gamma_r").asString(), identityGamma());
  closeOnRender();

  openEditor(render);
  runFor(0.249);
  EXPECT_EQ(render->m_dicTempCurveTable().dictionaryPtr(), raised.dictionaryPtr());  // not yet
  runFor(0.002);
  EXPECT_EQ(render->m_dicTempCurveTable().dictionaryPtr(), editor->m_dicGamma.dictionaryPtr());
  for (const char* key : {"gamma_r", "gamma_g", "gamma_b"})
    EXPECT_EQ(render->m_dicTempCurveTable().get(key).asString(), identityGamma());
  // Straight user curves: the live curve is the temperature curve itself.
  const auto pending = render->m_dicGamma();
  ASSERT_NE(pending, nullptr);
  for (const char* key : {curvetable::kGammaR, curvetable::kGammaG, curvetable::kGammaB})
    EXPECT_EQ(curvetable::channel(pending->curveTable, key),
              curvetable::channel(TemperatureData::sharedObject()->getCurrentTemperatureDict(), key));
}

EDITOR_ON_BOTH_IDIOMS(EditorOnRenderControl);

}  // namespace
