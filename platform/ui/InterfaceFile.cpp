/*
 * Turns JSON descriptions of view trees into live objects and joins them by name. A mutex-guarded
 * registry maps class names to factories, and outlet and action names to setters and methods;
 * lookups first make sure the built-in classes are in it. Loading parses the text, then a Loader
 * walks the nodes, making each object and setting its properties while it only queues outlets and
 * actions. The queue runs once the whole tree exists, so a node may refer to an id that appears
 * later in the file, and awakeFromNib comes last. Problems in the file are logged.
 */
#include "platform/ui/InterfaceFile.h"

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Control.h"
#include "platform/ui/InterfaceLoading.h"
#include "platform/ui/View.h"

namespace ui {

// ---- the registry ----

namespace {

struct OutletEntry {
  InterfaceRegistry::Matcher matches;
  std::string name;
  InterfaceRegistry::OutletSetter set;
};

struct ActionEntry {
  InterfaceRegistry::Matcher matches;
  std::string name;
  InterfaceRegistry::ActionMethod call;
};

// One mutex guards all three tables. The vectors keep registration order, which matters because
// lookups take the first entry that fits. std::less<> lets a string_view be looked up without
// building a string.
struct Registry {
  std::mutex mutex;
  std::map<std::string, InterfaceRegistry::Factory, std::less<>> classes;
  std::vector<OutletEntry> outlets;
  std::vector<ActionEntry> actions;
};

// Created on the first call, so a registration from a static initializer in another source file
// works whatever order those run in.
Registry& registry() {
  static auto* r = new Registry();  // never destroyed: registrations come from statics
  return *r;
}

// Strips every trailing colon, so "onGo:" and "onGo" are the same action; applied both on
// registration and on lookup.
std::string withoutColon(std::string_view name) {
  std::string s(name);
  while (!s.empty() && s.back() == ':') s.pop_back();
  return s;
}

// Must run before the registry mutex is taken: the registration functions lock it themselves, and
// a std::mutex cannot be locked twice by one thread.
void ensureBuiltins() {
  static std::once_flag once;
  std::call_once(once, detail::registerBuiltinClasses);
}

}  // namespace

void InterfaceRegistry::registerClass(std::string className, Factory factory) {
  std::lock_guard lock(registry().mutex);
  registry().classes[std::move(className)] = std::move(factory);
}

void InterfaceRegistry::registerOutlet(Matcher matches, std::string name, OutletSetter setter) {
  std::lock_guard lock(registry().mutex);
  registry().outlets.push_back({std::move(matches), std::move(name), std::move(setter)});
}

void InterfaceRegistry::registerAction(Matcher matches, std::string name, ActionMethod method) {
  std::lock_guard lock(registry().mutex);
  registry().actions.push_back({std::move(matches), withoutColon(name), std::move(method)});
}

std::shared_ptr<Responder> InterfaceRegistry::make(std::string_view className) {
  ensureBuiltins();
  // The factory is copied out and called after the lock is released, so a constructor may itself
  // use the registry, for instance to load another interface file, without deadlock.
  Factory factory;
  {
    std::lock_guard lock(registry().mutex);
    auto it = registry().classes.find(className);
    if (it == registry().classes.end()) return nullptr;
    factory = it->second;
  }
  return factory();
}

bool InterfaceRegistry::knowsClass(std::string_view className) {
  ensureBuiltins();
  std::lock_guard lock(registry().mutex);
  return registry().classes.find(className) != registry().classes.end();
}

// The first registered entry whose name and matcher both fit is used, so a derived class must
// register its entry before its base does when they share a name. The matcher runs under the lock
// and must not call the registry; the setter runs after the lock is released. True means that a
// setter ran, not that the value had the member's type.
bool InterfaceRegistry::setOutlet(Responder& object, std::string_view name, const std::shared_ptr<Responder>& value) {
  ensureBuiltins();
  OutletSetter setter;
  {
    std::lock_guard lock(registry().mutex);
    for (const OutletEntry& e : registry().outlets)
      if (e.name == name && e.matches(object)) {
        setter = e.set;
        break;
      }
  }
  if (!setter) return false;
  setter(object, value);
  return true;
}

InterfaceRegistry::ActionMethod InterfaceRegistry::action(Responder& target, std::string_view name) {
  ensureBuiltins();
  const std::string wanted = withoutColon(name);
  std::lock_guard lock(registry().mutex);
  for (const ActionEntry& e : registry().actions)
    if (e.name == wanted && e.matches(target)) return e.call;
  return nullptr;
}

// ---- loading ----

namespace {

using detail::Json;

// State of one load. Queued connections capture `this`, so the Loader must stay where it is until
// they have run.
struct Loader {
  detail::InterfaceLog log;
  std::shared_ptr<Responder> owner;
  std::map<std::string, std::shared_ptr<Responder>> ids;
  std::vector<std::shared_ptr<Responder>> made;
  std::vector<std::function<void()>> connections;  // run once every object exists

