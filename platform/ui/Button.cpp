/*
 * Shows a button from tables of titles, colours and images keyed by control state. The setters
 * here change a table and call refresh, which resolves the entries for the current state into
 * three subviews and asks for layout and display. layoutSubviews then places the subviews, and
 * drawRect paints the rounded shape when no background image takes its place. The table reads go
 * through lookup, which decides what stands in for a missing entry.
 */
#include "platform/ui/Button.h"

#include <algorithm>
#include <limits>

#include "platform/ui/GraphicsContext.h"

namespace ui {

namespace {

constexpr Color kRoundedRectTitle = Color::rgba(0.22f, 0.33f, 0.53f);
constexpr float kRoundedRectRadius = 9;

}  // namespace

Button::Button(ButtonType type) : Button(Rect{}, type) {}

Button::Button(const Rect& frame, ButtonType type)
    : Control(frame),
      type_(type),
      backgroundView_(std::make_shared<ImageView>()),
      imageView_(std::make_shared<ImageView>()),
      titleLabel_(std::make_shared<Label>()) {
  titleLabel_->setFont(Font::boldSystemFontOfSize(15));
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setLineBreakMode(LineBreakMode::MiddleTruncation);
  titleLabel_->setShadowOffset({0, 0});
  backgroundView_->setContentMode(ContentMode::ScaleToFill);
  imageView_->setContentMode(ContentMode::ScaleToFill);
  // The subviews get their first content here but are not attached: nothing owns the button during
  // construction, so make() returns early and a later refresh or layout adds them.
  refresh();
}

// The subviews join the button once it is owned (a view can only be a superview then).
void Button::make() {
  // The three views are added together, so the background's superview answers for all of them and
  // repeated calls cost little.
  if (backgroundView_->superview().get() == this || !sharedView()) return;
  addSubview(backgroundView_);
  addSubview(imageView_);
  addSubview(titleLabel_);
}

// Finds the entry for a state, or the nearest one that may stand in, ending at Normal; null when
// that is missing too. The pointer leads into the map and holds until that entry is erased.
template <class T>
const T* Button::lookup(const std::map<unsigned, T>& values, unsigned state) {
  auto find = [&](unsigned s) -> const T* {
    auto it = values.find(s);
    return it == values.end() ? nullptr : &it->second;
  };
  if (const T* exact = find(state)) return exact;
  const unsigned withoutDisabled = state & ~ControlState::Disabled;
  // Selected and highlighted together try Selected, then Highlighted. This branch also takes such
  // a state when Disabled is set, so the Disabled entry is not consulted then.
  if ((state & ControlState::Selected) && (state & ControlState::Highlighted)) {
    if (const T* v = find(ControlState::Selected)) return v;
    if (const T* v = find(ControlState::Highlighted)) return v;
  } else if (withoutDisabled != state) {
    // Disabled with Selected tries Selected before Disabled. For plain Disabled only Normal is
    // left, and it is skipped here so that the Disabled entry gets its turn first.
    if (withoutDisabled != ControlState::Normal)
      if (const T* v = find(withoutDisabled)) return v;
    if (const T* v = find(ControlState::Disabled)) return v;
  }
  return find(ControlState::Normal);
}

// No value erases the entry, so the state falls back through lookup again. An empty string is
// different: it is stored, found as an exact match, and leaves that state without a title. The
// setters below erase in the same way.
void Button::setTitle(std::optional<std::string> title, unsigned state) {
  if (title)
    titles_[state] = std::move(*title);
  else
    titles_.erase(state);
  refresh();
}

void Button::setTitleColor(std::optional<Color> color, unsigned state) {
  if (color)
    titleColors_[state] = *color;
  else
    titleColors_.erase(state);
  refresh();
}

void Button::setTitleShadowColor(std::optional<Color> color, unsigned state) {
  if (color)
    titleShadowColors_[state] = *color;
  else
    titleShadowColors_.erase(state);
  refresh();
}

void Button::setImage(std::shared_ptr<const Image> image, unsigned state) {
  if (image)
    images_[state] = std::move(image);
  else
    images_.erase(state);
  refresh();
}

void Button::setBackgroundImage(std::shared_ptr<const Image> image, unsigned state) {
  if (image)
    backgrounds_[state] = std::move(image);
  else
    backgrounds_.erase(state);
  refresh();
}

std::optional<std::string> Button::titleForState(unsigned state) const {
  const std::string* t = lookup(titles_, state);
  return t ? std::optional<std::string>(*t) : std::nullopt;
}

std::optional<Color> Button::titleColorForState(unsigned state) const {
  const Color* c = lookup(titleColors_, state);
  return c ? std::optional<Color>(*c) : std::nullopt;
}

std::shared_ptr<const Image> Button::imageForState(unsigned state) const {
  const auto* i = lookup(images_, state);
  return i ? *i : nullptr;
}

std::shared_ptr<const Image> Button::backgroundImageForState(unsigned state) const {
  const auto* i = lookup(backgrounds_, state);
  return i ? *i : nullptr;
}

std::string Button::currentTitle() const { return titleForState(state()).value_or(std::string()); }

Color Button::currentTitleColor() const {
  if (auto c = titleColorForState(state())) return *c;
  // These defaults have to suit the fill in drawRect: white on the blue of a highlighted button,
  // the darker title colour on white.
  if (type_ == ButtonType::RoundedRect) return isHighlighted() ? Color::white(1) : kRoundedRectTitle;
  return Color::white(1);
}

std::shared_ptr<const Image> Button::currentImage() const { return imageForState(state()); }
std::shared_ptr<const Image> Button::currentBackgroundImage() const { return backgroundImageForState(state()); }

void Button::refresh() {
  make();
  const unsigned s = state();
  titleLabel_->setText(currentTitle());
  titleLabel_->setTextColor(currentTitleColor());
  const Color* shadow = lookup(titleShadowColors_, s);
  titleLabel_->setShadowColor(shadow ? std::optional<Color>(*shadow) : std::nullopt);
  // Asks for an entry under exactly this state, not one found by fallback, because only a borrowed
  // image is dimmed. With just a Normal image, a highlighted button shows it at 0.6; with an image
  // of its own for that state, at 1.
  const bool ownHighlightImage = images_.count(s) != 0;
  imageView_->setImage(currentImage());
  float imageAlpha = 1;
  if (!isEnabled() && adjustsDisabled_ && images_.count(s) == 0) imageAlpha = 0.5f;
  // Comes after the disabled case on purpose of order: when both apply, 0.6 replaces 0.5.
  if (isHighlighted() && adjustsHighlighted_ && !ownHighlightImage) imageAlpha = 0.6f;
  // Keeps an animation block that happens to be open from fading the image between states.
  View::performWithoutAnimation([&] { imageView_->setAlpha(imageAlpha); });
  backgroundView_->setImage(currentBackgroundImage());
  titleLabel_->setHidden(titleLabel_->text().empty());
  imageView_->setHidden(!imageView_->image());
  backgroundView_->setHidden(!backgroundView_->image());
  setNeedsLayout();
  setNeedsDisplay();
}

// Ignores the proposed size and measures the title on one unbounded line. A 60 by 18 title, a 20
// by 20 image and content insets of 5 all round give 90 by 30; a 100 by 25 background raises that
// to 100 by 30. Image and title insets are not counted.
Size Button::sizeThatFits(Size) const {
  const float inf = std::numeric_limits<float>::infinity();
  const std::string title = currentTitle();
  const Size titleSize =
      title.empty() ? Size{} : sizeWithFont(title, titleLabel_->font(), {inf, inf}, LineBreakMode::Clip);
  Size imageSize;
  if (auto image = currentImage()) imageSize = image->size();
  Size size{titleSize.width + imageSize.width + contentInsets_.left + contentInsets_.right,
            std::max(titleSize.height, imageSize.height) + contentInsets_.top + contentInsets_.bottom};
  if (auto background = currentBackgroundImage()) {
    size.width = std::max(size.width, background->size().width);
    size.height = std::max(size.height, background->size().height);
  }
  return size;
}

void Button::layoutSubviews() {
  // The button may have had no owner at its last refresh, so the subviews might still need adding.
  make();
  const Rect b = bounds();
  View::performWithoutAnimation([&] { backgroundView_->setFrame(b); });
  const Rect content = insetRect(b, contentInsets_);
  Size imageSize;
  if (auto image = imageView_->image()) {
    // The factor is capped at 1, so small images are not enlarged here. A 100 by 20 image in 50 by
    // 20 content gets 0.5 and becomes 50 by 10. The 1e-3 floor avoids dividing by zero for an
    // empty image.
    imageSize = image->size();
    // An image larger than the content shrinks to fit it, keeping its shape.
    const float s = std::min({1.0f, content.size.width / std::max(imageSize.width, 1e-3f),
                              content.size.height / std::max(imageSize.height, 1e-3f)});
    imageSize = {imageSize.width * s, imageSize.height * s};
  }
  const float inf = std::numeric_limits<float>::infinity();
  Size titleSize = titleLabel_->text().empty()
                       ? Size{}
                       : sizeWithFont(titleLabel_->text(), titleLabel_->font(), {inf, inf}, LineBreakMode::Clip);
  // The image has first claim on the width. With 100 of content, a 30 wide image and a 90 wide
  // title, the title is cut to 70 and the label truncates it; the floor of 0 covers an image that
  // leaves no room.
  titleSize.width = std::min(titleSize.width, std::max(0.0f, content.size.width - imageSize.width));
  titleSize.height = std::min(titleSize.height, content.size.height);

  const float total = imageSize.width + titleSize.width;
  float x = content.origin.x;
  // Image and title move as one run: 80 wide in 100 of content, it starts 10 in when centred and
  // 20 in when right-aligned. Left and Fill start at the content's edge.
  switch (contentHorizontalAlignment()) {
    case ContentHorizontalAlignment::Center:
      x += (content.size.width - total) / 2;
      break;
    case ContentHorizontalAlignment::Right:
      x += content.size.width - total;
      break;
    case ContentHorizontalAlignment::Left:
    case ContentHorizontalAlignment::Fill:
      break;
  }
  // Called separately for image and title, so each is aligned by its own height. Whatever is not
  // Top or Bottom is centred: 20 high in 30 starts 5 down.
  auto yFor = [&](float h) {
    switch (contentVerticalAlignment()) {
      case ContentVerticalAlignment::Top:
        return content.origin.y;
      case ContentVerticalAlignment::Bottom:
        return content.maxY() - h;
      default:
        return content.origin.y + (content.size.height - h) / 2;
    }
  };
  Rect imageFrame{x, yFor(imageSize.height), imageSize.width, imageSize.height};
  Rect titleFrame{x + imageSize.width, yFor(titleSize.height), titleSize.width, titleSize.height};
  // When the title takes no width, Fill stretches the image over the whole content, overriding the
  // shape-keeping size worked out above.
  if (contentHorizontalAlignment() == ContentHorizontalAlignment::Fill && titleSize.width == 0) imageFrame = content;
  View::performWithoutAnimation([&] {
    // These insets apply after placement, so changing one view's insets does not move the other.
    imageView_->setFrame(insetRect(imageFrame, imageInsets_));
    titleLabel_->setFrame(insetRect(titleFrame, titleInsets_));
  });
}

void Button::drawRect(GraphicsContext& context, const Rect&) {
  // Tests the image resolved for the current state, so the shape can appear in one state and give
  // way to an image in another.
  if (type_ != ButtonType::RoundedRect || currentBackgroundImage()) return;
  const Rect b = bounds();
  context.setFillColor(isHighlighted() ? Color::rgba(0.02f, 0.45f, 0.93f) : Color::white(1));
  context.fillRoundedRect(b, kRoundedRectRadius);
  context.setStrokeColor(Color::white(0.6f));
  context.setLineWidth(1);
  context.strokeRoundedRect(b, kRoundedRectRadius);
}

}  // namespace ui
