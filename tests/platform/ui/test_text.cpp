// Fonts, text measurement and layout, labels, and typing into text fields.
#include <gtest/gtest.h>

#include <limits>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TouchScript.h"
#include "platform/ui/UiTest.h"
#include "platform/ui/Window.h"

namespace {

using ui::Font;
using ui::LineBreakMode;
using ui::Size;

// An infinite width leaves a newline as the one reason to start a new line, which lets tests tell
// hard breaks from wrapping.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Advance widths of Arial, in its units (2048 to the em): the figures a text measured on the
// platform comes to, which the metric-compatible Liberation Sans must reproduce.
float arialWidth(std::initializer_list<int> advances, float size) {
  // Summed in whole font units, so the conversion to points happens once, at the end. For "Quib
  // Tune" the advances add up to 9563, and 9563 / 2048 * 12 gives about 56.03 points.
  int sum = 0;
  for (int a : advances) sum += a;
  return static_cast<float>(sum) / 2048.0f * size;
}

// Compares measured widths with figures worked out from the advance table, not with the output of
// another text call, so a substituted font or hinted advances would show up as a difference.
TEST(FontTest, ArialTextMeasuresWithArialMetricsOnEveryMachine) {
  const Font arial = Font::fontWithName("ArialMT", 12);
  // An assertion, not an expectation: with another font file behind the name, the widths below
  // would differ for a reason that has nothing to do with measuring.
  ASSERT_NE(arial.filePath().find("LiberationSans-Regular"), std::string::npos) << arial.filePath();
  // "Quib Tune": Q u i b space T u n e.
  const float expected = arialWidth({1593, 1139, 455, 1139, 569, 1251, 1139, 1139, 1139}, 12);
  EXPECT_NEAR(arial.widthOfText("Quib Tune"), expected, 0.005f);
  // Exact equality is fair here, because both names have to lead to the same face at the same
  // size.
  EXPECT_EQ(arial.widthOfText("Quib Tune"), Font::fontWithName("Arial", 12).widthOfText("Quib Tune"));
  // Widths scale with the size: no hinting snaps them to pixels.
  EXPECT_NEAR(Font::fontWithName("Arial", 18).widthOfText("Quib Tune"), expected * 1.5f, 0.005f);
  // The platform rounds measured sizes up to whole points.
  EXPECT_EQ(ui::sizeWithFont("Quib Tune", arial).width, std::ceil(expected));
}

// Each row gives a requested name, a part of the path it must resolve to and whether the result
// counts as bold. The last row is an unknown name, which falls back to the regular sans face
// instead of failing.
TEST(FontTest, NamesMapToFilesByFamilyAndStyle) {
  struct Case {
    const char* name;
    const char* file;
    bool bold;
  };
  const Case cases[] = {
      {"Arial-BoldMT", "LiberationSans-Bold", true},   {"Helvetica", "LiberationSans-Regular", false},
      {"Helvetica-Bold", "LiberationSans-Bold", true}, {"Trebuchet MS", "DejaVuSans.ttf", false},
      {"TrebuchetMS-Bold", "DejaVuSans-Bold", true},   {"Times New Roman", "LiberationSerif-Regular", false},
      {"Courier", "LiberationMono-Regular", false},    {"NoSuchFace", "LiberationSans-Regular", false},
  };
  for (const Case& c : cases) {
    const Font font = Font::fontWithName(c.name, 14);
    // A substring search, so the table can leave out directories. "DejaVuSans.ttf" keeps its
    // extension because "DejaVuSans" alone would also match the bold file.
    EXPECT_NE(font.filePath().find(c.file), std::string::npos) << c.name << " -> " << font.filePath();
    EXPECT_EQ(font.isBold(), c.bold) << c.name;
    // The font reports the name it was asked for, not the name of the file that stands in for it.
    EXPECT_EQ(font.fontName(), c.name);
  }
  EXPECT_TRUE(Font::boldSystemFontOfSize(12).isBold());
  // Bold has to change the measured advances as well as the flag, or text laid out in bold would
  // overrun its box.
  EXPECT_GT(Font::boldSystemFontOfSize(12).widthOfText("Record"), Font::systemFontOfSize(12).widthOfText("Record"));
}

// The descender is negative, below the baseline, so subtracting it adds its depth. At 20 points
// that is about 18.11 + 4.24 = 22.34.
TEST(FontTest, LineHeightFollowsTheFontsVerticalMetrics) {
  const Font font = Font::fontWithName("Arial", 20);
  EXPECT_NEAR(font.ascender(), 1854.0f / 2048 * 20, 0.01f);
  EXPECT_NEAR(font.descender(), -434.0f / 2048 * 20, 0.01f);
  EXPECT_FLOAT_EQ(font.lineHeight(), font.ascender() - font.descender());
}

// The last argument of layoutText limits the number of lines; 0 sets no limit, as the three lines
// of the first case show.
TEST(TextLayoutTest, WrapsBetweenWordsAndBreaksLongWords) {
  const Font font = Font::fontWithName("Arial", 12);
  const float oneWord = font.widthOfText("Recorded");
  // One point wider than the longest word, so "Recorded" fits whole. "with the" fits on one line
  // too, but not with "Quib" added. The space at a break belongs to neither line.
  auto lines = ui::layoutText("Recorded with the Quib", font, oneWord + 1, LineBreakMode::WordWrap, 0);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "Recorded");
  EXPECT_EQ(lines[1].text, "with the");
  EXPECT_EQ(lines[2].text, "Quib");

