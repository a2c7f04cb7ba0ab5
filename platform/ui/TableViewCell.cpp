/*
 * Arranges and paints a table row around one content view. The labels and image view are built on
 * first request and parented in that content view, which joins the cell only once a shared pointer
 * owns the cell, so building a part and each layout pass go through attachContent first. Selection
 * and highlight are two flags that feed both the text label's state and the fill painted in
 * drawRect. For reuse, the content view's subviews wait in detached_ until they are put back.
 */
#include "platform/ui/TableViewCell.h"

#include "platform/ui/GraphicsContext.h"

namespace ui {

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, 44}),
      style_(style),
      reuseIdentifier_(std::move(reuseIdentifier)),
      contentView_(std::make_shared<View>(Rect{0, 0, 320, 44})) {
  setOpaque(false);
}

// The constructor cannot do this step, because no shared pointer to the cell exists yet. Once the
// cell is the parent, further calls change nothing.
void TableViewCell::attachContent() {
  if (contentView_->superview().get() == this || !sharedView()) return;
  contentView_->setFrame(bounds());
  insertSubview(contentView_, 0);
}

const std::shared_ptr<View>& TableViewCell::contentView() {
  attachContent();
  return contentView_;
}

std::shared_ptr<Label> TableViewCell::textLabel() {
  if (!textLabel_) {
    textLabel_ = std::make_shared<Label>();
    textLabel_->setFont(Font::boldSystemFontOfSize(17));
    textLabel_->setHighlightedTextColor(Color::white(1));
    contentView()->addSubview(textLabel_);
    setNeedsLayout();
  }
  return textLabel_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
  if (!detailTextLabel_) {
    detailTextLabel_ = std::make_shared<Label>();
    detailTextLabel_->setFont(Font::systemFontOfSize(14));
    detailTextLabel_->setTextColor(Color::white(0.5f));
    contentView()->addSubview(detailTextLabel_);
    setNeedsLayout();
  }
  return detailTextLabel_;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<ImageView>();
    contentView()->addSubview(imageView_);
    setNeedsLayout();
  }
  return imageView_;
}

void TableViewCell::detachContentForReuse() {
  for (const auto& sub : contentView_->subviews()) {
    detached_.push_back(sub);
    sub->removeFromSuperview();
  }
}

void TableViewCell::reattachContentForReuse() {
  std::vector<std::shared_ptr<View>> detached;
  // Emptying detached_ first means a second call finds nothing left to add.
  detached.swap(detached_);
  for (const auto& sub : detached)
    if (!sub->superview()) contentView_->addSubview(sub);
}

void TableViewCell::setSelected(bool selected, bool) {
  selected_ = selected;
  // Either flag is enough: ending the highlight of a selected cell leaves its label highlighted.
  if (textLabel_) textLabel_->setHighlighted(selected_ || highlighted_);
  setNeedsDisplay();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
  highlighted_ = highlighted;
  if (textLabel_) textLabel_->setHighlighted(selected_ || highlighted_);
  setNeedsDisplay();
}

void TableViewCell::layoutSubviews() {
  attachContent();
  // The content view fills the cell, whatever transform it was given (the platform sets its
  // frame here too; autoresizing a turned view would not keep it in place).
  if (!(contentView_->frame() == bounds())) contentView_->setFrame(bounds());
  const Rect b = contentView_->bounds();
  float x = 10;
  // An image view without an image takes no room. In a cell 320 wide, an image 30 wide moves x
  // from 10 to 50 and leaves 320 - 50 - 10 = 260 for the text.
  if (imageView_ && imageView_->image()) {
    const Size s = imageView_->image()->size();
    imageView_->setFrame({x, (b.size.height - s.height) / 2, s.width, s.height});
    x += s.width + 10;
  }
  // Clamped, since a wide image could otherwise make the width negative.
  const float width = std::max(0.0f, b.size.width - x - 10);
  if (textLabel_ && detailTextLabel_ && style_ == TableViewCellStyle::Subtitle) {
    textLabel_->setFrame({x, 2, width, b.size.height * 0.55f});
    detailTextLabel_->setFrame({x, b.size.height * 0.55f, width, b.size.height * 0.4f});
  } else {
    if (textLabel_) textLabel_->setFrame({x, 0, width, b.size.height});
    if (detailTextLabel_) {
      // Both labels share this frame, so the detail text goes to the right edge. Each layout pass
      // sets this again, over any alignment a caller chose.
      detailTextLabel_->setTextAlignment(TextAlignment::Right);
      detailTextLabel_->setFrame({x, 0, width, b.size.height});
    }
  }
}

void TableViewCell::drawRect(GraphicsContext& context, const Rect&) {
  if (!(selected_ || highlighted_) || selectionStyle_ == TableViewCellSelectionStyle::None) return;
  context.setFillColor(selectionStyle_ == TableViewCellSelectionStyle::Blue ? Color::rgba(0.02f, 0.45f, 0.93f)
                                                                            : Color::white(0.75f));
  context.fillRect(bounds());
}

}  // namespace ui
