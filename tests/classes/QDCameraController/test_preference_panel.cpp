// The preference panel on the shown camera screen: the presets and titles by device model and
// camera, preset changes and their GPU stop, the quality buttons, what persists, the review page
// and the mail to the makers.

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "PanelsTestSupport.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KOGLProcessor/KOGLRenderModel.h"
#include "classes/QDCameraController/KGridCell.h"
#include "classes/QDCameraController/KNormallyCell.h"
#include "classes/QDCameraController/KResolutionCell.h"
#include "platform/media/SessionPresets.h"
#include "platform/ui/Application.h"
#include "platform/ui/MailComposeViewController.h"
#include "platform/ui/Transform3D.h"

namespace camerascreen {
namespace {

using foundation::Idiom;
namespace ControlEvent = ui::ControlEvent;

// Opens the preference panel on a shown camera screen, works its controls by sending their events,
// and compares the panel with the state behind it. A preset change shows in several places: the
// stored default, the render model and the marked button change with the tap, while the capture
// session's own preset is checked after settlePreset(). For the High, Medium and Low buttons,
// frames are held from the tap until that completion. A panel reads model, camera and screen state
// when it is made, so tests change that state first and then open or reopen the panel.
class PreferenceTest : public PanelsTest {
 protected:
  void TearDown() override {
    // The setting is static and would reach the next test; nullopt takes the override away.
    ui::MailComposeViewController::setCanSendMail(std::nullopt);
    PanelsTest::TearDown();
  }

