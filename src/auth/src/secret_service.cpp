// The Secret Service backend (libsecret). Each call runs libsecret's
// synchronous API on the calling thread with a cancellable that a timer
// cancels after the time limit: a locked collection waits for a prompt that
// may never be answered, and the caller must get an error instead of a hang.

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "auth/keyring.hpp"

namespace quorvane::auth {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.quorvane.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Cancels `cancellable` unless finished within `timeout`.
class Deadline {
 public:
  Deadline(GCancellable* cancellable, std::chrono::milliseconds timeout)
      : thread_([this, cancellable, timeout] {
          std::unique_lock lk(m_);
          if (!cv_.wait_for(lk, timeout, [this] { return done_; })) {
            expired_ = true;
            g_cancellable_cancel(cancellable);
          }
        }) {}
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  ~Deadline() { finish(); }
  // True when the time ran out.
  bool finish() {
    {
      std::lock_guard lk(m_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    return expired_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  bool expired_ = false;
  std::thread thread_;
};

// What a GError of libsecret or of the bus means to the caller.
KeyringError from_gerror(GError* error, bool expired) {
  std::string message = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  if (expired) return KeyringError::no_storage_access("the Secret Service did not answer in time (locked?)");
  const bool secret_domain = error != nullptr && error->domain == SECRET_ERROR;
  if (secret_domain && error->code != SECRET_ERROR_IS_LOCKED) return KeyringError::platform_failure(message);
  // The bus, the service or the unlocked collection is not there.
  return KeyringError::no_storage_access(message);
}

class SecretServiceBackend final : public SecretBackend {
 public:
  explicit SecretServiceBackend(std::chrono::milliseconds timeout) : timeout_(timeout) {}

  // A search that may unlock, so that an entry in a locked collection is
  // reported as out of reach instead of missing.
  KeyringResult<std::string> read(std::string_view service, std::string_view account) override {
    const std::string s(service), a(account);
    GCancellable* cancel = g_cancellable_new();
    GError* error = nullptr;
    Deadline deadline(cancel, timeout_);
    GList* items = nullptr;
    SecretService* svc = secret_service_get_sync(SECRET_SERVICE_NONE, cancel, &error);
    if (svc != nullptr) {
      GHashTable* attrs = secret_attributes_build(schema(), "service", s.c_str(), "account", a.c_str(), nullptr);
      items = secret_service_search_sync(
          svc, schema(), attrs, static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
          cancel, &error);
      g_hash_table_unref(attrs);
      g_object_unref(svc);
    }
    const bool expired = deadline.finish();
    KeyringResult<std::string> out = tl::unexpected(KeyringError::no_entry());
    if (error != nullptr || expired) {
      out = tl::unexpected(from_gerror(error, expired));
    } else if (items != nullptr) {
      auto* item = static_cast<SecretItem*>(items->data);
      SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
      if (value == nullptr) {
        out = tl::unexpected(KeyringError::no_storage_access("the keyring holding the entry is locked"));
      } else {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        out = std::string(bytes, length);
        secret_value_unref(value);
      }
    }
    g_list_free_full(items, g_object_unref);
    if (error != nullptr) g_error_free(error);
    g_object_unref(cancel);
    return out;
  }

  KeyringResult<void> write(std::string_view service, std::string_view account, std::string_view secret) override {
    const std::string s(service), a(account), value(secret);
    const std::string label = a + "." + s;
    GCancellable* cancel = g_cancellable_new();
    GError* error = nullptr;
    Deadline deadline(cancel, timeout_);
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                   cancel, &error, "service", s.c_str(), "account", a.c_str(),
                                                   nullptr);
    const bool expired = deadline.finish();
    KeyringResult<void> out;
    if (!ok || error != nullptr || expired) out = tl::unexpected(from_gerror(error, expired));
    if (error != nullptr) g_error_free(error);
    g_object_unref(cancel);
    return out;
  }

  KeyringResult<void> remove(std::string_view service, std::string_view account) override {
    const std::string s(service), a(account);
    GCancellable* cancel = g_cancellable_new();
    GError* error = nullptr;
    Deadline deadline(cancel, timeout_);
    const gboolean removed =
        secret_password_clear_sync(schema(), cancel, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
    const bool expired = deadline.finish();
    KeyringResult<void> out;
    if (error != nullptr || expired) {
      out = tl::unexpected(from_gerror(error, expired));
    } else if (!removed) {
      out = tl::unexpected(KeyringError::no_entry());
    }
    if (error != nullptr) g_error_free(error);
    g_object_unref(cancel);
    return out;
  }

 private:
  std::chrono::milliseconds timeout_;
};

}  // namespace

std::shared_ptr<SecretBackend> make_secret_service_backend(std::chrono::milliseconds timeout) {
  return std::make_shared<SecretServiceBackend>(timeout);
}

}  // namespace quorvane::auth
