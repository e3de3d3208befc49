// State an area keeps for the life of the process (the listening state, the live lookup, a test's
// stand-in engine), one object per C++ type. Start-up puts each in; the area's commands find their
// own by type, so the command layer carries them without knowing any of them. Copies share the
// objects (a worker holding a copy of the context keeps them alive).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace app {

class AreaState {
 public:
  // A store holding the objects given: AreaState::with(live, listen).
  template <class... T>
  static AreaState with(std::shared_ptr<T>... objects) {
    AreaState s;
    (s.put(std::move(objects)), ...);
    return s;
  }

  // Puts `object` in, replacing an earlier one of the same type. Not for use while commands run:
  // start-up and tests fill the store before the dispatcher hands it out.
  template <class T>
  void put(std::shared_ptr<T> object) {
    const std::type_index key(typeid(T));
    for (auto& [k, v] : slots_)
      if (k == key) {
        v = std::move(object);
        return;
      }
    slots_.emplace_back(key, std::move(object));
  }

  // The object of type T; null when none was put in.
  template <class T>
  std::shared_ptr<T> find() const {
    const std::type_index key(typeid(T));
    for (const auto& [k, v] : slots_)
      if (k == key) return std::static_pointer_cast<T>(v);
    return nullptr;
  }

  // The object of type T; a missing one is a wiring fault of start-up, reported as an exception
  // the dispatcher turns into the command's error.
  template <class T>
  T& get() const {
    return *share<T>();
  }

  // The same, shared: for a worker that must keep the object for as long as it runs.
  template <class T>
  std::shared_ptr<T> share() const {
    auto found = find<T>();
    if (!found) throw std::logic_error(std::string("area state missing: ") + typeid(T).name());
    return found;
  }

 private:
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> slots_;
};

}  // namespace app
