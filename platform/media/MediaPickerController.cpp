/*
 * Puts the music library's songs on a modal screen and hands the user's one answer, a song or a
 * cancel, to the delegate. loadView builds the views and fills items_, and the table then asks
 * back for its row count and cells from that same list, so row numbers and songs agree. Row taps
 * and the Cancel button both end in takeAnswer, whose answered_ flag lets one answer through until
 * viewWillAppear clears it for the next showing.
 */
#include "MediaPickerController.h"

#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace media {

namespace {

// Every row shares this reuse identifier, so a cell made for one song can later carry another.
constexpr const char* kSongCell = "song";

// The picker's measures on one idiom.
struct PickerLayout {
  // On both idioms the Cancel button sits centred in this height: 10 + 36 + 10 = 56 on a tablet, 7
  // + 30 + 7 = 44 elsewhere.
  float barHeight;
  float rowHeight;
  // Kept smaller than rowHeight: 60 in a row of 72, or 44 in a row of 52.
  float cover;  // the side of a row's cover
  ui::Rect cancel;
  float titleSize;
  float detailSize;
};

// The values follow the field order of PickerLayout, so a new or moved field must be matched in
// both lists.
PickerLayout layout() {
  if (foundation::Device::isTablet()) return {56, 72, 60, {12, 10, 96, 36}, 20, 14};
  return {44, 52, 44, {8, 7, 72, 30}, 17, 12};
}

}  // namespace

std::shared_ptr<MediaPickerController> MediaPickerController::create(int mediaTypes) {
  return std::make_shared<MediaPickerController>(mediaTypes);
}

MediaPickerController::MediaPickerController(int mediaTypes) : mediaTypes_(mediaTypes) {
  setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
}

void MediaPickerController::setPrompt(std::string prompt) {
  prompt_ = std::move(prompt);
  // The label exists only once loadView has run; a prompt set earlier waits in prompt_, which
  // loadView reads.
  if (promptLabel_) promptLabel_->setText(prompt_);
}

bool MediaPickerController::shouldAutorotateToInterfaceOrientation(int orientation) {
  return orientation == ui::InterfaceOrientation::LandscapeRight;
}

void MediaPickerController::loadView() {
  const PickerLayout m = layout();
  const ui::Rect bounds = ui::Screen::bounds();
  const float width = bounds.size.width;
  auto root = std::make_shared<ui::View>(ui::Rect{0, 0, width, bounds.size.height});
  root->setBackgroundColor(ui::Color::white(0.08f));

  auto bar = std::make_shared<ui::ImageView>(ui::Rect{0, 0, width, m.barHeight});
  bar->setImage(ui::Image::imageNamed(kBarImage));
  bar->setUserInteractionEnabled(true);
  bar->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  root->addSubview(bar);
  // The label spans the whole bar so that its text centres on the screen, not on the space beside
  // the button. Cancel is added after it and so lies on top.
  promptLabel_ = std::make_shared<ui::Label>(ui::Rect{0, 0, width, m.barHeight});
  promptLabel_->setText(prompt_);
  promptLabel_->setFont(ui::Font::boldSystemFontOfSize(m.titleSize));
  promptLabel_->setTextColor(ui::Color::white(1));
  promptLabel_->setTextAlignment(ui::TextAlignment::Center);
  promptLabel_->setBackgroundColor(ui::Color::clear());
  promptLabel_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  bar->addSubview(promptLabel_);
  cancel_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
  cancel_->setFrame(m.cancel);
  cancel_->setBackgroundImage(ui::Image::imageNamed(kCancelImage), ui::ControlState::Normal);
  cancel_->setTitle(std::string(kCancelTitle), ui::ControlState::Normal);
  cancel_->setTitleColor(ui::Color::white(1), ui::ControlState::Normal);
  cancel_->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(m.detailSize));
  // The button belongs to the picker, so its handler holds the picker weakly; a strong pointer
  // would form a cycle and keep both alive.
  cancel_->addTarget(
      this,
      [weak = std::weak_ptr<ViewController>(sharedController())](ui::Control&, const ui::Event*) {
        if (const auto self = std::static_pointer_cast<MediaPickerController>(weak.lock())) self->cancel();
      },
      ui::ControlEvent::TouchUpInside);
  bar->addSubview(cancel_);

  // Only music is offered; the library is read once per picker, as it was when it opened.
  if (mediaTypes_ & kMediaTypeMusic) items_ = MusicLibrary::songs();
  // The table takes what the bar leaves: on a screen 320 high with a 44 bar it starts at 44 and is
  // 276 high.
  table_ = std::make_shared<ui::TableView>(ui::Rect{0, m.barHeight, width, bounds.size.height - m.barHeight});
  table_->setRowHeight(m.rowHeight);
  table_->setBackgroundColor(ui::Color::clear());
  table_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
  const auto self = std::static_pointer_cast<MediaPickerController>(sharedController());
  // items_ is already filled here, so whenever the table first asks for rows it gets the final
  // count.
  table_->setDataSource(self);
  table_->setDelegate(self);
  root->addSubview(table_);

  emptyLabel_ = std::make_shared<ui::Label>(table_->frame());
  emptyLabel_->setText(kEmptyLibraryText);
  emptyLabel_->setFont(ui::Font::systemFontOfSize(m.titleSize));
  emptyLabel_->setTextColor(ui::Color::white(0.6f));
  emptyLabel_->setTextAlignment(ui::TextAlignment::Center);
  emptyLabel_->setBackgroundColor(ui::Color::clear());
  emptyLabel_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
  // Lies over the table and shows only for an empty list, which also happens when mediaTypes_
  // lacks the music bit and the library was not read.
  emptyLabel_->setHidden(!items_.empty());
  root->addSubview(emptyLabel_);
  setView(root);
}

