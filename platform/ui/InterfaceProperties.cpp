// The properties that interface files may set on the built-in classes, the values they are
// written in, and the built-in classes and outlets the loader knows.

#include <cmath>
#include <map>

#include "platform/foundation/Device.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/InterfaceLoading.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

namespace ui::detail {

namespace {

// Maps the spelling used in files to the enum value. readEnum refuses whatever is absent from its
// table, so a new enumerator needs an entry before files can use it, by name or by number.
template <class E>
using Names = std::map<std::string, E, std::less<>>;

// Accepts a name or the enumerator's integer value. An integer counts only when some entry of the
// table has it, so a number from a file cannot become an enum value outside the table. `out` is
// written only on success, which lets callers preset a default.
template <class E>
bool readEnum(const Json& value, const Names<E>& names, E& out) {
  if (value.is_number_integer()) {
    const int n = value.get<int>();
    for (const auto& [name, e] : names)
      if (static_cast<int>(e) == n) {
        out = e;
        return true;
      }
    return false;
  }
  if (!value.is_string()) return false;
  auto it = names.find(value.get<std::string>());
  if (it == names.end()) return false;
  out = it->second;
  return true;
}

const Names<ContentMode> kContentModes = {{"scaleToFill", ContentMode::ScaleToFill},
                                          {"scaleAspectFit", ContentMode::ScaleAspectFit},
                                          {"scaleAspectFill", ContentMode::ScaleAspectFill},
                                          {"redraw", ContentMode::Redraw},
                                          {"center", ContentMode::Center},
                                          {"top", ContentMode::Top},
                                          {"bottom", ContentMode::Bottom},
                                          {"left", ContentMode::Left},
                                          {"right", ContentMode::Right},
                                          {"topLeft", ContentMode::TopLeft},
                                          {"topRight", ContentMode::TopRight},
                                          {"bottomLeft", ContentMode::BottomLeft},
                                          {"bottomRight", ContentMode::BottomRight}};
const Names<TextAlignment> kAlignments = {
    {"left", TextAlignment::Left}, {"center", TextAlignment::Center}, {"right", TextAlignment::Right}};
const Names<LineBreakMode> kLineBreaks = {{"wordWrap", LineBreakMode::WordWrap},
                                          {"characterWrap", LineBreakMode::CharacterWrap},
                                          {"clip", LineBreakMode::Clip},
                                          {"headTruncation", LineBreakMode::HeadTruncation},
                                          {"tailTruncation", LineBreakMode::TailTruncation},
                                          {"middleTruncation", LineBreakMode::MiddleTruncation}};
// Used when a button is made, since the type is passed to its constructor; applyButton only marks
// the key as read.
const Names<ButtonType> kButtonTypes = {{"custom", ButtonType::Custom},
                                        {"roundedRect", ButtonType::RoundedRect},
                                        {"detailDisclosure", ButtonType::DetailDisclosure},
                                        {"infoLight", ButtonType::InfoLight},
                                        {"infoDark", ButtonType::InfoDark},
                                        {"contactAdd", ButtonType::ContactAdd}};
const Names<ContentHorizontalAlignment> kHorizontal = {{"center", ContentHorizontalAlignment::Center},
                                                       {"left", ContentHorizontalAlignment::Left},
                                                       {"right", ContentHorizontalAlignment::Right},
                                                       {"fill", ContentHorizontalAlignment::Fill}};
const Names<ContentVerticalAlignment> kVertical = {{"center", ContentVerticalAlignment::Center},
                                                   {"top", ContentVerticalAlignment::Top},
                                                   {"bottom", ContentVerticalAlignment::Bottom},
                                                   {"fill", ContentVerticalAlignment::Fill}};
const Names<TextBorderStyle> kBorders = {{"none", TextBorderStyle::None},
                                         {"line", TextBorderStyle::Line},
                                         {"bezel", TextBorderStyle::Bezel},
                                         {"roundedRect", TextBorderStyle::RoundedRect}};
const Names<ReturnKeyType> kReturnKeys = {{"default", ReturnKeyType::Default},
                                          {"go", ReturnKeyType::Go},
                                          {"google", ReturnKeyType::Google},
                                          {"join", ReturnKeyType::Join},
                                          {"next", ReturnKeyType::Next},
                                          {"route", ReturnKeyType::Route},
                                          {"search", ReturnKeyType::Search},
                                          {"send", ReturnKeyType::Send},
                                          {"yahoo", ReturnKeyType::Yahoo},
                                          {"done", ReturnKeyType::Done},
                                          {"emergencyCall", ReturnKeyType::EmergencyCall}};
const Names<TextAutocapitalizationType> kCapitalization = {
    {"none", TextAutocapitalizationType::None},
    {"words", TextAutocapitalizationType::Words},
    {"sentences", TextAutocapitalizationType::Sentences},
    {"allCharacters", TextAutocapitalizationType::AllCharacters}};
const Names<KeyboardType> kKeyboards = {{"default", KeyboardType::Default},
                                        {"asciiCapable", KeyboardType::ASCIICapable},
                                        {"numbersAndPunctuation", KeyboardType::NumbersAndPunctuation},
                                        {"url", KeyboardType::URL},
                                        {"numberPad", KeyboardType::NumberPad},
                                        {"phonePad", KeyboardType::PhonePad},
                                        {"namePhonePad", KeyboardType::NamePhonePad},
                                        {"emailAddress", KeyboardType::EmailAddress},
                                        {"decimalPad", KeyboardType::DecimalPad}};
const Names<TextFieldViewMode> kViewModes = {{"never", TextFieldViewMode::Never},
                                             {"whileEditing", TextFieldViewMode::WhileEditing},
                                             {"unlessEditing", TextFieldViewMode::UnlessEditing},
                                             {"always", TextFieldViewMode::Always}};
const Names<ActivityIndicatorViewStyle> kIndicatorStyles = {{"whiteLarge", ActivityIndicatorViewStyle::WhiteLarge},
                                                            {"white", ActivityIndicatorViewStyle::White},
                                                            {"gray", ActivityIndicatorViewStyle::Gray}};
const Names<TableViewCellSeparatorStyle> kSeparators = {
    {"none", TableViewCellSeparatorStyle::None},
    {"singleLine", TableViewCellSeparatorStyle::SingleLine},
    {"singleLineEtched", TableViewCellSeparatorStyle::SingleLineEtched}};
const Names<TableViewCellSelectionStyle> kSelectionStyles = {{"none", TableViewCellSelectionStyle::None},
                                                             {"blue", TableViewCellSelectionStyle::Blue},
                                                             {"gray", TableViewCellSelectionStyle::Gray}};
const Names<TableViewStyle> kTableStyles = {{"plain", TableViewStyle::Plain}, {"grouped", TableViewStyle::Grouped}};

// Bit flags: the names in a list are combined with OR into one mask.
const std::map<std::string, unsigned, std::less<>> kAutoresizing = {
    {"flexibleLeftMargin", Autoresizing::FlexibleLeftMargin},
    {"flexibleWidth", Autoresizing::FlexibleWidth},
    {"flexibleRightMargin", Autoresizing::FlexibleRightMargin},
    {"flexibleTopMargin", Autoresizing::FlexibleTopMargin},
    {"flexibleHeight", Autoresizing::FlexibleHeight},
    {"flexibleBottomMargin", Autoresizing::FlexibleBottomMargin}};
// Events are flags too, so one action can be wired to several at once through a list.
const std::map<std::string, unsigned, std::less<>> kEvents = {
    {"touchDown", ControlEvent::TouchDown},
    {"touchDownRepeat", ControlEvent::TouchDownRepeat},
    {"touchDragInside", ControlEvent::TouchDragInside},
    {"touchDragOutside", ControlEvent::TouchDragOutside},
    {"touchDragEnter", ControlEvent::TouchDragEnter},
    {"touchDragExit", ControlEvent::TouchDragExit},
    {"touchUpInside", ControlEvent::TouchUpInside},
    {"touchUpOutside", ControlEvent::TouchUpOutside},
    {"touchCancel", ControlEvent::TouchCancel},
    {"valueChanged", ControlEvent::ValueChanged},
    {"editingDidBegin", ControlEvent::EditingDidBegin},
    {"editingChanged", ControlEvent::EditingChanged},
    {"editingDidEnd", ControlEvent::EditingDidEnd},
    {"editingDidEndOnExit", ControlEvent::EditingDidEndOnExit}};
const std::map<std::string, unsigned, std::less<>> kStates = {{"normal", ControlState::Normal},
                                                              {"highlighted", ControlState::Highlighted},
                                                              {"disabled", ControlState::Disabled},
                                                              {"selected", ControlState::Selected}};

// The properties of one object being read: which keys were used, and the log.
struct Props {
  const Json& spec;
  const InterfaceLog& log;
  // Starts as a copy of loaderKeys() and grows with each key that get() finds. Whatever is in the
  // spec but not in here at the end is reported as unknown.
  std::set<std::string> used;

