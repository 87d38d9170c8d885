#pragma once
// The user's AI provider API keys in the credential store. A key never goes
// back to the interface and never reaches a log line; only the provider id
// is logged.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "auth/keyring.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

using auth::kMaxProviderKeyBytes;
// The providers that hold an API key. "codex" has sign-in tokens instead, so
// only its status can be asked; any other id is refused, which keeps the key
// commands away from the credentials of the sign-ins.
inline constexpr std::array<std::string_view, 2> kKeyProviderIds = {"anthropic", "openai_compat"};

// The refusal text, or none when the key may be stored.
std::optional<std::string> validate_provider_key(std::string_view key);
// Logs the failure and gives "Failed to {op} provider key for '{id}': {cause}".
std::string provider_key_error(std::string_view op, std::string_view provider_id,
                               const auth::KeyringError& error);

// Commands.
Result<void> set_provider_key(std::string provider_id, std::string key);
Result<bool> get_provider_key_status(std::string provider_id);
Result<void> delete_provider_key(std::string provider_id);

}  // namespace quorvane::commands