  // With no space to break at, the word itself is split where the width runs out; the one spare
  // point is too little for the "w".
  lines = ui::layoutText("Recordedwith", font, oneWord + 1, LineBreakMode::WordWrap, 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "Recorded");
  EXPECT_EQ(lines[1].text, "with");

  lines = ui::layoutText("one\ntwo", font, kInf, LineBreakMode::WordWrap, 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].text, "two");
  // Whatever the breaks turn out to be, each line's reported width has to stay within the limit.
  for (const auto& line : ui::layoutText("a long caption that wraps", font, 50, LineBreakMode::WordWrap, 0))
    EXPECT_LE(line.width, 50);
}

// Half of the text's own width forces a cut in each mode. The text ends in three plain dots, which
// are different bytes from the single ellipsis character that marks a cut, so the two can be told
// apart.
TEST(TextLayoutTest, TruncatesWithAnEllipsisWithinTheWidth) {
  const Font font = Font::fontWithName("Arial", 12);
  const std::string text = "Saving to CameraRoll...";
  const float width = font.widthOfText(text) / 2;
  struct Case {
    LineBreakMode mode;
    bool startsWithText;
    bool endsWithText;
  };
  for (const Case& c :
       {Case{LineBreakMode::TailTruncation, true, false}, Case{LineBreakMode::HeadTruncation, false, true},
        Case{LineBreakMode::MiddleTruncation, true, true}}) {
    const auto lines = ui::layoutText(text, font, width, c.mode, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_LE(lines[0].width, width);
    EXPECT_NE(lines[0].text.find("\xE2\x80\xA6"), std::string::npos);
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    EXPECT_EQ(lines[0].text.rfind("Sav", 0) == 0, c.startsWithText) << static_cast<int>(c.mode);
    // The size check has to come first: size() is unsigned, so on a shorter line size() - 3 would
    // wrap round and compare would throw.
    EXPECT_EQ(lines[0].text.size() >= 3 && lines[0].text.compare(lines[0].text.size() - 3, 3, "...") == 0,
              c.endsWithText)
        << static_cast<int>(c.mode);
  }
  // Clipping keeps the whole text (the drawing is cut at the edge instead).
  EXPECT_EQ(ui::layoutText(text, font, width, LineBreakMode::Clip, 1)[0].text, text);
  // Two lines allowed: the second carries the rest, cut.
  const auto two =
      ui::layoutText("one two three four five six", font, font.widthOfText("one two"), LineBreakMode::WordWrap, 2);
  // The width is exactly that of "one two", so a line as wide as the limit still counts as
  // fitting.
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].text, "one two");
  // The mode is WordWrap, yet the last permitted line still gets an ellipsis when text is left
  // over.
  EXPECT_NE(two[1].text.find("\xE2\x80\xA6"), std::string::npos);
}