  // The screen shown with capture at the Low preset, the machine as `machine` (its model code),
  // and the panel open.
  std::shared_ptr<KUserPreferenceView> open(const char* machine = "iPhone3,1") {
    // Set before the panel is made, because its presets and titles depend on the model. A test
    // that changes the model under an open panel calls initDeviceType() as well.
    foundation::Device::setMachineName(machine);
    // A second call in the same test keeps the screen, and with it the camera and the preset in
    // use.
    if (!screen) showScreen();
    screen->addPreferenceMenu();
    settle(0.41);
    return screen->m_KUserPreferenceView;
  }
  // Closed and opened again: a new panel reads the screen afresh.
  std::shared_ptr<KUserPreferenceView> reopen() {
    screen->removePreferenceMenu();
    // The old panel has to be gone before a new one is added.
    settle(0.51);
    screen->addPreferenceMenu();
    settle(0.41);
    return screen->m_KUserPreferenceView;
  }
  static void tap(const std::shared_ptr<ui::Control>& control) {
    // Buttons held by weak pointers arrive here as lock() results and may be null. The assertion
    // ends only this helper, not the test.
    ASSERT_NE(control, nullptr);
    // Sent to the control directly and not through a hit test, so a button on a page that is out
    // of sight can be tapped too.
    control->sendActionsForControlEvents(ControlEvent::TouchUpInside);
  }
  static void flip(const std::shared_ptr<ui::Switch>& control, bool on) {
    ASSERT_NE(control, nullptr);
    // The value is set before the event goes out, so that the handler reads the new one.
    control->setOn(on);
    control->sendActionsForControlEvents(ControlEvent::ValueChanged);
  }
  static std::vector<bool> selected(const KUserPreferenceView& panel) {
    // In the order High, Medium, Low: {false, true, false} means that Medium is marked.
    return {panel.ui_btHDHigh->isSelected(), panel.ui_btHDMedium->isSelected(), panel.ui_btHDLow->isSelected()};
  }
  // The cell of a row, scrolled into view.
  template <class Cell>
  static std::shared_ptr<Cell> row(const KUserPreferenceView& panel, int index) {
    panel.ui_tableSettingMenu->scrollToRowAtIndexPath({0, index}, ui::TableViewScrollPosition::None, false);
    // Laying out at once makes the scrolled row's cell available to the next call. The result is
    // null when the row holds another kind of cell.
    panel.ui_tableSettingMenu->layoutIfNeeded();
    return std::dynamic_pointer_cast<Cell>(panel.ui_tableSettingMenu->cellForRowAtIndexPath({0, index}));
  }
  bool gpuStopped() const { return control->m_bStopGPUProcess; }
  // Empty as long as no preset has been stored, which the tests of refused changes compare like
  // any other value.
  std::optional<std::string> storedPreset() const { return defaults()->stringForKey("ResolutionString"); }
  // What the session really runs. It follows a tap only when the change completes, so tests call
  // settlePreset() before reading it.
  std::string runningPreset() const { return processor()->captureSession()->sessionPreset(); }
  // Opened URLs since `before` entries.
  static std::vector<std::string> urlsSince(size_t before) {
    const auto& all = ui::Application::shared().openedURLs();
    // Returns a copy, so a later opening of a URL does not disturb it; the min keeps the start
    // inside the list.
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()};
  }
};

// ---- presets and titles by model, and the camera in use ----------------------------------------

struct ModelCase {
  const char* name;
  const char* machine;
  Idiom idiom;
  std::array<const char*, 3> presets;  // High, Medium, Low
  std::array<const char*, 3> titles;
  bool highAndMediumEnabled;
  // The resolution row with the front camera: the segments enabled and the one selected.
  std::array<bool, 3> frontSegmentsEnabled;
  // -1 means that the selected segment is not checked for this model.
  int frontSegment;
};

// GoogleTest finds this through the argument's type and prints the case's name in a failure
// message instead of its bytes.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

class PerModel : public PreferenceTest, public ::testing::WithParamInterface<ModelCase> {
 protected:
  // Set in the constructor because GoogleTest runs it before SetUp(), and the parameter can
  // already be read here.
  PerModel() { appOptions.idiom = GetParam().idiom; }
};

TEST_P(PerModel, PresetsTitlesAndTheFrontCamera) {
  const ModelCase& c = GetParam();
  auto panel = open(c.machine);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->m_strHighRes, c.presets[0]);
  EXPECT_EQ(panel->m_strMediumRes, c.presets[1]);
  EXPECT_EQ(panel->m_strLowRes, c.presets[2]);
  const std::array<std::shared_ptr<ui::Button>, 3> buttons = {panel->ui_btHDHigh, panel->ui_btHDMedium,
                                                              panel->ui_btHDLow};
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(buttons[i]->titleForState(ui::ControlState::Normal), c.titles[i]) << i;
  EXPECT_EQ(panel->ui_btHDHigh->isEnabled(), c.highAndMediumEnabled);
  EXPECT_EQ(panel->ui_btHDMedium->isEnabled(), c.highAndMediumEnabled);
  // Low stays enabled on each model listed, even on Code10Phone, which has no preset behind it.
  EXPECT_TRUE(panel->ui_btHDLow->isEnabled());
  EXPECT_TRUE(panel->ui_btResolution.lock()->isEnabled());
  const auto backRow = row<KResolutionCell>(*panel, 0);
  ASSERT_NE(backRow, nullptr);
  // The row does not copy the buttons: on Code21Tablet both segments are enabled although the High
  // and Medium buttons are not.
  EXPECT_TRUE(backRow->ui_switchResolution->isEnabledForSegmentAtIndex(0));
  EXPECT_TRUE(backRow->ui_switchResolution->isEnabledForSegmentAtIndex(1));