void MediaPickerController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  // Reopens the picker for a new showing; without this, a picker presented a second time would
  // ignore both taps and Cancel.
  answered_ = false;
}

// The views are made in loadView, so the known names give null too until it has run.
std::shared_ptr<ui::View> MediaPickerController::viewNamed(std::string_view name) const {
  if (name == "ui_tableSongs") return table_;
  if (name == "ui_btCancel") return cancel_;
  if (name == "ui_labelPrompt") return promptLabel_;
  return nullptr;
}

bool MediaPickerController::takeAnswer() {
  // A refusal leaves answered_ untouched, so a tap that comes too early does not use up the
  // showing's answer.
  if (answered_ || !isAppeared() || isBeingDismissed()) return false;
  answered_ = true;
  return true;
}

void MediaPickerController::pickItemAtRow(int row) {
  // Checked before takeAnswer, so a bad row does not spend the answer. The sign test comes first
  // because a negative row would turn into a huge number in the cast.
  if (row < 0 || static_cast<size_t>(row) >= items_.size()) return;
  if (!takeAnswer()) return;
  // A collection of one, whatever allowsPickingMultipleItems says: the rows pick one song each.
  const std::vector<MediaItemRef> picked{items_[static_cast<size_t>(row)]};
  FOUNDATION_LOG("music picker: picked \"%s\"", picked.front()->title.c_str());
  // The answer counts as given even when the delegate is gone. The locked pointer keeps the
  // delegate alive during the call.
  if (const auto d = delegate()) d->mediaPicker(*this, picked);
}

void MediaPickerController::cancel() {
  if (!takeAnswer()) return;
  if (const auto d = delegate()) d->mediaPickerDidCancel(*this);
}

int MediaPickerController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  return static_cast<int>(items_.size());
}

std::shared_ptr<ui::TableViewCell> MediaPickerController::tableViewCellForRowAtIndexPath(
    ui::TableView& tableView, const ui::IndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier(kSongCell);
  // Fonts and colours are the same for all songs, so they are set once, when the cell is made;
  // whatever differs by song is set below on each call.
  if (!cell) {
    const PickerLayout m = layout();
    cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, kSongCell);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
    cell->textLabel()->setFont(ui::Font::boldSystemFontOfSize(m.titleSize));
    cell->textLabel()->setTextColor(ui::Color::white(1));
    cell->detailTextLabel()->setFont(ui::Font::systemFontOfSize(m.detailSize));
    cell->detailTextLabel()->setTextColor(ui::Color::white(0.65f));
    cell->textLabel()->setHighlightedTextColor(ui::Color::white(0.1f));
    cell->detailTextLabel()->setHighlightedTextColor(ui::Color::white(0.3f));
  }
  const auto row = static_cast<size_t>(indexPath.row);
  // A negative row becomes a huge value in the cast and is caught by this same test.
  if (row >= items_.size()) return cell;
  const MediaItem& item = *items_[row];
  const float side = layout().cover;
  // A song can lack artwork, and artwork can fail to give an image; both cases fall through to the
  // placeholder.
  std::shared_ptr<const ui::Image> cover = item.artwork ? item.artwork->imageWithSize({side, side}) : nullptr;
  if (!cover) {
    const auto placeholder = ui::Image::imageNamed(kNoCoverImage);
    cover = placeholder ? placeholder->drawnAtSize({side, side}) : nullptr;
  }
  // Set even when null, so that a reused cell does not keep the previous song's cover.
  cell->imageView()->setImage(cover);
  cell->textLabel()->setText(item.title);
  cell->detailTextLabel()->setText(item.artist);
  cell->setNeedsLayout();
  return cell;
}

void MediaPickerController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  pickItemAtRow(indexPath.row);
}

}  // namespace media
