#pragma once
// The credential store: every secret of the program lives here, in the
// Secret Service, never in a database or a file.
//
// Entries are (service, account) pairs. Writes go under kService; a read that
// misses there looks under kLegacyService and moves what it finds; removals
// clear both. The size limits are enforced here, before the backend sees a
// call, so chunking and the too-long error behave the same on every backend.
// Every operation blocks; none takes a lock of its own. Secrets never reach a
// log line, only their byte counts.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

namespace quorvane::auth {

inline constexpr std::string_view kService = "com.quorvane";
inline constexpr std::string_view kLegacyService = "com.ambrelatte";

// Limits of one entry, in bytes.
inline constexpr std::size_t kMaxUserBytes = 513;
inline constexpr std::size_t kMaxTargetBytes = 32767;
inline constexpr std::size_t kMaxSecretUtf16Bytes = 2560;
// A provider API key's own limit, in place of the UTF-16 one: that one
// belongs to another platform's store, which the Secret Service does not
// share, and would cut the keys the key commands accept down to 1280 bytes.
inline constexpr std::size_t kMaxProviderKeyBytes = 10240;
// A provider's OAuth payload is stored whole up to this many bytes, else in
// pieces of at most this size.
inline constexpr std::size_t kChunkBytes = 1024;
inline constexpr std::size_t kMaxChunks = 512;
// How long one call to the Secret Service may take before it counts as no
// storage access (a locked collection waiting for a prompt nobody answers).
inline constexpr std::chrono::milliseconds kSecretServiceTimeout{5000};

class KeyringError {
 public:
  enum class Kind {
    kPlatformFailure,
    kNoStorageAccess,
    kNoEntry,
    kBadEncoding,
    kTooLong,
    kInvalid
  };

  static KeyringError platform_failure(std::string cause) {
    return {Kind::kPlatformFailure, std::move(cause)};
  }
  static KeyringError no_storage_access(std::string cause) {
    return {Kind::kNoStorageAccess, std::move(cause)};
  }
  static KeyringError no_entry() { return {Kind::kNoEntry, {}}; }
  static KeyringError bad_encoding() { return {Kind::kBadEncoding, {}}; }
  static KeyringError too_long(std::string attribute, std::size_t limit) {
    KeyringError e{Kind::kTooLong, std::move(attribute)};
    e.limit_ = limit;
    return e;
  }
  static KeyringError invalid(std::string attribute, std::string reason) {
    KeyringError e{Kind::kInvalid, std::move(attribute)};
    e.reason_ = std::move(reason);
    return e;
  }

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] bool is_no_entry() const { return kind_ == Kind::kNoEntry; }
  // "No matching entry found in secure storage", "Couldn't access platform
  // secure storage: ...", "Attribute 'user' is longer than platform limit of
  // 513 chars", "Attribute target is invalid: cannot be empty", ...
  [[nodiscard]] std::string text() const;

  friend bool operator==(const KeyringError&, const KeyringError&) = default;

 private:
  KeyringError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;  // the cause, or the attribute's name
  std::size_t limit_ = 0;
  std::string reason_;
};

template <class T>
using KeyringResult = tl::expected<T, KeyringError>;

// One place where entries are kept. Calls may come from any thread.
class SecretBackend {
 public:
  virtual ~SecretBackend() = default;
  // The secret; the no-entry error when missing.
  virtual KeyringResult<std::string> read(std::string_view service, std::string_view account) = 0;
  virtual KeyringResult<void> write(std::string_view service, std::string_view account,
                                    std::string_view secret) = 0;
  // The no-entry error when missing.
  virtual KeyringResult<void> remove(std::string_view service, std::string_view account) = 0;
};

// The Secret Service of the session bus through libsecret. No session bus, no
// Secret Service, or a call that does not finish within `timeout` (a locked
// collection) gives the no-storage-access error.
std::shared_ptr<SecretBackend> make_secret_service_backend(
    std::chrono::milliseconds timeout = kSecretServiceTimeout);

// Entries in memory, for tests: calls are recorded, and `fail` may turn any
// call into an error.
class MemoryBackend final : public SecretBackend {
 public:
  enum class Op { kRead, kWrite, kRemove };
  struct Call {
    Op op;
    std::string service;
    std::string account;
  };
  using FailHook = std::function<std::optional<KeyringError>(Op, std::string_view service,
                                                             std::string_view account)>;

  KeyringResult<std::string> read(std::string_view service, std::string_view account) override;
  KeyringResult<void> write(std::string_view service, std::string_view account,
                            std::string_view secret) override;
  KeyringResult<void> remove(std::string_view service, std::string_view account) override;

  void set_fail(FailHook hook);
  // Direct access, bypassing the hook and the record.
  void put(std::string_view service, std::string_view account, std::string secret);
  [[nodiscard]] std::optional<std::string> get(std::string_view service,
                                               std::string_view account) const;
  [[nodiscard]] std::vector<Call> calls() const;
  void clear_calls();
  [[nodiscard]] std::size_t size() const;

 private:
  std::optional<KeyringError> injected(Op op, std::string_view service, std::string_view account);
  mutable std::mutex m_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::vector<Call> calls_;
  FailHook fail_;
};

// The backend every operation below uses: the Secret Service unless replaced.
std::shared_ptr<SecretBackend> backend();
// Replaces it (tests, and front ends that bring their own); null restores the
// Secret Service.
void set_backend(std::shared_ptr<SecretBackend> backend);

// ---- provider API keys (account "provider_{id}") --------------------------
// None when neither service holds the key.
KeyringResult<std::optional<std::string>> read_provider_key(std::string_view provider_id);
KeyringResult<bool> provider_key_exists(std::string_view provider_id);
// A key over kMaxProviderKeyBytes is the too-long error of "password".
KeyringResult<void> write_provider_key(std::string_view provider_id, std::string_view key);
// A missing key counts as success.
KeyringResult<void> remove_provider_key(std::string_view provider_id);

// ---- provider OAuth payloads ("provider_{id}_oauth", chunked when long) ----
// None when the manifest account is missing; a missing piece of a chunked
// payload is the no-entry error.
KeyringResult<std::optional<std::string>> read_provider_oauth_tokens(std::string_view provider_id);
// Removes the earlier entries first; a payload that needs more than 512
// pieces is refused before anything is touched.
KeyringResult<void> write_provider_oauth_tokens(std::string_view provider_id,
                                                std::string_view payload);
// Missing entries count as success.
KeyringResult<void> remove_provider_oauth_tokens(std::string_view provider_id);

// ---- product sign-in secrets ("oauth_{kind}": access, refresh, provider_config)
KeyringResult<std::optional<std::string>> read_oauth_token(std::string_view kind);
KeyringResult<void> write_oauth_token(std::string_view kind, std::string_view secret);
// A token that is not stored is the no-entry error.
KeyringResult<void> remove_oauth_token(std::string_view kind);

// The pieces a payload is cut into: whole UTF-8 characters, none empty, each
// at most kChunkBytes unless one character alone is longer.
std::vector<std::string_view> split_chunks(std::string_view payload);
// The count after "chunked:": ASCII digits with an optional leading "+".
KeyringResult<std::size_t> parse_chunk_count(std::string_view text);
// A manifest's text after "chunked:": the count, and where its pieces
// start (0, or kMaxChunks after "@512"); any other "@" stays in the count.
std::pair<std::string_view, std::size_t> split_chunk_base(std::string_view text);

}  // namespace quorvane::auth