TEST(TextLayoutTest, SizesAreRoundedUpAndEmptyTextIsZero) {
  const Font font = Font::fontWithName("Arial", 12);
  EXPECT_EQ(ui::sizeWithFont("", font), (Size{0, 0}));
  // Unlimited width and ample height leave a single line, so the height is one line height rounded
  // up.
  const Size one = ui::sizeWithFont("Quib Tune", font, {kInf, 1000}, LineBreakMode::WordWrap);
  EXPECT_EQ(one.height, std::ceil(font.lineHeight()));
  const Size three = ui::sizeWithFont("Recorded with the Quib", font, {font.widthOfText("Recorded") + 1, 1000});
  EXPECT_EQ(three.height, std::ceil(font.lineHeight() * 3));
  // The width of a wrapped block is that of its widest line, here "Recorded", and not the width
  // that was offered.
  EXPECT_EQ(three.width, std::ceil(font.widthOfText("Recorded")));
  // The height limits the lines.
  const Size cut =
      ui::sizeWithFont("Recorded with the Quib", font, {font.widthOfText("Recorded") + 1, font.lineHeight() * 2});
  // Three lines are needed but only two fit the height, so the result is 27 points and not 41.
  EXPECT_EQ(cut.height, std::ceil(font.lineHeight() * 2));
}

// Lengths are in UTF-16 units, not in bytes or characters: the four Chinese characters take twelve
// UTF-8 bytes but count as 4, and the four-byte emoji counts as 2, which makes 3 with the "a".
// Text ranges and length limits in the delegates below use the same units.
TEST(TextLayoutTest, Utf16LengthCountsAsThePlatformDoes) {
  EXPECT_EQ(ui::utf16Length(""), 0u);
  EXPECT_EQ(ui::utf16Length("abc"), 3u);
  EXPECT_EQ(ui::utf16Length("恭喜发财"), 4u);
  EXPECT_EQ(ui::utf16Length("a\xF0\x9F\x8E\xA5"), 3u);  // a clapper board: a surrogate pair
}

TEST(LabelTest, SizesToItsTextAndShrinksToFit) {
  ui::Label label;
  label.setFont(Font::fontWithName("Trebuchet MS", 12));
  label.setText("Quib Tune");
  // An empty size passed to sizeThatFits does not squeeze the label: the answer equals the text's
  // unconstrained size.
  EXPECT_EQ(label.sizeThatFits({}), ui::sizeWithFont("Quib Tune", label.font()));
  label.sizeToFit();
  EXPECT_EQ(label.bounds().size, ui::sizeWithFont("Quib Tune", label.font()));
  // Labels ignore touches unless told otherwise.
  EXPECT_FALSE(label.isUserInteractionEnabled());

  // Twenty points is too narrow for the text even at the smallest permitted size, so shrinking has
  // to stop at the minimum instead of going on until the text fits.
  label.setFrame({0, 0, 20, 20});
  label.setAdjustsFontSizeToFitWidth(true);
  label.setMinimumFontSize(6);
  EXPECT_LT(label.fittedFont().pointSize(), 12);
  EXPECT_GE(label.fittedFont().pointSize(), 6);
  EXPECT_EQ(label.fittedFont().pointSize(), 6);  // still too wide at 6: stops there

  label.setTextColor(ui::Color::rgb255(79, 79, 79));
  EXPECT_EQ(label.currentTextColor(), ui::Color::rgb255(79, 79, 79));
  // The highlighted colour is used only while the label is highlighted; the ordinary text colour
  // set above stays in place beside it.
  label.setHighlightedTextColor(ui::Color::white(1));
  label.setHighlighted(true);
  EXPECT_EQ(label.currentTextColor(), ui::Color::white(1));
}

