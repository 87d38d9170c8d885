/*
 * Turns a plain-language request into a short list of shell commands by asking one of three model
 * providers. terminal_complete gathers facts about the folder, loads credentials and builds one
 * system and one user text. A provider function packs the two texts into its own JSON shape, sends
 * them through post and pulls the answer text out of the reply. parse_model_commands then cuts
 * that text into single-line commands, with the same upper count that the system prompt asks for.
 * Errors travel up as failed Results, and the credentials must be in hand before a provider
 * function runs.
 */
#include "commands/terminal_completion.hpp"

#include <curl/curl.h>
#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "auth/keyring.hpp"
#include "auth/oauth.hpp"
#include "commands/codex.hpp"
#include "commands/completion_context.hpp"
#include "json/json.hpp"
#include "log/log.hpp"
#include "runtime/string_sum_warnings.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::commands {
namespace {

// Covers the whole transfer, connecting included: a connect that takes 15 seconds leaves 15 for
// the answer.
constexpr long kRequestSeconds = 30;
constexpr long kConnectSeconds = 15;
// Sent in the Anthropic and the OpenAI-style bodies; the Codex body carries no token limit.
constexpr int kMaxTokens = 384;
// Counted in code points, not bytes, because first_chars does the cutting.
constexpr std::size_t kQuotedBodyChars = 200;
constexpr std::string_view kAnthropicVersion = "2023-06-01";
constexpr std::string_view kDefaultCodexBase = "https://chatgpt.com/backend-api";

// The result is a view into the same bytes, so it is valid only as long as the text behind `s`.
std::string_view trim_leading(std::string_view s) {
  while (!s.empty()) {
    // The byte length of the white space at the front, or 0 when there is none, so a space of
    // several bytes is removed whole.
    const auto n = runtime::white_space_at(s, 0);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  return s;
}

// Bytes a header value must not hold: controls but TAB, and DEL.
bool header_safe(std::string_view v) {
  // As unsigned char, bytes from 0x80 up count as 128 to 255 and pass; as negative values they
  // would fall below 0x20 and be refused. CR and LF are refused, so a value cannot begin a header
  // line of its own.
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

// The first `n` characters (code points) of a text.
std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) {
    // A negative length still tells how many bytes to step over, and 0 is taken as one byte, so
    // the loop moves forward on malformed text too. Either case counts as one character.
    const int seq = runtime::utf8_sequence(s, i);
    i += static_cast<std::size_t>(seq < 0 ? -seq : (seq == 0 ? 1 : seq));
  }
  return std::string(s.substr(0, std::min(i, s.size())));
}

// The status is read after the transfer has succeeded, while the body grows during it.
struct Reply {
  long status = 0;
  std::string body;
};

// libcurl may call this many times for one reply, hence the append. Returning a number other than
// the bytes offered makes it abort the transfer with a write error.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

// One POST with a total time limit; the client's text when no reply came.
Result<Reply> post(const std::string& url, const std::vector<std::string>& headers,
                   const std::string& body) {
  std::unique_ptr<CURL, void (*)(CURL*)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) return fail("Failed to build HTTP client: curl_easy_init failed");
  curl_slist* list = nullptr;
  for (const auto& header : headers) list = curl_slist_append(list, header.c_str());
  // libcurl uses the header list without copying it, so the list must outlive the transfer; this
  // owner frees it on the error return as well.
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> owned(list, curl_slist_free_all);
  Reply reply;
  curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(h.get(), CURLOPT_POST, 1L);
  // libcurl keeps this pointer rather than a copy, so `body` must stay alive until
  // curl_easy_perform returns. The callers pass a temporary, which lasts until the end of the
  // call.
  curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect comes back as an ordinary 3xx reply, which the callers report as a failed status.
  // The credential headers are therefore not sent on to the redirect's target.
  curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(h.get(), CURLOPT_TIMEOUT, kRequestSeconds);
  // Keeps libcurl from using signals for its timeouts, which does not work well in a program with
  // several threads.
  curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &reply.body);
  const CURLcode rc = curl_easy_perform(h.get());
  // This is a transport failure only. An HTTP 500 is still CURLE_OK here, so each caller has to
  // check the status itself.
  if (rc != CURLE_OK) return fail(curl_easy_strerror(rc));
  curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

