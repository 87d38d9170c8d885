// The AI command completion: prompts and answer parsing as text, and the
// command against a fake provider on 127.0.0.1 with keys in memory.

#include "commands/terminal_completion.hpp"

#include <gtest/gtest.h>

#include "auth/keyring.hpp"
#include "auth/oauth.hpp"
#include "commands/codex.hpp"
#include "loopback_http.hpp"

namespace quorvane::commands {
namespace {

using Strings = std::vector<std::string>;

// The working directory sentence is added only when a directory is given, so the prompt ends
// either with the rule on prompt characters or with that sentence. The operating system name is
// checked as "Linux", so this test holds only on a Linux host.
TEST(CompletionPrompts, SystemAndUserPrompt) {
  const auto zsh = system_prompt(ShellKind::kZsh, "Linux", std::nullopt);
  EXPECT_NE(zsh.find("appropriate for zsh on Linux,"), std::string::npos);
  EXPECT_TRUE(zsh.ends_with("no leading prompt characters."));
  EXPECT_TRUE(system_prompt(ShellKind::kBash, "Linux", "/work")
                  .ends_with("characters. Working directory: /work."));
  EXPECT_EQ(host_os_name(), "Linux");

  // Nothing is escaped: the backticks in the input stand unchanged inside the backticks the prompt
  // puts round it. Empty terminal output still gets its fence, with one blank line in it, and
  // empty facts add no section.
  TerminalCompletionRequest request{"list files", "ls `x`", std::nullopt, "bash", ""};
  EXPECT_EQ(
      user_prompt(request, "", {}),
      "Recent terminal output (most recent at bottom):\n```\n\n```\nCurrent shell input: `ls `x``\n"
      "Request: list files");
  completer::CompletionContext facts;
  // Twenty scripts go in and the list stops after fifteen: s0 to s14 are shown, s15 to s19 are
  // left out.
  for (int i = 0; i < 20; ++i) facts.scripts.emplace_back("s" + std::to_string(i), "c");
  facts.vcs_facts = {"main"};
  const auto with = user_prompt(request, "out", facts);
  EXPECT_NE(with.find("\n- s14 \u2192 c"), std::string::npos);
  EXPECT_EQ(with.find("s15"), std::string::npos);
  EXPECT_TRUE(with.ends_with("\n\nVCS facts:\n- branch: main"));
}

// A sequence opened by ESC [ goes up to its final byte, and one opened by ESC ] up to BEL or ESC
// backslash; if the end never comes, the rest of the text goes with it. Before other characters
// only the ESC itself is dropped, which is why "(B" stays. Carriage returns go, tab and DEL stay,
// and a byte that is not valid UTF-8 becomes U+FFFD.
TEST(CompletionPrompts, StripAnsi) {
  const std::pair<std::string, std::string> cases[] = {
      {"\x1b[31mred\x1b[0m", "red"},
      {"\x1b]0;title\x07x", "x"},
      {"\x1b]0;title", ""},
      {"a\r\nb", "a\nb"},
      {"\x1b(B", "(B"},
      {"\x1b]8;;u\x1b\\link", "link"},
      {"tab\there\x7f", "tab\there\x7f"},
      {"\x1b[12", ""},
      {"x\x1b", "x"},
      {"bad\xff", "bad\xEF\xBF\xBD"},
  };
  for (const auto& [raw, clean] : cases) EXPECT_EQ(strip_ansi(raw), clean) << raw;
}

// Each line is a candidate. One leading list or quote marker is removed, and only one: "1. - ls"
// gives "- ls". A number counts as a marker only with a space after it, so "1.ls" stays whole.
// Fence lines and blank lines are skipped, and repeats keep their first place. A line with a
// control character is dropped whole rather than cleaned, as is one longer than 2048 bytes.
TEST(CompletionPrompts, ParseModelCommands) {
  const struct {
    std::string answer;
    Strings commands;  // empty: no usable command
  } cases[] = {
      {"1. ls\n2) pwd\n- whoami\n* ls\n", {"ls", "pwd", "whoami"}},
      {"```bash\ngit status\n```", {"git status"}},
      {"> echo hi", {"echo hi"}},
      {"10.  dir", {"dir"}},
      {"1.ls", {"1.ls"}},
      {"1. - ls", {"- ls"}},
      {"\u2022 make\nmake\nmake test\nmore", {"make", "make test", "more"}},
      {std::string(2049, 'a') + "\nok", {"ok"}},
      {std::string(2048, 'a'), {std::string(2048, 'a')}},
      {"echo \u0085x\necho \x1b[2Jx\nrm\x7f\nsafe", {"safe"}},
      {"\n  \n", {}},
      {"```\n```", {}},
  };
  for (const auto& c : cases) {
    // The cut keeps the 2049-byte answers from filling the failure text.
    SCOPED_TRACE(c.answer.substr(0, 40));
    auto r = parse_model_commands(c.answer);
    if (c.commands.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text, "Model returned no usable command");
    } else {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, c.commands);
    }
  }
}

