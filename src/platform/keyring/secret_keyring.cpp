/*
 * Turns each keyring call into one blocking libsecret call. Reading, storing and removing all pass
 * the same schema and the same "service" and "account" pair, so what one stores the others find. A
 * libsecret error becomes a failed Result whose text is built in one place, which also frees the
 * error.
 */
#include "platform/keyring/secret_keyring.hpp"

#include <libsecret/secret.h>

#include <string>

namespace platform {
namespace {

// libsecret matches the schema's name as well as the attributes, so changing either hides the
// secrets already stored.
const SecretSchema* schema() {
  static const SecretSchema s = {"org.orvane.Orvane.Secret",
                                 SECRET_SCHEMA_NONE,
                                 {
                                     {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 },
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// The error's own text names the bus or the collection, never the secret.
std::string failure(const char* what, GError* error) {
  std::string text = std::string("The keyring could not ") + what;
  if (error && error->message && *error->message) text += std::string(": ") + error->message;
  if (error) g_error_free(error);
  return text;
}

class SecretKeyring final : public app::Keyring {
 public:
  Result<std::optional<std::string>> get(const std::string& service, const std::string& account) override {
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                                               account.c_str(), nullptr);
    if (error) return err(failure("be read", error));
    // Null without an error means no such item: a success holding an empty optional, distinct from
    // a failed read.
    if (!found) return std::optional<std::string>{};
    std::string secret(found);
    // libsecret's own buffer must go back through its own free function, which also wipes it.
    secret_password_free(found);
    return std::optional<std::string>{std::move(secret)};
  }

  Result<void> set(const std::string& service, const std::string& account, const std::string& secret) override {
    GError* error = nullptr;
    // For display only, e.g. "Orvane: mail (anna)"; lookups go by the attributes. An item with the
    // same pair is replaced.
    const std::string label = "Orvane: " + service + " (" + account + ")";
    const gboolean ok =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
                                   "service", service.c_str(), "account", account.c_str(), nullptr);
    if (error || !ok) return err(failure("store the secret", error));
    return {};
  }

  Result<void> remove(const std::string& service, const std::string& account) override {
    GError* error = nullptr;
    // The returned flag is also false when nothing matched, so only `error` decides: removing an
    // absent secret succeeds.
    secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(),
                               nullptr);
    if (error) return err(failure("remove the secret", error));
    return {};
  }
};

}  // namespace

std::shared_ptr<app::Keyring> secret_keyring() { return std::make_shared<SecretKeyring>(); }

}  // namespace platform
