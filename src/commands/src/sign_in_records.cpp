#include "commands/auth_types.hpp"

namespace quorvane::commands {
namespace {

// A known key given twice in one record object is refused; unknown keys are
// skipped. The reader's message may quote the text it was reading (a token,
// say), and callers put it into error texts and log lines: it leaves redacted.
template <class T>
Result<T> read_record(std::string_view text) {
  auto read = json::read<T>(text);
  if (!read) return fail(json::redacted(read.error().text));
  return read;
}

}  // namespace

Result<TokenResponse> read_token_response(std::string_view body) {
  return read_record<TokenResponse>(body);
}
Result<CodexTokenResponse> read_codex_token_response(std::string_view body) {
  return read_record<CodexTokenResponse>(body);
}
Result<CodexOAuthTokens> read_codex_oauth_tokens(std::string_view text) {
  return read_record<CodexOAuthTokens>(text);
}
Result<app::ProviderConfig> read_provider_config(std::string_view text) {
  return read_record<app::ProviderConfig>(text);
}
std::string write_codex_oauth_tokens(const CodexOAuthTokens& tokens) { return json::dump(json::encode(tokens)); }
std::string write_provider_config(const app::ProviderConfig& config) { return json::dump(json::encode(config)); }

}  // namespace quorvane::commands
