/*
 * Maps font names to Liberation or DejaVu files, measures text with cairo, and breaks or shortens
 * text into lines. A name is split into family and style, and resolveFace finds a file for them
 * and keeps the opened face in a process-wide registry guarded by a mutex. Layout rests on
 * Font::widthOfText: wrapping and truncation search for the longest piece whose width still fits,
 * cutting between UTF-8 code points. Both sizeWithFont forms go through layoutText, so measured
 * sizes agree with the lines it returns. The last two functions convert between UTF-8 bytes and
 * UTF-16 units.
 */
#include "platform/ui/Font.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include FT_FREETYPE_H

#include "platform/foundation/Log.h"

namespace ui {

// A font file opened once for the run. Faces are never destroyed: fonts are values that may be
// copied anywhere, and they point at their face.
struct Font::Face {
  // The key of this face in the registry, so that two families that fall back to one file share
  // one face.
  std::string path;
  // The cairo face below is built on this one, which therefore has to stay open as long as cairo
  // may use it.
  FT_Face ft = nullptr;
  cairo_font_face_t* cairo = nullptr;
  bool bold = false;
  bool italic = false;
  // Used as they are when the file gives no units per em; they equal the values that a Font
  // without a face uses.
  float ascender = 0.9f;    // per em
  float descender = -0.2f;  // per em
};

namespace {

enum class Family { LiberationSans, LiberationSerif, LiberationMono, DejaVuSans, DejaVuSerif };

struct Style {
  bool bold = false;
  bool italic = false;
};

// Lower case without blanks and underscores, so that "Times New Roman" and "TimesNewRoman" meet in
// one key. Dashes stay, because parseName splits at them.
std::string normalized(std::string_view name) {
  std::string out;
  for (char c : name)
    if (c != ' ' && c != '_') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool endsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void stripSuffix(std::string& s, std::string_view suffix) {
  if (endsWith(s, suffix)) s.erase(s.size() - suffix.size());
}

// "ArialMT" -> Arial regular; "Arial-BoldItalicMT" -> Arial bold italic; "Trebuchet MS Bold" ->
// Trebuchet bold.
std::pair<std::string, Style> parseName(std::string_view name) {
  std::string s = normalized(name);
  std::string family = s, style;
  if (const size_t dash = s.find('-'); dash != std::string::npos) {
    family = s.substr(0, dash);
    style = s.substr(dash + 1);
  }
  for (std::string* part : {&family, &style}) {
    // The longer suffix goes first: taking "mt" off "psmt" would leave a stray "ps" that no table
    // entry matches.
    stripSuffix(*part, "psmt");
    stripSuffix(*part, "mt");
  }
  Style result;
  auto takeStyle = [&](std::string& from) {
    // The joined words must be tried first. "bolditalic" does not end in "bold", so the separate
    // loops would find only the italic and leave "bold" behind.
    for (std::string_view word : {"bolditalic", "boldoblique"})
      if (endsWith(from, word)) {
        result.bold = result.italic = true;
        stripSuffix(from, word);
        return;
      }
    for (std::string_view word : {"bold", "heavy", "black"})
      if (endsWith(from, word)) {
        result.bold = true;
        stripSuffix(from, word);
        break;
      }
    for (std::string_view word : {"italic", "oblique"})
      if (endsWith(from, word)) {
        result.italic = true;
        stripSuffix(from, word);
        break;
      }
  };
  takeStyle(style);
  // The family is searched when nothing is left of the style part, which covers names without a
  // dash: "trebuchetmsbold" gives bold and "trebuchetms". A leftover such as "light" leaves the
  // family untouched.
  if (style.empty()) takeStyle(family);
  stripSuffix(family, "psmt");
  stripSuffix(family, "mt");
  // Taken off last, since "ms" may come to the end only after the style word is gone:
  // "trebuchetms" becomes "trebuchet", the key in the table.
  stripSuffix(family, "ms");
  return {family, result};
}

Family familyFor(const std::string& family) {
  static const std::map<std::string, Family> table = {
      {"arial", Family::LiberationSans},
      {"helvetica", Family::LiberationSans},
      {"helveticaneue", Family::LiberationSans},
      {"liberationsans", Family::LiberationSans},
      {"system", Family::LiberationSans},
      {"timesnewroman", Family::LiberationSerif},
      {"times", Family::LiberationSerif},
      {"liberationserif", Family::LiberationSerif},
      {"courier", Family::LiberationMono},
      {"couriernew", Family::LiberationMono},
      {"liberationmono", Family::LiberationMono},
      {"trebuchet", Family::DejaVuSans},
      {"verdana", Family::DejaVuSans},
      {"tahoma", Family::DejaVuSans},
      {"dejavusans", Family::DejaVuSans},
      {"georgia", Family::DejaVuSerif},
      {"dejavuserif", Family::DejaVuSerif},
  };
  auto it = table.find(family);
  // An unknown name gets the sans family, so a lookup by name does not fail here.
  return it == table.end() ? Family::LiberationSans : it->second;
}

// Regular, bold, italic, bold italic.
std::vector<std::string> filesOf(Family family) {
  // Each list holds four names in the order that resolveFace computes its index for; a new family
  // has to keep to it.
  switch (family) {
    case Family::LiberationSans:
      return {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSans-Italic.ttf",
              "LiberationSans-BoldItalic.ttf"};
    case Family::LiberationSerif:
      return {"LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf", "LiberationSerif-Italic.ttf",
              "LiberationSerif-BoldItalic.ttf"};
    case Family::LiberationMono:
      return {"LiberationMono-Regular.ttf", "LiberationMono-Bold.ttf", "LiberationMono-Italic.ttf",
              "LiberationMono-BoldItalic.ttf"};
    case Family::DejaVuSans:
      return {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf"};
    case Family::DejaVuSerif:
      return {"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSerif-Italic.ttf", "DejaVuSerif-BoldItalic.ttf"};
  }
  return {};
}

// When a family's files are missing, the nearest family that may be there.
Family fallbackOf(Family family) {
  switch (family) {
    case Family::LiberationSans:
      return Family::DejaVuSans;
    case Family::LiberationSerif:
      return Family::DejaVuSerif;
    case Family::LiberationMono:
      return Family::DejaVuSans;
    case Family::DejaVuSans:
      return Family::LiberationSans;
    case Family::DejaVuSerif:
      return Family::LiberationSerif;
  }
  return Family::LiberationSans;
}

std::vector<std::string> fontFolders() {
  std::vector<std::string> folders;
  // The folders from the environment come first and so win over the system's. Empty entries are
  // skipped: "a::b" gives a and b.
  if (const char* env = std::getenv("KAPP_FONT_DIRS")) {
    std::stringstream list(env);
    for (std::string dir; std::getline(list, dir, ':');)
      if (!dir.empty()) folders.push_back(dir);
  }
  for (const char* dir : {"/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/liberation",
                          "/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype", "/usr/share/fonts"})
    folders.emplace_back(dir);
  return folders;
}

std::string findFile(const std::string& file) {
  std::error_code error;
  for (const std::string& dir : fontFolders()) {
    const std::filesystem::path path = std::filesystem::path(dir) / file;
    // The form with an error code reports a missing or unreadable folder as "not a file" instead
    // of throwing, and the search goes on. Subfolders are not searched.
    if (std::filesystem::is_regular_file(path, error)) return path.string();
  }
  return {};
}

// What all fonts share, guarded by the mutex. The resolved map is the quick way from family and
// style to a face, faces prevents a file from being opened twice, and scaled keeps one cairo font
// for each face and size. The two flags remember a FreeType start that failed and a missing-font
// message already logged.
struct Registry {
  std::mutex mutex;
  FT_Library library = nullptr;
  bool libraryFailed = false;
  bool reportedMissing = false;
  std::map<std::string, Font::Face*>* faces = nullptr;  // by path
  std::map<std::pair<const void*, float>, cairo_scaled_font_t*> scaled;
  std::map<std::pair<int, size_t>, const Font::Face*> resolved;  // by family and style
};

Registry& registry() {
  static auto* r = new Registry();  // never destroyed: faces outlive every static font
  return *r;
}

cairo_font_options_t* measuringOptions() {
  static cairo_font_options_t* options = [] {
    cairo_font_options_t* o = cairo_font_options_create();
    // Without hinting, glyph advances are not rounded to whole pixels, so widths keep their
    // fractions and grow evenly with the size.
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    return o;
  }();
  return options;
}

}  // namespace

// Opens (once) the face for a family and style; nullptr when no file of it or its fallback exists.
static const Font::Face* resolveFace(Family family, Style style) {
  // 0 regular, 1 bold, 2 italic, 3 bold italic: the order of the lists from filesOf.
  const size_t index = (style.bold ? 1 : 0) + (style.italic ? 2 : 0);
  const auto key = std::make_pair(static_cast<int>(family), index);
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.resolved.find(key); it != r.resolved.end()) return it->second;
  }
  std::vector<std::string> candidates;
  // From the best match to the last resort. Bold italic serif tries the Liberation Serif bold
  // italic, bold and regular files, then the same three of DejaVu Serif, and at last the two
  // regular sans files. Bold is preferred to italic when the joint style is missing.
  for (Family f : {family, fallbackOf(family)}) {
    const std::vector<std::string> files = filesOf(f);
    candidates.push_back(files[index]);
    if (style.bold && style.italic) candidates.push_back(files[1]);
    candidates.push_back(files[0]);
  }
  for (Family f : {Family::LiberationSans, Family::DejaVuSans}) candidates.push_back(filesOf(f)[0]);

  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (!r.faces) r.faces = new std::map<std::string, Font::Face*>();
  for (const std::string& file : candidates) {
    const std::string path = findFile(file);
    if (path.empty()) continue;
    // The mutex was free while the list was built, so another thread may have opened this file by
    // now; another family may also have led to it. Either way the open face is reused.
    if (auto it = r.faces->find(path); it != r.faces->end()) return r.resolved[key] = it->second;
    if (!r.library && !r.libraryFailed && FT_Init_FreeType(&r.library) != 0) r.libraryFailed = true;
    // Nothing is stored in resolved on this path or when no file is found, so a later request
    // searches again.
    if (!r.library) return nullptr;
    FT_Face ft = nullptr;
    // A file that FreeType cannot open is passed over for the next candidate.
    if (FT_New_Face(r.library, path.c_str(), 0, &ft) != 0 || !ft) continue;
    auto* face = new Font::Face();
    face->path = path;
    face->ft = ft;
    face->cairo = cairo_ft_font_face_create_for_ft_face(ft, FT_LOAD_NO_HINTING);
    // Taken from the file and not from the request: when bold falls back to a regular file,
    // isBold() says false.
    face->bold = (ft->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    face->italic = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    if (ft->units_per_EM > 0) {
      // Font units become fractions of the em, to be multiplied by the point size later. The
      // descender is normally negative, as it lies below the baseline.
      face->ascender = static_cast<float>(ft->ascender) / ft->units_per_EM;
      face->descender = static_cast<float>(ft->descender) / ft->units_per_EM;
    }
    (*r.faces)[path] = face;
    return r.resolved[key] = face;
  }
  if (!r.reportedMissing) {
    r.reportedMissing = true;
    FOUNDATION_LOG("No font file found (Liberation or DejaVu); text is not drawn");
  }
  return nullptr;
}

Font::Font() : Font(systemFontOfSize(12)) {}

Font::Font(std::string name, float size, const Face* face) : name_(std::move(name)), size_(size), face_(face) {}

Font Font::fontWithName(std::string_view name, float size) {
  auto [family, style] = parseName(name);
  // A size that is zero, negative or NaN becomes 12. The name is kept as it was asked for, even
  // when another family's file stands in.
  return Font(std::string(name), size > 0 ? size : 12, resolveFace(familyFor(family), style));
}

Font Font::systemFontOfSize(float size) { return fontWithName("Helvetica", size); }
Font Font::boldSystemFontOfSize(float size) { return fontWithName("Helvetica-Bold", size); }
Font Font::italicSystemFontOfSize(float size) { return fontWithName("Helvetica-Oblique", size); }

bool Font::isBold() const { return face_ && face_->bold; }
bool Font::isItalic() const { return face_ && face_->italic; }
// The face does not depend on the size, so nothing is looked up again; a size that is not positive
// keeps the present one.
Font Font::fontWithSize(float size) const { return Font(name_, size > 0 ? size : size_, face_); }

float Font::ascender() const { return (face_ ? face_->ascender : 0.9f) * size_; }
float Font::descender() const { return (face_ ? face_->descender : -0.2f) * size_; }
// The descender is negative, so subtracting it adds its depth. Without a face, size 10 gives 9 -
// (-2) = 11.
float Font::lineHeight() const { return ascender() - descender(); }

const std::string& Font::filePath() const {
  static const std::string none;
  return face_ ? face_->path : none;
}

_cairo_font_face* Font::cairoFace() const { return face_ ? face_->cairo : nullptr; }

float Font::widthOfText(std::string_view text) const {
  // Without a face the width is 0, so such text counts as fitting any width that is not negative.
  if (!face_ || text.empty()) return 0;
  cairo_scaled_font_t* scaled = nullptr;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Each size in use gets its own entry. Entries are not removed, so the pointer stays good
    // after the lock is released and the measuring runs outside it.
    auto key = std::make_pair(static_cast<const void*>(face_), size_);
    auto it = r.scaled.find(key);
    if (it == r.scaled.end()) {
      cairo_matrix_t fontMatrix, ctm;
      cairo_matrix_init_scale(&fontMatrix, size_, size_);
      cairo_matrix_init_identity(&ctm);
      it = r.scaled.emplace(key, cairo_scaled_font_create(face_->cairo, &fontMatrix, &ctm, measuringOptions())).first;
    }
    scaled = it->second;
  }
  // cairo wants a terminated string, which a string_view does not promise.
  const std::string zeroTerminated(text);
  cairo_text_extents_t extents;
  cairo_scaled_font_text_extents(scaled, zeroTerminated.c_str(), &extents);
  // The advance and not the ink width: it counts blanks at the ends, which the wrapping relies on
  // when it trims them itself.
  return static_cast<float>(extents.x_advance);
}

// ---- layout ----

namespace {

// Byte offsets at which code points start, plus the end.
std::vector<size_t> codePointStarts(std::string_view text) {
  // Bytes of the form 10xxxxxx continue a character and are skipped. An "a" followed by a two-byte
  // letter gives 0, 1, 3, so the list is one longer than the number of code points, and empty text
  // gives just 0.
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  starts.push_back(text.size());
  return starts;
}

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// The longest head of `text` (whole code points) that, followed by `suffix`, fits `width`.
std::string fittingHead(std::string_view text, std::string_view suffix, const Font& font, float width) {
  const std::vector<size_t> starts = codePointStarts(text);
  // A binary search that takes the width to grow with the length. Zero code points are the
  // untested floor, so the result may be empty, and the suffix alone may still be too wide.
  size_t lo = 0, hi = starts.size() - 1;  // number of code points kept
  while (lo < hi) {
    // Rounded up, so that lo = mid always makes progress. Of 5 code points where 3 fit: 3 fits, 4
    // does not, and the search ends at 3.
    const size_t mid = (lo + hi + 1) / 2;
    if (font.widthOfText(std::string(text.substr(0, starts[mid])) + std::string(suffix)) <= width)
      lo = mid;
    else
      hi = mid - 1;
  }
  return std::string(text.substr(0, starts[lo]));
}

// The mirror of fittingHead: keeps the longest end of the text that fits after the prefix.
// Counting from the end, keeping k code points means starting at starts[n - k], and k = 0 gives an
// empty string.
std::string fittingTail(std::string_view text, std::string_view prefix, const Font& font, float width) {
  const std::vector<size_t> starts = codePointStarts(text);
  const size_t n = starts.size() - 1;
  size_t lo = 0, hi = n;  // number of code points kept from the end
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (font.widthOfText(std::string(prefix) + std::string(text.substr(starts[n - mid]))) <= width)
      lo = mid;
    else
      hi = mid - 1;
  }
  return std::string(text.substr(starts[n - lo]));
}

std::string truncated(std::string_view text, const Font& font, float width, LineBreakMode mode) {
  if (font.widthOfText(text) <= width) return std::string(text);
  switch (mode) {
    case LineBreakMode::Clip:
      // Clipping leaves the text whole, so the returned line may be wider than the limit.
      return std::string(text);
    case LineBreakMode::HeadTruncation:
      return std::string(kEllipsis) + fittingTail(text, kEllipsis, font, width);
    case LineBreakMode::MiddleTruncation: {
      // Each side gets half of what the ellipsis leaves. When the width is smaller than the
      // ellipsis this is negative, both sides come out empty and the ellipsis stands alone.
      const float half = (width - font.widthOfText(kEllipsis)) / 2;
      std::string head = fittingHead(text, "", font, half);
      // The tail is sought only in what follows the head, so that no character appears twice.
      std::string tail = fittingTail(text.substr(head.size()), "", font, half);
      return head + std::string(kEllipsis) + tail;
    }
    default:
      return fittingHead(text, kEllipsis, font, width) + std::string(kEllipsis);
  }
}

std::string trimmedRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Character wrapping of one piece that starts a line; appends full lines, returns the rest.
std::string breakCharacters(std::string_view piece, const Font& font, float maxWidth, std::vector<std::string>& lines) {
  std::string rest(piece);
  // An empty rest has width 0, so with a positive maxWidth the loop ends. layoutText calls the
  // wrapping for such widths alone.
  while (font.widthOfText(rest) > maxWidth) {
    std::string head = fittingHead(rest, "", font, maxWidth);
    // When not even one character fits, the head would be empty and the loop would not advance.
    if (head.empty()) head = rest.substr(0, codePointStarts(rest)[1]);  // at least one character a line
    lines.push_back(head);
    rest.erase(0, head.size());
  }
  return rest;
}

void wrapParagraph(std::string_view paragraph, const Font& font, float maxWidth, LineBreakMode mode,
                   std::vector<std::string>& lines) {
  if (paragraph.empty()) {
    // An empty paragraph still takes up a line, which keeps blank lines in the text.
    lines.emplace_back();
    return;
  }
  if (mode == LineBreakMode::CharacterWrap) {
    // The argument is evaluated before the push, so the full lines are already in the list when
    // the rest is added after them.
    lines.push_back(breakCharacters(paragraph, font, maxWidth, lines));
    return;
  }
  // Words with the blanks before them.
  std::vector<std::string> words;
  size_t i = 0;
  while (i < paragraph.size()) {
    size_t j = i;
    while (j < paragraph.size() && paragraph[j] == ' ') ++j;
    while (j < paragraph.size() && paragraph[j] != ' ') ++j;
    // "a  bc d" gives "a", "  bc" and " d". Joined they are the paragraph again, so blanks inside
    // a line keep their number.
    words.emplace_back(paragraph.substr(i, j - i));
    i = j;
  }
  std::string line;
  for (std::string& word : words) {
    const std::string candidate = line + word;
    // Blanks at the end are left out of the measure, so that they alone do not force a break.
    if (font.widthOfText(trimmedRight(candidate)) <= maxWidth) {
      line = candidate;
      continue;
    }
    if (!trimmedRight(line).empty()) {
      lines.push_back(trimmedRight(line));
      // The blanks before a word that starts a new line are dropped. With room for three equal
      // characters, "ab cd" becomes "ab" and "cd".
      word.erase(0, word.find_first_not_of(' ') == std::string::npos ? word.size() : word.find_first_not_of(' '));
    }
    // A word that fits comes back unchanged and begins the next line; a longer one fills lines by
    // characters, and its rest begins the next.
    line = breakCharacters(word, font, maxWidth, lines);
  }
  lines.push_back(trimmedRight(line));
}

}  // namespace