// The text deltas are joined in order, here "ls" and " -la". The completed event adds no text, and
// [DONE] must be recognised before parsing because it is not JSON.
TEST(CompletionPrompts, CodexStream) {
  const std::string deltas =
      "data: {\"type\":\"response.output_text.delta\",\"delta\":\"ls\"}\n\n"
      "data: {\"type\":\"response.output_text.delta\",\"delta\":\" -la\"}\n\n"
      "data: {\"type\":\"response.completed\"}\n\ndata: [DONE]\n\n";
  EXPECT_EQ(*parse_codex_response_stream(deltas), "ls -la");
  std::string crlf = deltas;
  // The insert puts the carriage return at `at` and moves the newline to `at + 1`, so the search
  // goes on from `at + 2`; from `at + 1` it would find the same newline for ever.
  for (auto at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2))
    crlf.insert(at, "\r");
  EXPECT_EQ(*parse_codex_response_stream(crlf), "ls -la");
  // rfind with position 0 can match only at the start, so a result of 0 means "starts with". What
  // follows the prefix is the JSON parser's own wording and is not checked.
  EXPECT_EQ(parse_codex_response_stream("data: {\n\n")
                .error()
                .text.rfind("Failed to parse Codex response stream: ", 0),
            0u);
  // The error value is printed as JSON. That is why the fallback text for an event without an
  // error field has quotes round it, while an error object appears as an object.
  EXPECT_EQ(parse_codex_response_stream("data: {\"type\":\"error\"}\n\n").error().text,
            "Codex response failed: \"unknown error\"");
  EXPECT_EQ(
      parse_codex_response_stream("data: {\"type\":\"response.failed\",\"error\":{\"code\":1}}\n\n")
          .error()
          .text,
      "Codex response failed: {\"code\":1}");
}

TEST(CompletionPrompts, StatusTextsAndUrls) {
  EXPECT_EQ(provider_http_error(401),
            "Authentication failed. Check your API key in Settings > AI.");
  EXPECT_EQ(provider_http_error(429), "Rate limited by provider. Wait a moment and retry.");
  EXPECT_EQ(provider_http_error(503), "Provider error: 503 Service Unavailable. Try again.");
  // 499 has no registered reason phrase, so the text falls back to a placeholder instead of
  // leaving a gap.
  EXPECT_EQ(provider_http_error(499), "Provider returned 499 <unknown status code>.");
  // Trailing slashes are dropped first, however many there are. Then only the missing part of the
  // path is added: "/responses" after a base that ends in "/codex", nothing after a full address,
  // "/codex/responses" otherwise.
  for (const auto& [base, url] : {std::pair{"http://h/x/codex/", "http://h/x/codex/responses"},
                                  {"http://h/codex/responses", "http://h/codex/responses"},
                                  {"http://h/api//", "http://h/api/codex/responses"}}) {
    ::setenv("CODEX_INFERENCE_BASE_URL_OVERRIDE", base, 1);
    EXPECT_EQ(completion_codex_responses_url(), url);
  }
  ::unsetenv("CODEX_INFERENCE_BASE_URL_OVERRIDE");
}

