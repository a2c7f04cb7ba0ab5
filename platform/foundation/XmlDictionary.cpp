/*
 * Turns XML text into nested dictionaries through expat's callbacks. dictionaryFromXml runs the
 * parser over a Builder: onStart pushes an element, onText gathers its characters, and onEnd pops
 * it and hangs it on its parent. The two stacks in Builder grow and shrink together, so their tops
 * describe the same element.
 */
#include "platform/foundation/XmlDictionary.h"

#include <expat.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/StringFormat.h"

namespace foundation {

namespace {

struct Builder {
  std::vector<std::pair<std::string, Value>> open;  // element name, its dictionary
  std::vector<std::string> texts;                   // per open element
  Value document = Value::dictionary();
};

// Three children named "b" are stored first as one dictionary, then as the array [b1, b2], then as
// [b1, b2, b3].
void addChild(Value& parent, const std::string& name, const Value& child) {
  auto* entries = parent.asDictionary();
  Value* existing = entries->find(name);
  if (!existing) {
    entries->set(name, child);
  } else if (existing->isArray()) {
    existing->asArray()->push_back(child);
  } else {
    Value list = Value::array();
    list.asArray()->push_back(*existing);
    list.asArray()->push_back(child);
    *existing = list;
  }
}

void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char** attributes) {
  auto* b = static_cast<Builder*>(user);
  Value element = Value::dictionary();
  // Expat passes names and values alternately and ends the list with a null pointer, hence the
  // step of two.
  for (int i = 0; attributes[i]; i += 2)
    element.asDictionary()->set(attributes[i], Value(std::string(attributes[i + 1])));
  b->open.emplace_back(name, element);
  b->texts.emplace_back();
}

void XMLCALL onEnd(void* user, const XML_Char*) {
  auto* b = static_cast<Builder*>(user);
  auto [name, element] = std::move(b->open.back());
  b->open.pop_back();
  std::string text = std::move(b->texts.back());
  b->texts.pop_back();
  if (!text.empty()) element.asDictionary()->set("text", Value(std::move(text)));
  // After the pop, the top of the stack is the parent; an empty stack means the root has closed
  // and goes into the document.
  addChild(b->open.empty() ? b->document : b->open.back().second, name, element);
}

void XMLCALL onText(void* user, const XML_Char* text, int length) {
  auto* b = static_cast<Builder*>(user);
  // Expat may deliver one run in several pieces, so they are appended: "x", a child, then "y" give
  // "xy".
  if (!b->texts.empty()) b->texts.back().append(text, static_cast<size_t>(length));
}

// Refuses any external entity reference: nothing outside the text is read.
int XMLCALL onExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  return XML_STATUS_ERROR;
}

}  // namespace

Result<Value> dictionaryFromXml(std::string_view text) {
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"),
                                                                                       &XML_ParserFree);
  if (!parser) return Result<Value>::failure("no XML parser");
  Builder builder;
  XML_SetUserData(parser.get(), &builder);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onText);
  XML_SetExternalEntityRefHandler(parser.get(), onExternalEntity);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  // XML_TRUE marks the final piece, so empty text or an unclosed element is an error.
  if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK) {
    return Result<Value>::failure(stringWithFormat("XML at line %lu: %s",
                                                   static_cast<unsigned long>(XML_GetCurrentLineNumber(parser.get())),
                                                   XML_ErrorString(XML_GetErrorCode(parser.get()))));
  }
  return builder.document;
}

}  // namespace foundation