std::vector<TextLine> layoutText(std::string_view text, const Font& font, float maxWidth, LineBreakMode mode,
                                 int maxLines) {
  std::vector<TextLine> result;
  if (text.empty()) return result;
  // A width that is infinite or not positive means no limit: the text is then split at line feeds
  // only.
  const bool wraps = (mode == LineBreakMode::WordWrap || mode == LineBreakMode::CharacterWrap) &&
                     std::isfinite(maxWidth) && maxWidth > 0;
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    // The count npos takes everything to the end. Text that ends in a line feed yields one more,
    // empty paragraph.
    const std::string_view paragraph = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (wraps)
      wrapParagraph(paragraph, font, maxWidth, mode, lines);
    else
      lines.emplace_back(paragraph);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const bool limited = std::isfinite(maxWidth) && maxWidth > 0;
  if (maxLines > 0 && static_cast<int>(lines.size()) > maxLines) {
    // The last line shown carries the rest of the text, cut where it no longer fits.
    std::string last = lines[static_cast<size_t>(maxLines) - 1];
    for (size_t k = static_cast<size_t>(maxLines); k < lines.size(); ++k) last += " " + lines[k];
    lines.resize(static_cast<size_t>(maxLines));
    // The wrapping modes have no cut of their own, so the last line ends in an ellipsis; the other
    // modes cut in their own way.
    const LineBreakMode cut = wraps ? LineBreakMode::TailTruncation : mode;
    lines.back() = limited ? truncated(last, font, maxWidth, cut) : last;
  } else if (!wraps && limited) {
    for (std::string& line : lines) line = truncated(line, font, maxWidth, mode);
  }
  // Measured after the cutting, so that each width belongs to the text returned, ellipsis
  // included.
  for (std::string& line : lines) result.push_back({line, font.widthOfText(line)});
  return result;
}