std::string failed_status_text(long status, std::string_view body) {
  // The body is repaired to valid UTF-8 before it is cut. A 429 with the body "slow down" gives
  // the rate limit sentence followed by " (slow down)"; an empty body adds nothing.
  const std::string quoted = first_chars(runtime::lossy_utf8(body), kQuotedBodyChars);
  std::string text = provider_http_error(static_cast<std::uint16_t>(status));
  if (!quoted.empty()) text += " (" + quoted + ")";
  return text;
}

// An answer text of the model, or the error of this provider.
Result<std::string> anthropic_answer(const std::string& key, const std::string& model,
                                     const std::string& system, const std::string& user) {
  // Checked before the request is built, so a key pasted with a line break gives a clear message
  // instead of a malformed header.
  if (!header_safe(key)) return fail("Stored Anthropic API key is not a valid header value");
  json::Value body = json::Value::object();
  body["model"] = model;
  body["system"] = system;
  body["messages"] = json::Value::array({json::Value{{"role", "user"}, {"content", user}}});
  body["stream"] = false;
  body["max_tokens"] = kMaxTokens;
  const std::string url = anthropic_messages_url();
  // The key goes only over TLS, or to this machine.
  if (auto ok = auth::check_endpoint(url); !ok) return fail(ok.error().text);
  auto reply = post(url,
                    {"x-api-key: " + key, "anthropic-version: " + std::string(kAnthropicVersion),
                     "content-type: application/json"},
                    json::dump(body));
  if (!reply) return fail("Network error: " + reply.error().text);
  if (reply->status < 200 || reply->status > 299)
    return fail(failed_status_text(reply->status, reply->body));
  auto doc = json::parse(reply->body);
  if (!doc) return fail("Failed to parse Anthropic response: " + json::redacted(doc.error().text));
  const auto content = doc->find("content");
  if (!doc->is_object() || content == doc->end() || !content->is_array())
    return fail("Failed to parse Anthropic response: missing field `content`");
  std::string answer;
  // The answer may come in several blocks. Text blocks are joined in order with nothing between
  // them, blocks of another type are passed over, and a block without a string `type` fails the
  // whole answer.
  for (const auto& block : *content) {
    if (!block.is_object())
      return fail("Failed to parse Anthropic response: invalid type, expected a map");
    const auto type = block.find("type");
    if (type == block.end() || !type->is_string())
      return fail("Failed to parse Anthropic response: missing field `type`");
    const auto text = block.find("text");
    if (*type == "text" && text != block.end() && text->is_string())
      answer += text->get<std::string>();
  }
  return answer;
}

Result<std::string> openai_answer(const std::string& key, const std::string& base_url,
                                  const std::string& model, const std::string& system,
                                  const std::string& user) {
  // The value is checked as it will be sent, with its "Bearer " prefix.
  if (!header_safe("Bearer " + key)) return fail("Stored API key is not a valid header value");
  // Trailing slashes are dropped so the path joins with exactly one: a base ending in "/v1//"
  // becomes "/v1/chat/completions".
  std::string url = base_url;
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += "/chat/completions";
  json::Value body = json::Value::object();
  body["model"] = model;
  body["messages"] = json::Value::array({json::Value{{"role", "system"}, {"content", system}},
                                         json::Value{{"role", "user"}, {"content", user}}});
  body["stream"] = false;
  body["max_tokens"] = kMaxTokens;
  auto reply = post(url, {"authorization: Bearer " + key, "content-type: application/json"},
                    json::dump(body));
  if (!reply) return fail("Network error: " + reply.error().text);
  if (reply->status < 200 || reply->status > 299)
    return fail(failed_status_text(reply->status, reply->body));
  auto doc = json::parse(reply->body);
  if (!doc || !doc->is_object()) return fail("Failed to parse provider response: invalid JSON");
  const auto choices = doc->find("choices");
  if (choices == doc->end() || !choices->is_array())
    return fail("Failed to parse provider response: missing field `choices`");
  // No choices, or a null `content` further down, is an empty answer and not a parse error. The
  // caller then reports that the model returned no usable command.
  if (choices->empty()) return std::string();
  // Other choices are ignored; alternatives are expected as lines within one answer.
  const auto& first = (*choices)[0];
  if (!first.is_object() || !first.contains("message") || !first["message"].is_object())
    return fail("Failed to parse provider response: missing field `message`");
  const auto& message = first["message"];
  const auto content = message.find("content");
  if (content == message.end() || content->is_null()) return std::string();
  if (!content->is_string())
    return fail("Failed to parse provider response: invalid type, expected a string");
  return content->get<std::string>();
}

