#pragma once

#include <memory>
#include <mutex>
#include <utility>

// Single objects that live for the whole run: made on first use, under a lock, and never
// destroyed. The slot holding each instance is leaked on purpose, so no destructor runs at exit
// in an order nobody chose while other threads may still be using the object; a single object's
// queues are stopped explicitly instead.
//
// Two ways to use it:
//   - the helper:   auto model = foundation::sharedObject<Model>([] { return std::make_shared<Model>(); });
//   - a base class: class Model : public foundation::SharedObject<Model> { ... };  Model::sharedObject()
// Both use the same slot per type, so the first factory to run wins.

namespace foundation {

// The slot for type T. `Tag` separates two slots of the same type where that is ever wanted.
template <class T, class Tag = T>
class SharedSlot {
 public:
  template <class Factory>
  static std::shared_ptr<T> get(Factory&& factory) {
    Storage& storage = slot();
    std::lock_guard guard(storage.mutex);
    if (!storage.instance) storage.instance = std::forward<Factory>(factory)();
    return storage.instance;
  }

  // Test-only: forgets the instance so the next get() makes a new one. Holders of the old one
  // keep it alive until they let go.
  static void resetForTesting() {
    std::shared_ptr<T> old;
    Storage& storage = slot();
    {
      std::lock_guard guard(storage.mutex);
      old = std::move(storage.instance);
    }
  }

 private:
  struct Storage {
    std::mutex mutex;
    std::shared_ptr<T> instance;
  };
  static Storage& slot() {
    static auto* storage = new Storage;  // never destroyed
    return *storage;
  }
};

template <class T, class Factory>
std::shared_ptr<T> sharedObject(Factory&& factory) {
  return SharedSlot<T>::get(std::forward<Factory>(factory));
}

// CRTP base giving T a static sharedObject(). The instance comes from T::makeSharedObject() when
// T declares one, else from T's default constructor (befriend SharedObject<T> if it is private).
// A class that wants a reset hook in tests exposes resetSharedObject() itself.
template <class T>
class SharedObject {
 public:
  static std::shared_ptr<T> sharedObject() {
    return SharedSlot<T>::get([] {
      if constexpr (requires { T::makeSharedObject(); })
        return std::shared_ptr<T>(T::makeSharedObject());
      else
        return std::shared_ptr<T>(new T());
    });
  }

 protected:
  SharedObject() = default;
  ~SharedObject() = default;
  static void resetSharedObject() { SharedSlot<T>::resetForTesting(); }
};

}  // namespace foundation
