// The filter and mode picker strip: its cells, selection and its debounce, edit mode and the
// deletion of the user's filters, the new-filter cell, the tablet's turned cells, the sliding
// background and the live previews of the cells on screen.

#include <set>

#include "PanelsTestSupport.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/DeviceOrientation.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TouchScript.h"
#include "platform/ui/Transform3D.h"

namespace camerascreen {
namespace {

using ui::Transform3D;

// Opens the strip of filter or mode cells on a shown camera screen and checks what a choice, a
// deletion or edit mode leaves behind. A test shows the screen first, then adds filters or sets
// the current index, and opens the strip after that, so that its rows match the prepared list.
// Most steps call the strip's handlers directly, while the held-finger test plays real touches.
// The current filter lives in three places, the control's current and last index and the stored
// default, and a switch reaches them only after a wipe, so checks made at once and checks made
// after a wait mean different things.
class PickerStrip : public PanelsTest {
 protected:
  void TearDown() override {
    // The open alerts belong to the class and not to a screen, so one left behind by a failed
    // assertion could be what the next test gets from topAlert().
    ui::AlertView::dismissAllForTesting();
    PanelsTest::TearDown();
  }
  KRenderParamControl& params() const { return *control->m_KRenderParamControl; }
  int filterCount() const { return params().filterCount(); }
  // Two filters of the user's after the nine built-in ones.
  void addUserFilters(int count) {
    // The new filters go to the end of the list: with count 2, "Mine 0" is row 9 and "Mine 1" is
    // row 10.
    for (int i = 0; i < count; ++i) params().saveCurrentFilter("Mine " + std::to_string(i));
    // The expected number is absolute, so the helper works once per test: a call with 2 and then
    // one with 1 gives 12 filters against an expected 10. A failure here ends only the helper, and
    // the test goes on.
    ASSERT_EQ(filterCount(), 9 + count);
  }
  void setCurrentFilter(int index) {
    // All three places are written by hand, which gives a settled starting state without a switch
    // and its wipe.
    control->m_iCurFilterIndex = index;
    control->m_iLastFilterIndex = index;
    foundation::UserDefaults::standard()->setInteger(kFilterIndexNumber, index);
  }
  static long storedInteger(const char* key) { return foundation::UserDefaults::standard()->integerForKey(key); }
  // The cell of `row` as the table lays it out (whether or not the row is on screen).
  std::shared_ptr<KFilterItemView> cellAt(KFiltersPreview& strip, int row) {
    // Called for its effect alone: laying out the row refreshes its cell, which is then read from
    // the strip's own list. The row must exist, since the index below is not checked.
    strip.tableViewCellForRowAtIndexPath(*strip.ui_tableView, ui::IndexPath::forRow(row));
    return strip.m_marrFilters()[static_cast<size_t>(row)];
  }
  bool deleteShown(KFiltersPreview& strip, int row) {
    // False has three causes: the cell is of another class, it has no delete button, or the button
    // is hidden.
    const auto cell = std::dynamic_pointer_cast<KFilterItemView2>(cellAt(strip, row));
    return cell && cell->ui_btDelete && !cell->ui_btDelete->isHidden();
  }
  // The tags in row order. Compared with 0, 1, 2 and so on, they show that the cells were numbered
  // again without a gap.
  static std::vector<int> tags(const KFiltersPreview& strip) {
    std::vector<int> out;
    for (const auto& cell : strip.m_marrFilters()) out.push_back(cell->tag());
    return out;
  }
};

TEST_F(PickerStrip, TheFilterStripHasACellPerFilterAndTheNewFilterCell) {
  showScreen();
  addUserFilters(2);
  const auto strip = openStrip(true);
  ASSERT_NE(strip, nullptr);
  // Nine built-in filters, two of the user's and the new-filter cell make 12, with tags 0 to 11.
  ASSERT_EQ(strip->m_marrFilters().size(), 12u);
  EXPECT_EQ(tags(*strip), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(strip->m_marrFilters()[9]->ui_labelFilter->text(), "Mine 0");
  EXPECT_TRUE(strip->m_bEnableDIYWhenRecording);
  EXPECT_TRUE(strip->ui_labelNewFilterNote->isHidden());
  // Zero is OpenGL's name for no framebuffer object, so cells off screen must have theirs already
  // too.
  for (const auto& cell : strip->m_marrFilters()) EXPECT_NE(cell->ui_KOGLView->m_viewFramebuffer(), 0u);

  screen->removeFilterPreview();
  settle();
  const auto modes = openStrip(false);
  ASSERT_EQ(modes->m_marrFilters().size(), 8u);
  EXPECT_EQ(modes->ui_tableView->contentInset().top, 15);
}

TEST_F(PickerStrip, TheFirstTapIsTakenAndASecondWithinHalfASecondIsNot) {
  showScreen();
  const auto strip = openStrip(true);
  strip->didSelectFilterAtIndex(2);
  strip->didSelectFilterAtIndex(4);
  // A switch lands only after its wipe. The wait is long enough for a wrongly accepted second tap
  // to show up as index 4.
  settle(1.5);
  EXPECT_EQ(control->m_iCurFilterIndex.load(), 2);
  EXPECT_EQ(storedInteger(kFilterIndexNumber), 2);
}

// The strip closes through its own selection, not through the toolbar's debounced actions: a
// cell chosen right after the toolbar button still closes it.
TEST_F(PickerStrip, ASelectionAlwaysClosesTheStrip) {
  showScreen();
  for (const bool filters : {true, false}) {
    // Lets any debounce of the toolbar run out, so that the button surely opens the strip. Between
    // that and the choice of the cell there is deliberately no such wait.
    settleLook(0.6);
    filters ? screen->onDIY(nullptr) : screen->onToggleFilters();
    drain();
    const auto strip = screen->m_KFiltersPreview();
    ASSERT_NE(strip, nullptr);
    strip->didSelectFilterAtIndex(3);
    // The strip counts as closed at once, but its view may still be sliding away, so the superview
    // is checked only after the wait.
    EXPECT_FALSE(screen->isFilterPreviewOpen()) << filters;
    settle(1.5);
    EXPECT_EQ(strip->superview(), nullptr) << filters;
    EXPECT_FALSE(screen->m_bShowFilters);
    EXPECT_FALSE(screen->ui_btDIY->isSelected());
    EXPECT_FALSE(screen->ui_btToggleFilters->isSelected());
  }
  // Row 3 was chosen once in each strip, and neither choice may disturb the other's index.
  EXPECT_EQ(control->m_iCurFilterIndex.load(), 3);
  EXPECT_EQ(control->m_iCurModeIndex.load(), 3);
}

TEST_F(PickerStrip, InEditModeATapOnlyLeavesIt) {
  showScreen();
  addUserFilters(1);
  const auto strip = openStrip(true);
  strip->didDetectLongPress();
  ASSERT_TRUE(strip->m_bEditMode);
  // Row 5 is a valid filter other than the current one, so a tap that was wrongly taken as a
  // choice would change the index.
  strip->didSelectFilterAtIndex(5);
  EXPECT_FALSE(strip->m_bEditMode);
  EXPECT_TRUE(screen->isFilterPreviewOpen());
  // The index is read after a wait because a choice would reach it only with the wipe; read at
  // once, it would be 0 either way.
  settle(1.0);
  EXPECT_EQ(control->m_iCurFilterIndex.load(), 0);
}

TEST_F(PickerStrip, AFingerHeldOnACellEntersEditModeAndTheNextTapLeavesIt) {
  // Not the first launch: no tutorial over the screen.
  foundation::UserDefaults::standard()->setObject("user_defaults_not_first_launch", foundation::Value(true));
  showScreen();
  addUserFilters(1);
  const auto strip = openStrip(true);
  const auto& cell = strip->m_marrFilters()[1];
  ASSERT_NE(cell->superview(), nullptr);
  // Worked out once and used for three touches, so the cell must stay where it is when edit mode
  // comes and goes.
  const ui::Point p = ui::TouchScript::in(*cell->ui_btSelectFilter, cell->ui_btSelectFilter->bounds().center());
  ui::TouchScript().press(p, 1.0);
  settle(0.1);
  EXPECT_TRUE(strip->m_bEditMode);
  ui::TouchScript().tap(p);
  settle(0.1);
  EXPECT_FALSE(strip->m_bEditMode);
  EXPECT_TRUE(screen->isFilterPreviewOpen());
  // This tap comes only about 0.1 s after the one that left edit mode and is still taken, so
  // leaving edit mode must not start the half-second debounce of choices.
  ui::TouchScript().tap(p);
  settle(1.2);
  EXPECT_FALSE(screen->isFilterPreviewOpen());
  EXPECT_EQ(control->m_iCurFilterIndex.load(), 1);
}

struct EditCase {
  const char* name;
  bool filters;
  bool recording;
  bool entersEditMode;
};

class PickerStripEditMode : public PickerStrip, public ::testing::WithParamInterface<EditCase> {};

TEST_P(PickerStripEditMode, ALongPressEntersEditModeOnlyInTheFilterStripWhenNotRecording) {
  showScreen();
  const auto strip = openStrip(GetParam().filters);
  // Set after the strip has opened: the recording state counts at the moment of the press, not at
  // the opening.
  screen->ui_btRecord->setSelected(GetParam().recording);
  strip->didDetectLongPress();
  EXPECT_EQ(strip->m_bEditMode, GetParam().entersEditMode);
  screen->ui_btRecord->setSelected(false);
}

INSTANTIATE_TEST_SUITE_P(PickerStrip, PickerStripEditMode,
                         ::testing::Values(EditCase{"filters", true, false, true},
                                           EditCase{"filtersWhileRecording", true, true, false},
                                           EditCase{"modes", false, false, false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(PickerStrip, DeleteBadgesShowOnTheUsersFiltersButNotOnTheLastCell) {
  showScreen();
  addUserFilters(2);
  auto strip = openStrip(true);
  strip->enterEditMode();
  // With two user filters, rows 0 to 8 are built in, 9 and 10 are the user's, and 11 is the
  // new-filter cell.
  EXPECT_FALSE(deleteShown(*strip, 8));
  EXPECT_TRUE(deleteShown(*strip, 9));
  EXPECT_TRUE(deleteShown(*strip, 10));
  EXPECT_FALSE(deleteShown(*strip, 11)) << "the new-filter cell";
  strip->quitEditMode();
  EXPECT_FALSE(deleteShown(*strip, 10));
  screen->removeFilterPreview();
  settle();

  // Opened while recording there is no new-filter cell, and the last user filter is the last row.
  screen->ui_btRecord->setSelected(true);
  strip = openStrip(true);
  ASSERT_EQ(strip->m_marrFilters().size(), 11u);
  // The flag is set directly because a long press does not enter edit mode while recording.
  strip->m_bEditMode = true;
  EXPECT_TRUE(deleteShown(*strip, 9));
  // Row 10 is a user filter, yet it gets no badge: the rule goes by the last row, not by what the
  // cell holds.
  EXPECT_FALSE(deleteShown(*strip, 10));
  screen->ui_btRecord->setSelected(false);
}

// Deleting filter k with the current filter c: the indexes in memory and in the defaults, the
// frozen previous index, and the cells' tags.
struct DeleteCase {
  const char* name;
  int current;
  int deleted;
  // The index that the current filter must have once the deletion is done.
  int expected;
};

class PickerStripDelete : public PickerStrip, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(PickerStripDelete, TheCurrentFilterStaysValidAndStored) {
  showScreen();
  addUserFilters(3);
  setCurrentFilter(GetParam().current);
  settle();
  const auto strip = openStrip(true);
  const int before = filterCount();
  // Here this member names the row to delete, which the delete badge and its alert would otherwise
  // have chosen.
  strip->m_iCurFilter = GetParam().deleted;
  strip->deleteFilter();
  // Before any frame or turn of the loop: no index outside the list, nothing waiting for the
  // switch's wipe to set it.
  EXPECT_EQ(filterCount(), before - 1);
  EXPECT_EQ(control->m_iCurFilterIndex.load(), GetParam().expected);
  EXPECT_EQ(control->m_iLastFilterIndex.load(), GetParam().expected);
  EXPECT_EQ(storedInteger(kFilterIndexNumber), GetParam().expected);
  // Eleven filters are left, and with the new-filter cell that makes 12 cells, numbered without a
  // gap where the deleted one was.
  EXPECT_EQ(tags(*strip), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  // Checked again after frames and time have passed, since a switch still under way would
  // overwrite the indexes now.
  frames(3);
  settle(1.0);
  EXPECT_EQ(control->m_iCurFilterIndex.load(), GetParam().expected);
  EXPECT_EQ(storedInteger(kFilterIndexNumber), GetParam().expected);
  EXPECT_LT(control->m_iCurFilterIndex.load(), filterCount());
}

// Deleting the current filter moves to the one before it, 10 to 9. Deleting an earlier one shifts
// the same filter down, 11 to 10 when 9 goes. Deleting a later one changes nothing.
INSTANTIATE_TEST_SUITE_P(PickerStrip, PickerStripDelete,
                         ::testing::Values(DeleteCase{"theCurrentOne", 10, 10, 9},
                                           DeleteCase{"theCurrentLastOne", 11, 11, 10},
                                           DeleteCase{"oneBefore", 11, 9, 10}, DeleteCase{"oneAfter", 9, 10, 9}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(PickerStrip, TheDeleteAlertAsksAndNoLeavesEverything) {
  showScreen();
  addUserFilters(2);
  const auto strip = openStrip(true);
  strip->enterEditMode();
  strip->didPressDeleteAtIndex(10);
  auto alert = ui::AlertView::topAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), "Are you sure to delete this filter?");
  EXPECT_EQ(alert->tag(), KFiltersPreview::kDeleteAlertTag);
  // Cancel keeps all 11 filters and also stays in edit mode, so another badge can be pressed
  // straight away.
  ASSERT_TRUE(alert->tapButtonAtIndex(alert->cancelButtonIndex()));
  settle(0.3);
  EXPECT_EQ(filterCount(), 11);
  EXPECT_TRUE(strip->m_bEditMode);

  strip->didPressDeleteAtIndex(10);
  alert = ui::AlertView::topAlert();
  ASSERT_NE(alert, nullptr);
  // Button 1 is the one that confirms. Ten filters remain, and 11 cells with the new-filter one.
  ASSERT_TRUE(alert->tapButtonAtIndex(1));
  settle(0.3);
  EXPECT_EQ(filterCount(), 10);
  EXPECT_EQ(strip->m_marrFilters().size(), 11u);
}

// A stored filter index past the end of the list (say, of a list shortened before the last
// run) starts as the last filter.
TEST_F(PickerStrip, AStoredIndexPastTheListStartsAsTheLastFilter) {
  // Stored before the screen is shown, because the index is read at its start. With the nine
  // built-in filters, 40 becomes 8.
  foundation::UserDefaults::standard()->setInteger(kFilterIndexNumber, 40);
  showScreen();
  EXPECT_EQ(control->m_iCurFilterIndex.load(), filterCount() - 1);
  EXPECT_EQ(control->m_iLastFilterIndex.load(), filterCount() - 1);
}

TEST_F(PickerStrip, ChoosingAFilterInSmartModeGoesToModeZeroAtOnce) {
  showScreen();
  // Smart mode is mode index -1, which has no row in the mode strip, so code that uses the index
  // as a row must handle it.
  control->m_iCurModeIndex = -1;
  const auto strip = openStrip(true);
  EXPECT_EQ(strip->ui_tableView->indexPathsForVisibleRows().front().row, 0);
  strip->didSelectFilterAtIndex(4);
  // Read without any wait: the mode does not wait for the filter's wipe.
  EXPECT_EQ(control->m_iCurModeIndex.load(), 0);
  EXPECT_EQ(storedInteger(kModeIndexNumber), 0);
}

TEST_F(PickerStrip, TheModeStripInSmartModeStartsAtItsFirstRow) {
  showScreen();
  control->m_iCurModeIndex = -1;
  const auto strip = openStrip(false);
  // The top of the list rests at minus the top inset: with an inset of 15, the offset is -15 and
  // not 0.
  EXPECT_EQ(strip->ui_tableView->contentOffset().y, -strip->ui_tableView->contentInset().top);
}

TEST_F(PickerStrip, TheNewFilterCellStoresZeroInBothDefaultsBeforeTheEditorOpens) {
  showScreen();
  setCurrentFilter(5);
  control->m_iCurModeIndex = 3;
  foundation::UserDefaults::standard()->setInteger(kModeIndexNumber, 3);
  const auto strip = openStrip(true);
  const int last = static_cast<int>(strip->m_marrFilters().size()) - 1;
  strip->didSelectFilterAtIndex(last);
  // The screen must take over 5 and 3 before both indexes go to zero, or the earlier choice would
  // be lost.
  EXPECT_EQ(screen->m_iCurrentFilterIndexForCurveEditing, 5);
  EXPECT_EQ(screen->m_iCurrentModeIndexForCurveEditing, 3);
  EXPECT_TRUE(params().m_bShouldClearFilter0CurveTex);
  EXPECT_EQ(control->m_iCurFilterIndex.load(), 0);
  EXPECT_EQ(control->m_iCurModeIndex.load(), 0);
  EXPECT_EQ(storedInteger(kFilterIndexNumber), 0);
  EXPECT_EQ(storedInteger(kModeIndexNumber), 0);
  EXPECT_FALSE(screen->isFilterPreviewOpen());
}

TEST_F(PickerStrip, TheNewFilterCellAfterRecordingStartedOnlyCloses) {
  showScreen();
  setCurrentFilter(5);
  const auto strip = openStrip(true);
  // Cleared by hand, so that a true value further down could only come from this tap.
  params().m_bShouldClearFilter0CurveTex = false;
  // Recording starts after the opening, so the new-filter cell is still the last row and can be
  // tapped.
  screen->ui_btRecord->setSelected(true);
  strip->didSelectFilterAtIndex(static_cast<int>(strip->m_marrFilters().size()) - 1);
  EXPECT_FALSE(screen->isFilterPreviewOpen());
  EXPECT_EQ(control->m_iCurFilterIndex.load(), 5);
  EXPECT_FALSE(params().m_bShouldClearFilter0CurveTex);
  screen->ui_btRecord->setSelected(false);
}

TEST_F(PickerStrip, TheTurnedTabletsCellsShowTheirPreviewsMirroredTheOtherWay) {
  showScreen();
  for (const auto& [orientation, transform] :
       {std::pair{media::kDeviceOrientationLandscapeRight, Transform3D::makeScale(-1, 1, 1)},
        std::pair{media::kDeviceOrientationFaceDown, Transform3D::makeScale(-1, 1, 1)},
        std::pair{media::kDeviceOrientationLandscapeLeft, Transform3D::makeScale(1, -1, 1)},
        std::pair{media::kDeviceOrientationFaceUp, Transform3D::makeScale(1, -1, 1)}}) {
    media::DeviceOrientation::set(orientation);
    const auto strip = openStrip(true);
    // Scales of 1 and -1 are exact in floating point, so the transforms can be compared for
    // equality.
    EXPECT_EQ(cellAt(*strip, 0)->ui_KOGLView->layer()->transform(), transform) << orientation;
    screen->removeFilterPreview();
    settle();
  }
}

struct SlideCase {
  float offset;
  float x;
};

TEST(PickerStripBackground, SlidesTwentyPointsAtEachEndOfTheScrollRange) {
  // A picture 40 points longer than the 1024 visible, over 2000 points of rows.
  const float content = 2000, visible = 1024, width = visible + 40, end = content - visible;
  // Here end is 2000 - 1024 = 976. The picture follows the first 20 points to -20, rests until
  // 956, then follows the last 20 to -40, so 966 gives -30. Beyond either end it stops, and at -40
  // its right edge, 1064 - 40, meets the visible 1024.
  for (const SlideCase& c :
       {SlideCase{-5, 0}, SlideCase{0, 0}, SlideCase{10, -10}, SlideCase{20, -20}, SlideCase{30, -20},
        SlideCase{end - 20, -20}, SlideCase{end - 10, -30}, SlideCase{end, -40}, SlideCase{end + 5, -40}})
    EXPECT_FLOAT_EQ(KFiltersPreview::backgroundXForOffset(c.offset, content, visible, width), c.x) << c.offset;
}

TEST_F(PickerStrip, PreviewsAreDrawnOnlyIntoTheCellsOnScreen) {
  showScreen();
  control->m_bProcessPreview = true;
  const auto strip = openStrip(false);
  const std::vector<ui::IndexPath> visible = strip->ui_tableView->indexPathsForVisibleRows();
  ASSERT_FALSE(visible.empty());
  // Without at least one row off screen, the check that such rows are not drawn would prove
  // nothing.
  ASSERT_LT(visible.size(), strip->m_marrFilters().size());
  std::set<int> onScreen;
  for (const auto& path : visible) onScreen.insert(path.row);
  std::vector<uint64_t> before;
  for (const auto& cell : strip->m_marrFilters()) before.push_back(cell->ui_KOGLView->surface()->presentCount());
  // The frames the camera has due since the strip opened come now, then one more.
  frames(2);
  const auto& first = strip->m_marrFilters()[static_cast<size_t>(*onScreen.begin())];
  // The first visible row sets the measure: the other visible cells must have been drawn exactly
  // as often, and those off screen not at all.
  const uint64_t frameCount =
      first->ui_KOGLView->surface()->presentCount() - before[static_cast<size_t>(*onScreen.begin())];
  EXPECT_GE(frameCount, 2u);
  for (size_t row = 0; row < strip->m_marrFilters().size(); ++row) {
    const auto& cell = strip->m_marrFilters()[row];
    const uint64_t drawn = cell->ui_KOGLView->surface()->presentCount() - before[row];
    EXPECT_EQ(drawn, onScreen.count(static_cast<int>(row)) ? frameCount : 0u) << row;
  }
  // A closed strip draws nothing more.
  screen->removeFilterPreview();
  settle();
  // Counted afresh once the strip has closed, so that drawing during the closing is not held
  // against it. The pointer held by the test keeps the cells readable.
  for (size_t row = 0; row < strip->m_marrFilters().size(); ++row)
    before[row] = strip->m_marrFilters()[row]->ui_KOGLView->surface()->presentCount();
  frames(1);
  for (size_t row = 0; row < strip->m_marrFilters().size(); ++row)
    EXPECT_EQ(strip->m_marrFilters()[row]->ui_KOGLView->surface()->presentCount(), before[row]) << row;
}

}  // namespace
}  // namespace camerascreen
