#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

// Inside the interface-file loader: reading values of a file and setting the properties of the
// built-in classes. See InterfaceFile.h for the format.

namespace ui {

class Responder;
class Font;

namespace detail {

using Json = nlohmann::ordered_json;

// What one file's loading needs to report: its name, for the log.
struct InterfaceLog {
  std::string file;
  void warn(const std::string& what) const;
};

// A value written per idiom ({"phone": ..., "tablet": ...}) resolved for the current idiom;
// any other value is itself.
const Json& forIdiom(const Json& value);

bool readNumber(const Json& value, float& out);
bool readRect(const Json& value, Rect& out);
bool readSize(const Json& value, Size& out);
bool readPoint(const Json& value, Point& out);
bool readInsets(const Json& value, EdgeInsets& out);
// "#rrggbb", "#rrggbbaa", "clear", "black", "white", "gray", "red", "green", "blue",
// [r, g, b] or [r, g, b, a] from 0 to 1, {"white": w, "alpha": a}, {"rgb255": [r, g, b], "alpha": a}.
bool readColor(const Json& value, Color& out);
// {"name": "Trebuchet MS", "size": 12}, {"system": 12}, {"boldSystem": 12}, {"italicSystem": 12}.
bool readFont(const Json& value, Font& out);
// A name of the table or a number.
bool readEvents(const Json& value, unsigned& out);

// Keys the loader itself reads, so that properties do not report them as unknown.
const std::set<std::string>& loaderKeys();

// A new object of the class (a built-in class may read settings that only construction takes,
// such as a button's type); nullptr for an unknown class.
std::shared_ptr<Responder> makeObject(const std::string& className, const Json& spec);

// Sets the properties of `object` (by what it is) from `spec`; unknown keys are logged.
void applyProperties(Responder& object, const Json& spec, const InterfaceLog& log);

// The control event an "action" without an "event" stands for.
unsigned defaultEventFor(const Responder& object);

void registerBuiltinClasses();

}  // namespace detail
}  // namespace ui