  // "owner" or an id; nullptr (logged) when unknown.
  std::shared_ptr<Responder> resolve(const std::string& ref) const {
    if (ref == "owner") return owner;
    if (auto it = ids.find(ref); it != ids.end()) return it->second;
    log.warn("no object with the id \"" + ref + "\"");
    return nullptr;
  }

  // `value` is a function so that a destination id is looked up when the connection runs, not when
  // it is read; by then the ids of the whole file are known.
  void connectOutlet(const std::string& sourceRef, const std::string& name,
                     std::function<std::shared_ptr<Responder>()> value) {
    connections.push_back([this, sourceRef, name, value] {
      if (sourceRef == "owner" && !owner) return;  // loaded without an owner
      std::shared_ptr<Responder> source = resolve(sourceRef);
      if (!source) return;
      if (!InterfaceRegistry::setOutlet(*source, name, value()))
        log.warn("no outlet \"" + name + "\" on " + (sourceRef == "owner" ? std::string("the owner") : sourceRef));
    });
  }

  // Handles two directions: "outlet" and "outlets" store this object in the owner or in the object
  // named by "of", while "connect" stores another object in an outlet of this one.
  void readOutlets(const Json& node, const std::shared_ptr<Responder>& object) {
    std::vector<const Json*> entries;
    if (auto it = node.find("outlet"); it != node.end()) entries.push_back(&*it);
    if (auto it = node.find("outlets"); it != node.end() && it->is_array())
      for (const Json& e : *it) entries.push_back(&e);
    for (const Json* e : entries) {
      if (e->is_string()) {
        connectOutlet("owner", e->get<std::string>(), [object] { return object; });
      } else if (e->is_object() && e->contains("name") && (*e)["name"].is_string()) {
        const std::string of = e->contains("of") && (*e)["of"].is_string() ? (*e)["of"].get<std::string>() : "owner";
        connectOutlet(of, (*e)["name"].get<std::string>(), [object] { return object; });
      } else {
        log.warn("an outlet must be a name or {\"name\": ..., \"of\": ...}");
      }
    }
    if (auto it = node.find("connect"); it != node.end() && it->is_object()) {
      for (auto& [name, target] : it->items()) {
        if (!target.is_string()) continue;
        const std::string ref = target.get<std::string>();
        connections.push_back([this, object, outlet = name, ref] {
          if (ref == "owner" && !owner) return;
          std::shared_ptr<Responder> value = resolve(ref);
          if (value && !InterfaceRegistry::setOutlet(*object, outlet, value))
            log.warn("no outlet \"" + outlet + "\" on an object of the file");
        });
      }
    }
  }

  // The bare "action" form is wrapped as {"action": ...} so that both forms share one path. The
  // wrapper has no "event" or "target", so this form takes the default event and the owner.
  void readActions(const Json& node, const std::shared_ptr<Responder>& object) {
    std::vector<Json> entries;
    if (auto it = node.find("action"); it != node.end()) entries.push_back(Json{{"action", *it}});
    if (auto it = node.find("actions"); it != node.end() && it->is_array())
      for (const Json& e : *it) entries.push_back(e);
    for (const Json& e : entries) {
      if (!e.is_object() || !e.contains("action") || !e["action"].is_string()) {
        log.warn("an action needs a name");
        continue;
      }
      auto control = std::dynamic_pointer_cast<Control>(object);
      if (!control) {
        log.warn("actions can only be wired from controls");
        continue;
      }
      unsigned events = detail::defaultEventFor(*object);
      if (e.contains("event") && !detail::readEvents(e["event"], events)) {
        log.warn("unknown control event");
        continue;
      }
      const std::string name = e["action"].get<std::string>();
      const std::string targetRef =
          e.contains("target") && e["target"].is_string() ? e["target"].get<std::string>() : "owner";
      connections.push_back([this, control, events, name, targetRef] {
        if (targetRef == "owner" && !owner) return;
        std::shared_ptr<Responder> target = resolve(targetRef);
        if (!target) return;
        InterfaceRegistry::ActionMethod method = InterfaceRegistry::action(*target, name);
        if (!method) {
          log.warn("no action \"" + name + "\" on " + (targetRef == "owner" ? std::string("the owner") : targetRef));
          return;
        }
        // The handler keeps only a weak reference: a target that owns the control would otherwise
        // form a cycle and not be freed. Once the target is gone, the event does nothing.
        std::weak_ptr<Responder> weakTarget = target;
        control->addTarget(
            target.get(),
            [weakTarget, method](Control& sender, const Event*) {
              if (auto t = weakTarget.lock()) method(*t, &sender);
            },
            events);
      });
    }
  }