// ---- text fields ----

class Recorder : public ui::TextFieldDelegate {
 public:
  // Logged before the answer is given, so a refused attempt leaves a trace as well.
  bool textFieldShouldBeginEditing(ui::TextField&) override {
    calls.push_back("shouldBegin");
    return allowBegin;
  }
  void textFieldDidBeginEditing(ui::TextField&) override { calls.push_back("didBegin"); }
  void textFieldDidEndEditing(ui::TextField&) override { calls.push_back("didEnd"); }
  // Logs the range as location,length followed by the replacement in quotes. An insertion has
  // length 0 and a deletion has an empty replacement.
  bool textFieldShouldChangeCharactersInRange(ui::TextField& field, ui::TextRange range,
                                              const std::string& replacement) override {
    calls.push_back("change " + std::to_string(range.location) + "," + std::to_string(range.length) + " '" +
                    replacement + "'");
    // Tests the length the text would have after the change. With a limit of 3, "abc" plus "d"
    // gives 3 + 1 - 0 = 4 and is refused, while deleting one gives 3 + 0 - 1 = 2 and passes.
    return ui::utf16Length(field.text()) + ui::utf16Length(replacement) - range.length <= limit;
  }
  bool textFieldShouldReturn(ui::TextField&) override {
    calls.push_back("shouldReturn");
    return true;
  }

  std::vector<std::string> calls;
  // Both settings are read at each call, so a test can change them after the field has been given
  // its delegate.
  bool allowBegin = true;
  size_t limit = 100;
};

// The window, field and delegate are built with the fixture object, before SetUp runs; SetUp then
// makes the window key and puts the field into it, as taps and the keyboard need.
class TextFieldTest : public ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window->makeKeyAndVisible();
    field->setDelegate(delegate);
    window->addSubview(field);
  }

  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
  std::shared_ptr<ui::TextField> field = std::make_shared<ui::TextField>(ui::Rect{20, 20, 200, 30});
  std::shared_ptr<Recorder> delegate = std::make_shared<Recorder>();
};

TEST_F(TextFieldTest, ATapStartsEditingAndTheKeyboardTypesIntoIt) {
  std::vector<std::string> notices;
  // Registered before the tap, so the notice sent when editing starts is caught.
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      ui::kKeyboardWillShowNotification, nullptr, [&](const auto&) { notices.push_back("show"); });
  EXPECT_FALSE(ui::Keyboard::type("x"));  // nothing is edited yet
  ui::TouchScript().tap(ui::TouchScript::in(*field, {10, 10}));
  ASSERT_TRUE(field->isEditing());
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_EQ(ui::TextField::editingField(), field);
  EXPECT_EQ(notices, (std::vector<std::string>{"show"}));

  int changed = 0;
  field->addTarget([&](ui::Control&, const ui::Event*) { ++changed; }, ui::ControlEvent::EditingChanged);
  EXPECT_TRUE(ui::Keyboard::type("Hi"));
  EXPECT_TRUE(ui::Keyboard::type("恭"));
  EXPECT_TRUE(ui::Keyboard::deleteBackward());
  EXPECT_EQ(field->text(), "Hi");
  // One call to type is one change however many characters it carries: "Hi", "恭" and the deletion
  // make three.
  EXPECT_EQ(changed, 3);
  // Locations count UTF-16 units: "恭" goes in at 2, after "Hi", and is deleted as one unit at 2
  // although it takes three bytes.
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"shouldBegin", "didBegin", "change 0,0 'Hi'", "change 2,0 '恭'",
                                                       "change 2,1 ''"}));
}

