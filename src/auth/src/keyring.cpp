/*
 * Reads, writes and removes secrets through one replaceable backend, in layers. The public calls
 * build an account name, the keyring-secret helpers deal with the current and the legacy service,
 * and the entry helpers check names, sizes and encoding around the backend call. A long OAuth
 * payload is spread over numbered piece entries, and a manifest entry, written after them, says
 * how many there are and which of two index ranges holds them. The backend pointer is shared by
 * all operations behind one mutex, while the in-memory backend guards its own entries and call
 * record with another.
 */
#include "auth/keyring.hpp"

#include <charconv>
#include <limits>

#include "log/log.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::auth {
namespace {

spdlog::logger& logger() { return log::get("quorvane_lib::auth::keyring"); }

std::string provider_account(std::string_view id) { return "provider_" + std::string(id); }
std::string oauth_manifest_account(std::string_view id) {
  return "provider_" + std::string(id) + "_oauth";
}
// The index runs from 0 to 1023 over both sets. With an id of 487 bytes the longest name is 9 +
// 487 + 13 + 4 = 513 bytes, exactly kMaxUserBytes; a longer id has its highest indexes refused by
// check_names.
std::string chunk_account(std::string_view id, std::size_t i) {
  return "provider_" + std::string(id) + "_oauth_chunk_" + std::to_string(i);
}
std::string oauth_account(std::string_view kind) { return "oauth_" + std::string(kind); }

// Marks a manifest whose pieces lie in other entries. A stored value without this prefix is taken
// as the payload itself.
constexpr std::string_view kManifestPrefix = "chunked:";

// UTF-16 code units of a UTF-8 text; an invalid byte counts as one unit.
std::size_t utf16_units(std::string_view s) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < s.size();) {
    const int n = runtime::utf8_sequence(s, i);
    // A four-byte sequence lies outside the basic plane and needs a surrogate pair, so it counts
    // as two units; a valid shorter one needs one. "a€" is 4 bytes but 2 units.
    units += n == 4 ? 2 : 1;
    // A result that is not positive marks invalid input, and its magnitude is how far to step over
    // it.
    i += static_cast<std::size_t>(n > 0 ? n : -n);
  }
  return units;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const int n = runtime::utf8_sequence(s, i);
    if (n <= 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

// The account is checked first, so the later sum has at most 513 bytes from it. With the service
// names used here, 12 and 14 bytes long, the sum stays at or below 513 + 1 + 14 = 528, and only
// the account limit can be hit. An empty account is refused only together with an empty service.
std::optional<KeyringError> check_names(std::string_view service, std::string_view account) {
  if (account.size() > kMaxUserBytes) return KeyringError::too_long("user", kMaxUserBytes);
  if (account.empty() && service.empty()) return KeyringError::invalid("target", "cannot be empty");
  if (account.size() + 1 + service.size() > kMaxTargetBytes)
    return KeyringError::too_long("target", kMaxTargetBytes);
  return std::nullopt;
}

KeyringResult<std::string> read_entry(std::string_view service, std::string_view account) {
  if (auto e = check_names(service, account)) return tl::unexpected(*e);
  auto secret = backend()->read(service, account);
  // Checked on reading because a backend may hold bytes that did not come through this code.
  // Callers can therefore rely on valid UTF-8 in every secret that read_entry returns.
  if (secret && !valid_utf8(*secret)) return tl::unexpected(KeyringError::bad_encoding());
  return secret;
}

// Which size limit an entry's secret has.
enum class SecretLimit { kUtf16, kProviderKey };

std::optional<KeyringError> check_secret(std::string_view secret, SecretLimit limit) {
  if (limit == SecretLimit::kProviderKey)
    return secret.size() > kMaxProviderKeyBytes
               ? std::optional(KeyringError::too_long("password", kMaxProviderKeyBytes))
               : std::nullopt;
  // Two bytes per unit make the limit 1280 units: 1280 ASCII characters give 2560 and pass, 1281
  // give 2562 and are refused. A UTF-8 byte never yields more than one unit, so an OAuth piece of
  // 1024 bytes needs at most 2048 and always fits.
  if (utf16_units(secret) * 2 > kMaxSecretUtf16Bytes)
    return KeyringError::too_long("password encoded as UTF-16", kMaxSecretUtf16Bytes);
  return std::nullopt;
}

KeyringResult<void> write_entry(std::string_view service, std::string_view account,
                                std::string_view secret, SecretLimit limit) {
  if (auto e = check_names(service, account)) return tl::unexpected(*e);
  if (auto e = check_secret(secret, limit)) return tl::unexpected(*e);
  return backend()->write(service, account, secret);
}

KeyringResult<void> remove_entry(std::string_view service, std::string_view account) {
  if (auto e = check_names(service, account)) return tl::unexpected(*e);
  return backend()->remove(service, account);
}

// None when neither service holds the account; a legacy entry is moved.
KeyringResult<std::optional<std::string>> read_keyring_secret(
    std::string_view account, SecretLimit limit = SecretLimit::kUtf16) {
  auto current = read_entry(kService, account);
  if (current) return std::optional<std::string>(std::move(*current));
  // Only a missing entry leads on to the legacy service. After any other error the current entry
  // may well exist, and falling back could hand out an outdated secret in its place.
  if (!current.error().is_no_entry()) return tl::unexpected(current.error());
  auto legacy = read_entry(kLegacyService, account);
  if (!legacy) {
    if (legacy.error().is_no_entry()) return std::optional<std::string>();
    return tl::unexpected(legacy.error());
  }
  // Best effort: a failed copy keeps the legacy entry and stays silent.
  if (write_entry(kService, account, *legacy, limit)) {
    (void)remove_entry(kLegacyService, account);
    // Logged once the copy is written, even if removing the legacy entry failed. Such a leftover
    // does no harm to reads, which find the current entry first.
    logger().info("Migrated keyring account '{}' from legacy service", account);
  }
  // The secret is returned whether or not the copy succeeded, so a store that refuses writes can
  // still serve legacy entries.
  return std::optional<std::string>(std::move(*legacy));
}

KeyringResult<void> write_keyring_secret(std::string_view account, std::string_view secret,
                                         SecretLimit limit = SecretLimit::kUtf16) {
  // A legacy entry of the same account is left alone; it is hidden from now on because reads try
  // kService first.
  return write_entry(kService, account, secret, limit);
}

// Clears both services; the result is that of the current one.
KeyringResult<void> remove_keyring_secret(std::string_view account) {
  (void)remove_entry(kLegacyService, account);
  return remove_entry(kService, account);
}

}  // namespace

