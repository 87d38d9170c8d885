#pragma once
// The two streaming chat requests: the Anthropic Messages request and the
// Codex Responses request. Bodies are compact JSON in a fixed key order;
// header values are checked byte by byte so a stored key or token can never
// add a header of its own.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/ai_types.hpp"
#include "commands/codex.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kCodexInferenceBaseVar = "CODEX_INFERENCE_BASE_URL_OVERRIDE";
inline constexpr unsigned kAnthropicMaxTokens = 4096;

// True when every byte may stand in a header value: tab, 32..126 and 128 up.
bool is_header_value(std::string_view value);

// "Anthropic API key is not configured. Add it in Settings > AI." when none.
Result<std::string> require_anthropic_api_key(std::optional<std::string> key);
// The stored key through the credential store; none when nothing is stored.
Result<std::optional<std::string>> read_anthropic_api_key();
Result<HttpHeaders> anthropic_request_headers(const std::string& key);
std::string anthropic_chat_body(std::string_view model, std::string_view system,
                                const std::vector<ChatRequestMessage>& messages,
                                const std::vector<ChatToolDefinition>& tools);
// The tool's schema text as a JSON value with every object's keys sorted,
// or {"properties":{},"type":"object"} when the text is not one JSON value.
std::string tool_input_schema(std::string_view schema_text);
std::string anthropic_http_error_message(long status);

// The responses URL from `base`: trailing "/" removed, then "/codex/responses"
// completed.
std::string codex_responses_url_from(std::string base);
Result<HttpHeaders> codex_request_headers(std::string_view access_token,
                                          const std::string& account_id);
std::string codex_chat_body(std::string_view model, std::string_view system,
                            const std::vector<ChatRequestMessage>& messages);

}  // namespace quorvane::commands