  // The front camera: no HD preset, so the resolution page stays shut.
  ASSERT_TRUE(processor()->cameraToggle());
  settlePreset();
  // The open panel was made for the back camera; only a new one reads the front camera's state.
  panel = reopen();
  const bool tablet = c.idiom == Idiom::Tablet;
  EXPECT_FALSE(panel->ui_btHDHigh->isEnabled());
  EXPECT_FALSE(panel->ui_btHDLow->isEnabled());
  EXPECT_EQ(panel->ui_btHDMedium->isEnabled(), !tablet);
  // On a phone Medium is marked and is the only one of the three enabled. On a tablet Low is
  // marked and none is enabled.
  EXPECT_EQ(selected(*panel), (std::vector<bool>{false, !tablet, tablet}));
  EXPECT_FALSE(panel->ui_btResolution.lock()->isEnabled());
  const auto frontRow = row<KResolutionCell>(*panel, 0);
  ASSERT_NE(frontRow, nullptr);
  for (int i = 0; i < 3; ++i) {
    // Unlike the buttons, the segments differ between the two tablets: Code21Tablet enables the
    // middle one, Code22Tablet the last.
    EXPECT_EQ(frontRow->ui_switchResolution->isEnabledForSegmentAtIndex(i), c.frontSegmentsEnabled[i]) << i;
  }
  if (c.frontSegment >= 0) {
    EXPECT_EQ(frontRow->ui_switchResolution->selectedSegmentIndex(), c.frontSegment);
  }
  if (std::string(c.machine) == "iPad2,1") {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(frontRow->ui_switchResolution->titleForSegmentAtIndex(i), c.titles[i]) << i;
  }
}