std::string KeyringError::text() const {
  switch (kind_) {
    case Kind::kPlatformFailure:
      return "Platform secure storage failure: " + detail_;
    case Kind::kNoStorageAccess:
      return "Couldn't access platform secure storage: " + detail_;
    case Kind::kNoEntry:
      return "No matching entry found in secure storage";
    case Kind::kBadEncoding:
      return "Data is not UTF-8 encoded";
    case Kind::kTooLong:
      return "Attribute '" + detail_ + "' is longer than platform limit of " +
             std::to_string(limit_) + " chars";
    case Kind::kInvalid:
      return "Attribute " + detail_ + " is invalid: " + reason_;
  }
  // Every enumerator returns inside the switch, so this is reached only if kind_ holds a value
  // outside the enum.
  return detail_;
}

// ---- backend selection ------------------------------------------------------

namespace {
std::mutex& backend_mutex() {
  static std::mutex m;
  return m;
}
// Hands out a bare reference, so callers must hold backend_mutex() for as long as they use it.
std::shared_ptr<SecretBackend>& backend_slot() {
  static auto* slot =
      new std::shared_ptr<SecretBackend>();  // never destroyed: tasks may run during exit
  return *slot;
}
}  // namespace

// The Secret Service backend is made on first use, and the lock keeps two threads from making two.
// The caller gets its own shared pointer, so a backend replaced in the middle of a call lives
// until that call ends. Each entry operation asks again and picks up a replacement at once.
std::shared_ptr<SecretBackend> backend() {
  std::lock_guard lk(backend_mutex());
  auto& slot = backend_slot();
  if (!slot) slot = make_secret_service_backend();
  return slot;
}