TEST_F(TextFieldTest, TheDelegateCanRefuseBeginningAndChanges) {
  delegate->allowBegin = false;
  EXPECT_FALSE(field->becomeFirstResponder());
  EXPECT_FALSE(field->isEditing());
  delegate->allowBegin = true;
  ASSERT_TRUE(field->becomeFirstResponder());
  // Set only once editing has begun; the delegate looks at it afresh for each change.
  delegate->limit = 3;
  EXPECT_TRUE(ui::Keyboard::type("abc"));
  EXPECT_FALSE(ui::Keyboard::type("d"));  // refused whole
  EXPECT_EQ(field->text(), "abc");
  EXPECT_TRUE(ui::Keyboard::deleteBackward());  // deleting stays possible
  EXPECT_EQ(field->text(), "ab");
}

TEST_F(TextFieldTest, CapitalisationFollowsTheFieldsSetting) {
  struct Case {
    ui::TextAutocapitalizationType type;
    const char* expected;
  };
  // The same pieces are typed for each setting. Splitting "my" into "m" and "y" checks that a
  // capital depends on the text already in the field and not on the start of a typed piece.
  for (const Case& c : {Case{ui::TextAutocapitalizationType::None, "my film. next one"},
                        Case{ui::TextAutocapitalizationType::Sentences, "My film. Next one"},
                        Case{ui::TextAutocapitalizationType::Words, "My Film. Next One"},
                        Case{ui::TextAutocapitalizationType::AllCharacters, "MY FILM. NEXT ONE"}}) {
    // Emptied for each case, since capitalisation looks at what stands before the insertion.
    // Editing is not ended between cases, so becomeFirstResponder must also succeed on a field
    // that is already being edited.
    field->setText("");
    field->setAutocapitalizationType(c.type);
    ASSERT_TRUE(field->becomeFirstResponder());
    for (const char* word : {"m", "y", " ", "film. ", "next", " one"}) ui::Keyboard::type(word);
    EXPECT_EQ(field->text(), c.expected);
  }
}

// The delegate answers true both times, so its answer alone does not end editing; a target for
// EditingDidEndOnExit makes the difference.
TEST_F(TextFieldTest, ReturnAsksTheDelegateAndEndsEditingOnlyWhenSomethingListens) {
  ASSERT_TRUE(field->becomeFirstResponder());
  ui::Keyboard::pressReturn();
  EXPECT_TRUE(field->isEditing());  // nothing listens to the end-on-exit event
  int exits = 0;
  field->addTarget([&](ui::Control&, const ui::Event*) { ++exits; }, ui::ControlEvent::EditingDidEndOnExit);
  ui::Keyboard::pressReturn();
  EXPECT_EQ(exits, 1);
  EXPECT_FALSE(field->isEditing());
  EXPECT_FALSE(ui::Keyboard::isVisible());
  EXPECT_EQ(delegate->calls.back(), "didEnd");
  // The delegate was asked on both presses, including the one that left the field in editing.
  EXPECT_EQ(std::count(delegate->calls.begin(), delegate->calls.end(), "shouldReturn"), 2);
}

// Editing moves straight to the second field without the first being resigned by hand, and taking
// that field out of the window leaves no field in editing.
TEST_F(TextFieldTest, LeavingTheWindowEndsEditingAndOneFieldEditsAtATime) {
  auto other = std::make_shared<ui::TextField>(ui::Rect{20, 80, 200, 30});
  window->addSubview(other);
  ASSERT_TRUE(field->becomeFirstResponder());
  ASSERT_TRUE(other->becomeFirstResponder());
  EXPECT_FALSE(field->isEditing());
  EXPECT_TRUE(other->isEditing());
  other->removeFromSuperview();
  EXPECT_FALSE(other->isEditing());
  EXPECT_EQ(ui::TextField::editingField(), nullptr);
}

}  // namespace