  // Marks the key as used even when its value later proves unreadable, so one mistake is logged
  // once and not also as an unknown key. The pointer leads into `spec`, with a per-idiom value
  // already resolved; null means that the key is absent and the object keeps its current setting.
  const Json* get(const char* key) {
    auto it = spec.find(key);
    if (it == spec.end()) return nullptr;
    used.insert(key);
    return &forIdiom(*it);
  }
  void bad(const char* key) const { log.warn(std::string("unreadable value of \"") + key + "\""); }

  // Calls `set` only with a value that could be read, as do boolean, text, color, font and choice
  // below; an unreadable one is logged and leaves the object as it was.
  template <class F>
  void number(const char* key, F set) {
    if (const Json* v = get(key)) {
      float f = 0;
      if (readNumber(*v, f))
        set(f);
      else
        bad(key);
    }
  }
  // Strict about the type: 0, 1 or a quoted "true" are unreadable here.
  template <class F>
  void boolean(const char* key, F set) {
    if (const Json* v = get(key)) {
      if (v->is_boolean())
        set(v->get<bool>());
      else
        bad(key);
    }
  }
  template <class F>
  void text(const char* key, F set) {
    if (const Json* v = get(key)) {
      if (v->is_string())
        set(v->get<std::string>());
      else
        bad(key);
    }
  }
  template <class F>
  void color(const char* key, F set) {
    if (const Json* v = get(key)) {
      Color c;
      if (readColor(*v, c))
        set(c);
      else
        bad(key);
    }
  }
  template <class F>
  void font(const char* key, F set) {
    if (const Json* v = get(key)) {
      Font f;
      if (readFont(*v, f))
        set(f);
      else
        bad(key);
    }
  }
  template <class E, class F>
  void choice(const char* key, const Names<E>& names, F set) {
    if (const Json* v = get(key)) {
      E e{};
      if (readEnum(*v, names, e))
        set(e);
      else
        bad(key);
    }
  }
  // A name that is not found is logged, but `set` still runs with a null picture, so it replaces
  // whatever image the object had. Only a value that is not a string leaves the object untouched.
  template <class F>
  void image(const char* key, F set) {
    if (const Json* v = get(key)) {
      if (!v->is_string()) return bad(key);
      auto picture = Image::imageNamed(v->get<std::string>());
      if (!picture) log.warn("missing image \"" + v->get<std::string>() + "\"");
      set(std::move(picture));
    }
  }
  // {"normal": x, "selected": y, "selected|highlighted": z}, each read with `read`.
  template <class T, class Read, class F>
  void perState(const char* key, Read read, F set) {
    // Each state is read on its own, in the order of the file: an unknown state name or an
    // unreadable value is logged and skipped while the others still apply.
    const Json* v = get(key);
    if (!v) return;
    if (!v->is_object()) return bad(key);
    for (auto& [stateName, value] : v->items()) {
      unsigned state = 0;
      bool ok = true;
      size_t start = 0;
      // For "selected|highlighted" the first pass finds the bar at 8 and takes "selected"; start
      // becomes 9, and the second pass takes "highlighted", finds no bar and ends. The `<=` gives
      // an empty last piece its turn: "selected|" has size 9, so start 9 still runs, the empty
      // piece is not a state, and the key is refused.
      while (start <= stateName.size()) {
        const size_t bar = stateName.find('|', start);
        const std::string part = stateName.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        auto it = kStates.find(part);
        if (it == kStates.end())
          ok = false;
        else
          state |= it->second;
        if (bar == std::string::npos) break;
        start = bar + 1;
      }
      T t{};
      // get() resolved the idiom of the whole table; this resolves it for one state's value, so
      // "normal" may differ between phone and tablet while "selected" does not.
      if (!ok || !read(forIdiom(value), t)) {
        bad(key);
        continue;
      }
      set(std::move(t), state);
    }
  }
};

// True says only that the value was a string. `out` is null when no such image is found, so a
// caller that needs a picture has to test it as well.
bool readImageValue(const Json& v, std::shared_ptr<const Image>& out) {
  if (!v.is_string()) return false;
  out = Image::imageNamed(v.get<std::string>());
  return true;
}

bool readString(const Json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

// Runs first for every view, so the appliers of the more specific classes work on an object whose
// frame and basic look are already set.
void applyView(View& view, Props& p) {
  if (const Json* v = p.get("frame")) {
    Rect r;
    if (readRect(*v, r))
      view.setFrame(r);
    else
      p.bad("frame");
  }
  // Numbers arrive as float, so the tag is rounded to the nearest integer; float holds whole
  // numbers exactly up to 16777216.
  p.number("tag", [&](float f) { view.setTag(static_cast<int>(std::lround(f))); });
  p.color("backgroundColor", [&](const Color& c) { view.setBackgroundColor(c); });
  p.number("alpha", [&](float f) { view.setAlpha(f); });
  p.boolean("hidden", [&](bool b) { view.setHidden(b); });
  p.boolean("opaque", [&](bool b) { view.setOpaque(b); });
  // ImageView turns touches off in its constructor; this runs later, so a file can turn them on
  // again.
  p.boolean("userInteractionEnabled", [&](bool b) { view.setUserInteractionEnabled(b); });
  p.boolean("clipsToBounds", [&](bool b) { view.setClipsToBounds(b); });
  p.boolean("autoresizesSubviews", [&](bool b) { view.setAutoresizesSubviews(b); });
  p.choice("contentMode", kContentModes, [&](ContentMode m) { view.setContentMode(m); });
  p.number("cornerRadius", [&](float f) { view.layer()->setCornerRadius(f); });
  p.number("borderWidth", [&](float f) { view.layer()->setBorderWidth(f); });
  p.color("borderColor", [&](const Color& c) { view.layer()->setBorderColor(c); });
  p.boolean("multipleTouchEnabled", [](bool) {});  // every view takes several touches here
  // The empty setters make these two keys known, so files that carry them get no unknown-key
  // warning, while a value that is not a boolean is still reported.
  p.boolean("exclusiveTouch", [](bool) {});
  if (const Json* v = p.get("autoresizingMask")) {
    unsigned mask = 0;
    if (v->is_number_unsigned() || v->is_number_integer()) {
      mask = v->get<unsigned>();
    } else if (v->is_array()) {
      for (const Json& name : *v) {
        // get<std::string>() throws on other types, so non-strings are sent to end() and reported
        // like an unknown name. Such an entry is skipped and the rest count: ["flexibleWidth",
        // "oops"] gives the flexibleWidth bit alone.
        auto it = name.is_string() ? kAutoresizing.find(name.get<std::string>()) : kAutoresizing.end();
        if (it == kAutoresizing.end()) {
          p.bad("autoresizingMask");
          continue;
        }
        mask |= it->second;
      }
    } else {
      p.bad("autoresizingMask");
    }
    view.setAutoresizingMask(mask);
  }
}

void applyLabel(Label& label, Props& p) {
  p.text("text", [&](std::string s) { label.setText(std::move(s)); });
  p.font("font", [&](const Font& f) { label.setFont(f); });
  p.color("textColor", [&](const Color& c) { label.setTextColor(c); });
  p.color("highlightedTextColor", [&](const Color& c) { label.setHighlightedTextColor(c); });
  p.color("shadowColor", [&](const Color& c) { label.setShadowColor(c); });
  if (const Json* v = p.get("shadowOffset")) {
    Size s;
    if (readSize(*v, s))
      label.setShadowOffset(s);
    else
      p.bad("shadowOffset");
  }
  p.choice("textAlignment", kAlignments, [&](TextAlignment a) { label.setTextAlignment(a); });
  p.choice("lineBreakMode", kLineBreaks, [&](LineBreakMode m) { label.setLineBreakMode(m); });
  // The cast drops the fraction, so 2.9 becomes 2, unlike the tag, which is rounded.
  p.number("numberOfLines", [&](float f) { label.setNumberOfLines(static_cast<int>(f)); });
  p.boolean("adjustsFontSizeToFitWidth", [&](bool b) { label.setAdjustsFontSizeToFitWidth(b); });
  p.number("minimumFontSize", [&](float f) { label.setMinimumFontSize(f); });
  p.boolean("highlighted", [&](bool b) { label.setHighlighted(b); });
  p.boolean("enabled", [&](bool b) { label.setEnabled(b); });
}

// Sets up the animation but does not start it; code has to call startAnimating() after loading.
void applyImageView(ImageView& view, Props& p) {
  p.image("image", [&](std::shared_ptr<const Image> i) { view.setImage(std::move(i)); });
  p.image("highlightedImage", [&](std::shared_ptr<const Image> i) { view.setHighlightedImage(std::move(i)); });
  p.boolean("highlighted", [&](bool b) { view.setHighlighted(b); });
  if (const Json* v = p.get("animationImages")) {
    std::vector<std::shared_ptr<const Image>> frames;
    if (v->is_array())
      for (const Json& name : *v) {
        std::shared_ptr<const Image> frame;
        // A missing frame is dropped, which also shortens a run of default length: three names
        // with one missing leave two frames, so a run takes 2 / 30 of a second instead of 3 / 30.
        if (readImageValue(name, frame) && frame)
          frames.push_back(frame);
        else
          p.log.warn("missing animation image");
      }
    else
      p.bad("animationImages");
    // Stops a running animation and replaces the former frames, even when the new list ended up
    // empty.
    view.setAnimationImages(std::move(frames));
  }
  p.number("animationDuration", [&](float f) { view.setAnimationDuration(f); });
  // Truncated to an integer; the setter turns a negative count into 0, which means repeating for
  // ever.
  p.number("animationRepeatCount", [&](float f) { view.setAnimationRepeatCount(static_cast<int>(f)); });
}

void applyControl(Control& control, Props& p) {
  p.boolean("enabled", [&](bool b) { control.setEnabled(b); });
  p.boolean("selected", [&](bool b) { control.setSelected(b); });
  p.boolean("highlighted", [&](bool b) { control.setHighlighted(b); });
  p.choice("contentHorizontalAlignment", kHorizontal,
           [&](ContentHorizontalAlignment a) { control.setContentHorizontalAlignment(a); });
  p.choice("contentVerticalAlignment", kVertical,
           [&](ContentVerticalAlignment a) { control.setContentVerticalAlignment(a); });
}

// Each single key sets the normal state and is read before its per-state table, so with both
// "title" and a "normal" entry in "titles" the table's entry is applied last. The same order holds
// for colors, shadow colors and images.
void applyButton(Button& button, Props& p) {
  p.get("buttonType");  // read when the button was made
  p.text("title", [&](std::string s) { button.setTitle(std::move(s), ControlState::Normal); });
  p.perState<std::string>("titles", readString, [&](std::string s, unsigned st) { button.setTitle(std::move(s), st); });
  p.color("titleColor", [&](const Color& c) { button.setTitleColor(c, ControlState::Normal); });
  p.perState<Color>("titleColors", readColor, [&](Color c, unsigned st) { button.setTitleColor(c, st); });
  p.color("titleShadowColor", [&](const Color& c) { button.setTitleShadowColor(c, ControlState::Normal); });
  p.perState<Color>("titleShadowColors", readColor, [&](Color c, unsigned st) { button.setTitleShadowColor(c, st); });
  p.image("image", [&](std::shared_ptr<const Image> i) { button.setImage(std::move(i), ControlState::Normal); });
  p.perState<std::shared_ptr<const Image>>("images", readImageValue, [&](std::shared_ptr<const Image> i, unsigned st) {
    button.setImage(std::move(i), st);
  });
  p.image("backgroundImage",
          [&](std::shared_ptr<const Image> i) { button.setBackgroundImage(std::move(i), ControlState::Normal); });
  p.perState<std::shared_ptr<const Image>>(
      "backgroundImages", readImageValue,
      [&](std::shared_ptr<const Image> i, unsigned st) { button.setBackgroundImage(std::move(i), st); });
  p.font("font", [&](const Font& f) { button.titleLabel()->setFont(f); });
  // The three keys share one body and are told apart by their first letter, c, t or i; a further
  // key with one of these initials would also set the insets of its namesake.
  for (const char* key : {"contentEdgeInsets", "titleEdgeInsets", "imageEdgeInsets"}) {
    if (const Json* v = p.get(key)) {
      EdgeInsets insets;
      if (!readInsets(*v, insets)) {
        p.bad(key);
        continue;
      }
      if (key[0] == 'c') button.setContentEdgeInsets(insets);
      if (key[0] == 't') button.setTitleEdgeInsets(insets);
      if (key[0] == 'i') button.setImageEdgeInsets(insets);
    }
  }
  p.boolean("adjustsImageWhenHighlighted", [&](bool b) { button.setAdjustsImageWhenHighlighted(b); });
  p.boolean("adjustsImageWhenDisabled", [&](bool b) { button.setAdjustsImageWhenDisabled(b); });
}

// The order matters: segments have to exist before they can be enabled or selected by index.
void applySegmented(SegmentedControl& control, Props& p) {
  if (const Json* v = p.get("segments")) {
    control.removeAllSegments();
    if (v->is_array())
      for (const Json& s : *v) {
        // Inserting at numberOfSegments() appends. An unreadable entry takes no place, so later
        // ones move up: in ["A", 5, "B"], "B" gets index 1, and that is the index
        // "segmentsEnabled" and "selectedSegmentIndex" have to use.
        if (s.is_string())
          control.insertSegmentWithTitle(s.get<std::string>(), control.numberOfSegments());
        else if (s.is_object() && s.contains("image") && s["image"].is_string())
          control.insertSegmentWithImage(Image::imageNamed(s["image"].get<std::string>()), control.numberOfSegments());
        else
          p.bad("segments");
      }
    else
      p.bad("segments");
  }
  // Matched to the segments by position. An entry that is not a boolean, such as null, leaves its
  // segment as it is and so can serve as a placeholder.
  if (const Json* v = p.get("segmentsEnabled")) {
    if (v->is_array())
      for (size_t i = 0; i < v->size(); ++i)
        if ((*v)[i].is_boolean()) control.setEnabled((*v)[i].get<bool>(), static_cast<int>(i));
  }
  p.number("selectedSegmentIndex", [&](float f) { control.setSelectedSegmentIndex(static_cast<int>(f)); });
  p.boolean("momentary", [&](bool b) { control.setMomentary(b); });
  p.color("tintColor", [&](const Color& c) { control.setTintColor(c); });
}

// The limits go in before the value, so that setValue() is called with the range from the file in
// place and not the slider's default one.
void applySlider(Slider& slider, Props& p) {
  p.number("minimumValue", [&](float f) { slider.setMinimumValue(f); });
  p.number("maximumValue", [&](float f) { slider.setMaximumValue(f); });
  p.number("value", [&](float f) { slider.setValue(f); });
  p.boolean("continuous", [&](bool b) { slider.setContinuous(b); });
  p.image("thumbImage",
          [&](std::shared_ptr<const Image> i) { slider.setThumbImage(std::move(i), ControlState::Normal); });
  p.image("minimumTrackImage",
          [&](std::shared_ptr<const Image> i) { slider.setMinimumTrackImage(std::move(i), ControlState::Normal); });
  p.image("maximumTrackImage",
          [&](std::shared_ptr<const Image> i) { slider.setMaximumTrackImage(std::move(i), ControlState::Normal); });
}

void applyTextField(TextField& field, Props& p) {
  p.text("text", [&](std::string s) { field.setText(std::move(s)); });
  p.text("placeholder", [&](std::string s) { field.setPlaceholder(std::move(s)); });
  p.font("font", [&](const Font& f) { field.setFont(f); });
  p.color("textColor", [&](const Color& c) { field.setTextColor(c); });
  p.choice("textAlignment", kAlignments, [&](TextAlignment a) { field.setTextAlignment(a); });
  p.choice("borderStyle", kBorders, [&](TextBorderStyle s) { field.setBorderStyle(s); });
  p.choice("returnKeyType", kReturnKeys, [&](ReturnKeyType r) { field.setReturnKeyType(r); });
  p.choice("autocapitalizationType", kCapitalization,
           [&](TextAutocapitalizationType t) { field.setAutocapitalizationType(t); });
  p.choice("keyboardType", kKeyboards, [&](KeyboardType k) { field.setKeyboardType(k); });
  p.boolean("secureTextEntry", [&](bool b) { field.setSecureTextEntry(b); });
  p.choice("clearButtonMode", kViewModes, [&](TextFieldViewMode m) { field.setClearButtonMode(m); });
  p.boolean("clearsOnBeginEditing", [&](bool b) { field.setClearsOnBeginEditing(b); });
}

// Size and insets come before the offset, so that the offset is set on a view whose scrollable
// area is already the one from the file.
void applyScrollView(ScrollView& view, Props& p) {
  if (const Json* v = p.get("contentSize")) {
    Size s;
    if (readSize(*v, s))
      view.setContentSize(s);
    else
      p.bad("contentSize");
  }
  if (const Json* v = p.get("contentInset")) {
    EdgeInsets insets;
    if (readInsets(*v, insets))
      view.setContentInset(insets);
    else
      p.bad("contentInset");
  }
  if (const Json* v = p.get("contentOffset")) {
    Point o;
    if (readPoint(*v, o))
      view.setContentOffset(o);
    else
      p.bad("contentOffset");
  }
  p.boolean("pagingEnabled", [&](bool b) { view.setPagingEnabled(b); });
  p.boolean("scrollEnabled", [&](bool b) { view.setScrollEnabled(b); });
  p.boolean("bounces", [&](bool b) { view.setBounces(b); });
  p.boolean("alwaysBounceVertical", [&](bool b) { view.setAlwaysBounceVertical(b); });
  p.boolean("alwaysBounceHorizontal", [&](bool b) { view.setAlwaysBounceHorizontal(b); });
  p.boolean("showsHorizontalScrollIndicator", [&](bool b) { view.setShowsHorizontalScrollIndicator(b); });
  p.boolean("showsVerticalScrollIndicator", [&](bool b) { view.setShowsVerticalScrollIndicator(b); });
  p.boolean("directionalLockEnabled", [&](bool b) { view.setDirectionalLockEnabled(b); });
}

void applyTableView(TableView& table, Props& p) {
  p.get("style");  // read when the table was made
  p.number("rowHeight", [&](float f) { table.setRowHeight(f); });
  p.choice("separatorStyle", kSeparators, [&](TableViewCellSeparatorStyle s) { table.setSeparatorStyle(s); });
  p.boolean("allowsSelection", [&](bool b) { table.setAllowsSelection(b); });
}

// The color follows the style so that an explicit color is set last, and the animation is switched
// after everything else is in place.
void applyIndicator(ActivityIndicatorView& view, Props& p) {
  p.choice("style", kIndicatorStyles, [&](ActivityIndicatorViewStyle s) { view.setStyle(s); });
  p.boolean("hidesWhenStopped", [&](bool b) { view.setHidesWhenStopped(b); });
  p.color("color", [&](const Color& c) { view.setColor(c); });
  // Both values act: false calls stopAnimating() instead of leaving the view alone.
  p.boolean("animating", [&](bool b) {
    if (b)
      view.startAnimating();
    else
      view.stopAnimating();
  });
}

void applyCell(TableViewCell& cell, Props& p) {
  p.choice("selectionStyle", kSelectionStyles, [&](TableViewCellSelectionStyle s) { cell.setSelectionStyle(s); });
}

// Reads the two hex digits starting at `at`, in upper or lower case, and scales them to 0..1: "80"
// gives 8 * 16 + 0 = 128, and 128 / 255 is about 0.502. The result is empty when the string ends
// too soon or a character is not a hex digit.
std::optional<float> hexPair(const std::string& s, size_t at) {
  if (at + 2 > s.size()) return std::nullopt;
  int v = 0;
  for (size_t i = at; i < at + 2; ++i) {
    const char c = s[i];
    v *= 16;
    if (c >= '0' && c <= '9')
      v += c - '0';
    else if (c >= 'a' && c <= 'f')
      v += c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v += c - 'A' + 10;
    else
      return std::nullopt;
  }
  return static_cast<float>(v) / 255;
}

}  // namespace

// Resolves one level: the chosen value is not examined again. When the object names only the other
// idiom it is returned whole, so {"phone": 12} on a tablet reaches the number reader as an object
// and is reported as unreadable. The result is a reference into `value` and lives only as long as
// that does.
const Json& forIdiom(const Json& value) {
  if (value.is_object() && (value.contains("phone") || value.contains("tablet"))) {
    const char* key = foundation::Device::isTablet() ? "tablet" : "phone";
    if (value.contains(key)) return value[key];
  }
  return value;
}

// `out` is written before the range check, so it is meaningful only when this returns true. A JSON
// number too large for a float, such as 1e39, becomes infinite and is refused, which keeps
// infinities out of frames and sizes.
bool readNumber(const Json& v, float& out) {
  if (!v.is_number()) return false;
  out = v.get<float>();
  return std::isfinite(out);
}

namespace {
// Demands exactly `n` numbers; a shorter or longer list fails. `out` may be partly filled on
// failure, which is why readRect and its siblings read into a local array and copy only after
// success.
bool readFloats(const Json& v, float* out, size_t n) {
  if (!v.is_array() || v.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (!readNumber(v[i], out[i])) return false;
  return true;
}
}  // namespace

// The order is x, y, width, height, as in [0, 0, 480, 320].
bool readRect(const Json& v, Rect& out) {
  float f[4];
  if (!readFloats(v, f, 4)) return false;
  out = {f[0], f[1], f[2], f[3]};
  return true;
}

bool readSize(const Json& v, Size& out) {
  float f[2];
  if (!readFloats(v, f, 2)) return false;
  out = {f[0], f[1]};
  return true;
}

bool readPoint(const Json& v, Point& out) {
  float f[2];
  if (!readFloats(v, f, 2)) return false;
  out = {f[0], f[1]};
  return true;
}

bool readInsets(const Json& v, EdgeInsets& out) {
  float f[4];
  if (!readFloats(v, f, 4)) return false;
  out = {f[0], f[1], f[2], f[3]};
  return true;
}

// Goes by the JSON kind: a string is a name or a hex code, a list holds components from 0 to 1,
// and an object is a gray level or components up to 255. `out` is written only on success.
bool readColor(const Json& v, Color& out) {
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    // Built once, on the first color given as a string. Names are tried before the hex form and
    // must match exactly, including case.
    static const std::map<std::string, Color, std::less<>> named = {{"clear", Color::clear()},
                                                                    {"black", Color::black()},
                                                                    {"white", Color::white(1)},
                                                                    {"gray", Color::white(0.5f)},
                                                                    {"darkGray", Color::white(1.0f / 3)},
                                                                    {"lightGray", Color::white(2.0f / 3)},
                                                                    {"red", Color::rgba(1, 0, 0)},
                                                                    {"green", Color::rgba(0, 1, 0)},
                                                                    {"blue", Color::rgba(0, 0, 1)},
                                                                    {"yellow", Color::rgba(1, 1, 0)},
                                                                    {"orange", Color::rgba(1, 0.5f, 0)}};
    if (auto it = named.find(s); it != named.end()) {
      out = it->second;
      return true;
    }
    // One "#" plus two digits a component makes 7 characters, or 9 with alpha.
    if (s.size() != 7 && s.size() != 9) return false;
    if (s[0] != '#') return false;
    auto r = hexPair(s, 1), g = hexPair(s, 3), b = hexPair(s, 5);
    // Without digits of its own, alpha is 1. "#ff000080" gives red 255 / 255 = 1, green and blue
    // 0, and alpha 128 / 255, about one half.
    auto a = s.size() == 9 ? hexPair(s, 7) : std::optional<float>(1.0f);
    if (!r || !g || !b || !a) return false;
    out = Color::rgba(*r, *g, *b, *a);
    return true;
  }
  if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
    // Presets alpha to 1 for a list of three. The components are passed on as given, without being
    // limited to 0..1 here.
    float f[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < v.size(); ++i)
      if (!readNumber(v[i], f[i])) return false;
    out = Color::rgba(f[0], f[1], f[2], f[3]);
    return true;
  }
  if (v.is_object()) {
    float alpha = 1;
    // Read first because both object forms use it; an alpha that is present but unreadable refuses
    // the color rather than being taken as 1.
    if (v.contains("alpha") && !readNumber(v["alpha"], alpha)) return false;
    // When an object has both keys, "white" decides and "rgb255" is not looked at.
    if (v.contains("white")) {
      float w = 0;
      if (!readNumber(v["white"], w)) return false;
      out = Color::white(w, alpha);
      return true;
    }
    if (v.contains("rgb255")) {
      float f[3];
      if (!readFloats(v["rgb255"], f, 3)) return false;
      out = Color::rgb255(f[0], f[1], f[2], alpha);
      return true;
    }
  }
  return false;
}

bool readFont(const Json& v, Font& out) {
  if (!v.is_object()) return false;
  float size = 0;
  // The first of these keys that is present decides, in this order; an unreadable size under it
  // fails at once, and the named form is not tried.
  for (const char* key : {"system", "boldSystem", "italicSystem"})
    if (v.contains(key)) {
      if (!readNumber(v[key], size)) return false;
      const std::string k = key;
      out = k == "system"       ? Font::systemFontOfSize(size)
            : k == "boldSystem" ? Font::boldSystemFontOfSize(size)
                                : Font::italicSystemFontOfSize(size);
      return true;
    }
  // The tests are ordered so that [] is used only on a key known to exist: on a const JSON object
  // it must not be called with a missing one. The last test also stores the size.
  if (!v.contains("name") || !v["name"].is_string() || !v.contains("size") || !readNumber(v["size"], size))
    return false;
  out = Font::fontWithName(v["name"].get<std::string>(), size);
  return true;
}

// Takes a number as raw flag bits, one event name, or a list of names. `out` is written only on
// success; readActions has preset it with the default event for the object.
bool readEvents(const Json& v, unsigned& out) {
  if (v.is_number_unsigned() || v.is_number_integer()) {
    out = v.get<unsigned>();
    return true;
  }
  auto one = [](const Json& name, unsigned& bits) {
    if (!name.is_string()) return false;
    auto it = kEvents.find(name.get<std::string>());
    if (it == kEvents.end()) return false;
    bits |= it->second;
    return true;
  };
  unsigned bits = 0;
  if (v.is_array()) {
    // One unknown name refuses the whole list, unlike the autoresizing mask, where just that name
    // is skipped.
    for (const Json& name : v)
      if (!one(name, bits)) return false;
  } else if (!one(v, bits)) {
    return false;
  }
  out = bits;
  return true;
}

// A key that the loader starts to read has to be added here too, or applyProperties reports it for
// each object that has it. "comment" is listed so that a node can carry a note without a warning.
const std::set<std::string>& loaderKeys() {
  static const std::set<std::string> keys = {"class",   "id",     "subviews", "outlet", "outlets",
                                             "connect", "action", "actions",  "comment"};
  return keys;
}

// Used when an action gives no event. Text fields get EditingDidEndOnExit; whatever is not tested
// for, buttons among them, gets TouchUpInside. The tests are dynamic_casts, so subclasses get the
// event of their base.
unsigned defaultEventFor(const Responder& object) {
  if (dynamic_cast<const Switch*>(&object) || dynamic_cast<const SegmentedControl*>(&object) ||
      dynamic_cast<const Slider*>(&object))
    return ControlEvent::ValueChanged;
  if (dynamic_cast<const TextField*>(&object)) return ControlEvent::EditingDidEndOnExit;
  return ControlEvent::TouchUpInside;
}

// The button type and the table style are constructor arguments, so these two classes are made
// here when the spec has that key, bypassing the factory registered for the name. The name is
// compared exactly: a Button subclass registered under a name of its own goes through the
// registry, and its factory settles the type.
std::shared_ptr<Responder> makeObject(const std::string& className, const Json& spec) {
  if (className == "Button" && spec.contains("buttonType")) {
    ButtonType type = ButtonType::Custom;
    // The result can be ignored because readEnum leaves `type` alone on failure, so Custom stands.
    readEnum(forIdiom(spec["buttonType"]), kButtonTypes, type);
    return std::make_shared<Button>(type);
  }
  if (className == "TableView" && spec.contains("style")) {
    TableViewStyle style = TableViewStyle::Plain;
    readEnum(forIdiom(spec["style"]), kTableStyles, style);
    return std::make_shared<TableView>(Rect{}, style);
  }
  return InterfaceRegistry::make(className);
}

// The tests are separate ifs rather than an else chain because one object can be several of these:
// a Button takes the view, control and button properties in turn. They share one Props, so the
// used keys add up across them. Classes the program registers get the properties of the built-in
// classes they derive from.
void applyProperties(Responder& object, const Json& spec, const InterfaceLog& log) {
  Props p{spec, log, loaderKeys()};
  if (auto* view = dynamic_cast<View*>(&object)) applyView(*view, p);
  if (auto* label = dynamic_cast<Label*>(&object)) applyLabel(*label, p);
  if (auto* image = dynamic_cast<ImageView*>(&object)) applyImageView(*image, p);
  if (auto* control = dynamic_cast<Control*>(&object)) applyControl(*control, p);
  if (auto* button = dynamic_cast<Button*>(&object)) applyButton(*button, p);
  if (auto* toggle = dynamic_cast<Switch*>(&object)) {
    p.boolean("on", [&](bool b) { toggle->setOn(b); });
    p.color("onTintColor", [&](const Color& c) { toggle->setOnTintColor(c); });
  }
  if (auto* segmented = dynamic_cast<SegmentedControl*>(&object)) applySegmented(*segmented, p);
  if (auto* slider = dynamic_cast<Slider*>(&object)) applySlider(*slider, p);
  if (auto* field = dynamic_cast<TextField*>(&object)) applyTextField(*field, p);
  if (auto* textView = dynamic_cast<TextView*>(&object)) {
    p.text("text", [&](std::string s) { textView->setText(std::move(s)); });
    p.font("font", [&](const Font& f) { textView->setFont(f); });
    p.color("textColor", [&](const Color& c) { textView->setTextColor(c); });
    p.choice("textAlignment", kAlignments, [&](TextAlignment a) { textView->setTextAlignment(a); });
    p.choice("returnKeyType", kReturnKeys, [&](ReturnKeyType r) { textView->setReturnKeyType(r); });
  }
  if (auto* scroll = dynamic_cast<ScrollView*>(&object)) applyScrollView(*scroll, p);
  if (auto* table = dynamic_cast<TableView*>(&object)) applyTableView(*table, p);
  if (auto* indicator = dynamic_cast<ActivityIndicatorView*>(&object)) applyIndicator(*indicator, p);
  if (auto* cell = dynamic_cast<TableViewCell*>(&object)) applyCell(*cell, p);
  // Has to come after the appliers, as only then is `used` complete. A "text" key on an ImageView,
  // for example, was asked for by none of them and is reported here.
  for (auto it = spec.begin(); it != spec.end(); ++it)
    if (!p.used.count(it.key())) log.warn("unknown key \"" + it.key() + "\" for this class");
}

// Called once, through ensureBuiltins(), at the first lookup. Each InterfaceClass is a temporary
// whose constructor and outlet() calls do the registering, so nothing has to be kept. This must
// not look anything up in the registry: that would enter the same call_once again and hang.
void registerBuiltinClasses() {
  InterfaceClass<View>("View");
  InterfaceClass<Label>("Label");
  InterfaceClass<ImageView>("ImageView");
  InterfaceClass<Button>("Button");
  InterfaceClass<Switch>("Switch");
  InterfaceClass<SegmentedControl>("SegmentedControl");
  InterfaceClass<Slider>("Slider");
  InterfaceClass<TextField>("TextField")
      .outlet("delegate", std::function<void(TextField&, const std::shared_ptr<Responder>&)>(
                              [](TextField& f, const std::shared_ptr<Responder>& v) {
                                // A value that does not implement the delegate type is cast to
                                // null, and null is then what setDelegate() receives.
                                f.setDelegate(std::dynamic_pointer_cast<TextFieldDelegate>(v));
                              }));
  InterfaceClass<TextView>("TextView")
      .outlet("delegate", std::function<void(TextView&, const std::shared_ptr<Responder>&)>(
                              [](TextView& t, const std::shared_ptr<Responder>& v) {
                                t.setDelegate(std::dynamic_pointer_cast<TextViewDelegate>(v));
                              }));
  InterfaceClass<WebView>("WebView");
  InterfaceClass<ActivityIndicatorView>("ActivityIndicatorView");
  InterfaceClass<TableViewCell>("TableViewCell");
  // The table's outlets come before the scroll view's, so that a table's "delegate" is its own.
  InterfaceClass<TableView>("TableView")
      .outlet("dataSource", std::function<void(TableView&, const std::shared_ptr<Responder>&)>(
                                [](TableView& t, const std::shared_ptr<Responder>& v) {
                                  t.setDataSource(std::dynamic_pointer_cast<TableViewDataSource>(v));
                                }))
      .outlet("delegate", std::function<void(TableView&, const std::shared_ptr<Responder>&)>(
                              [](TableView& t, const std::shared_ptr<Responder>& v) {
                                t.setDelegate(std::dynamic_pointer_cast<TableViewDelegate>(v));
                              }));
  InterfaceClass<ScrollView>("ScrollView")
      .outlet("delegate", std::function<void(ScrollView&, const std::shared_ptr<Responder>&)>(
                              [](ScrollView& s, const std::shared_ptr<Responder>& v) {
                                s.setDelegate(std::dynamic_pointer_cast<ScrollViewDelegate>(v));
                              }));
  // Registered without a class name: this gives files no "ViewController" to name in "class", but
  // a controller that owns a file gets its view set, for instance by a root object with "outlet":
  // "view".
  InterfaceClass<ViewController>().outlet("view",
                                          std::function<void(ViewController&, const std::shared_ptr<Responder>&)>(
                                              [](ViewController& c, const std::shared_ptr<Responder>& v) {
                                                c.setView(std::dynamic_pointer_cast<View>(v));
                                              }));
}

}  // namespace ui::detail