void set_backend(std::shared_ptr<SecretBackend> b) {
  std::lock_guard lk(backend_mutex());
  // The previous backend may be destroyed right here with the mutex held, so a backend's
  // destructor must not call backend() or set_backend().
  backend_slot() = std::move(b);
}

// ---- memory backend -----------------------------------------------------------

std::optional<KeyringError> MemoryBackend::injected(Op op, std::string_view service,
                                                    std::string_view account) {
  // The hook is copied under the lock but run without it, so it may itself call get(), put() or
  // set_fail() without deadlock. The call is recorded first, which means that calls made to fail
  // also appear in calls().
  FailHook hook;
  {
    std::lock_guard lk(m_);
    calls_.push_back(Call{op, std::string(service), std::string(account)});
    hook = fail_;
  }
  if (hook) return hook(op, service, account);
  return std::nullopt;
}

KeyringResult<std::string> MemoryBackend::read(std::string_view service, std::string_view account) {
  // The lock is taken only after injected() has released it, since the mutex is not recursive.
  // Another thread may change the entries between the record and the lookup.
  if (auto e = injected(Op::kRead, service, account)) return tl::unexpected(*e);
  std::lock_guard lk(m_);
  auto it = entries_.find({std::string(service), std::string(account)});
  if (it == entries_.end()) return tl::unexpected(KeyringError::no_entry());
  return it->second;
}

KeyringResult<void> MemoryBackend::write(std::string_view service, std::string_view account,
                                         std::string_view secret) {
  if (auto e = injected(Op::kWrite, service, account)) return tl::unexpected(*e);
  std::lock_guard lk(m_);
  entries_[{std::string(service), std::string(account)}] = std::string(secret);
  return {};
}

KeyringResult<void> MemoryBackend::remove(std::string_view service, std::string_view account) {
  if (auto e = injected(Op::kRemove, service, account)) return tl::unexpected(*e);
  std::lock_guard lk(m_);
  // erase() returns the number of entries removed, so 0 means there was none; the callers above
  // depend on telling this case from a real failure.
  if (entries_.erase({std::string(service), std::string(account)}) == 0)
    return tl::unexpected(KeyringError::no_entry());
  return {};
}

void MemoryBackend::set_fail(FailHook hook) {
  std::lock_guard lk(m_);
  // An empty function turns the injected failures off again.
  fail_ = std::move(hook);
}
void MemoryBackend::put(std::string_view service, std::string_view account, std::string secret) {
  std::lock_guard lk(m_);
  entries_[{std::string(service), std::string(account)}] = std::move(secret);
}
std::optional<std::string> MemoryBackend::get(std::string_view service,
                                              std::string_view account) const {
  std::lock_guard lk(m_);
  auto it = entries_.find({std::string(service), std::string(account)});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}
std::vector<MemoryBackend::Call> MemoryBackend::calls() const {
  std::lock_guard lk(m_);
  // Returns a copy, so the caller can go through it while other threads add calls.
  return calls_;
}
void MemoryBackend::clear_calls() {
  std::lock_guard lk(m_);
  calls_.clear();
}
std::size_t MemoryBackend::size() const {
  std::lock_guard lk(m_);
  return entries_.size();
}

// ---- chunking -------------------------------------------------------------------

