/*
 * Collects the title, description, quality and category of an upload and hands them to the owning
 * screen. Adding the form to a superview reads the categories of the owner's current share site,
 * so the owner and its site have to be set before that. Quality and category are written through
 * as soon as they are chosen, while title and description are written only on submit, just before
 * the owner starts sharing. Submitting and cancelling close the form through the same animation.
 * The text delegates shift the panel while a text is being edited and bring it back afterwards.
 */
#include "KVideoShareInfoView.h"

#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/foundation/Device.h"
#include "platform/ui/Font.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Transform3D.h"

namespace {

using Form = KVideoShareInfoView;

// Ties the names used in the interface file to the members. The quoted names have to stay in step
// with that file.
const auto kInterface = ui::InterfaceClass<Form>("KVideoShareInfoView")
                            .outlet("ui_textFieldTitle", &Form::ui_textFieldTitle)
                            .outlet("ui_textView", &Form::ui_textView)
                            .outlet("ui_btHigh", &Form::ui_btHigh)
                            .outlet("ui_btLow", &Form::ui_btLow)
                            .outlet("ui_btCategory", &Form::ui_btCategory)
                            .outlet("ui_categorybgview", &Form::ui_categorybgview)
                            .outlet("ui_categoryselectview", &Form::ui_categoryselectview)
                            .outlet("ui_categoryTitle", &Form::ui_categoryTitle)
                            .outlet("ui_scrollView", &Form::ui_scrollView)
                            .outlet("ui_tableviewCat", &Form::ui_tableviewCat)
                            .outlet("ui_imgviewLogo", &Form::ui_imgviewLogo)
                            .outlet("ui_labelTitle", &Form::ui_labelTitle)
                            .outlet("ui_btSubmit", &Form::ui_btSubmit)
                            .outlet("ui_btCancel", &Form::ui_btCancel)
                            .action("onSubmit", &Form::onSubmit)
                            .action("onCancel", &Form::onCancel)
                            .action("onHighQuality", &Form::onHighQuality)
                            .action("onLowQuality", &Form::onLowQuality)
                            .action("onCategory", &Form::onCategory);

// Accepts null, so callers can pass a locked weak outlet straight in. The animation block holds
// the view itself, not the form.
void animateTransform(const std::shared_ptr<ui::View>& view, const ui::Transform3D& transform) {
  if (!view) return;
  ui::View::animateWithDuration(Form::kMoveSeconds, [view, transform] { view->layer()->setTransform(transform); });
}

}  // namespace

KVideoShareInfoView::KVideoShareInfoView() = default;
KVideoShareInfoView::KVideoShareInfoView(const ui::Rect& frame) : ui::View(frame) {}
KVideoShareInfoView::~KVideoShareInfoView() = default;

std::shared_ptr<KVideoShareInfoView> KVideoShareInfoView::loadFromInterfaceFile(
    const std::shared_ptr<ui::Responder>& owner) {
  return ui::loadFirstObject<KVideoShareInfoView>(ui::interfaceNameForIdiom(kInterfaceName), owner);
}

// The view two levels above the scroll view, which is what moves during editing and shrinks on
// closing. Null when any link of that chain is missing, and its users allow for that.
std::shared_ptr<ui::View> KVideoShareInfoView::panel() const {
  const auto scroll = ui_scrollView.lock();
  const auto parent = scroll ? scroll->superview() : nullptr;
  return parent ? parent->superview() : nullptr;
}

// ---- showing ----

void KVideoShareInfoView::willMoveToSuperview(ui::View* newSuperview) {
  ui::View::willMoveToSuperview(newSuperview);
  // The same hook runs with null on removal, when there is nothing to set up.
  if (newSuperview) setUpCategories();
}

