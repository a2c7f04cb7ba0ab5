#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Responder.h"

// Interface files: our own JSON files among the resources ("Name.json", found like any other
// resource) that describe view trees, with their outlets and actions by name. Loading one
// makes its objects, sets their properties, connects the outlets (on the owner or on objects of
// the file) and the actions (target-action on controls), calls awakeFromNib on each object
// made, and returns the top-level objects in the file's order: the "first object" is the first
// of them. Files of the tablet idiom carry the "_iPad" suffix (interfaceNameForIdiom).
//
// A file:
//   { "objects": [ { "class": "View", "id": "root", "frame": [0, 0, 480, 320],
//                    "frame" may also be {"phone": [...], "tablet": [...]} (any value may be),
//                    "backgroundColor": "#202020", "tag": 3, "outlet": "view",
//                    "subviews": [ { "class": "Button", "frame": [...], "image": "icon.png",
//                                    "titles": {"normal": "Go", "selected": "Stop"},
//                                    "outlet": "ui_btGo", "action": "onGo" } ] } ] }
// An "outlet" names a member of the owner that is set to the object; {"name": ..., "of": id}
// names one of another object of the file. "connect": {"dataSource": "owner", "delegate": id}
// sets outlets of the object itself. "actions": [{"event": "touchDown", "action": "onZoomIn",
// "target": "owner"}] wires control events ("action" alone uses the control's usual event:
// touch up inside for buttons, value changed for switches, segmented controls and sliders).
// Class properties are those of InterfaceProperties.cpp. Mistakes (an unknown class, outlet,
// action, image or key) are logged and skipped; a file that is missing or not JSON gives no
// objects.
//
// Classes take part by registering: the classes a file may name (with how to make one), and
// the outlets and action methods of every class that owns or is an object of a file. A class
// registers once, in a static of its source file:
//
//   const auto kInterface = ui::InterfaceClass<KFilterItemView2>("KFilterItemView2")
//       .outlet("ui_labelFilter", &KFilterItemView2::ui_labelFilter)
//       .action("onSelectFilter", &KFilterItemView2::onSelectFilter);
//
// (the source file is then linked whenever the class is used). Outlets and actions are found
// for an object by what it is (dynamic_cast), so a class inherits those of its bases. Action
// names are written with or without the platform's trailing ":".

namespace ui {

// Loads "name.json"; `owner` may be null (its outlets and actions are then skipped).
std::vector<std::shared_ptr<Responder>> loadInterfaceFile(std::string_view name,
                                                          const std::shared_ptr<Responder>& owner = nullptr);
// The same from text; `name` is only for the log.
std::vector<std::shared_ptr<Responder>> loadInterfaceFromText(std::string_view text,
                                                              const std::shared_ptr<Responder>& owner,
                                                              std::string_view name = "interface");
// The first top-level object as T (nullptr when there is none or it is not a T).
template <class T>
std::shared_ptr<T> loadFirstObject(std::string_view name, const std::shared_ptr<Responder>& owner = nullptr) {
  const auto objects = loadInterfaceFile(name, owner);
  return objects.empty() ? nullptr : std::dynamic_pointer_cast<T>(objects.front());
}
bool interfaceFileExists(std::string_view name);
// `base` + "_iPad" on the tablet idiom, `base` + `phoneSuffix` otherwise.
std::string interfaceNameForIdiom(std::string_view base, std::string_view phoneSuffix = {});

class InterfaceRegistry {
 public:
  using Factory = std::function<std::shared_ptr<Responder>()>;
  using Matcher = std::function<bool(Responder&)>;
  using OutletSetter = std::function<void(Responder& object, const std::shared_ptr<Responder>& value)>;
  using ActionMethod = std::function<void(Responder& target, Responder* sender)>;

  static void registerClass(std::string className, Factory factory);
  static void registerOutlet(Matcher matches, std::string name, OutletSetter setter);
  static void registerAction(Matcher matches, std::string name, ActionMethod method);

  static std::shared_ptr<Responder> make(std::string_view className);
  static bool knowsClass(std::string_view className);
  // False when the object has no such outlet.
  static bool setOutlet(Responder& object, std::string_view name, const std::shared_ptr<Responder>& value);
  // The action method of the target (nullptr when it has none).
  static ActionMethod action(Responder& target, std::string_view name);
};

template <class T>
class InterfaceClass {
 public:
  // Outlets and actions only: a class that owns files but is never named in one.
  InterfaceClass() = default;
  // Files may name the class; an object of it is made with std::make_shared<T>().
  explicit InterfaceClass(std::string className) {
    InterfaceRegistry::registerClass(std::move(className), [] { return std::make_shared<T>(); });
  }
  // Files may name the class; an object of it is made by `make` (a class whose objects need a
  // deleter of their own, say).
  InterfaceClass(std::string className, std::function<std::shared_ptr<T>()> make) {
    InterfaceRegistry::registerClass(std::move(className), [make = std::move(make)] { return make(); });
  }

  template <class U>
  InterfaceClass& outlet(std::string name, std::shared_ptr<U> T::*member) {
    InterfaceRegistry::registerOutlet(matcher(), std::move(name),
                                      [member](Responder& object, const std::shared_ptr<Responder>& value) {
                                        dynamic_cast<T&>(object).*member = std::dynamic_pointer_cast<U>(value);
                                      });
    return *this;
  }
  template <class U>
  InterfaceClass& outlet(std::string name, std::weak_ptr<U> T::*member) {
    InterfaceRegistry::registerOutlet(matcher(), std::move(name),
                                      [member](Responder& object, const std::shared_ptr<Responder>& value) {
                                        dynamic_cast<T&>(object).*member = std::dynamic_pointer_cast<U>(value);
                                      });
    return *this;
  }
  InterfaceClass& outlet(std::string name, std::function<void(T&, const std::shared_ptr<Responder>&)> setter) {
    InterfaceRegistry::registerOutlet(matcher(), std::move(name),
                                      [setter](Responder& object, const std::shared_ptr<Responder>& value) {
                                        setter(dynamic_cast<T&>(object), value);
                                      });
    return *this;
  }
  InterfaceClass& action(std::string name, void (T::*method)()) {
    InterfaceRegistry::registerAction(
        matcher(), std::move(name), [method](Responder& target, Responder*) { (dynamic_cast<T&>(target).*method)(); });
    return *this;
  }
  InterfaceClass& action(std::string name, void (T::*method)(Responder* sender)) {
    InterfaceRegistry::registerAction(matcher(), std::move(name), [method](Responder& target, Responder* sender) {
      (dynamic_cast<T&>(target).*method)(sender);
    });
    return *this;
  }

 private:
  static InterfaceRegistry::Matcher matcher() {
    return [](Responder& object) { return dynamic_cast<T*>(&object) != nullptr; };
  }
};

}  // namespace ui