Result<std::string> codex_answer(const CodexCredentials& c, const std::string& model,
                                 const std::string& system, const std::string& user) {
  if (!header_safe("Bearer " + c.access_token))
    return fail("Stored Codex OAuth token is not a valid header value");
  if (!header_safe(c.account_id))
    return fail("Stored Codex account id is not a valid header value");
  json::Value body = json::Value::object();
  body["model"] = model;
  body["store"] = false;
  // The reply is an event stream, but post collects all of it before returning, so parsing starts
  // after the last event has arrived.
  body["stream"] = true;
  body["instructions"] = system;
  body["input"] = json::Value::array({json::Value{{"role", "user"}, {"content", user}}});
  body["text"] = json::Value{{"verbosity", "low"}};
  body["include"] = json::Value::array({"reasoning.encrypted_content"});
  body["tool_choice"] = "auto";
  body["parallel_tool_calls"] = true;
  auto reply =
      post(completion_codex_responses_url(),
           {"authorization: Bearer " + c.access_token, "chatgpt-account-id: " + c.account_id,
            "originator: pi", "OpenAI-Beta: responses=experimental", "accept: text/event-stream",
            "content-type: application/json"},
           json::dump(body));
  if (!reply) return fail("Codex network error: " + reply.error().text);
  // This path words its own error with the status and the start of the body, and does not go
  // through provider_http_error.
  if (reply->status < 200 || reply->status > 299)
    return fail("Codex request failed with HTTP " + auth::status_text(reply->status) + ": " +
                first_chars(runtime::lossy_utf8(reply->body), kQuotedBodyChars));
  return parse_codex_response_stream(runtime::lossy_utf8(reply->body));
}

}  // namespace

// The name is worked out on the first call and kept in a static, so the returned view stays valid
// for later callers. "Linux" stands in when uname fails or gives an empty name.
std::string_view host_os_name() {
  static const std::string name = [] {
    utsname u{};
    return ::uname(&u) == 0 && u.sysname[0] != '\0' ? std::string(u.sysname) : std::string("Linux");
  }();
  return name;
}

// The wording and parse_model_commands belong together: the parser expects one command per line,
// and still tolerates the numbering and fences that the text forbids.
std::string system_prompt(ShellKind kind, std::string_view os,
                          const std::optional<std::string>& cwd) {
  std::string out =
      "You are a shell command assistant. Output up to " + std::to_string(kMaxModelCommands) +
      " alternative shell command lines appropriate for " + std::string(shell_display_name(kind)) +
      " on " + std::string(os) +
      ", best first, one command per line. Each line must be a complete, ready-to-run command. "
      "No numbering, no explanation, no markdown fences, no leading prompt characters.";
  if (cwd) out += " Working directory: " + *cwd + ".";
  return out;
}

