/*
 * Prepares what the Anthropic and Codex chat calls send: keys, headers, URLs and JSON bodies,
 * without sending anything itself. Bodies are written as text in a fixed member order, with
 * strings passing through json::append_string() and tool schemas inserted as ready JSON. Values
 * from stored credentials are checked before they become headers.
 */
#include "commands/chat_requests.hpp"

#include <nlohmann/json.hpp>

#include "auth/keyring.hpp"
#include "commands/provider_keys.hpp"
#include "json/json.hpp"

namespace quorvane::commands {
namespace {

// Deeper schemas are refused like text that is not JSON: the parse and the
// writer both recurse.
constexpr std::size_t kMaxSchemaDepth = 128;

// Shared by both bodies. One message gives [{"role":"user","content":"hi"}], and an empty list
// gives [].
void append_messages(std::string& out, const std::vector<ChatRequestMessage>& messages) {
  out += '[';
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"role\":";
    json::append_string(out, messages[i].role);
    out += ",\"content\":";
    json::append_string(out, messages[i].content);
    out += '}';
  }
  out += ']';
}

}  // namespace

// Refuses control characters except tab (9), so a stored value cannot contain a line break that
// would start another header. The bytes are taken as unsigned because a signed char above 127
// would be negative and fail the first test. Bytes from 128 up pass.
bool is_header_value(std::string_view value) {
  for (const unsigned char b : value)
    if ((b <= 8) || (b >= 10 && b <= 31) || b == 127) return false;
  return true;
}

// Keeps two cases apart: a failed key lookup is an error, while a key that was never stored is an
// empty optional. require_anthropic_api_key() turns the second into a message for the user.
Result<std::optional<std::string>> read_anthropic_api_key() {
  auto key = auth::read_provider_key("anthropic");
  if (!key) return fail(provider_key_error("get", "anthropic", key.error()));
  return std::move(*key);
}

Result<std::string> require_anthropic_api_key(std::optional<std::string> key) {
  if (!key) return fail("Anthropic API key is not configured. Add it in Settings > AI.");
  return std::move(*key);
}

// The error text names the problem but does not include the key.
Result<HttpHeaders> anthropic_request_headers(const std::string& key) {
  if (!is_header_value(key)) return fail("Stored Anthropic API key is not a valid header value");
  return HttpHeaders{{"x-api-key", key},
                     {"anthropic-version", "2023-06-01"},
                     {"anthropic-beta", "tools-2024-04-04"},
                     {"content-type", "application/json"}};
}

std::string tool_input_schema(std::string_view schema_text) {
  // nlohmann::json keeps object members sorted by key, which is the order
  // the schema is sent in.
  const auto schema = json::parse_sorted(schema_text, kMaxSchemaDepth);
  // Text that cannot be parsed, or is nested too deeply, becomes a schema for an object without
  // declared properties, so one bad tool does not stop the whole request.
  if (!schema) return R"({"properties":{},"type":"object"})";
  // Writes compact JSON. The replace handler substitutes invalid UTF-8, where nlohmann's default
  // handler would throw.
  return schema->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string anthropic_chat_body(std::string_view model, std::string_view system,
                                const std::vector<ChatRequestMessage>& messages,
                                const std::vector<ChatToolDefinition>& tools) {
  std::string out = "{\"model\":";
  json::append_string(out, model);
  out += ",\"system\":";
  json::append_string(out, system);
  out += ",\"messages\":";
  append_messages(out, messages);
  out += ",\"tools\":[";
  for (std::size_t i = 0; i < tools.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"name\":";
    json::append_string(out, tools[i].name);
    // A missing description is left out of the object instead of being sent as null.
    if (tools[i].description) {
      out += ",\"description\":";
      json::append_string(out, *tools[i].description);
    }
    out += ",\"input_schema\":";
    // Inserted without quoting: the schema is already JSON and must arrive as an object, not as a
    // string.
    out += tool_input_schema(tools[i].input_schema);
    out += '}';
  }
  // The tools array is present even when there are no tools, as "tools":[].
  out += "],\"stream\":true,\"max_tokens\":" + std::to_string(kAnthropicMaxTokens) + "}";
  return out;
}

// Only 401 and 429 get advice of their own; 500, for example, gives "Anthropic request failed with
// HTTP 500."
std::string anthropic_http_error_message(long status) {
  if (status == 401)
    return "Anthropic authentication failed (401). Check your API key in Settings > AI.";
  if (status == 429) return "Anthropic rate limit reached (429). Please wait a moment and retry.";
  return "Anthropic request failed with HTTP " + std::to_string(status) + ".";
}

// Accepts a base with or without the final path parts. After trailing slashes are cut,
// "host/codex/" becomes "host/codex/responses", "host/api" becomes "host/api/codex/responses", and
// a complete URL stays as it is.
std::string codex_responses_url_from(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.ends_with("/codex/responses")) return base;
  if (base.ends_with("/codex")) return base + "/responses";
  return base + "/codex/responses";
}

// The token and the account id are checked separately so that the error says which stored value is
// at fault.
Result<HttpHeaders> codex_request_headers(std::string_view access_token,
                                          const std::string& account_id) {
  std::string bearer = "Bearer " + std::string(access_token);
  if (!is_header_value(bearer)) return fail("Stored Codex OAuth token is not a valid header value");
  if (!is_header_value(account_id))
    return fail("Stored Codex account id is not a valid header value");
  return HttpHeaders{{"Authorization", std::move(bearer)},
                     {"Content-Type", "application/json"},
                     {"accept", "text/event-stream"},
                     {"OpenAI-Beta", "responses=experimental"},
                     {"originator", "pi"},
                     {"chatgpt-account-id", account_id}};
}

// The system text goes in as "instructions" and the messages as "input", in the same role and
// content form as for Anthropic. Unlike anthropic_chat_body(), it takes no tool definitions.
std::string codex_chat_body(std::string_view model, std::string_view system,
                            const std::vector<ChatRequestMessage>& messages) {
  std::string out = "{\"model\":";
  json::append_string(out, model);
  out += ",\"store\":false,\"stream\":true,\"instructions\":";
  json::append_string(out, system);
  out += ",\"input\":";
  append_messages(out, messages);
  out +=
      ",\"text\":{\"verbosity\":\"low\"},\"include\":[\"reasoning.encrypted_content\"],"
      "\"tool_choice\":\"auto\",\"parallel_tool_calls\":true}";
  return out;
}

}  // namespace quorvane::commands