// Each test gets its own key store in memory, so a key written by one test is not there for the
// next, and the tests that expect a missing key can run in any order.
class TerminalComplete : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = std::make_shared<auth::MemoryBackend>();
    auth::set_backend(backend_);
  }
  void TearDown() override {
    auth::set_backend(nullptr);
    ::unsetenv("QUORVANE_ANTHROPIC_API_URL");
  }
  // Runs the real command with a fixed request. The shell is given as a path and the terminal
  // output carries colour sequences and a CRLF, so the tests can check in the sent body that both
  // were normalised.
  Result<Strings> complete(const std::string& provider,
                           std::optional<std::string> base_url = std::nullopt) {
    TerminalCompletionRequest request{"show status", "git st", std::nullopt, "/bin/bash",
                                      "\x1b[32mok\x1b[0m\r\n"};
    return terminal_complete(provider, "m1", std::move(base_url), request,
                             bridge::Managed(app::make_app_state({})));
  }
  std::shared_ptr<auth::MemoryBackend> backend_;
};

TEST_F(TerminalComplete, AnthropicRequestAndAnswer) {
  // The tool_use block has no text and must be passed over. The two text blocks are joined before
  // the answer is split into commands, so "git " and "status" make one command.
  quorvane::testing::LoopbackHttp server(
      200,
      R"({"content":[{"type":"tool_use","id":"x"},{"type":"text","text":"git "},{"type":"text","text":"status"}]})");
  ::setenv("QUORVANE_ANTHROPIC_API_URL", (server.origin() + "/v1/messages").c_str(), 1);
  // This call must fail before anything is sent: the first request the server records is later
  // shown to carry the key.
  EXPECT_EQ(complete("anthropic").error().text,
            "Anthropic API key is not configured. Add it in Settings > AI.");
  ASSERT_TRUE(auth::write_provider_key("anthropic", "sk-test"));
  auto r = complete("anthropic");
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(*r, Strings{"git status"});
  const auto req = server.requests().at(0);
  EXPECT_EQ(req.target, "/v1/messages");
  EXPECT_NE(std::find(req.headers.begin(), req.headers.end(), "x-api-key: sk-test"),
            req.headers.end());
  EXPECT_NE(std::find(req.headers.begin(), req.headers.end(), "anthropic-version: 2023-06-01"),
            req.headers.end());
  auto body = json::parse(req.body);
  ASSERT_TRUE(body);
  EXPECT_EQ((*body)["max_tokens"], 384);
  EXPECT_NE((*body)["system"].get<std::string>().find("for bash on Linux"), std::string::npos);
  const auto user = (*body)["messages"][0]["content"].get<std::string>();
  // The raw output becomes "ok" and a newline; the prompt adds its own newline before the closing
  // fence, which gives the blank line.
  EXPECT_NE(user.find("```\nok\n\n```"), std::string::npos);  // escape sequences and CR gone

  // The store accepts this key, and the check comes when it is to be used as a header value, where
  // a line break cannot stand.
  ASSERT_TRUE(auth::write_provider_key("anthropic", "sk\ninjected"));
  EXPECT_EQ(complete("anthropic").error().text,
            "Stored Anthropic API key is not a valid header value");
  // Provider ids are compared with case.
  EXPECT_EQ(complete("Anthropic").error().text, "Unknown provider id: Anthropic");
}