// Puts the screen text first and the request after it, then up to three lists of facts. An empty
// list leaves out its heading too, and each list stops at kMaxFactsPerList entries to bound the
// prompt.
std::string user_prompt(const TerminalCompletionRequest& request, std::string_view recent_output,
                        const completer::CompletionContext& facts) {
  std::string out = "Recent terminal output (most recent at bottom):\n```\n";
  out += recent_output;
  out += "\n```\nCurrent shell input: `" + request.current_line + "`\nRequest: " + request.prompt;
  if (!facts.scripts.empty()) {
    out += "\n\nProject scripts:";
    for (std::size_t i = 0; i < facts.scripts.size() && i < kMaxFactsPerList; ++i)
      out += "\n- " + facts.scripts[i].first + " \u2192 " + facts.scripts[i].second;
  }
  if (!facts.runtime_facts.empty()) {
    out += "\n\nRuntime facts:";
    for (std::size_t i = 0; i < facts.runtime_facts.size() && i < kMaxFactsPerList; ++i)
      out += "\n- docker image: " + facts.runtime_facts[i];
  }
  if (!facts.vcs_facts.empty()) {
    out += "\n\nVCS facts:";
    for (std::size_t i = 0; i < facts.vcs_facts.size() && i < kMaxFactsPerList; ++i)
      out += "\n- branch: " + facts.vcs_facts[i];
  }
  return out;
}

// Reduces terminal output to plain text for the prompt. ESC "[31m" followed by "red" and ESC "[0m"
// gives "red". TAB and LF survive, while CR and the other bytes below 0x20 are dropped.
std::string strip_ansi(std::string_view raw) {
  std::string kept;
  kept.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c == 0x1B) {
      if (i + 1 < raw.size() && raw[i + 1] == ']') {
        // An operating system command, such as a window title, runs up to BEL or to ESC followed
        // by a backslash.
        std::size_t j = i + 2;
        while (j < raw.size() && raw[j] != '\x07' &&
               !(raw[j] == '\x1B' && j + 1 < raw.size() && raw[j + 1] == '\\'))
          ++j;
        // The sequence has no end in this text, so the remainder belongs to it and is dropped.
        if (j >= raw.size()) break;
        // Leaves `i` on the last byte of the terminator, one byte for BEL and two for ESC
        // backslash; the loop's own step then moves past it.
        i = raw[j] == '\x07' ? j : j + 1;
        continue;
      }
      if (i + 1 < raw.size() && raw[i + 1] == '[') {
        // Parameter bytes lie below 0x40, so the first byte from 0x40 to 0x7E ends the sequence,
        // like the "m" of a colour change.
        std::size_t j = i + 2;
        while (j < raw.size() && !(raw[j] >= 0x40 && raw[j] <= 0x7E)) ++j;
        if (j >= raw.size()) break;
        i = j;
        continue;
      }
      continue;  // a lone ESC: the next byte is handled as usual
    }
    if (c < 0x20 && c != '\t' && c != '\n') continue;
    kept += static_cast<char>(c);
  }
  // Repair comes last, so it also covers characters that were already cut off at the start or end
  // of the input.
  return runtime::lossy_utf8(kept);
}

// Takes off one surrounding fence and its language tag: a fence line with "sh", the line "ls -la"
// and a closing fence give "ls -la". A missing closing fence is accepted, as in an answer that was
// cut short.
std::string_view strip_code_fence(std::string_view text) {
  text = runtime::trim_white_space(text);
  if (!text.starts_with("```")) return text;
  text.remove_prefix(3);
  // Everything up to the line feed is the language tag. With no line feed there is no tag to tell
  // apart, so a one-line fence keeps all its text.
  if (const auto lf = text.find('\n'); lf != std::string_view::npos) text.remove_prefix(lf);
  if (text.size() > 2 && text.ends_with("```")) text.remove_suffix(3);
  return runtime::trim_white_space(text);
}

