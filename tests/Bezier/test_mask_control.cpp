// The mask list over its configuration file: the bundle's list and its first-run copy to
// Documents, rows titled from the entries (one without a name still chosen), taps reported
// through the row's button each time, and files that give no rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Bezier/BezierControl/MaskControl/MaskControl.h"
#include "Bezier/BezierControl/MaskControl/MaskView/MaskView.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/TouchScript.h"
#include "platform/ui/Window.h"
#include "support/TempHome.h"
#include "tests/platform/ui/UiTest.h"

namespace foundation {
// Declared inside foundation because GoogleTest looks for PrintTo in the namespace of the
// argument's type; failing parameterised tests then name the idiom.
inline void PrintTo(Idiom idiom, std::ostream* out) { *out << (idiom == Idiom::Tablet ? "Tablet" : "Phone"); }
}  // namespace foundation

namespace {

using foundation::Idiom;
using foundation::Value;

// Keeps the rows in the order they were reported, repeats included, so a test can compare the
// whole history and notice an extra or missing report.
class RowRecorder : public MaskControlDelegate {
 public:
  void maskViewSelectedWithTag(std::int32_t row) override { rows.push_back(row); }
  std::vector<int> rows;
};

// A nullopt leaves the display_name key out altogether, which differs from an empty name. The note
// key goes into each entry, so even a nameless one is not an empty dictionary.
Value entries(const std::vector<std::optional<std::string>>& names) {
  Value list = Value::array();
  for (const auto& name : names) {
    Value entry = Value::dictionary();
    if (name) entry.set("display_name", *name);
    entry.set("note", "kept");
    list.push(entry);
  }
  return list;
}

// Runs each test once per idiom. The idiom is set after the base set-up and before the window
// exists, so the window and the lists opened later are made under the idiom being tested.
class MaskListTest : public ui::testing::UiTest, public ::testing::WithParamInterface<Idiom> {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    foundation::Device::setIdiom(GetParam());
    window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    if (list) list->view()->removeFromSuperview();
    list.reset();
    window.reset();
    UiTest::TearDown();
  }

  std::string copyPath() const { return foundation::AppHome::documentsPath() + "/mask_configure.plist"; }
  // ASSERT_TRUE returns from this function only: if the write fails the test is marked failed but
  // its caller carries on.
  void writeCopy(const Value& value) const { ASSERT_TRUE(foundation::PropertyList::writeXml(copyPath(), value)); }

  // A new list in the window, as the editor makes one.
  MaskControl& open() {
    // A test may open several lists, so the previous one's view leaves the window first; otherwise
    // it would stay there beneath the new one. A test that wants its own file must write it before
    // calling this.
    if (list) list->view()->removeFromSuperview();
    list = MaskControl::create();
    list->setDelegate(recorder);
    window->addSubview(list->view());
    window->layoutIfNeeded();
    return *list;
  }
  // Gives null when the table has no cell at that index or the cell holds no MaskView. title() and
  // tapRow() use the result unchecked, so call them only for rows that exist.
  MaskView* row(int index) const {
    const auto cell = list->m_tableViewMask->cellForRowAtIndexPath(ui::IndexPath::forRow(index));
    if (!cell) return nullptr;
    for (const auto& v : cell->contentView()->subviews())
      if (auto* r = dynamic_cast<MaskView*>(v.get())) return r;
    return nullptr;
  }
  std::string title(int index) const {
    const auto t = row(index)->m_buttonMaskBg->titleForState(ui::ControlState::Normal);
    return t ? *t : std::string("(none)");
  }
  // Goes through a scripted touch at the button's centre instead of calling the delegate, so the
  // button's own wiring is exercised too.
  void tapRow(int index) const {
    const auto& button = *row(index)->m_buttonMaskBg;
    ui::TouchScript().tap(ui::TouchScript::in(button, button.bounds().center()));
  }
  int rows() const { return list->tableViewNumberOfRowsInSection(*list->m_tableViewMask, 0); }

  testsupport::TempHome home;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<MaskControl> list;
  std::shared_ptr<RowRecorder> recorder = std::make_shared<RowRecorder>();
};