TEST_F(TerminalComplete, OpenAiCompatibleRequestAndFailures) {
  // The key is checked before the base URL: with both missing, the error is about the key, and
  // only once a key is stored does the missing URL show.
  EXPECT_EQ(complete("openai_compat").error().text,
            "Provider API key is not configured. Add it in Settings > AI > Terminal AI.");
  ASSERT_TRUE(auth::write_provider_key("openai_compat", "k"));
  EXPECT_EQ(complete("openai_compat").error().text,
            "Base URL is required for openai_compat provider");
  {
    quorvane::testing::LoopbackHttp server(
        200, R"({"choices":[{"message":{"content":"1. git status\n2. git diff"}}]})");
    // The slash at the end of the base URL must not double in the request path.
    auto r = complete("openai_compat", server.origin() + "/v1/");
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(*r, (Strings{"git status", "git diff"}));
    EXPECT_EQ(server.requests().at(0).target, "/v1/chat/completions");
  }
  {
    // A null content is valid JSON without an answer, so it ends as "no usable command" and not as
    // a parse error.
    quorvane::testing::LoopbackHttp server(200, R"({"choices":[{"message":{"content":null}}]})");
    EXPECT_EQ(complete("openai_compat", server.origin()).error().text,
              "Model returned no usable command");
  }
  {
    // For a status without a fixed message, the response body follows in parentheses.
    quorvane::testing::LoopbackHttp server(404, "not found");
    EXPECT_EQ(complete("openai_compat", server.origin()).error().text,
              "Provider returned 404 Not Found. (not found)");
  }
  {
    quorvane::testing::LoopbackHttp server(401, "");
    EXPECT_EQ(complete("openai_compat", server.origin()).error().text,
              "Authentication failed. Check your API key in Settings > AI.");
  }
  {
    quorvane::testing::LoopbackHttp server(200, "{not json");
    EXPECT_EQ(complete("openai_compat", server.origin())
                  .error()
                  .text.rfind("Failed to parse provider response: ", 0),
              0u);
  }
  EXPECT_EQ(complete("openai_compat", "not a url").error().text.rfind("Network error: ", 0), 0u);
}

// Builds a token of three parts joined by dots, with the account id in the JSON of the middle
// part. The fake token endpoint returns no account id of its own, so the command has to read it
// from here.
std::string access_token_for(std::string_view account) {
  const std::string payload =
      std::string(R"({"https://api.vendor.example/auth":{"chatgpt_account_id":")") +
      std::string(account) + "\"}}";
  return "eyJhbGciOiJub25lIn0." + auth::base64url_encode(payload) + ".sig";
}

TEST_F(TerminalComplete, CodexRenewsANearlyExpiredTokenThenStreams) {
  EXPECT_EQ(complete("codex").error().text,
            "Codex is not connected. Connect Codex with OAuth before using this provider.");
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // The token is still valid for 30 seconds, which is close enough to its end for the command to
  // renew it first.
  ASSERT_TRUE(store_codex_oauth_tokens({"old-access", "old-refresh", now + 30, "acct-old"}));
  // The answer has no refresh_token, so the old one must be kept in the store.
  quorvane::testing::LoopbackHttp tokens(
      200, R"({"access_token":")" + access_token_for("acct-new") + R"(","expires_in":3600})");
  quorvane::testing::LoopbackHttp codex(
      200,
      "data: {\"type\":\"response.output_text.delta\",\"delta\":\"git status\"}\n\n"
      "data: [DONE]\n\n");
  ::setenv("CODEX_OAUTH_TOKEN_URL_OVERRIDE", (tokens.origin() + "/oauth/token").c_str(), 1);
  ::setenv("CODEX_INFERENCE_BASE_URL_OVERRIDE", (codex.origin() + "/backend-api").c_str(), 1);
  // The result is checked only after both variables are unset, because a failed ASSERT returns at
  // once and would leave them set for later tests.
  auto r = complete("codex");
  ::unsetenv("CODEX_OAUTH_TOKEN_URL_OVERRIDE");
  ::unsetenv("CODEX_INFERENCE_BASE_URL_OVERRIDE");
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(*r, Strings{"git status"});
  const auto refresh = tokens.requests().at(0);
  EXPECT_EQ(refresh.body.rfind("grant_type=refresh_token&refresh_token=old-refresh&client_id=", 0),
            0u);
  const auto request = codex.requests().at(0);
  EXPECT_EQ(request.target, "/backend-api/codex/responses");
  // The account of the new token shows that the renewal came before this request.
  EXPECT_NE(
      std::find(request.headers.begin(), request.headers.end(), "chatgpt-account-id: acct-new"),
      request.headers.end());
  auto stored = load_codex_oauth_tokens();
  // Two checks: the first for a failed read, the second for a store without tokens.
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->account_id, "acct-new");
  EXPECT_EQ((*stored)->refresh_token, "old-refresh");
  // The command reads the clock after `now` was taken, so the stored expiry may be a little later
  // than `now + 3600`.
  EXPECT_GE((*stored)->expires_at_unix_seconds, now + 3600);
}

}  // namespace
}  // namespace quorvane::commands