std::vector<std::string_view> split_chunks(std::string_view payload) {
  // The pieces are views into the payload, which must outlive them.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < payload.size()) {
    const int n = runtime::utf8_sequence(payload, i);
    const auto len = static_cast<std::size_t>(n > 0 ? n : -n);
    // Cuts before the character that would pass the limit. After 1023 ASCII bytes a two-byte
    // character would make 1025, so the piece ends at 1023 and the character opens the next one.
    // The test i > start prevents an empty piece when a single character is over the limit.
    if (i > start && i + len - start > kChunkBytes) {
      pieces.push_back(payload.substr(start, i - start));
      start = i;
    }
    i += len;
  }
  // The loop only stores a piece when another character follows, so the last one is added here. An
  // empty payload gives no pieces.
  if (i > start) pieces.push_back(payload.substr(start, i - start));
  return pieces;
}

std::pair<std::string_view, std::size_t> split_chunk_base(std::string_view text) {
  const auto at = text.rfind('@');
  if (at == std::string_view::npos) return {text, 0};
  // The second set of pieces is the only other place they lie.
  const std::size_t base = text.substr(at + 1) == std::to_string(kMaxChunks) ? kMaxChunks : 0;
  // "3@512" gives "3" and 512. "3@7" comes back whole with base 0, and parse_chunk_count then
  // refuses it because of the "@".
  return {base == 0 ? text : text.substr(0, at), base};
}

KeyringResult<std::size_t> parse_chunk_count(std::string_view text) {
  const auto invalid = [] {
    return tl::unexpected(
        KeyringError::invalid("provider OAuth chunk manifest", "invalid chunk count"));
  };
  // Taken off by hand because std::from_chars accepts no plus sign. Only one is dropped, so "++3"
  // fails the digit test.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return invalid();
  for (char c : text)
    if (c < '0' || c > '9') return invalid();
  std::uint64_t count = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
  // A number too large for 64 bits ends here as an invalid count, while 513 parses and fails the
  // limit below. Zero is accepted and stands for an empty payload.
  if (ec != std::errc() || end != text.data() + text.size()) return invalid();
  if (count > kMaxChunks)
    return tl::unexpected(
        KeyringError::invalid("provider OAuth chunk manifest", "exceeds maximum chunk count"));
  return static_cast<std::size_t>(count);
}

// ---- provider keys ------------------------------------------------------------------

KeyringResult<std::optional<std::string>> read_provider_key(std::string_view provider_id) {
  // The limit matters even for a read, because a legacy key is written again when it moves. A key
  // of 2000 ASCII bytes would fail the UTF-16 limit with 4000 and stay in the legacy service.
  auto key = read_keyring_secret(provider_account(provider_id), SecretLimit::kProviderKey);
  if (!key) {
    logger().error("Failed to read provider key provider_id='{}' from keyring: {}", provider_id,
                   key.error().text());
  } else if (*key) {
    logger().info("Retrieved provider key provider_id='{}' from keyring", provider_id);
  } else {
    logger().info("No provider key found in keyring for provider_id='{}'", provider_id);
  }
  return key;
}

KeyringResult<bool> provider_key_exists(std::string_view provider_id) {
  // Reads the whole key, so this check also moves a legacy entry and logs like any other read.
  auto key = read_provider_key(provider_id);
  if (!key) return tl::unexpected(key.error());
  logger().info("Checked provider key provider_id='{}' configured={}", provider_id,
                key->has_value());
  return key->has_value();
}

KeyringResult<void> write_provider_key(std::string_view provider_id, std::string_view key) {
  auto r = write_keyring_secret(provider_account(provider_id), key, SecretLimit::kProviderKey);
  if (r) logger().info("Stored provider key provider_id='{}' in keyring", provider_id);
  return r;
}

KeyringResult<void> remove_provider_key(std::string_view provider_id) {
  auto r = remove_keyring_secret(provider_account(provider_id));
  // A missing entry passes as success, so removing a key twice gives the same result.
  if (!r && !r.error().is_no_entry()) return r;
  logger().info("Deleted provider key provider_id='{}' from keyring", provider_id);
  return {};
}

// ---- provider OAuth payloads ------------------------------------------------------