TEST_P(MaskListTest, TheFirstListCopiesTheBundlesMasksAndLaterListsReadTheCopy) {
  ASSERT_FALSE(std::filesystem::exists(copyPath()));
  {
    foundation::LogCapture logs;
    open();
    EXPECT_EQ(logs.messages(), std::vector<std::string>{});  // the interface files load cleanly
  }
  // In step with the render control's masks: row 0 the neutral one, then multiply_1 to 6.
  const std::vector<std::string> names = {"None", "Vignette", "Warm Sky", "Light Leak", "Paper", "Cool Dusk", "Frame"};
  // Must stop the test on a mismatch, because the loop below indexes seven entries.
  ASSERT_EQ(rows(), 7);
  ASSERT_TRUE(std::filesystem::exists(copyPath()));
  const auto copied = foundation::PropertyList::readFile(copyPath());
  ASSERT_TRUE(copied.ok());
  EXPECT_EQ(*copied,
            *foundation::PropertyList::readFile(*foundation::AppHome::pathForResource("mask_configure", "plist")));
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(copied->at(static_cast<size_t>(i)).get("display_name").asString(), names[static_cast<size_t>(i)]);
  EXPECT_EQ(title(0), "None");
  EXPECT_EQ(row(0)->m_buttonMaskBg->titleForState(ui::ControlState::Selected), "None");
  EXPECT_EQ(row(0)->frame(), (ui::Rect{0, 0, 52, 65}));
  EXPECT_FLOAT_EQ(list->tableViewHeightForRowAtIndexPath(*list->m_tableViewMask, ui::IndexPath::forRow(3)), 65);
  EXPECT_TRUE(recorder->rows.empty());  // nothing is reported before a tap
  EXPECT_TRUE(row(0)->m_buttonMaskBg->isSelected());

  // The next list reads the copy, not the bundle.
  Value changed = copied->copy();
  // The new name does not occur in the bundle's list, so a list that read the bundle again would
  // show Vignette here and fail.
  changed.asArray()->at(1).set("display_name", "Edited");
  writeCopy(changed);
  open();
  EXPECT_EQ(title(1), "Edited");
}

TEST_P(MaskListTest, TappingARowChoosesItAndReportsItEachTime) {
  writeCopy(entries({"One", std::nullopt, "Three"}));
  open();
  ASSERT_EQ(rows(), 3);
  EXPECT_EQ(title(0), "One");
  EXPECT_EQ(title(1), "");  // an entry without a name: an empty title
  EXPECT_EQ(title(2), "Three");
  tapRow(2);
  EXPECT_EQ(recorder->rows, (std::vector<int>{2}));
  EXPECT_EQ(list->m_iCurrentSelected, 2);
  // Choosing a row also clears the others: after the tap on row 2, rows 0 and 1 must be
  // unselected.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(row(i)->m_buttonMaskBg->isSelected(), i == 2) << i;
  tapRow(2);
  EXPECT_EQ(recorder->rows, (std::vector<int>{2, 2}));
  tapRow(1);  // the nameless row can be chosen
  EXPECT_EQ(recorder->rows, (std::vector<int>{2, 2, 1}));
  EXPECT_TRUE(row(1)->m_buttonMaskBg->isSelected());
  // Unlike opening a list, which selects row 0 silently, the reset reports it, hence the trailing
  // 0.
  list->resetValueForDefault();
  EXPECT_EQ(recorder->rows, (std::vector<int>{2, 2, 1, 0}));
  EXPECT_TRUE(row(0)->m_buttonMaskBg->isSelected());
}

TEST_P(MaskListTest, AFileThatIsNoListGivesNoRows) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a dictionary", *foundation::PropertyList::toXml(Value(Value::Dictionary{{"display_name", "x"}}))},
      {"not a property list", "this is not a plist"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The bytes are written directly because writeCopy() can only produce a well-formed property
    // list.
    ASSERT_TRUE(foundation::writeFileAtomically(copyPath(), c.bytes));
    // A fresh capture per case, so a message from an earlier case cannot satisfy the check.
    foundation::LogCapture logs;
    open();
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(list->m_tableViewMask->cellForRowAtIndexPath(ui::IndexPath::forRow(0)), nullptr);
    EXPECT_FALSE(logs.messages().empty());                                 // it says why
    EXPECT_EQ(foundation::readFileContents(copyPath()).value(), c.bytes);  // and leaves the file alone
  }
  EXPECT_TRUE(recorder->rows.empty());
}

INSTANTIATE_TEST_SUITE_P(BothIdioms, MaskListTest, ::testing::Values(Idiom::Phone, Idiom::Tablet));

}  // namespace