// Takes its own copy of the site's category list; a missing owner or site counts as an empty list.
// With categories the first one is preselected, otherwise the category controls are taken out of
// the form.
void KVideoShareInfoView::setUpCategories() {
  const auto owner = m_KVideoManagerController();
  const auto site = owner ? owner->m_curShareSite() : nullptr;
  m_arrCat_ = site ? site->m_categorys() : std::vector<std::shared_ptr<QDCategory>>{};
  const auto button = ui_btCategory.lock();
  if (!m_arrCat_.empty()) {
    chooseCategory(m_arrCat_.front());
    if (const auto table = ui_tableviewCat.lock()) table->reloadData();
    return;
  }
  // The tablet layout hides the category views one by one. The phone layout hides the container
  // around the button and moves the description's container to a fixed height instead.
  if (foundation::Device::isTablet()) {
    const auto hide = [](const auto& weak) {
      if (const auto view = weak.lock()) view->setHidden(true);
    };
    hide(ui_btCategory);
    hide(ui_categorybgview);
    hide(ui_categoryselectview);
    hide(ui_categoryTitle);
  } else {
    if (const auto container = button ? button->superview() : nullptr) container->setHidden(true);
    const auto description = ui_textView.lock();
    if (const auto container = description ? description->superview() : nullptr) {
      // Only the y changes; x and size keep the values from the interface file. The target is
      // absolute, so running this again leaves the container in the same place.
      auto frame = container->frame();
      frame.origin.y = kDescriptionYWithoutCategories;
      container->setFrame(frame);
    }
  }
  if (button) button->setEnabled(false);
}

// Shows the category on the button and stores it in the site at once, so cancelling the form later
// does not undo the choice. The category must not be null.
void KVideoShareInfoView::chooseCategory(const std::shared_ptr<QDCategory>& category) {
  if (const auto button = ui_btCategory.lock()) button->setTitle(category->m_lable(), ui::ControlState::Normal);
  const auto owner = m_KVideoManagerController();
  if (const auto site = owner ? owner->m_curShareSite() : nullptr) site->setM_default_category(category);
}

// ---- actions ----

void KVideoShareInfoView::onSubmit(ui::Responder*) {
  // Without an owner there is nobody to share for: the form stays open and nothing is stored.
  const auto owner = m_KVideoManagerController();
  if (!owner) return;
  const auto field = ui_textFieldTitle.lock();
  const std::string title = field ? field->text() : std::string();
  // Only an empty title gets the default; blanks are the user's.
  owner->setM_strShareTitle(title.empty() ? kDefaultTitle : title);
  const auto description = ui_textView.lock();
  owner->setM_strShareDescription(description ? description->text() : std::string());
  // Title and description have to be in the owner before this call. The onCancel after it serves
  // only to close the form; it does not take the share back.
  owner->shareCurrentMovie();
  onCancel(nullptr);
}

// The blocks hold the form strongly, so it lives until the animation has ended and it has removed
// itself, even if nobody else keeps it.
void KVideoShareInfoView::onCancel(ui::Responder*) {
  auto form = std::static_pointer_cast<KVideoShareInfoView>(sharedView());
  const auto formPanel = panel();
  ui::View::animateWithDuration(
      kMoveSeconds,
      [form, formPanel] {
        form->setAlpha(0);
        if (formPanel) {
          formPanel->setAlpha(0);
          formPanel->layer()->setTransform(ui::Transform3D::makeScale(kClosedScale, kClosedScale, kClosedScale));
        }
      },
      [form](bool) { form->removeFromSuperview(); });
}

// The two quality buttons act as a pair: each handler selects its own and clears the other. The
// form writes a quality only from these handlers, so without a tap the owner's current value
// stands.
void KVideoShareInfoView::onHighQuality(ui::Responder*) {
  if (const auto high = ui_btHigh.lock()) high->setSelected(true);
  if (const auto low = ui_btLow.lock()) low->setSelected(false);
  if (const auto owner = m_KVideoManagerController()) owner->setM_videoQuality(kHighQuality);
}

void KVideoShareInfoView::onLowQuality(ui::Responder*) {
  if (const auto high = ui_btHigh.lock()) high->setSelected(false);
  if (const auto low = ui_btLow.lock()) low->setSelected(true);
  if (const auto owner = m_KVideoManagerController()) owner->setM_videoQuality(kLowQuality);
}