KeyringResult<std::optional<std::string>> read_provider_oauth_tokens(std::string_view provider_id) {
  // A lambda, so that each early return still passes through the logging of the outcome below.
  auto read = [&]() -> KeyringResult<std::optional<std::string>> {
    auto manifest = read_keyring_secret(oauth_manifest_account(provider_id));
    if (!manifest) return manifest;
    if (!*manifest) {
      logger().info("Provider OAuth token manifest missing provider_id='{}'", provider_id);
      return manifest;
    }
    std::string_view value = **manifest;
    if (!value.starts_with(kManifestPrefix)) {
      logger().info("Provider OAuth token manifest found provider_id='{}' mode='single' bytes={}",
                    provider_id, value.size());
      return manifest;
    }
    // "chunked:3@512" means pieces 512, 513 and 514, and "chunked:3" means 0, 1 and 2. The count
    // is logged as stored, before it is parsed.
    const auto [count_text, base] = split_chunk_base(value.substr(kManifestPrefix.size()));
    logger().info("Provider OAuth token manifest found provider_id='{}' mode='chunked' chunks={}",
                  provider_id, count_text);
    auto count = parse_chunk_count(count_text);
    if (!count) return tl::unexpected(count.error());
    std::string payload;
    for (std::size_t i = 0; i < *count; ++i) {
      auto piece = read_keyring_secret(chunk_account(provider_id, base + i));
      if (!piece) return tl::unexpected(piece.error());
      // The manifest promised this piece, so its absence is an error. Returning none would look
      // like a provider that was never signed in, and skipping it would return a damaged payload.
      if (!*piece) return tl::unexpected(KeyringError::no_entry());
      payload += **piece;
    }
    return std::optional<std::string>(std::move(payload));
  };
  auto result = read();
  if (!result) {
    logger().error("Failed to read provider OAuth tokens provider_id='{}' from keyring: {}",
                   provider_id, result.error().text());
  } else if (*result) {
    logger().info("Retrieved provider OAuth tokens provider_id='{}' from keyring", provider_id);
  } else {
    logger().info("No provider OAuth tokens found in keyring for provider_id='{}'", provider_id);
  }
  return result;
}

// Removes the pieces of one set; false when one could not be removed.
bool remove_chunk_set(std::string_view provider_id, std::size_t base) {
  // Goes over all 512 indexes, since an earlier payload may have had more pieces than the latest
  // one. Missing pieces are expected, and a failure does not stop the rest from being removed.
  // Each index costs a call to both services, 1024 in all.
  bool all = true;
  for (std::size_t i = 0; i < kMaxChunks; ++i) {
    auto c = remove_keyring_secret(chunk_account(provider_id, base + i));
    if (!c && !c.error().is_no_entry()) all = false;
  }
  return all;
}