// Splits an answer into commands, in the order given. Dropped lines do not count towards
// kMaxModelCommands, so later good lines can still fill the list. An answer that leaves nothing is
// an error, not an empty list.
Result<std::vector<std::string>> parse_model_commands(std::string_view answer) {
  std::string_view body = strip_code_fence(runtime::trim_white_space(answer));
  std::vector<std::string> kept;
  while (!body.empty() && kept.size() < kMaxModelCommands) {
    const auto lf = body.find('\n');
    std::string_view line = body.substr(0, lf);
    body = lf == std::string_view::npos ? std::string_view() : body.substr(lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_leading(line);
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    const std::string_view after = line.substr(digits);
    // Digits count as numbering only with ". " or ") " after them: "1. git status" becomes "git
    // status", while "7z x a.zip" stays whole. At most one marker is removed per line.
    if (digits > 0 && (after.starts_with(". ") || after.starts_with(") "))) {
      line = trim_leading(after.substr(2));
    } else if (line.size() >= 2 && (line.starts_with("- ") || line.starts_with("* "))) {
      line = trim_leading(line.substr(2));
    } else if (line.starts_with("\u2022 ")) {
      // The bullet takes three bytes in UTF-8 and the space one, hence 4.
      line = trim_leading(line.substr(4));
    } else if (line.starts_with("> ")) {
      line = trim_leading(line.substr(2));
    }
    // A second fence pass for fences around a single line, which the pass over the whole answer
    // does not reach.
    line = runtime::trim_white_space(strip_code_fence(runtime::trim_white_space(line)));
    if (line.empty() || line.size() > kMaxCommandBytes) continue;
    // Model text goes back into a terminal: nothing that could act as a
    // control sequence there (C0 but TAB, DEL, C1).
    bool clean = true;
    // The repaired copy serves the check alone; the list receives the bytes of `line`.
    const std::string decoded = runtime::lossy_utf8(line);
    for (std::size_t i = 0; i < decoded.size(); ++i) {
      const auto c = static_cast<unsigned char>(decoded[i]);
      if ((c < 0x20 && c != '\t') || c == 0x7F) clean = false;
      // U+0080 to U+009F are written in UTF-8 as 0xC2 and a second byte from 0x80 to 0x9F. U+009B,
      // for one, is C2 9B and can open a control sequence without any ESC.
      if (c == 0xC2 && i + 1 < decoded.size() &&
          static_cast<unsigned char>(decoded[i + 1]) >= 0x80 &&
          static_cast<unsigned char>(decoded[i + 1]) <= 0x9F)
        clean = false;
    }
    if (!clean) continue;
    // The first of two equal lines keeps its place, which preserves the best-first order. Markers
    // are already gone, so "1. ls" and "- ls" count as equal.
    if (std::find(kept.begin(), kept.end(), line) != kept.end()) continue;
    kept.emplace_back(line);
  }
  if (kept.empty()) return fail("Model returned no usable command");
  return kept;
}

// Joins the text pieces of a finished event stream in the order they arrived. One malformed event
// or one reported failure discards the text gathered so far and returns an error.
Result<std::string> parse_codex_response_stream(std::string_view body) {
  // A copy is needed because CRLF line ends are rewritten in place to LF; `rest` and the lines
  // below are views into it.
  std::string text(body);
  QUORVANE_STRING_SUM_WARNINGS_OFF
  for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
    text.replace(at, 2, "\n");
  QUORVANE_STRING_SUM_WARNINGS_ON
  std::string out;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    // Other lines of the stream, such as "event:" and the blank separators, are skipped because
    // the JSON carries the event type itself.
    if (!line.starts_with("data:")) continue;
    const std::string_view data = trim_leading(line.substr(5));
    // This end marker is not JSON, so it has to be caught before the parse.
    if (data == "[DONE]") continue;
    auto event = json::parse(data);
    if (!event) return fail("Failed to parse Codex response stream: " + event.error().text);
    if (!event->is_object() || !event->contains("type") || !(*event)["type"].is_string())
      return fail("Failed to parse Codex response stream: missing field `type`");
    const auto type = (*event)["type"].get<std::string>();
    if (type == "error" || type == "response.failed") {
      const auto error = event->find("error");
      return fail("Codex response failed: " + (error == event->end() || error->is_null()
                                                   ? std::string("\"unknown error\"")
                                                   : json::dump(*error)));
    }
    // Both kinds are added to the same text, so a refusal reaches the caller as an answer. Events
    // of other types are ignored once their `type` has been read.
    if (type == "response.output_text.delta" || type == "response.refusal.delta") {
      const auto delta = event->find("delta");
      if (delta != event->end() && delta->is_string()) out += delta->get<std::string>();
    }
  }
  return out;
}