  std::shared_ptr<Responder> build(const Json& node) {
    if (!node.is_object()) {
      log.warn("an object must be a JSON object");
      return nullptr;
    }
    std::string className = "View";
    if (auto it = node.find("class"); it != node.end() && it->is_string()) className = it->get<std::string>();
    std::shared_ptr<Responder> object = detail::makeObject(className, node);
    if (!object) {
      log.warn("unknown class \"" + className + "\", made as a View");
      object = std::make_shared<View>();
    }
    made.push_back(object);
    // A repeated id refers to the object built last; a child is built after its parent.
    if (auto it = node.find("id"); it != node.end() && it->is_string()) ids[it->get<std::string>()] = object;
    detail::applyProperties(*object, node, log);
    if (auto it = node.find("subviews"); it != node.end()) {
      auto view = std::dynamic_pointer_cast<View>(object);
      if (!view || !it->is_array()) {
        log.warn("subviews need a view and a list");
      } else {
        // A child that is not a View is not attached, though it stays in `made` and, with an id,
        // in `ids`, so connections can reach it and it is woken.
        for (const Json& child : *it)
          if (auto sub = std::dynamic_pointer_cast<View>(build(child))) view->addSubview(sub);
      }
    }
    // The children have queued their connections by now, so when a parent and its child name the
    // same outlet, the parent's is set last and stays.
    readOutlets(node, object);
    readActions(node, object);
    return object;
  }

  std::vector<std::shared_ptr<Responder>> load(const Json& root) {
    std::vector<std::shared_ptr<Responder>> top;
    const Json* objects = nullptr;
    if (root.is_object() && root.contains("objects")) objects = &root["objects"];
    if (!objects || !objects->is_array()) {
      log.warn("no \"objects\" list");
      return top;
    }
    for (const Json& node : *objects)
      if (auto object = build(node)) top.push_back(object);
    // File-level connections are queued behind those of the nodes and so override them.
    if (auto it = root.find("connections"); it != root.end() && it->is_array()) {
      for (const Json& c : *it) {
        if (!c.is_object() || !c.contains("outlet") || !c.contains("destination")) {
          log.warn("a connection needs an outlet and a destination");
          continue;
        }
        const std::string source = c.contains("source") ? c["source"].get<std::string>() : "owner";
        const std::string destination = c["destination"].get<std::string>();
        connectOutlet(source, c["outlet"].get<std::string>(), [this, destination] { return resolve(destination); });
      }
    }
    for (auto& connect : connections) connect();
    // Only now have all connections run, so awakeFromNib may use the outlets. Parents are woken
    // before their children.
    for (const auto& object : made) object->awakeFromNib();
    return top;
  }
};

// A file that cannot be opened gives an empty string, which then fails as invalid JSON.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::vector<std::shared_ptr<Responder>> loadInterfaceFromText(std::string_view text,
                                                              const std::shared_ptr<Responder>& owner,
                                                              std::string_view name) {
  ensureBuiltins();
  Loader loader;
  loader.log.file = std::string(name);
  loader.owner = owner;
  // The last argument turns parse exceptions off: malformed text yields a discarded value instead.
  Json root = Json::parse(text.begin(), text.end(), nullptr, false);
  if (root.is_discarded()) {
    loader.log.warn("not valid JSON");
    return {};
  }
  // The file is input we do not control: a value of an unexpected kind must not escape as an
  // exception of the JSON library.
  try {
    return loader.load(root);
  } catch (const std::exception& error) {
    loader.log.warn(std::string("unreadable: ") + error.what());
    return {};
  }
}

std::vector<std::shared_ptr<Responder>> loadInterfaceFile(std::string_view name,
                                                          const std::shared_ptr<Responder>& owner) {
  const std::optional<std::string> path = foundation::AppHome::pathForResource(name, "json");
  if (!path) {
    FOUNDATION_LOG("Interface file %.*s not found", static_cast<int>(name.size()), name.data());
    return {};
  }
  return loadInterfaceFromText(readFile(*path), owner, name);
}

bool interfaceFileExists(std::string_view name) {
  return foundation::AppHome::pathForResource(name, "json").has_value();
}

// With base "Menu" and phoneSuffix "_small" this gives "Menu_iPad" on a tablet and "Menu_small"
// otherwise.
std::string interfaceNameForIdiom(std::string_view base, std::string_view phoneSuffix) {
  return std::string(base) + std::string(foundation::Device::isTablet() ? std::string_view("_iPad") : phoneSuffix);
}

namespace detail {

void InterfaceLog::warn(const std::string& what) const {
  FOUNDATION_LOG("Interface file %s: %s", file.c_str(), what.c_str());
}

}  // namespace detail

}  // namespace ui
