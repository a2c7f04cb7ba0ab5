// The editor with a recording delegate on the virtual clock, on both idioms: the opening's
// identity send, the one delayed send after a burst of curve changes, the one dictionary kept
// for the editor's life, tabs and their panels, pass-throughs gated on what the delegate
// responds to, the reset rule, a send still pending when the editor goes, and the workbench.
#include <filesystem>

#include "Bezier/BezierControl/AdjustCircle/ZAdjustCircelMove.h"
#include "Bezier/BezierControl/MaskControl/MaskControl.h"
#include "Bezier/BezierControl/MaskControl/MaskView/MaskView.h"
#include "EditorFixture.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/AlertView.h"

namespace {

using namespace editortest;
using foundation::Value;
using ui::TouchScript;

// Adds two things to the shared fixture: a starting state in which the opening's own send is out
// of the way, and a filter for the strings of the delayed sends.
class EditorControllerTest : public EditorTest {
 protected:
  void TearDown() override {
    // Alerts are reached through static calls, not through the editor, so one left open could
    // still be the top alert in the next test.
    ui::AlertView::dismissAllForTesting();
    EditorTest::TearDown();
  }
  // Opened, with the opening's send delivered and forgotten.
  void openAndSettle() {
    openEditor();
    // 0.3 s is past the quarter-second delay, so the opening's send arrives before the clear and
    // not in the middle of a test.
    runFor(0.3);
    recorder->clear();
  }
  // Keeps the texts of calls whose name starts with "delay", in the order they came, and skips
  // delayDic, which carries a dictionary instead. One send thus yields three strings: R, G, B.
  std::vector<std::string> delayedStrings(size_t from = 0) const {
    std::vector<std::string> out;
    for (size_t i = from; i < recorder->calls.size(); ++i)
      if (recorder->calls[i].name.rfind("delay", 0) == 0 && recorder->calls[i].name != "delayDic")
        out.push_back(recorder->calls[i].text);
    return out;
  }
};

TEST_P(EditorControllerTest, OpeningOnTheCurveTabSendsStraightCurvesAQuarterSecondLater) {
  {
    // The capture lives in its own block so that it covers the opening and nothing after it.
    foundation::LogCapture logs;
    openEditor();
    EXPECT_EQ(logs.messages(), std::vector<std::string>{});  // the interface file loads cleanly
  }
  ASSERT_NE(editor->m_quartzView, nullptr);
  // Tab buttons work the other way round from the channel buttons: the tab that shows is the
  // unselected one, while the selected channel button marks the curve being edited.
  EXPECT_FALSE(editor->m_buttonCurve->isSelected());  // the Curve tab shows
  EXPECT_TRUE(editor->m_buttonAdjust->isSelected());
  EXPECT_TRUE(editor->m_buttonMask->isSelected());
  EXPECT_TRUE(editor->m_buttonRGB->isSelected());
  EXPECT_EQ(editor->m_labelInputValue->text(), "0");
  EXPECT_EQ(editor->m_labelOutoutValue->text(), "255");
  // The two panels are made when their tab is first opened, so both are still null.
  EXPECT_EQ(editor->m_zAdjustCircleMove, nullptr);
  EXPECT_EQ(editor->m_maskControl, nullptr);
  // The curve area and 10 points of room right of and below it.
  const ui::Rect& area = curves().m_rectForCurve;
  EXPECT_GE(curves().bounds().size.width, area.origin.x + area.size.width + 10);
  EXPECT_GE(curves().bounds().size.height, area.origin.y + area.size.height + 10);

  // 0.249 s and then 0.002 s more put the two checks on either side of the 0.25 s mark.
  runFor(0.249);
  EXPECT_TRUE(recorder->calls.empty());  // the reset's triple came before the delegate
  runFor(0.002);
  EXPECT_EQ(recorder->names(), (std::vector<std::string>{"delayR", "delayG", "delayB", "delayDic"}));
  for (const auto& call : recorder->calls) EXPECT_NEAR(call.at, 0.25, 1e-9);
  EXPECT_EQ(delayedStrings(), std::vector<std::string>(3, identityGamma()));
  const Value& sent = recorder->dictionaries.at(0);
  // Compares addresses, not contents: the delegate gets the editor's own dictionary and not a
  // copy.
  EXPECT_EQ(sent.dictionaryPtr(), editor->m_dicGamma.dictionaryPtr());
  for (const char* key : {"gamma_r", "gamma_g", "gamma_b"}) EXPECT_EQ(sent.get(key).asString(), identityGamma());
  // The send is a single shot; two more seconds must add nothing to the four calls.
  runFor(2);
  EXPECT_EQ(recorder->calls.size(), 4u);
}

// Without the opening's reset, the send that loading left pending delivers the dictionary as the
// load left it: empty, since the load's own curve change came before the dictionary was made.
TEST_P(EditorControllerTest, TheLoadsOwnChangeLeavesTheDictionaryEmptyAndItsSendPending) {
  // Builds the editor by hand, since openEditor would also run the reset that fills the
  // dictionary.
  editor = BeizerShowController::create();
  editor->view()->setFrame(screenRect());
  window->addSubview(editor->view());
  ASSERT_TRUE(editor->m_dicGamma.isDictionary());
  EXPECT_TRUE(editor->m_dicGamma.empty());
  // The load's change did reach the string member, so the strings are set while the dictionary is
  // still empty.
  EXPECT_EQ(editor->m_strGammaR, identityGamma());
  // Set after the change that started the wait. The send still reaches the recorder, so the
  // delegate is looked up when the send fires, not when it is scheduled.
  editor->setDelegate(recorder);
  runFor(0.3);
  EXPECT_EQ(recorder->names(), (std::vector<std::string>{"delayR", "delayG", "delayB", "delayDic"}));
  ASSERT_EQ(recorder->dictionaries.size(), 1u);
  EXPECT_TRUE(recorder->dictionaries[0].empty());
  EXPECT_EQ(recorder->dictionaries[0].dictionaryPtr(), editor->m_dicGamma.dictionaryPtr());
}

TEST_P(EditorControllerTest, ChangesAFifthOfASecondApartGiveOneSendAQuarterAfterTheLast) {
  openAndSettle();
  editor->quartzViewCurveDidChangeWithType(0);
  runFor(0.2);
  // Comes 0.05 s before the first change's send would have fired and starts the quarter second
  // again.
  editor->quartzViewCurveDidChangeWithType(0);
  const double second = elapsed();
  // The live triples are not held back: both changes have sent theirs already, without the clock
  // moving on.
  EXPECT_EQ(recorder->names(), (std::vector<std::string>{"realR", "realG", "realB", "realR", "realG", "realB"}));
  // This is 0.449 s after the first change. A wait that had not been restarted would have fired at
  // 0.25 s.
  runFor(0.249);
  EXPECT_EQ(recorder->count("delayDic"), 0);
  runFor(0.002);
  ASSERT_EQ(recorder->count("delayDic"), 1);
  EXPECT_NEAR(recorder->calls.back().at - second, 0.25, 1e-9);
  runFor(1);
  EXPECT_EQ(recorder->count("delayDic"), 1);
}

TEST_P(EditorControllerTest, ADragSendsATriplePerEventAndOneSendAfterTheLift) {
  openAndSettle();
  const int steps = 20;
  // Two seconds over 20 moves leaves about 0.1 s between events, less than the quarter-second
  // wait, so the delayed send keeps being put off until the finger lifts.
  TouchScript().drag(onCurves(0.5f, 0.5f), onCurves(0.5f, 0.2f), 2.0, steps);
  const double lift = elapsed();
  // Down, every move and the lift each rebuild the tables.
  EXPECT_EQ(recorder->count("realR"), steps + 2);
  EXPECT_EQ(recorder->count("realG"), steps + 2);
  EXPECT_EQ(recorder->count("realB"), steps + 2);
  EXPECT_EQ(recorder->count("delayDic"), 0);
  runFor(1);
  ASSERT_EQ(recorder->count("delayDic"), 1);
  EXPECT_NEAR(recorder->calls.back().at - lift, 0.25, 1e-9);
  // The final curve: raised, and what the curve view holds now.
  const std::vector<std::string> sent = delayedStrings();
  // Guards the three index accesses that follow.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], curves().getRGammaString());
  EXPECT_EQ(sent[1], curves().getGGammaString());
  EXPECT_EQ(sent[2], curves().getBGammaString());
  EXPECT_NE(sent[0], identityGamma());
  // A straight curve maps 128 to 128. The finger went up the view, from 0.5 to 0.2 of its height,
  // which raises the output at the middle input.
  EXPECT_GT(curves().getRGammaData()[128], 128);
}

TEST_P(EditorControllerTest, EverySendPassesTheOneDictionaryThatAKeptReferenceSeesChange) {
  openEditor();
  runFor(0.3);
  ASSERT_EQ(recorder->dictionaries.size(), 1u);
  // Copying a Value shares the dictionary behind it, which is why the copy can show later edits.
  const Value kept = recorder->dictionaries[0];  // what the render control keeps
  // The drag starts on the straight curve, where input 0.3 meets height 0.7 from the top, and
  // pulls it down.
  TouchScript().drag(onCurves(0.3f, 0.7f), onCurves(0.3f, 0.9f), 0.2, 4);
  // Already before the next send, the kept object holds the new curve.
  EXPECT_EQ(kept.get("gamma_r").asString(), curves().getRGammaString());
  EXPECT_NE(kept.get("gamma_r").asString(), identityGamma());
  runFor(0.3);
  ASSERT_EQ(recorder->dictionaries.size(), 2u);
  EXPECT_EQ(recorder->dictionaries[1].dictionaryPtr(), kept.dictionaryPtr());
  EXPECT_EQ(editor->m_strGammaR, curves().getRGammaString());
  // Reset has to write into the same dictionary. Putting a new one in its place would leave the
  // kept reference with the old curve.
  editor->onButtonReset(nullptr);
  EXPECT_EQ(kept.get("gamma_g").asString(), identityGamma());
  // Keys are overwritten and not added: after the opening, a drag and a reset there are still
  // three.
  EXPECT_EQ(kept.size(), 3u);
}

TEST_P(EditorControllerTest, ResetOnTheCurveTabStraightensEveryCurveAndSelectsTheMaster) {
  openAndSettle();
  // Bends the red curve first and the master after it, so that the reset has more than the current
  // curve to straighten.
  editor->onButtonR();
  EXPECT_TRUE(editor->m_buttonR->isSelected());
  EXPECT_FALSE(editor->m_buttonRGB->isSelected());
  TouchScript().drag(onCurves(0.4f, 0.6f), onCurves(0.4f, 0.3f), 0.2, 4);
  editor->onButtonRGB();
  TouchScript().drag(onCurves(0.6f, 0.4f), onCurves(0.6f, 0.2f), 0.2, 4);
  // A straight curve has two keys, its ends; more than two shows that the drag really bent this
  // one.
  ASSERT_GT(curves().m_keyPtR.size(), 2u);
  ASSERT_GT(curves().m_keyPtRGB.size(), 2u);
  // Lets the drags' delayed send go out, so that what is recorded next comes from the reset.
  runFor(0.3);
  recorder->clear();

  // Leaves the master on purpose, as the reset's return to it would otherwise prove nothing.
  editor->onButtonR();
  editor->onButtonReset(nullptr);
  EXPECT_TRUE(editor->m_buttonRGB->isSelected());
  for (const auto& b : {editor->m_buttonR, editor->m_buttonG, editor->m_buttonB}) EXPECT_FALSE(b->isSelected());
  EXPECT_EQ(curves().m_state, 0);
  for (const auto* keys : {&curves().m_keyPtRGB, &curves().m_keyPtR, &curves().m_keyPtG, &curves().m_keyPtB})
    EXPECT_EQ(keys->size(), 2u);
  // One triple for the whole reset, not one for each of the four curves.
  EXPECT_EQ(recorder->names(), (std::vector<std::string>{"realR", "realG", "realB"}));
  for (const auto& call : recorder->calls) EXPECT_EQ(call.text, identityGamma());
  EXPECT_EQ(editor->m_labelInputValue->text(), "0");
  EXPECT_EQ(editor->m_labelOutoutValue->text(), "255");
  runFor(0.3);
  EXPECT_EQ(delayedStrings(), std::vector<std::string>(3, identityGamma()));
}

TEST_P(EditorControllerTest, TabsShowTheirAreasAndMakeTheirPanelsOnce) {
  openAndSettle();
  editor->onButtonMask(nullptr);
  ASSERT_NE(editor->m_maskControl, nullptr);
  EXPECT_EQ(editor->m_maskControl->view()->superview(), editor->m_viewMaskContent);
  // Opening one tab must not build the other tab's panel.
  EXPECT_EQ(editor->m_zAdjustCircleMove, nullptr);
  EXPECT_TRUE(editor->m_buttonCurve->isSelected());
  EXPECT_TRUE(editor->m_buttonAdjust->isSelected());
  EXPECT_FALSE(editor->m_buttonMask->isSelected());
  EXPECT_TRUE(curves().isHidden());
  EXPECT_TRUE(editor->m_viewCurveButton->isHidden());
  EXPECT_TRUE(editor->m_buttonResetForAdjust->isHidden());
  // The clock has not moved since the tap, so the alphas must hold their final values at once. The
  // curve area is switched by its hidden flag, the two panels by alpha.
  EXPECT_FLOAT_EQ(editor->m_imageViewFrame->alpha(), 1);
  EXPECT_FLOAT_EQ(editor->m_viewMaskContent->alpha(), 1);
  EXPECT_FLOAT_EQ(editor->m_viewAdjustContent->alpha(), 0);

  editor->onButtonAdjust(nullptr);
  // Kept so that a later visit to the tab can be shown to find the same panel.
  const auto adjust = editor->m_zAdjustCircleMove;
  ASSERT_NE(adjust, nullptr);
  EXPECT_EQ(adjust->view()->superview(), editor->m_viewAdjustContent);
  EXPECT_FALSE(editor->m_buttonAdjust->isSelected());
  EXPECT_TRUE(editor->m_buttonMask->isSelected());
  EXPECT_FALSE(editor->m_buttonResetForAdjust->isHidden());
  EXPECT_FLOAT_EQ(editor->m_buttonResetForAdjust->alpha(), 1);
  EXPECT_FLOAT_EQ(editor->m_imageViewAdjustFrame->alpha(), 1);
  EXPECT_FLOAT_EQ(editor->m_viewAdjustContent->alpha(), 1);
  EXPECT_FLOAT_EQ(editor->m_imageViewFrame->alpha(), 0);
  EXPECT_FLOAT_EQ(editor->m_viewMaskContent->alpha(), 0);

  editor->onButtonCurve(nullptr);
  EXPECT_FALSE(editor->m_buttonCurve->isSelected());
  EXPECT_FALSE(curves().isHidden());
  EXPECT_FALSE(editor->m_viewCurveButton->isHidden());
  EXPECT_TRUE(editor->m_buttonResetForAdjust->isHidden());
  EXPECT_FLOAT_EQ(editor->m_viewAdjustContent->alpha(), 0);
  // Second visits to both tabs: the pointer and the subview counts below would give away a panel
  // built or added again.
  editor->onButtonAdjust(nullptr);
  editor->onButtonMask(nullptr);
  EXPECT_EQ(editor->m_zAdjustCircleMove, adjust);  // made once
  EXPECT_EQ(editor->m_viewAdjustContent->subviews().size(), 1u);
  EXPECT_EQ(editor->m_viewMaskContent->subviews().size(), 1u);
  runFor(1);
  EXPECT_TRUE(recorder->calls.empty());  // switching tabs changes no values
}

TEST_P(EditorControllerTest, ResetOffTheCurveTabResetsTheSlidersOnceTheyExist) {
  openAndSettle();
  editor->onButtonMask(nullptr);
  // With no arc panel the reset has no sliders to put back. It must neither create the panel nor
  // fall back to the curves.
  editor->onButtonReset(nullptr);  // no arc panel yet
  runFor(1);
  EXPECT_TRUE(recorder->calls.empty());
  EXPECT_EQ(editor->m_zAdjustCircleMove, nullptr);

  editor->onButtonAdjust(nullptr);
  editor->onButtonReset(nullptr);
  // The five values arrive without the clock running, so slider resets are not delayed as curve
  // sends are.
  EXPECT_EQ(recorder->values(),
            (std::vector<std::string>{"saturation 1", "contrast 1", "brightness 0", "temp 0.5", "hue 0"}));
  editor->onButtonMask(nullptr);
  recorder->clear();
  editor->onButtonReset(nullptr);  // on the Mask tab too, and the mask stays
  EXPECT_EQ(recorder->values(),
            (std::vector<std::string>{"saturation 1", "contrast 1", "brightness 0", "temp 0.5", "hue 0"}));
  runFor(1);
  // Off the Curve tab a reset leaves the curves alone, so no curve send may be waiting.
  EXPECT_EQ(recorder->count("delayDic"), 0);
}

TEST_P(EditorControllerTest, SlidersAndMaskRowsPassStraightThrough) {
  openAndSettle();
  editor->onButtonAdjust(nullptr);
  AdjustCircleView& hue = *editor->m_zAdjustCircleMove->m_imageViewCircle4;
  // The start is copied, and the moves are given in the superview's coordinates. Measured against
  // the circle itself, the targets would shift whenever the circle moved.
  const ui::Point from = hue.center();
  TouchScript finger;
  finger.down(1, TouchScript::in(*hue.superview(), from));
  // Eight moves of 40 points end 320 points above the start, where the hue reads 180.
  for (int i = 1; i <= 8; ++i)
    finger.move(1, TouchScript::in(*hue.superview(), {from.x, from.y - 40.f * static_cast<float>(i)}));
  finger.up(1);
  ASSERT_GE(recorder->calls.size(), 2u);
  EXPECT_EQ(recorder->values().front(), "hue 0");
  EXPECT_EQ(recorder->values().back(), "hue 180");

  editor->onButtonMask(nullptr);
  // The table has to lay out its rows before it can be asked for the cell of one.
  editor->view()->layoutIfNeeded();
  recorder->clear();
  const auto cell = editor->m_maskControl->m_tableViewMask->cellForRowAtIndexPath(ui::IndexPath::forRow(2));
  ASSERT_NE(cell, nullptr);
  // The row view is the first subview of the cell's content; the cast turns null if it is of
  // another type.
  const auto row = std::dynamic_pointer_cast<MaskView>(cell->contentView()->subviews().at(0));
  ASSERT_NE(row, nullptr);
  TouchScript().tap(TouchScript::in(*row->m_buttonMaskBg, row->m_buttonMaskBg->bounds().center()));
  EXPECT_EQ(recorder->values(), std::vector<std::string>{"mask 2"});
}

TEST_P(EditorControllerTest, OnlyTheCallbacksTheDelegateRespondsToAreSent) {
  recorder->everything = false;
  // One callback from each group is let through: a delayed curve send, a slider value and the mask
  // index.
  recorder->responds = {Callback::BeizerValueDelayWithDic, Callback::AdjustValueRealTimeWithHue,
                        Callback::AdjustGetCurrentMaskIndex};
  openEditor();
  runFor(0.3);
  // The wait ends in four calls, and each is gated by itself: the three strings are dropped while
  // the dictionary goes through.
  EXPECT_EQ(recorder->names(), std::vector<std::string>{"delayDic"});
  editor->onButtonAdjust(nullptr);
  // The reset offers five slider values, of which just the hue passes.
  editor->onButtonReset(nullptr);
  editor->maskViewSelectedWithTag(4);
  EXPECT_EQ(recorder->values(), (std::vector<std::string>{"hue 0", "mask 4"}));
  // Emptied while the editor keeps its delegate. The silence that follows shows that the answer is
  // asked for at the time of sending and not remembered from setDelegate.
  recorder->responds.clear();
  recorder->clear();
  editor->onButtonCurve(nullptr);
  editor->onButtonReset(nullptr);
  // Long enough for the reset's delayed send to fire too, not just its live triple.
  runFor(0.3);
  EXPECT_TRUE(recorder->calls.empty());
}

TEST_P(EditorControllerTest, LevelLabelsShowTheInputAndTheOutputUnderTheFinger) {
  openAndSettle();
  // The output is 255 - y with the fraction cut off afterwards: 255 - 30.2 = 224.8 gives 224,
  // whereas cutting y to 30 first would give 225.
  editor->quartzViewTouchPoint({12.7f, 30.2f});
  EXPECT_EQ(editor->m_labelInputValue->text(), "12");
  EXPECT_EQ(editor->m_labelOutoutValue->text(), "224");
  editor->quartzViewTouchPoint({255, 255});
  EXPECT_EQ(editor->m_labelInputValue->text(), "255");
  EXPECT_EQ(editor->m_labelOutoutValue->text(), "0");
}

// The camera screen drops the editor once its panel has closed; a send still waiting then must
// reach nobody and touch no freed editor.
TEST_P(EditorControllerTest, ASendStillPendingWhenTheEditorGoesIsDropped) {
  openAndSettle();
  // Starts a delayed send that is still waiting when the editor goes.
  TouchScript().drag(onCurves(0.5f, 0.5f), onCurves(0.5f, 0.3f), 0.1, 3);
  editor->onButtonAdjust(nullptr);
  // Finger 7 stays down on a circle, so a touch is also under way at that moment.
  TouchScript().down(7, TouchScript::in(*editor->m_zAdjustCircleMove->m_imageViewCircle0,
                                        editor->m_zAdjustCircleMove->m_imageViewCircle0->bounds().center()));
  // Precondition: had the send gone out already, the rest would test nothing.
  ASSERT_EQ(recorder->count("delayDic"), 0);
  std::weak_ptr<BeizerShowController> gone = editor;
  editor->view()->removeFromSuperview();  // without clearing the delegate
  editor.reset();
  // Expiry shows that neither the waiting send nor the held finger nor the window keeps the editor
  // alive.
  ASSERT_TRUE(gone.expired());
  runFor(3);
  EXPECT_EQ(recorder->count("delayDic"), 0);
  // Lifts the finger after its circle's editor is gone, which must be harmless.
  TouchScript().up(7);
}

TEST_P(EditorControllerTest, AutorotatesAsItsIdiomDoes) {
  openAndSettle();
  using namespace ui::InterfaceOrientation;
  EXPECT_TRUE(editor->shouldAutorotateToInterfaceOrientation(LandscapeRight));
  // Landscape left is accepted on the tablet alone; the other two answers are the same on both
  // idioms.
  EXPECT_EQ(editor->shouldAutorotateToInterfaceOrientation(LandscapeLeft), tablet());
  EXPECT_FALSE(editor->shouldAutorotateToInterfaceOrientation(Portrait));
}

// ---- the workbench ----

TEST_P(EditorControllerTest, TheWorkbenchSliderSendsTheThreeStoredValues) {
  openAndSettle();
  auto slider = std::make_shared<ui::Slider>(ui::Rect{0, 0, 200, 30});
  // A slider's usual maximum is 1, which would clamp the 1.5 set below.
  slider->setMaximumValue(2);
  editor->m_sliderAdjust = slider;
  editor->m_buttonContrast = std::make_shared<ui::Button>();
  editor->m_buttonBrightness = std::make_shared<ui::Button>();
  editor->m_buttonSaturation = std::make_shared<ui::Button>();
  // The chosen button decides which of the three stored values the slider shows and changes.
  editor->onButtonSaturation(nullptr);
  slider->setValue(1.5f);
  editor->onSliderValueChanged(nullptr);
  editor->onButtonBrightness(nullptr);
  EXPECT_FLOAT_EQ(slider->value(), 0);  // the slider shows the chosen value
  slider->setValue(0.25f);
  editor->onSliderValueChangedEnd(nullptr);  // stored, not sent
  editor->onButtonSaturation(nullptr);
  EXPECT_FLOAT_EQ(slider->value(), 1.5f);
  // Still the one triple from the first change, in the order contrast, brightness, saturation.
  EXPECT_EQ(recorder->values(), (std::vector<std::string>{"contrast 0", "brightness 0", "saturation 1.5"}));
  editor->onSliderValueChanged(nullptr);
  EXPECT_EQ(recorder->values().back(), "saturation 1.5");
  // The second triple fills indices 3 to 5, so index 4 is its brightness: the 0.25 stored earlier
  // without a send.
  EXPECT_EQ(recorder->values().at(4), "brightness 0.25");

  auto sa = std::make_shared<ui::Slider>(ui::Rect{0, 0, 200, 30});
  auto label = std::make_shared<ui::Label>(ui::Rect{0, 0, 60, 20});
  editor->m_sliderSa = sa;
  editor->m_labelSaValue = label;
  sa->setValue(0.456f);
  editor->onSliderValueChanging(nullptr);
  // Two decimals, rounded and not cut: 0.456 reads 0.46.
  EXPECT_EQ(label->text(), "0.46");
}

TEST_P(EditorControllerTest, SavingTheFilterSaysWhetherTheFileWasWritten) {
  openAndSettle();
  // Bends the curve, so that the strings in the file can be told from those of an untouched
  // editor.
  TouchScript().drag(onCurves(0.5f, 0.5f), onCurves(0.5f, 0.3f), 0.1, 3);
  auto sa = std::make_shared<ui::Slider>(ui::Rect{0, 0, 200, 30});
  sa->setValue(0.75f);
  // The saturation in the file is read from this slider, not from the arc panel, which does not
  // exist here.
  editor->m_sliderSa = sa;
  const std::string path = foundation::AppHome::documentsPath() + "/filter.plist";

  editor->onButtonSave(nullptr);
  ASSERT_NE(ui::AlertView::topAlert(), nullptr);
  EXPECT_EQ(ui::AlertView::topAlert()->message(), "Save Success");
  EXPECT_EQ(ui::AlertView::topAlert()->title(), "");
  EXPECT_EQ(ui::AlertView::topAlert()->buttonTitleAtIndex(0), "OK");
  const auto saved = foundation::PropertyList::readFile(path);
  ASSERT_TRUE(saved.ok());
  // The file holds an array with one dictionary, hence the at(0) below.
  ASSERT_EQ(saved->size(), 1u);
  EXPECT_EQ(saved->at(0).get("gamma_r").asString(), curves().getRGammaString());
  EXPECT_EQ(saved->at(0).get("gamma_b").asString(), curves().getBGammaString());
  EXPECT_FLOAT_EQ(saved->at(0).get("saturation").floatValue(), 0.75f);
  // Clears the first alert, so that the top alert checked later can only come from the second
  // save.
  ui::AlertView::dismissAllForTesting();

  // A write that fails is reported as such.
  std::filesystem::remove(path);
  // A directory of the same name stands in the way of the file and makes the write fail.
  std::filesystem::create_directory(path);
  editor->onButtonSave(nullptr);
  ASSERT_NE(ui::AlertView::topAlert(), nullptr);
  EXPECT_EQ(ui::AlertView::topAlert()->message(), "Save Failed");
  // The failed save has not removed or replaced what stood at the path.
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_P(EditorControllerTest, ThePhotoPickerDeliversAPickOrACancelAndIsDismissed) {
  openAndSettle();
  // The editor is made the window's root controller so that it can present the picker.
  window->setRootViewController(editor, editor->view());
  auto photo = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 80, 60});
  editor->m_imageViewPhoto = photo;
  EXPECT_NE(editor->m_imageCurrent, nullptr);  // the workbench photo of the bundle

