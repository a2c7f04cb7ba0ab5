#pragma once

#include <string_view>

#include "platform/foundation/Value.h"

namespace foundation {

// XML text as dictionaries: the document is a dictionary holding its root element under the
// element's name; each element is a dictionary of its attributes (texts) and its children (a
// child's dictionary under its name, several children of one name as an array of them in order),
// with its character data under "text" when it has any. Entities are decoded; no external entity
// or DTD is loaded. Malformed text is a failure that says where.
Result<Value> dictionaryFromXml(std::string_view text);

}  // namespace foundation