// Titles and presets need not agree. On Code21Tablet, "720P" stands for the generic High and
// "360P" for the generic Medium. Code10Phone has empty presets and plain words as titles, and its
// buttons are enabled all the same.
INSTANTIATE_TEST_SUITE_P(
    Preferences, PerModel,
    ::testing::Values(
        ModelCase{"Code2Phone",
                  "iPhone3,1",
                  Idiom::Phone,
                  {media::kSessionPreset1280x720, media::kSessionPreset640x480, media::kSessionPreset352x288},
                  {"720P", "480P", "288P"},
                  true,
                  {false, true, true},
                  -1},
        ModelCase{"Code3Phone",
                  "iPhone4,1",
                  Idiom::Phone,
                  {media::kSessionPreset1920x1080, media::kSessionPreset640x480, media::kSessionPreset352x288},
                  {"1080P", "480P", "288P"},
                  true,
                  {false, true, true},
                  -1},
        ModelCase{"Code10Phone",
                  "iPod1,1",
                  Idiom::Phone,
                  {"", "", ""},
                  {"High", "Medium", "Low"},
                  true,
                  {false, true, true},
                  -1},
        ModelCase{"Code21Tablet",
                  "iPad2,1",
                  Idiom::Tablet,
                  {media::kSessionPresetHigh, media::kSessionPreset640x480, media::kSessionPresetMedium},
                  {"720P", "480P", "360P"},
                  false,
                  {false, true, false},
                  1},
        ModelCase{"Code22Tablet",
                  "iPad3,1",
                  Idiom::Tablet,
                  {media::kSessionPreset1920x1080, media::kSessionPreset1280x720, media::kSessionPreset640x480},
                  {"1080P", "720P", "480P"},
                  true,
                  {false, false, true},
                  2}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- preset changes -------------------------------------------------------------------------------

class Preferences : public PreferenceTest {};

TEST_F(Preferences, TheSelectedButtonDoesNothing) {
  const auto panel = open();
  // The generic Low preset is none of this model's: the tablet marks Medium.
  ASSERT_EQ(selected(*panel), (std::vector<bool>{false, true, false}));
  const auto before = storedPreset();
  // Medium is marked although the session runs the generic Low, so the mark alone decides that the
  // tap is ignored, and Low goes on running.
  tap(panel->ui_btHDMedium);
  EXPECT_FALSE(gpuStopped());
  // True means that no change is under way, so the tap did not even start one.
  EXPECT_TRUE(processor()->m_bCanSetPreset());
  EXPECT_EQ(storedPreset(), before);
  settlePreset();
  EXPECT_EQ(runningPreset(), media::kSessionPresetLow);
  EXPECT_EQ(selected(*panel), (std::vector<bool>{false, true, false}));
}

TEST_F(Preferences, Model21sLowAppliesTheGenericMedium) {
  const auto panel = open("iPad2,1");
  tap(panel->ui_btHDLow);
  // Frames are held from the tap until the session has finished the change. The stored preset, the
  // render model and the button have already moved on by then.
  EXPECT_TRUE(gpuStopped());
  EXPECT_EQ(storedPreset(), media::kSessionPresetMedium);
  EXPECT_EQ(KOGLRenderModel::sharedObject()->m_sessionPreset(), media::kSessionPresetMedium);
  EXPECT_EQ(selected(*panel), (std::vector<bool>{false, false, true}));
  settlePreset();
  EXPECT_FALSE(gpuStopped());
  EXPECT_EQ(runningPreset(), media::kSessionPresetMedium);
  // Reopened, the tablet finds the running preset under the Low button.
  EXPECT_EQ(selected(*reopen()), (std::vector<bool>{false, false, true}));
}

class PhonePreferences : public PreferenceTest {
 protected:
  PhonePreferences() { appOptions.idiom = Idiom::Phone; }
};

TEST_F(PhonePreferences, Model3sHighAppliesTheGenericHighAndMediumTheModels640x480) {
  auto panel = open("iPhone4,1");
  tap(panel->ui_btHDHigh);
  // The model's own High preset is 1920x1080, but the tap applies the generic High instead.
  EXPECT_EQ(storedPreset(), media::kSessionPresetHigh);
  EXPECT_EQ(selected(*panel), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(row<KResolutionCell>(*panel, 0)->ui_switchResolution->selectedSegmentIndex(), 0);
  settlePreset();
  EXPECT_EQ(runningPreset(), media::kSessionPresetHigh);
  panel = reopen();
  // The running preset is the generic High, not the model's 1920x1080, so a new panel must know
  // both to mark the right button.
  EXPECT_EQ(selected(*panel), (std::vector<bool>{true, false, false}));

  tap(panel->ui_btHDMedium);
  EXPECT_EQ(storedPreset(), media::kSessionPreset640x480);
  settlePreset();
  EXPECT_EQ(runningPreset(), media::kSessionPreset640x480);
  EXPECT_EQ(KOGLRenderModel::sharedObject()->m_sessionPreset(), media::kSessionPreset640x480);
  // The segmented row follows a tap on the button, just as the button follows the row.
  EXPECT_EQ(row<KResolutionCell>(*panel, 0)->ui_switchResolution->selectedSegmentIndex(), 1);
  EXPECT_EQ(selected(*reopen()), (std::vector<bool>{false, true, false}));
}

// A refused change has no completion, so nothing else would let frames flow before the panel
// closes.
struct RefusalCase {
  const char* name;
  const char* machine;
  bool otherChangeRunning;  // a change from elsewhere is still under way
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusedChange : public PreferenceTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedChange, LetsFramesFlowAtOnceAndChangesNothing) {
  const auto panel = open(GetParam().machine);
  if (GetParam().otherChangeRunning) {
    // Started on the processor and not through the panel, and left unfinished, so the tap below
    // finds a change running that the panel knows nothing of.
    ASSERT_TRUE(processor()->setSessionPreset(media::kSessionPreset640x480));
  }
  const auto stored = storedPreset();
  // Kept as a copy, so the comparison after the tap is with the value from before it.
  const std::string rendered = KOGLRenderModel::sharedObject()->m_sessionPreset();
  const auto before = selected(*panel);
  tap(panel->ui_btHDLow);
  // Checked without settling, since waiting could let the other change complete and hide a stop
  // that the refusal had left in place.
  EXPECT_FALSE(gpuStopped());
  EXPECT_EQ(storedPreset(), stored);
  EXPECT_EQ(KOGLRenderModel::sharedObject()->m_sessionPreset(), rendered);
  EXPECT_EQ(selected(*panel), before);
  EXPECT_NE(panel->m_QDCameraController, nullptr);  // still open
}

// The second case is refused with nothing under way, because the model's Low preset is empty.
INSTANTIATE_TEST_SUITE_P(Preferences, RefusedChange,
                         ::testing::Values(RefusalCase{"AnotherChangeRunning", "iPhone3,1", true},
                                           RefusalCase{"NoPresetForTheModel", "iPod1,1", false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Preferences, ARefusalDuringThePanelsOwnChangeWaitsForItsCompletion) {
  const auto panel = open();
  tap(panel->ui_btHDHigh);
  ASSERT_TRUE(gpuStopped());
  tap(panel->ui_btHDLow);  // refused: the High change is still under way
  // Two taps share one stop. If the refusal released it, frames would flow in the middle of the
  // High change, so only the completion of High may do so.
  EXPECT_TRUE(gpuStopped());
  // The refused tap must not move the mark away from the change that is really under way.
  EXPECT_EQ(selected(*panel), (std::vector<bool>{true, false, false}));
  settlePreset();
  EXPECT_FALSE(gpuStopped());
  // The gate is open again: the next change goes through.
  tap(panel->ui_btHDLow);
  // 352x288 is the Low preset of the default model, iPhone3,1.
  EXPECT_EQ(storedPreset(), media::kSessionPreset352x288);
  settlePreset();
  EXPECT_FALSE(gpuStopped());
}

TEST_F(Preferences, The640ButtonChangesWithoutStoppingFrames) {
  const auto panel = open();
  // A fourth button, outside the three that selected() reports. It applies the generic Medium, not
  // the 640x480 preset, and holds no frames.
  tap(panel->ui_btHD640);
  EXPECT_FALSE(gpuStopped());
  EXPECT_EQ(storedPreset(), media::kSessionPresetMedium);
  EXPECT_TRUE(panel->ui_btHD640->isSelected());
  settlePreset();
  EXPECT_EQ(runningPreset(), media::kSessionPresetMedium);
}

TEST_F(Preferences, TheResolutionRowDoesWhatItsButtonDoes) {
  const auto panel = open();
  const auto cell = row<KResolutionCell>(*panel, 0);
  ASSERT_NE(cell, nullptr);
  // Both steps are needed: the handler is reached through the event and takes the segment chosen
  // before it. Segment 0 is High, which is 1280x720 on this model.
  cell->ui_switchResolution->setSelectedSegmentIndex(0);
  cell->ui_switchResolution->sendActionsForControlEvents(ControlEvent::ValueChanged);
  EXPECT_EQ(storedPreset(), media::kSessionPreset1280x720);
  EXPECT_TRUE(panel->ui_btHDHigh->isSelected());
  settlePreset();
  // Refused (the model has no Low preset) while nothing is under way: nothing changes.
  foundation::Device::setMachineName("iPod1,1");
  // Makes the open panel take the new model's presets, which are all empty, so that segment 2 has
  // nothing to apply.
  panel->initDeviceType();
  cell->ui_switchResolution->setSelectedSegmentIndex(2);
  cell->ui_switchResolution->sendActionsForControlEvents(ControlEvent::ValueChanged);
  // As nothing is under way, no completion would come to let frames flow again, so the refusal
  // itself must not leave them stopped.
  EXPECT_FALSE(gpuStopped());
  EXPECT_EQ(storedPreset(), media::kSessionPreset1280x720);
}

// ---- quality, pages, persistence ------------------------------------------------------------------

TEST_F(Preferences, QualityButtonsSetTheFactorAndLeaveAllThreeUnselected) {
  const auto panel = open();
  const std::array<std::pair<std::weak_ptr<ui::Button>, float>, 3> cases = {
      {{panel->ui_btHighQuality, 11.4f}, {panel->ui_btMediumQuality, 4.05f}, {panel->ui_btLowQuality, 2.5f}}};
  for (const auto& [weak, factor] : cases) {
    // All three are marked first, so finding them unmarked afterwards is the tap's doing and not
    // the state they started in.
    for (const auto& [other, ignored] : cases) other.lock()->setSelected(true);
    tap(weak.lock());
    EXPECT_FLOAT_EQ(KOGLRenderModel::sharedObject()->m_KNSVideoProcessor()->m_fBitRates(), factor);
    for (const auto& [other, ignored] : cases) {
      EXPECT_FALSE(other.lock()->isSelected());
    }
  }
  // The quality buttons must leave the resolution marks alone: Medium is still marked, as when the
  // panel opened.
  EXPECT_EQ(selected(*panel), (std::vector<bool>{false, true, false}));
}

TEST_F(Preferences, PagesSlideBy322AndBack) {
  const auto panel = open();
  // One page's slide to the left. The page that leaves and the page that arrives both get this
  // same translation, so they move together.
  const auto away = ui::Transform3D::makeTranslation(-322, 0, 0);
  tap(panel->ui_btResolution.lock());
  // Waits out the slide before the transforms are compared with their final values.
  settle(0.26);
  EXPECT_EQ(panel->ui_view1->layer()->transform(), away);
  EXPECT_EQ(panel->ui_view2->layer()->transform(), away);
  tap(panel->ui_btBack.lock());
  settle(0.26);
  EXPECT_EQ(panel->ui_view2->layer()->transform(), ui::Transform3D::identity());
  tap(panel->ui_btQuality.lock());
  settle(0.26);
  // The quality page slides by the same distance, and the first page must have come back from the
  // earlier visit in order to leave again.
  EXPECT_EQ(panel->qualityPage()->layer()->transform(), away);
  EXPECT_EQ(panel->ui_view1->layer()->transform(), away);
  tap(panel->ui_btBackFromQuality.lock());
  settle(0.26);
  EXPECT_EQ(panel->ui_view1->layer()->transform(), ui::Transform3D::identity());
  EXPECT_EQ(panel->ui_viewScroll->contentSize(), ui::Size(244, 270));
}

TEST_F(Preferences, TheGridPersistsTheMicrophoneAndTheLevelDoNot) {
  auto panel = open();
  // Taken after the panel has opened, so that whatever the opening stores does not count as a
  // change.
  const foundation::Value before = defaults()->dictionaryRepresentation();
  flip(panel->ui_switchGrid, true);
  flip(panel->ui_switchMic, false);
  flip(panel->ui_switchGradi, true);
  EXPECT_FALSE(screen->ui_imgviewGrid->isHidden());
  // The grid's row in the table must follow the panel's separate grid switch.
  EXPECT_TRUE(row<KGridCell>(*panel, 1)->ui_gridSwitch->isOn());
  EXPECT_FALSE(processor()->m_bRecordSound());
  // The picture means that sound is off: it shows when the microphone is switched off.
  EXPECT_FALSE(screen->ui_imgviewMic->isHidden());
  EXPECT_NE(screen->m_HorizonMainView, nullptr);

  // Only the grid went into the defaults.
  foundation::Value expected = before;
  expected.set("GridStatues", foundation::Value(true));
  // Comparing the whole dictionary also catches a key that the microphone or the level might have
  // written.
  EXPECT_EQ(defaults()->dictionaryRepresentation(), expected);

  // The screen's own state is what a new panel shows for the other two.
  screen->removeGradienter();
  // Changed on the screen, behind the closed panel's back. The new panel then shows the microphone
  // on because the picture is hidden, and the level off because its view is gone, while the grid
  // is still on.
  screen->ui_imgviewMic->setHidden(true);
  panel = reopen();
  EXPECT_TRUE(panel->ui_switchGrid->isOn());
  EXPECT_TRUE(panel->ui_switchMic->isOn());
  EXPECT_FALSE(panel->ui_switchGradi->isOn());
}

// ---- the review page and the mail, per idiom ----------------------------------------------------

class PerIdiom : public PreferenceTest, public ::testing::WithParamInterface<Idiom> {
 protected:
  PerIdiom() { appOptions.idiom = GetParam(); }
  bool tablet() const { return GetParam() == Idiom::Tablet; }
};

TEST_P(PerIdiom, RateAndReviewOpensThisBuildsReviewPage) {
  const auto panel = open();
  const auto& s = KUserPreferenceView::settings();
  const std::string url = "itms-apps://" + s.storeHost +
                          "/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=" +
                          (tablet() ? s.tabletStoreId : s.phoneStoreId);
  // The list belongs to the shared application and may already hold entries, so only those added
  // from here on are compared.
  const size_t before = ui::Application::shared().openedURLs().size();
  tap(panel->ui_btRateNReview.lock());
  EXPECT_EQ(urlsSince(before), std::vector<std::string>{url});
  // The table's row does the same.
  panel->tableViewDidSelectRowAtIndexPath(*panel->ui_tableSettingMenu, {0, 3});
  // The row must open the same address once more, so the list now holds it twice.
  EXPECT_EQ(urlsSince(before), (std::vector<std::string>{url, url}));
  EXPECT_EQ(row<KNormallyCell>(*panel, 3)->ui_title->text(), "Rate and Review");
}

TEST_P(PerIdiom, ContactUsWritesToSupportWithMailOnAndDoesNothingWithItOff) {
  auto panel = open();
  const size_t before = ui::Application::shared().openedURLs().size();
  tap(panel->ui_btContactUs.lock());
  settle(0.5);
  // With mail off there is neither a mail page nor a mailto address opened in its place.
  EXPECT_EQ(screen->presentedViewController(), nullptr);
  EXPECT_TRUE(urlsSince(before).empty());

  ui::MailComposeViewController::setCanSendMail(true);
  tap(panel->ui_btContactUs.lock());
  // The page is presented at once, so its fields can be read before it has appeared. Whether its
  // text is being edited is checked only after the wait.
  const auto mail = std::dynamic_pointer_cast<ui::MailComposeViewController>(screen->presentedViewController());
  ASSERT_NE(mail, nullptr);
  const auto& s = KUserPreferenceView::settings();
  // The tablet adds " HD" to the name, so the two kinds of device can be told apart by the
  // subject.
  const std::string subject = "From " + s.displayName + (tablet() ? " HD" : "");
  EXPECT_EQ(mail->subject(), subject);
  EXPECT_EQ(mail->toRecipients(), std::vector<std::string>{s.supportAddress});
  EXPECT_EQ(mail->messageBody(), "");
  EXPECT_FALSE(mail->isBodyHTML());
  settle(0.5);
  ASSERT_TRUE(mail->isAppeared());
  EXPECT_TRUE(mail->bodyView()->isEditing());
  tap(mail->sendButton());
  settle(0.5);
  EXPECT_EQ(screen->presentedViewController(), nullptr);
  // Sending opens exactly one address, the page's own mailto URL.
  ASSERT_EQ(urlsSince(before).size(), 1u);
  EXPECT_EQ(urlsSince(before)[0], mail->mailtoURL());
  // rfind with position 0 looks only at the start, so this tests a prefix. The space after "From"
  // has to arrive encoded as %20.
  EXPECT_EQ(urlsSince(before)[0].rfind("mailto:" + s.supportAddress + "?subject=From%20", 0), 0u);

  // Cancel dismisses too, and sends nothing.
  panel->tableViewDidSelectRowAtIndexPath(*panel->ui_tableSettingMenu, {0, 4});
  const auto second = std::dynamic_pointer_cast<ui::MailComposeViewController>(screen->presentedViewController());
  ASSERT_NE(second, nullptr);
  // Lets the page appear fully before it is dismissed again.
  settle(0.5);
  tap(second->cancelButton());
  settle(0.5);
  EXPECT_EQ(screen->presentedViewController(), nullptr);
  // Still the one address from the mail that was sent; cancelling adds none.
  EXPECT_EQ(urlsSince(before).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Preferences, PerIdiom, ::testing::Values(Idiom::Phone, Idiom::Tablet),
                         [](const auto& param) { return param.param == Idiom::Phone ? "Phone" : "Tablet"; });

}  // namespace
}  // namespace camerascreen
