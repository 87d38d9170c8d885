/*
 * Sets, checks and deletes the stored keys of the providers listed in kKeyProviderIds. Each
 * operation rejects an unlisted id before it touches the key store, and a new key must also pass
 * validation before it is written. Failures become one message for the caller and one log line,
 * which carry the provider id but not the key. The Codex provider is the exception in the status
 * query: its answer comes from its OAuth state.
 */
#include "commands/provider_keys.hpp"

#include <algorithm>

#include "commands/codex.hpp"
#include "log/log.hpp"

namespace quorvane::commands {
namespace {

spdlog::logger& logger() { return log::get("quorvane_lib::commands::ai"); }

bool holds_key(std::string_view id) {
  return std::find(kKeyProviderIds.begin(), kKeyProviderIds.end(), id) != kKeyProviderIds.end();
}

// Logs as well as building the text, so callers only wrap the result in fail. The op becomes part
// of the log event's name: "set" gives provider_key_set.
std::string unknown_provider(std::string_view op, std::string_view id) {
  logger().error("provider_key_{} unknown_provider provider_id='{}'", op, id);
  return "Unknown provider id: '" + std::string(id) + "'";
}

}  // namespace

// Returns the reason for refusal, or nullopt when the key is acceptable. A key of exactly
// kMaxProviderKeyBytes still passes.
std::optional<std::string> validate_provider_key(std::string_view key) {
  if (key.empty()) return "Provider key cannot be empty";
  if (key.size() > kMaxProviderKeyBytes)
    return "Provider key cannot exceed " + std::to_string(kMaxProviderKeyBytes) + " bytes";
  if (key.find_first_of("\r\n") != std::string_view::npos)
    return "Provider key cannot contain line breaks";
  // The cast matters where char is signed: byte 0xC3 would compare as -61 and slip through, while
  // unsigned it is 195 and is refused.
  if (std::any_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) >= 128; }))
    return "Provider key must contain ASCII characters only";
  return std::nullopt;
}

std::string provider_key_error(std::string_view op, std::string_view provider_id,
                               const auth::KeyringError& error) {
  const auto cause = error.text();
  logger().error("provider_key_{} failed provider_id='{}': {}", op, provider_id, cause);
  return "Failed to " + std::string(op) + " provider key for '" + std::string(provider_id) + "': " + cause;
}

Result<void> set_provider_key(std::string provider_id, std::string key) {
  if (!holds_key(provider_id)) return fail(unknown_provider("set", provider_id));
  if (auto refusal = validate_provider_key(key)) {
    logger().error("provider_key_set validation_failed provider_id='{}': {}", provider_id, *refusal);
    return fail(std::move(*refusal));
  }
  if (auto r = auth::write_provider_key(provider_id, key); !r)
    return fail(provider_key_error("set", provider_id, r.error()));
  logger().info("provider_key_set provider_id='{}'", provider_id);
  return {};
}

Result<bool> get_provider_key_status(std::string provider_id) {
  bool configured = false;
  // Must come before the holds_key check, since this id is answered from the OAuth status and
  // needs no place in the key list.
  if (provider_id == kCodexProviderId) {
    auto status = read_codex_oauth_status();
    if (!status) return tl::unexpected(status.error());
    configured = status->connected;
  } else {
    if (!holds_key(provider_id)) return fail(unknown_provider("get_status", provider_id));
    auto exists = auth::provider_key_exists(provider_id);
    if (!exists) return fail(provider_key_error("get_status", provider_id, exists.error()));
    configured = *exists;
  }
  logger().info("provider_key_get_status provider_id='{}' configured={}", provider_id, configured);
  return configured;
}

Result<void> delete_provider_key(std::string provider_id) {
  if (!holds_key(provider_id)) return fail(unknown_provider("delete", provider_id));
  if (auto r = auth::remove_provider_key(provider_id); !r)
    return fail(provider_key_error("delete", provider_id, r.error()));
  logger().info("provider_key_delete provider_id='{}'", provider_id);
  return {};
}

}  // namespace quorvane::commands
