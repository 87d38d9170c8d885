#pragma once
// AI command completion: the prompts sent to a model, the answer turned
// back into at most three command lines, and the terminal_complete command
// that sends one request to the Anthropic Messages API, an
// OpenAI-compatible chat-completions endpoint or the Codex Responses API.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "bridge/managed_state.hpp"
#include "commands/completion_types.hpp"
#include "commands/shell_kind.hpp"
#include "completer/inputs.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

inline constexpr std::size_t kMaxModelCommands = 3;
inline constexpr std::size_t kMaxCommandBytes = 2048;
inline constexpr std::size_t kMaxFactsPerList = 15;

// The operating system the proposed commands will run on.
[[nodiscard]] std::string_view host_os_name();

[[nodiscard]] std::string system_prompt(ShellKind kind, std::string_view os,
                                        const std::optional<std::string>& cwd);
[[nodiscard]] std::string user_prompt(const TerminalCompletionRequest& request,
                                      std::string_view recent_output,
                                      const completer::CompletionContext& facts);
// Escape sequences (CSI, OSC) and control bytes but TAB and LF removed.
[[nodiscard]] std::string strip_ansi(std::string_view raw);
// One surrounding Markdown code fence removed, trimmed.
[[nodiscard]] std::string_view strip_code_fence(std::string_view text);
// 1 to 3 distinct command lines without numbering, bullets or control
// characters; "Model returned no usable command" when none is left.
[[nodiscard]] Result<std::vector<std::string>> parse_model_commands(std::string_view answer);
// The output text of a Codex Responses event stream.
[[nodiscard]] Result<std::string> parse_codex_response_stream(std::string_view body);

// "Authentication failed. ...", "Rate limited ...", "Provider error: ...",
// "Provider returned ...".
[[nodiscard]] std::string provider_http_error(std::uint16_t status);

// Where Codex requests go; CODEX_INFERENCE_BASE_URL_OVERRIDE (tests,
// proxies) replaces the built-in host. Anthropic's: anthropic_messages_url.
[[nodiscard]] std::string completion_codex_responses_url();

[[nodiscard]] Result<std::vector<std::string>> terminal_complete(
    std::string provider, std::string model, std::optional<std::string> base_url,
    TerminalCompletionRequest request, bridge::Managed<app::AppState> state);

}  // namespace quorvane::commands