  editor->onButtonGetPhoto(nullptr);
  // Gives the presentation time to finish; the same holds for the waits after the pick and the
  // cancel.
  runFor(1);
  const auto picker = editor->m_pickerController;
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(editor->presentedViewController(), picker);
  EXPECT_EQ(picker->sourceType(), ui::ImagePickerSourceType::PhotoLibrary);
  const auto picked = std::make_shared<ui::Image>(4, 3);
  picker->pick(picked);
  runFor(1);
  EXPECT_EQ(editor->presentedViewController(), nullptr);
  // The view and both image members share the picked object; no copy is made.
  EXPECT_EQ(photo->image(), picked);
  EXPECT_EQ(editor->m_imageCurrent, picked);
  EXPECT_EQ(editor->m_imageForSa, picked);

  editor->onButtonGetPhoto(nullptr);
  runFor(1);
  EXPECT_EQ(editor->m_pickerController, picker);  // made on first use only
  ASSERT_EQ(editor->presentedViewController(), picker);
  // A cancel closes the picker too, but the photo from the first round stays.
  picker->cancel();
  runFor(1);
  EXPECT_EQ(editor->presentedViewController(), nullptr);
  EXPECT_EQ(photo->image(), picked);
}

// TEST_P only defines the tests; this line creates the runs for both idioms.
EDITOR_ON_BOTH_IDIOMS(EditorControllerTest);

}  // namespace
