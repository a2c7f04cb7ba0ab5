#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Geometry.h"

// Fonts and the measuring of text.
//
// The interface names the platform's fonts ("Trebuchet MS", "ArialMT", the system font); here
// each name is drawn with a font file from Debian's Liberation and DejaVu packages: the
// Liberation faces are metric-compatible with Arial, Times New Roman and Courier New, so widths
// come out as the platform's would. Glyphs come from FreeType through Cairo, unhinted and with
// unhinted metrics, so a text measures the same on every machine that has the same font files,
// whatever its fontconfig or screen settings.
//
// Font files are looked for in the folders of KAPP_FONT_DIRS (colon separated), then in the
// Debian folders. When no file can be found at all, text measures 0 and draws nothing (once
// logged). Thread-safe.

struct _cairo_font_face;

namespace ui {

// The platform's numbering.
enum class TextAlignment { Left = 0, Center = 1, Right = 2 };
enum class LineBreakMode {
  WordWrap = 0,
  CharacterWrap = 1,
  Clip = 2,
  HeadTruncation = 3,
  TailTruncation = 4,
  MiddleTruncation = 5,
};

class Font {
 public:
  // The system font at 12 points.
  Font();

  // A font by the platform's family or face name, case and blanks ignored: "Arial", "ArialMT",
  // "Arial-BoldMT", "Helvetica", "Helvetica-Bold", "Trebuchet MS", "TrebuchetMS-Bold",
  // "Times New Roman", "Courier", "Georgia", "Verdana"... A name it does not know is drawn
  // with the system font's file but keeps its name.
  static Font fontWithName(std::string_view name, float size);
  static Font systemFontOfSize(float size);
  static Font boldSystemFontOfSize(float size);
  static Font italicSystemFontOfSize(float size);

  const std::string& fontName() const { return name_; }
  float pointSize() const { return size_; }
  bool isBold() const;
  bool isItalic() const;
  Font fontWithSize(float size) const;

  // In points; the descender is negative. The line height is ascender - descender.
  float ascender() const;
  float descender() const;
  float lineHeight() const;

  // The font file the glyphs come from, or "" when none was found.
  const std::string& filePath() const;
  // Cairo's face for the file (never destroyed), or nullptr when there is none.
  _cairo_font_face* cairoFace() const;

  // The advance width of a single line of text (no wrapping, "\n" counts as a glyph), in points.
  float widthOfText(std::string_view text) const;

  friend bool operator==(const Font& a, const Font& b) { return a.name_ == b.name_ && a.size_ == b.size_; }

  // An opened font file (defined in Font.cpp).
  struct Face;

 private:
  Font(std::string name, float size, const Face* face);

  std::string name_;
  float size_ = 12;
  const Face* face_ = nullptr;
};

// One laid-out line of text.
struct TextLine {
  std::string text;
  float width = 0;
};

// Breaks `text` into lines no wider than `maxWidth`: at "\n" always, and, with word wrapping,
// between words (a word wider than the line is broken between characters); character wrapping
// breaks between characters; the other modes do not wrap. With `maxLines` > 0 the lines stop
// there, and the last one is truncated with an ellipsis ("…") at its head, middle or tail as
// the mode says (word and character wrapping truncate the tail; clipping cuts without one).
std::vector<TextLine> layoutText(std::string_view text, const Font& font, float maxWidth, LineBreakMode mode,
                                 int maxLines);

// The size of the text laid out within `constraint` (its height limits the number of lines),
// each side rounded up to whole points as the platform's measuring does. An empty text is 0 x 0.
Size sizeWithFont(std::string_view text, const Font& font, Size constraint,
                  LineBreakMode mode = LineBreakMode::WordWrap);
// A single line, unconstrained.
Size sizeWithFont(std::string_view text, const Font& font);

// The number of UTF-16 code units of a UTF-8 text: the platform's string length.
size_t utf16Length(std::string_view text);
// The byte offset in a UTF-8 text of a position counted in UTF-16 code units (clamped to the text).
size_t byteOffsetOfUtf16(std::string_view text, size_t units);

}  // namespace ui
