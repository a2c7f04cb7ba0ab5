/*
 * Writes a point as text and reads it back. The reader moves one index, at, through the text:
 * expect takes a given character and readFloat a number, and both pass over blanks first, so each
 * step of the chain starts where the last one stopped. The first step that fails ends the chain.
 */
#include "platform/ui/PointString.h"

#include <charconv>
#include <string>

#include "platform/foundation/Log.h"

namespace ui {

namespace {

void appendFloat(std::string& text, float value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  text.append(buffer, result.ptr);
}

void skipBlanks(std::string_view text, std::size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;
}

bool readFloat(std::string_view text, std::size_t& at, float& value) {
  skipBlanks(text, at);
  // from_chars takes no leading "+", which the platform's reader accepts.
  if (at < text.size() && text[at] == '+') {
    ++at;
    // from_chars takes a minus itself, so without this test "+-5" would read as -5.
    if (at < text.size() && text[at] == '-') return false;
  }
  const auto result = std::from_chars(text.data() + at, text.data() + text.size(), value);
  if (result.ec != std::errc()) return false;
  at = static_cast<std::size_t>(result.ptr - text.data());
  skipBlanks(text, at);
  return true;
}

bool expect(std::string_view text, std::size_t& at, char c) {
  skipBlanks(text, at);
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

std::string stringFromPoint(Point point) {
  std::string text = "{";
  appendFloat(text, point.x);
  text += ", ";
  appendFloat(text, point.y);
  text += '}';
  return text;
}

Point pointFromString(std::string_view text) {
  std::size_t at = 0;
  Point p;
  if (expect(text, at, '{') && readFloat(text, at, p.x) && expect(text, at, ',') && readFloat(text, at, p.y) &&
      expect(text, at, '}')) {
    skipBlanks(text, at);
    // Text left after the closing brace, as in "{1, 2} 3", makes the reading fail.
    if (at == text.size()) return p;
  }
  FOUNDATION_LOG("Not a point: \"%.*s\"", static_cast<int>(text.size()), text.data());
  return {};
}

}  // namespace ui
