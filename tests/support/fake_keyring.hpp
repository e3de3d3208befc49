// An in-memory keyring whose calls can be made to fail, for the rules around a stored secret.
#pragma once

#include <map>
#include <mutex>
#include <utility>

#include "app/services.hpp"

namespace testing_support {

// Keeps secrets in a map keyed by the (service, account) pair, with one mutex held for the whole
// of each call. A raised fail flag returns its error before the map is touched, so a failed set or
// remove leaves the earlier secret in place.
class FakeKeyring : public app::Keyring {
 public:
  Result<std::optional<std::string>> get(const std::string& service, const std::string& account) override {
    std::lock_guard l(m);
    if (fail_get) return err("the keyring is locked");
    auto it = items.find({service, account});
    // A missing item is a success holding an empty optional, which callers can tell apart from the
    // error of a failing keyring.
    if (it == items.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Result<void> set(const std::string& service, const std::string& account, const std::string& secret) override {
    std::lock_guard l(m);
    if (fail_set) return err("the keyring refused the item");
    items[{service, account}] = secret;
    return {};
  }
  Result<void> remove(const std::string& service, const std::string& account) override {
    std::lock_guard l(m);
    if (fail_remove) return err("the keyring refused the removal");
    // Erasing an absent key does nothing, so removing twice succeeds both times.
    items.erase({service, account});
    return {};
  }

  std::mutex m;
  std::map<std::pair<std::string, std::string>, std::string> items;
  bool fail_get = false, fail_set = false, fail_remove = false;
};

}  // namespace testing_support