// Gives the user something to act on by status group. 503 falls in the 500 to 599 group and
// suggests another try, while 404 gets the general sentence.
std::string provider_http_error(std::uint16_t status) {
  if (status == 401 || status == 403)
    return "Authentication failed. Check your API key in Settings > AI.";
  if (status == 429) return "Rate limited by provider. Wait a moment and retry.";
  if (status >= 500 && status <= 599)
    return "Provider error: " + auth::status_text(status) + ". Try again.";
  return "Provider returned " + auth::status_text(status) + ".";
}

std::string completion_codex_responses_url() {
  // The base may be given at three depths: a bare base gets "/codex/responses", one ending in
  // "/codex" gets "/responses", and a full path stays as it is. Slashes go first, or the suffix
  // tests would miss "/codex/".
  std::string base = env_var_or_default("CODEX_INFERENCE_BASE_URL_OVERRIDE", kDefaultCodexBase);
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.ends_with("/codex/responses")) return base;
  if (base.ends_with("/codex")) return base + "/responses";
  return base + "/codex/responses";
}

Result<std::vector<std::string>> terminal_complete(std::string provider, std::string model,
                                                   std::optional<std::string> base_url,
                                                   TerminalCompletionRequest request,
                                                   bridge::Managed<app::AppState> /*state*/) {
  const ShellKind kind = detect_shell_kind(request.shell);
  const std::string recent = strip_ansi(request.recent_output);
  // An unknown provider is refused before the folder is examined and before any credential is
  // read. The choice by provider further down relies on this, since its last branch takes whatever
  // is left as codex.
  if (provider != "codex" && provider != "anthropic" && provider != "openai_compat")
    return fail("Unknown provider id: " + provider);
  completer::CompletionContext facts;
  if (request.cwd) facts = collect_context(ContextSources{}.with_all_defaults(), *request.cwd);
  // The clock starts after the folder facts are collected, so the logged latency covers
  // credentials, the request and parsing, but not that collection.
  const auto started = std::chrono::steady_clock::now();
  auto& log = log::get("quorvane_lib::commands::terminal_completion");

  std::string key;
  CodexCredentials codex;
  if (provider == "codex") {
    // Renewed first when it expires soon, one renewal at a time in the process.
    auto got = codex_credentials(system_unix_seconds);
    if (!got) return tl::unexpected(got.error());
    codex = std::move(*got);
  } else {
    auto stored = auth::read_provider_key(provider);
    if (!stored) {
      log.error("terminal_complete keychain error: {}", stored.error().text());
      return fail(stored.error().text());
    }
    // `stored` has two levels: a failed Result means the keychain could not be read, an empty
    // optional means that no key has been saved.
    if (!*stored)
      return fail(
          provider == "anthropic"
              ? "Anthropic API key is not configured. Add it in Settings > AI."
              : "Provider API key is not configured. Add it in Settings > AI > Terminal AI.");
    // Makes the `*base_url` below valid; the missing key is reported before the missing URL.
    if (provider == "openai_compat" && !base_url)
      return fail("Base URL is required for openai_compat provider");
    key = std::move(**stored);
  }
  const std::string system = system_prompt(kind, host_os_name(), request.cwd);
  const std::string user = user_prompt(request, recent, facts);
  Result<std::string> answer = provider == "anthropic" ? anthropic_answer(key, model, system, user)
                               : provider == "openai_compat"
                                   ? openai_answer(key, *base_url, model, system, user)
                                   : codex_answer(codex, model, system, user);
  // A failed provider call keeps its own error text; parsing happens only when there is an answer.
  Result<std::vector<std::string>> result =
      answer ? parse_model_commands(*answer)
             : Result<std::vector<std::string>>(tl::unexpected(answer.error()));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  if (result)
    log.info("terminal_complete provider={} model={} latency_ms={}", provider, model, ms);
  else
    log.error("terminal_complete provider={} model={} latency_ms={} error={}", provider, model, ms,
              result.error().text);
  return result;
}

}  // namespace quorvane::commands