KeyringResult<void> write_provider_oauth_tokens(std::string_view provider_id,
                                                std::string_view payload) {
  // Decided by bytes: 1024 are stored whole, 1025 are cut. For ASCII the largest payload is 512 *
  // 1024 = 524288 bytes.
  const bool single = payload.size() <= kChunkBytes;
  std::vector<std::string_view> pieces;
  if (!single) {
    pieces = split_chunks(payload);
    // Refused before the earlier entries are touched, so they stay usable.
    if (pieces.size() > kMaxChunks)
      return tl::unexpected(KeyringError::invalid(
          "provider OAuth token payload", "requires " + std::to_string(pieces.size()) +
                                              " chunks, maximum is " + std::to_string(kMaxChunks)));
  }
  // The new tokens are written in full before the old ones go, so a failure
  // on the way leaves the user signed in with the old ones: new pieces go to
  // the set the stored manifest does not name, and the manifest, written
  // last, switches over in one write.
  const auto manifest_account = oauth_manifest_account(provider_id);
  std::optional<std::size_t> old_set;  // where the stored manifest's pieces lie
  if (auto stored = read_keyring_secret(manifest_account);
      stored && *stored && (*stored)->starts_with(kManifestPrefix))
    old_set = split_chunk_base(std::string_view(**stored).substr(kManifestPrefix.size())).second;
  // Chunked writes alternate: after "chunked:2" the next goes to 512 and is named "chunked:2@512",
  // and the one after that returns to 0. With a single or missing manifest the pieces go to 0. The
  // set cleared at the end of a chunked write is always the other one, never the one just written.
  const std::size_t base = old_set == std::size_t{0} ? kMaxChunks : 0;
  if (single) {
    logger().info("Storing provider OAuth tokens provider_id='{}' mode='single' bytes={}",
                  provider_id, payload.size());
    if (auto w = write_keyring_secret(manifest_account, payload); !w) return w;
  } else {
    logger().info(
        "Storing provider OAuth tokens provider_id='{}' mode='chunked' bytes={} chunks={}",
        provider_id, payload.size(), pieces.size());
    // A failure here returns before the manifest is written, so the stored manifest stays as it
    // was.
    for (std::size_t i = 0; i < pieces.size(); ++i)
      if (auto w = write_keyring_secret(chunk_account(provider_id, base + i), pieces[i]); !w)
        return w;
    // The text must match what split_chunk_base and parse_chunk_count accept; the first set
    // carries no "@" part.
    std::string manifest = std::string(kManifestPrefix) + std::to_string(pieces.size());
    if (base != 0) manifest += "@" + std::to_string(base);
    if (auto w = write_keyring_secret(manifest_account, manifest); !w) return w;
  }
  // What the new manifest does not name is no longer read; a piece left
  // behind here is only clutter.
  if (!remove_chunk_set(provider_id, old_set.value_or(single ? 0 : kMaxChunks)))
    logger().warn("Failed to delete earlier provider OAuth token pieces provider_id='{}'",
                  provider_id);
  // Reached even if old pieces could not be removed, because the new manifest is already in place
  // and the new tokens can be read.
  logger().info("Stored provider OAuth tokens provider_id='{}' in keyring", provider_id);
  return {};
}

// A missing manifest does not end the work, so a call that failed on a piece can be repeated and
// will reach the remaining ones. A full run makes 1025 removals, each on both services.
KeyringResult<void> remove_provider_oauth_tokens(std::string_view provider_id) {
  auto r = remove_keyring_secret(oauth_manifest_account(provider_id));
  if (!r && !r.error().is_no_entry()) return r;
  // Every piece a manifest could name, whatever the stored count was.
  for (std::size_t i = 0; i < 2 * kMaxChunks; ++i) {
    auto c = remove_keyring_secret(chunk_account(provider_id, i));
    if (!c && !c.error().is_no_entry()) return c;
  }
  logger().info("Deleted provider OAuth tokens provider_id='{}' from keyring", provider_id);
  return {};
}

// ---- product sign-in secrets ---------------------------------------------------------

KeyringResult<std::optional<std::string>> read_oauth_token(std::string_view kind) {
  auto token = read_keyring_secret(oauth_account(kind));
  if (!token) {
    logger().error("Failed to read OAuth token kind='{}' from keyring: {}", kind,
                   token.error().text());
  } else if (*token) {
    logger().info("Retrieved OAuth token kind='{}' from keyring", kind);
  } else {
    logger().info("No OAuth token found in keyring for kind='{}'", kind);
  }
  return token;
}

// Stored as one entry under the UTF-16 limit and never cut into pieces, so a secret of more than
// 1280 ASCII characters is refused as too long.
KeyringResult<void> write_oauth_token(std::string_view kind, std::string_view secret) {
  auto r = write_keyring_secret(oauth_account(kind), secret);
  if (r) logger().info("Stored OAuth token kind='{}' in keyring", kind);
  return r;
}

// Unlike the provider removals, this passes the no-entry error on, so the caller can tell that
// nothing was stored under the current service.
KeyringResult<void> remove_oauth_token(std::string_view kind) {
  auto r = remove_keyring_secret(oauth_account(kind));
  if (r) logger().info("Deleted OAuth token kind='{}' from keyring", kind);
  return r;
}

}  // namespace quorvane::auth