void KVideoShareInfoView::onCategory(ui::Responder*) {
  if (m_arrCat_.empty()) return;
  slideCategories(true);
}

// Moves the form's scroll view and the category table by the same distance, so they keep their
// places relative to each other. The identity brings both back to where the interface file put
// them.
void KVideoShareInfoView::slideCategories(bool in) {
  const float dx = foundation::Device::isTablet() ? kCategorySlideTablet : kCategorySlidePhone;
  const auto transform = in ? ui::Transform3D::makeTranslation(dx, 0, 0) : ui::Transform3D::identity();
  animateTransform(ui_scrollView.lock(), transform);
  animateTransform(ui_tableviewCat.lock(), transform);
}

// ---- category table ----

int KVideoShareInfoView::numberOfSectionsInTableView(ui::TableView&) { return 1; }

// Counts the form's copy of the list, the same one the cells and the selection read from.
int KVideoShareInfoView::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  return static_cast<int>(m_arrCat_.size());
}

std::shared_ptr<ui::TableViewCell> KVideoShareInfoView::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                                       const ui::IndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier(kCategoryCellIdentifier);
  // Style and selection colour are set only on a new cell; the text is set on every pass, because
  // a reused cell still carries that of another row.
  if (!cell) {
    cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCategoryCellIdentifier);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
  }
  // As an unsigned value a negative row turns into a huge one, so the single comparison below
  // covers both ends: with 3 categories, rows -1 and 3 both give an empty label.
  const auto row = static_cast<size_t>(indexPath.row);
  cell->textLabel()->setText(row < m_arrCat_.size() ? m_arrCat_[row]->m_lable() : std::string());
  return cell;
}

void KVideoShareInfoView::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  const auto row = static_cast<size_t>(indexPath.row);
  if (row >= m_arrCat_.size()) return;
  chooseCategory(m_arrCat_[row]);
  // The form slides back as soon as a category is picked; the table needs no separate
  // confirmation.
  slideCategories(false);
}

// ---- keyboard ----

void KVideoShareInfoView::movePanel(float y) {
  animateTransform(panel(), y == 0 ? ui::Transform3D::identity() : ui::Transform3D::makeTranslation(0, y, 0));
}

void KVideoShareInfoView::textFieldDidBeginEditing(ui::TextField&) { movePanel(kTitleEditingLift); }

bool KVideoShareInfoView::textFieldShouldReturn(ui::TextField& field) {
  movePanel(0);
  field.resignFirstResponder();
  return true;
}

bool KVideoShareInfoView::textViewShouldBeginEditing(ui::TextView&) { return true; }

void KVideoShareInfoView::textViewDidBeginEditing(ui::TextView&) { movePanel(kDescriptionEditingLift); }

// Brings the panel back whenever editing of the description is about to end, not only after the
// Return key. Moving it to rest twice does no harm.
bool KVideoShareInfoView::textViewShouldEndEditing(ui::TextView&) {
  movePanel(0);
  return true;
}

void KVideoShareInfoView::textViewDidEndEditing(ui::TextView&) { KLOG("description ended editing"); }

// Lengths are counted in UTF-16 units, so an emoji outside the basic plane takes two. One unit
// below the limit a plain letter still fits, since the sum equals the limit, while such an emoji
// is refused.
bool KVideoShareInfoView::textViewShouldChangeTextInRange(ui::TextView& view, ui::TextRange,
                                                          const std::string& replacement) {
  // The whole current length counts, also when the change replaces a selection: a paste that
  // would pass the limit is refused whole, and deleting is always allowed.
  if (ui::utf16Length(view.text()) + ui::utf16Length(replacement) > kMaxDescriptionLength && !replacement.empty())
    return false;
  // A lone line break that got past the length check is taken as the Return key: it ends editing
  // and is not inserted. Pasted text that merely contains line breaks does not match and goes in
  // as it is.
  if (replacement == "\n") {
    movePanel(0);
    view.resignFirstResponder();
    return false;
  }
  return true;
}

void KVideoShareInfoView::textViewDidChangeSelection(ui::TextView&) { KLOG("description selection changed"); }
