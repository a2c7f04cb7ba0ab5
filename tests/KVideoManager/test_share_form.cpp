/*
 * Loads the share form from its interface file and drives it through its outlets and handlers,
 * with a recording owner in place of the library screen. show() creates a site with the wanted
 * categories, gives it to the owner, then connects the owner to the form and adds the form to a
 * window. From there a test edits, submits, cancels or picks a category, and reads the results
 * from the owner's log, the site's default category and the layers' transforms. Time moves only
 * through passTime, so animated steps are checked just before or after they end. The share store
 * is shared state and is reset around each test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KVideoManager/classes/KVideoManager/KVideoShareController/KVideoShareInfoViewController/KVideoShareInfoView.h"
#include "LibraryFixture.h"
#include "ShareKit/ShareKit/model/ShareKitModel.h"
#include "ShareScreensSupport.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Transform3D.h"
#include "platform/ui/Window.h"

namespace {

using foundation::Idiom;
using ui::Transform3D;

// The library screen as the form sees it.
class RecordingFormOwner : public KVideoShareInfoViewOwner {
 public:
  std::shared_ptr<QDShareSite> site;
  // Starts at 2, the value the low-quality button sends. The quality test therefore presses high
  // first, so that both 0 and the return to 2 prove a call.
  int quality = 2;
  // Logs title, description and share in the order they arrive. A change of quality is not logged,
  // and the log lasts across several show() calls until a test clears it.
  std::vector<std::string> calls;
  std::string title, description;

  std::shared_ptr<QDShareSite> m_curShareSite() const override { return site; }
  void setM_videoQuality(int q) override { quality = q; }
  void setM_strShareTitle(const std::string& t) override {
    title = t;
    calls.push_back("title");
  }
  void setM_strShareDescription(const std::string& d) override {
    description = d;
    calls.push_back("description");
  }
  void shareCurrentMovie() override { calls.push_back("share"); }
};

class ShareFormTest : public librarytest::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ShareKitModel::resetSharedManagerForTesting();
    window_ = std::make_shared<ui::Window>(ui::Screen::bounds());
    window_->makeKeyWindow();
  }
  void TearDown() override {
    // The form is taken out of its window and released before the share store is reset, since it
    // was filled from a site of that store.
    if (form_) form_->removeFromSuperview();
    form_.reset();
    window_.reset();
    ShareKitModel::resetSharedManagerForTesting();
    LibraryTest::TearDown();
  }

  // A site of the share store with categories of these labels, in this order.
  std::shared_ptr<QDShareSite> siteWith(const std::vector<std::string>& labels) {
    // Each call inserts another site, so a test that calls show() several times gets a fresh one
    // without a default category. The label doubles as the term, and the order of adding is the
    // order the form must list.
    auto store = ShareKitModel::sharedManager();
    auto site = store->insertShareSite();
    site->setM_share_site_enname("YouTube");
    for (const auto& label : labels) {
      auto category = store->insertCategory();
      category->setM_lable(label);
      category->setM_term(label);
      site->addM_categorys(category);
    }
    store->commit();
    return site;
  }
  // The form of the idiom's file, shown over the window for the site.
  void show(Idiom idiom, const std::vector<std::string>& labels) {
    // The order matters: the idiom decides which interface file is loaded and which bounds the
    // window gets, and the owner must already have its site when the form receives the owner,
    // because the categories come from there.
    foundation::Device::setIdiom(idiom);
    window_ = std::make_shared<ui::Window>(ui::Screen::bounds());
    window_->makeKeyWindow();
    owner_->site = siteWith(labels);
    form_ = KVideoShareInfoView::loadFromInterfaceFile(nullptr);
    ASSERT_TRUE(form_);
    form_->setM_KVideoManagerController(owner_);
    if (auto logo = form_->ui_imgviewLogo.lock())
      logo->setImage(
          ui::Image::imageNamed(idiom == Idiom::Tablet ? "shared_youtube.png" : "icon_snssharing_youtube.png"));
    window_->addSubview(form_);
    ASSERT_TRUE(form_->panel());
  }
  std::shared_ptr<ui::TextView> description() const { return form_->ui_textView.lock(); }
  std::shared_ptr<ui::TextField> title() const { return form_->ui_textFieldTitle.lock(); }
  std::shared_ptr<ui::Button> categoryButton() const { return form_->ui_btCategory.lock(); }
  // Editing moves the whole panel, whereas choosing a category slides the scroll view and the
  // table inside it; hence three separate transforms.
  Transform3D panelTransform() const { return form_->panel()->layer()->transform(); }
  Transform3D scrollTransform() const { return form_->ui_scrollView.lock()->layer()->transform(); }
  Transform3D tableTransform() const { return form_->ui_tableviewCat.lock()->layer()->transform(); }
  std::string categoryTitle() const { return categoryButton()->titleForState(ui::ControlState::Normal).value_or(""); }

  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<RecordingFormOwner> owner_ = std::make_shared<RecordingFormOwner>();
  std::shared_ptr<KVideoShareInfoView> form_;
};

std::string repeat(const std::string& unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

// The description holds at most 140 characters (UTF-16 units); deleting is always allowed; a
// return ends editing unless the text is full, and is never inserted.
TEST_F(ShareFormTest, DescriptionLengthAndReturn) {
  struct Case {
    const char* name;
    std::string text;
    std::string replacement;  // "" deletes one character
    bool accepted;
    bool stillEditing;
  };
  // Lengths are counted in UTF-16 units, not bytes. The accented letter takes two bytes but one
  // unit, so 139 + 1 = 140 fits. The emoji takes two units, so 139 + 2 = 141 is refused and 138 +
  // 2 = 140 fits. A paste of 41 onto 100 makes 141 and is refused whole, never cut.
  const std::vector<Case> cases = {
      {"one more to 140", repeat("a", 139), "a", true, true},
      {"one past 140", repeat("a", 140), "a", false, true},
      {"return when full", repeat("a", 140), "\n", false, true},
      {"return below the limit", repeat("a", 139), "\n", false, false},
      {"delete when full", repeat("a", 140), "", true, true},
      {"a paste past the limit is refused whole", repeat("a", 100), repeat("b", 41), false, true},
      {"a paste up to the limit", repeat("a", 100), repeat("b", 40), true, true},
      {"two-byte characters count once", repeat("\xC3\xA9", 139), "a", true, true},
      {"a character outside the BMP counts twice", repeat("a", 139), "\xF0\x9F\x98\x80", false, true},
      {"... and fits two below the limit", repeat("a", 138), "\xF0\x9F\x98\x80", true, true},
  };
  show(Idiom::Phone, {"Film"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = description();
    view->setText(c.text);
    ASSERT_TRUE(view->becomeFirstResponder());
    passTime(0.3);
    EXPECT_EQ(panelTransform(), Transform3D::makeTranslation(0, KVideoShareInfoView::kDescriptionEditingLift, 0));
    const bool changed = c.replacement.empty() ? view->deleteBackward() : view->insertText(c.replacement);
    // A return below the limit also counts as not accepted, since no text is inserted; it differs
    // from a refused character only in ending the editing, which is checked further down.
    EXPECT_EQ(changed, c.accepted);
    if (c.accepted) {
      EXPECT_NE(view->text(), c.text);
    } else {
      EXPECT_EQ(view->text(), c.text);
    }
    EXPECT_EQ(view->isEditing(), c.stillEditing);
    passTime(0.3);
    EXPECT_EQ(panelTransform(), c.stillEditing ? Transform3D::makeTranslation(0, -120, 0) : Transform3D())
        << "the panel comes back when editing ends";
    // Ends editing for the cases that are still in it, so the next case starts with the panel at
    // rest.
    view->resignFirstResponder();
    passTime(0.3);
    EXPECT_EQ(panelTransform(), Transform3D());
  }
  // Typed to the limit, return is refused; after deleting one character it ends editing.
  auto view = description();
  view->setText("");
  ASSERT_TRUE(view->becomeFirstResponder());
  // One insertion more than the limit: the 141st is refused and the text stays at 140.
  for (int i = 0; i < 141; ++i) view->insertText("x");
  EXPECT_EQ(view->text(), repeat("x", 140));
  // The return key reports false here and again below the limit, so isEditing() is what tells the
  // two outcomes apart.
  EXPECT_FALSE(view->returnKeyPressed());
  EXPECT_TRUE(view->isEditing());
  EXPECT_TRUE(view->deleteBackward());
  EXPECT_FALSE(view->returnKeyPressed());
  EXPECT_FALSE(view->isEditing());
  EXPECT_EQ(view->text(), repeat("x", 139));
}

TEST_F(ShareFormTest, TheTitleFieldLiftsThePanelUntilReturn) {
  show(Idiom::Tablet, {"Film"});
  auto field = title();
  ASSERT_TRUE(field->becomeFirstResponder());
  passTime(0.3);
  EXPECT_EQ(panelTransform(), Transform3D::makeTranslation(0, KVideoShareInfoView::kTitleEditingLift, 0));
  // The keyboard types into the first responder, so this also shows that the title field really
  // took the focus.
  ui::Keyboard::type("Holiday");
  ui::Keyboard::pressReturn();
  EXPECT_FALSE(field->isEditing());
  passTime(0.3);
  EXPECT_EQ(panelTransform(), Transform3D());
  EXPECT_EQ(field->text(), "Holiday");
}

// Submit hands title and description to the library screen before the share starts; only an
// empty title gets the default, blanks are sent as typed.
TEST_F(ShareFormTest, SubmitSendsTitleAndDescriptionThenCloses) {
  struct Case {
    std::string typed, sent, description;
  };
  const std::vector<Case> cases = {
      {"", KVideoShareInfoView::kDefaultTitle, ""},
      {"   ", "   ", "by the sea"},
      {"Holiday", "Holiday", " "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("title \"" + c.typed + "\"");
    owner_->calls.clear();
    show(Idiom::Phone, {"Film"});
    title()->setText(c.typed);
    description()->setText(c.description);
    form_->onSubmit(nullptr);
    // The share must come last, because the library screen reads the title and description it was
    // given before.
    EXPECT_EQ(owner_->calls, (std::vector<std::string>{"title", "description", "share"}));
    EXPECT_EQ(owner_->title, c.sent);
    EXPECT_EQ(owner_->description, c.description);
    // It closes as a cancel does: fading and shrinking over 0.25 s, then gone.
    EXPECT_EQ(form_->panel()->layer()->transform(), Transform3D::makeScale(0.7f, 0.7f, 0.7f));
    // 0.2 s is inside the 0.25 s animation, so the form is still in the window; 0.06 s more makes
    // 0.26 s and it is gone.
    passTime(0.2);
    EXPECT_EQ(form_->superview(), window_);
    passTime(0.06);
    EXPECT_EQ(form_->superview(), nullptr);
    EXPECT_EQ(form_->alpha(), 0);
  }
  // Without a library screen nothing is sent and the form stays.
  show(Idiom::Phone, {});
  // An empty owner is set after show(), so the form has been filled normally and only the
  // hand-over at submit finds no screen.
  form_->setM_KVideoManagerController({});
  owner_->calls.clear();
  form_->onSubmit(nullptr);
  passTime(0.3);
  EXPECT_TRUE(owner_->calls.empty());
  EXPECT_EQ(form_->superview(), window_);
}

TEST_F(ShareFormTest, QualityButtonsChooseOneAndTellTheScreen) {
  show(Idiom::Phone, {});
  auto high = form_->ui_btHigh.lock(), low = form_->ui_btLow.lock();
  form_->onHighQuality(high.get());
  EXPECT_TRUE(high->isSelected());
  EXPECT_FALSE(low->isSelected());
  EXPECT_EQ(owner_->quality, 0);
  form_->onLowQuality(low.get());
  EXPECT_FALSE(high->isSelected());
  EXPECT_TRUE(low->isSelected());
  EXPECT_EQ(owner_->quality, 2);
}

TEST_F(ShareFormTest, CategoriesSlideInAndTheChoiceStaysTheSitesDefault) {
  for (const auto idiom : {Idiom::Phone, Idiom::Tablet}) {
    SCOPED_TRACE(idiom == Idiom::Phone ? "phone" : "tablet");
    // The distance the scroll view and the table move left together; it differs by idiom because
    // each has its own layout.
    const float slide = idiom == Idiom::Phone ? -430 : -542;
    show(idiom, {"Music", "Film", "Travel"});
    // Shown: the first category, in the site's own order, is chosen at once.
    ASSERT_EQ(form_->m_arrCat().size(), 3u);
    EXPECT_EQ(categoryTitle(), "Music");
    // Showing the form already writes the first category to the site, so a user who never opens
    // the table still shares with a category.
    ASSERT_TRUE(owner_->site->m_default_category());
    EXPECT_EQ(owner_->site->m_default_category()->m_lable(), "Music");
    EXPECT_TRUE(categoryButton()->isEnabled());
    auto table = form_->ui_tableviewCat.lock();
    ASSERT_EQ(table->numberOfRowsInSection(0), 3);
    auto cell = form_->tableViewCellForRowAtIndexPath(*table, ui::IndexPath::forRow(1));
    EXPECT_EQ(cell->reuseIdentifier(), KVideoShareInfoView::kCategoryCellIdentifier);
    EXPECT_EQ(cell->selectionStyle(), ui::TableViewCellSelectionStyle::Blue);
    EXPECT_EQ(cell->textLabel()->text(), "Film");

    form_->onCategory(categoryButton().get());
    // The layers hold their final transforms as soon as the animation starts, so no time has to
    // pass before this check.
    EXPECT_EQ(scrollTransform(), Transform3D::makeTranslation(slide, 0, 0));
    EXPECT_EQ(tableTransform(), Transform3D::makeTranslation(slide, 0, 0));
    passTime(0.3);
    sharescreens::writeShot(*form_, std::string("form-table-") + (idiom == Idiom::Phone ? "phone" : "tablet"));
    form_->tableViewDidSelectRowAtIndexPath(*table, ui::IndexPath::forRow(2));
    EXPECT_EQ(categoryTitle(), "Travel");
    EXPECT_EQ(owner_->site->m_default_category()->m_lable(), "Travel");
    EXPECT_EQ(scrollTransform(), Transform3D());
    EXPECT_EQ(tableTransform(), Transform3D());

    // Cancelling keeps the choice as the site's default.
    form_->onCancel(nullptr);
    passTime(0.3);
    EXPECT_EQ(form_->superview(), nullptr);
    // The choice lives in the site, not in the form, so it outlasts the form's removal. Nothing is
    // sent to the owner by a cancel.
    EXPECT_EQ(owner_->site->m_default_category()->m_lable(), "Travel");
    EXPECT_TRUE(owner_->calls.empty());
  }
}

TEST_F(ShareFormTest, WithoutCategoriesTheControlIsHiddenAndInert) {
  // Phone: the button's container goes and the description's container moves up to y 49.
  show(Idiom::Phone, {"Film"});
  // Taken from a form with categories, to prove that without them only y changes while x and size
  // stay.
  const auto descriptionFrame = description()->superview()->frame();
  form_->removeFromSuperview();
  show(Idiom::Phone, {});
  EXPECT_TRUE(categoryButton()->superview()->isHidden());
  EXPECT_FALSE(categoryButton()->isEnabled());
  const auto moved = description()->superview()->frame();
  EXPECT_EQ(moved.origin.y, KVideoShareInfoView::kDescriptionYWithoutCategories);
  EXPECT_EQ(moved.origin.x, descriptionFrame.origin.x);
  EXPECT_EQ(moved.size, descriptionFrame.size);
  // The handler is called directly, past the disabled button, to show that it does nothing by
  // itself when there are no categories.
  form_->onCategory(nullptr);
  passTime(0.3);
  EXPECT_EQ(scrollTransform(), Transform3D());
  EXPECT_EQ(tableTransform(), Transform3D());
  EXPECT_FALSE(owner_->site->m_default_category());
  sharescreens::writeShot(*form_, "form-no-categories-phone");
  form_->removeFromSuperview();

  // Tablet: the four parts of the control are hidden; nothing moves.
  show(Idiom::Tablet, {});
  EXPECT_TRUE(categoryButton()->isHidden());
  EXPECT_TRUE(form_->ui_categorybgview.lock()->isHidden());
  EXPECT_TRUE(form_->ui_categoryselectview.lock()->isHidden());
  EXPECT_TRUE(form_->ui_categoryTitle.lock()->isHidden());
  EXPECT_FALSE(categoryButton()->isEnabled());
  form_->onCategory(nullptr);
  passTime(0.3);
  EXPECT_EQ(scrollTransform(), Transform3D());
  EXPECT_EQ(tableTransform(), Transform3D());
  sharescreens::writeShot(*form_, "form-no-categories-tablet");
}

// Only writes pictures for looking at. Its sole checks are the ones inside show().
TEST_F(ShareFormTest, PicturesWithCategories) {
  for (const auto idiom : {Idiom::Phone, Idiom::Tablet}) {
    show(idiom, {"Music", "Film", "Travel"});
    title()->setText("Holiday");
    description()->setText("A day by the sea.");
    passTime(0.3);
    sharescreens::writeShot(*form_, std::string("form-") + (idiom == Idiom::Phone ? "phone" : "tablet"));
    form_->removeFromSuperview();
  }
}

}  // namespace