Size sizeWithFont(std::string_view text, const Font& font, Size constraint, LineBreakMode mode) {
  if (text.empty()) return {};
  int maxLines = 0;
  // The height becomes a number of lines: 25 with a line height of 11 allows 2. At least one line
  // is kept, so the result can be taller than the constraint. Zero or infinite height sets no
  // limit.
  if (std::isfinite(constraint.height) && constraint.height > 0 && font.lineHeight() > 0)
    maxLines = std::max(1, static_cast<int>(std::floor(constraint.height / font.lineHeight())));
  const std::vector<TextLine> lines = layoutText(text, font, constraint.width, mode, maxLines);
  float width = 0;
  for (const TextLine& line : lines) width = std::max(width, line.width);
  // A clipped line, or a single character wider than the limit, would otherwise report more than
  // the width allowed.
  if (std::isfinite(constraint.width) && constraint.width > 0) width = std::min(width, constraint.width);
  // Rounded up, so that a view given this size does not cut off a fraction of a point.
  return {std::ceil(width), std::ceil(font.lineHeight() * static_cast<float>(lines.size()))};
}

Size sizeWithFont(std::string_view text, const Font& font) {
  // Without a limit on either side nothing is wrapped or cut, so the size is that of the lines as
  // the text's own line feeds make them.
  return sizeWithFont(text, font, {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()},
                      LineBreakMode::Clip);
}

// Counts from the first byte of each character alone, which already tells how long the sequence
// is. An "a" and a four-byte character make 3 units.
size_t utf16Length(std::string_view text) {
  size_t units = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;
    units += (c >= 0xF0) ? 2 : 1;  // four-byte sequences are outside the basic plane: a surrogate pair
  }
  return units;
}

size_t byteOffsetOfUtf16(std::string_view text, size_t units) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;
    // Tested at the start of a character, so the result does not fall inside one. An offset into
    // the middle of a surrogate pair moves on to the next character: for a four-byte character and
    // "a", 1 unit gives byte 4. Counts beyond the text give its size.
    if (seen >= units) return i;
    seen += c >= 0xF0 ? 2 : 1;
  }
  return text.size();
}

}  // namespace ui
