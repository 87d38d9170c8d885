// The chat stream end to end against a provider on loopback: the requests as
// sent, the records on the channel, the command's answer, the registry.

#include "commands/chat_stream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

#include "auth/keyring.hpp"
#include "auth/oauth.hpp"
#include "commands/settings_fixture.hpp"
#include "support/fake_sse_server.hpp"
#include "support/log_capture.hpp"

namespace quorvane::commands {
namespace {

using Server = quorvane::testing::FakeSseServer;
using namespace std::chrono_literals;

std::string sse(std::string_view name, std::string_view data) {
  return "event: " + std::string(name) + "\ndata: " + std::string(data) + "\n\n";
}

// The recorded Anthropic answer: text, a tool call, the stop.
const std::vector<std::string> kAnthropicAnswer = {
    sse("message_start", R"({"type":"message_start","message":{}})"),
    sse("content_block_start", R"({"index":0,"content_block":{"type":"text","text":""}})") +
        sse("ping", R"({"type":"ping"})"),
    sse("content_block_delta", R"({"index":0,"delta":{"type":"text_delta","text":"Hel"}})"),
    sse("content_block_delta", R"({"index":0,"delta":{"type":"text_delta","text":"lo"}})") +
        sse("content_block_stop", R"({"index":0})"),
    sse("content_block_start",
        R"({"index":1,"content_block":{"type":"tool_use","id":"toolu_1","name":"read_file"}})"),
    sse("content_block_delta",
        R"({"index":1,"delta":{"type":"input_json_delta","partial_json":"{\"path\":"}})"),
    sse("content_block_delta",
        R"({"index":1,"delta":{"type":"input_json_delta","partial_json":"\"a.txt\"}"}})") +
        sse("content_block_stop", R"({"index":1})"),
    sse("message_delta", R"({"delta":{"stop_reason":"tool_use"}})") + sse("message_stop", "{}"),
};

std::string text_record(std::string_view delta) {
  std::string out = R"({"type":"Text","data":{"delta":)";
  json::append_string(out, delta);
  return out + "}}";
}
std::string error_record(std::string_view message) {
  std::string out = R"({"type":"Error","data":{"message":)";
  json::append_string(out, message);
  return out + "}}";
}
const std::string kStopEof = R"({"type":"Stop","data":{"reason":"eof"}})";

constexpr const char* kClaim = "https://api.vendor.example/auth";
std::string access_token_for(std::string_view account) {
  return "eyJhbGciOiJub25lIn0." +
         auth::base64url_encode(std::string("{\"") + kClaim + "\":{\"chatgpt_account_id\":\"" +
                                std::string(account) + "\"}}") +
         ".sig";
}

// The channel of one call.
class Records {
 public:
  ChatEmit emit() {
    return [this](app::ChatStreamEvent e) {
      std::lock_guard lk(m_);
      bodies_.push_back(app::to_json_text(e));
      cv_.notify_all();
    };
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lk(m_);
    return cv_.wait_for(lk, 10s, [&] { return bodies_.size() >= n; });
  }
  std::vector<std::string> bodies() {
    std::lock_guard lk(m_);
    return bodies_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> bodies_;
};

class ChatStreamTest : public testing::SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    auth::set_backend(keyring_);
    ChatSeams seams = default_chat_seams();
    seams.anthropic_url = server_.url("/v1/messages");
    seams.env = [this](std::string_view name) -> std::optional<std::string> {
      auto it = env_.find(std::string(name));
      if (it == env_.end()) return std::nullopt;
      return it->second;
    };
    seams.now = [] { return std::int64_t{1'000'000}; };
    seams.idle_limit = 10s;
    set_chat_seams(seams);
    env_["CODEX_INFERENCE_BASE_URL_OVERRIDE"] = server_.url("/backend-api");
  }
  void TearDown() override {
    set_chat_seams(default_chat_seams());
    auth::set_backend(nullptr);
    SettingsFixture::TearDown();
  }
  void store_key(std::string key = "sk-test-key") {
    ASSERT_TRUE(auth::write_provider_key("anthropic", key));
  }
  void store_codex_tokens(std::string account = "acct_1") {
    ASSERT_TRUE(store_codex_oauth_tokens(
        {access_token_for("acct_1"), "rt", 1'000'000 + 3600, std::move(account)}));
  }

  Result<void> run(Records& records, const std::string& provider = "anthropic",
                   const std::string& id = "s1", std::vector<ChatToolDefinition> tools = {}) {
    return stream_chat_completion(*state_, id, provider, "claude-x", "Be brief.",
                                  {{"user", "Hi"}, {"assistant", "Hello"}, {"user", "Read a.txt"}},
                                  tools, records.emit());
  }
  std::future<Result<void>> run_async(Records& records, const std::string& provider = "anthropic",
                                      const std::string& id = "s1") {
    return std::async(std::launch::async,
                      [this, &records, provider, id] { return run(records, provider, id); });
  }
  bool registry_empty() { return (*state_->chat_streams.lock())->empty(); }

  std::shared_ptr<auth::MemoryBackend> keyring_ = std::make_shared<auth::MemoryBackend>();
  Server server_;
  std::map<std::string, std::string> env_;
  quorvane::testing::LogCapture log_{"quorvane_lib::commands::ai"};
};

TEST_F(ChatStreamTest, AnthropicAnswerArrivesAsRecords) {
  store_key();
  std::vector<Server::Step> steps{Server::head(200)};
  for (std::size_t i = 0; i < kAnthropicAnswer.size(); ++i) {
    steps.push_back(Server::chunk(kAnthropicAnswer[i]));
    if (i == 2) steps.push_back(Server::pause(30));
  }
  steps.push_back(Server::end());
  server_.script(steps);
  Records records;
  const std::vector<ChatToolDefinition> tools = {
      {"read_file", "Reads a file", R"({"type":"object","properties":{"b":{},"a":{}}})"},
      {"list", std::nullopt, "not json"},
      {"empty", "", "[]"}};
  auto r = run(records, "anthropic", "s1", tools);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(
      records.bodies(),
      (std::vector<std::string>{
          text_record("Hel"),
          text_record("lo"),
          R"({"type":"ToolCall","data":{"tool_use_id":"toolu_1","name":"read_file","input":"{\"path\":\"a.txt\"}","parse_error":null}})",
          R"({"type":"Stop","data":{"reason":"end_turn"}})",
      }));
  EXPECT_TRUE(registry_empty());
  EXPECT_TRUE(log_.contains("[chat] stream=s1 start model=claude-x"));
  EXPECT_FALSE(log_.contains("sk-test-key"));

  const auto req = server_.requests().at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/v1/messages");
  EXPECT_EQ(
      req.body,
      R"({"model":"claude-x","system":"Be brief.","messages":[{"role":"user","content":"Hi"},)"
      R"({"role":"assistant","content":"Hello"},{"role":"user","content":"Read a.txt"}],)"
      R"("tools":[{"name":"read_file","description":"Reads a file","input_schema":{"properties":{"a":{},"b":{}},"type":"object"}},)"
      R"({"name":"list","input_schema":{"properties":{},"type":"object"}},)"
      R"({"name":"empty","description":"","input_schema":[]}],"stream":true,"max_tokens":4096})");
  EXPECT_EQ(req.header("x-api-key"), "sk-test-key");
  EXPECT_EQ(req.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(req.header("anthropic-beta"), "tools-2024-04-04");
  EXPECT_EQ(req.header("content-type"), "application/json");
  EXPECT_EQ(req.header("expect"), "");
}

// How an Anthropic stream ends: records, answer and log for each road.
TEST_F(ChatStreamTest, AnthropicEnds) {
  store_key();
  const std::string hel =
      sse("content_block_delta", R"({"delta":{"type":"text_delta","text":"Hel"}})");
  const std::string dropped =
      "Chat stream failed: connection dropped while streaming from Anthropic.";
  const std::string network = "Chat stream failed: network error while contacting Anthropic.";
  const std::string split_event =
      sse("content_block_delta",
          std::string(R"({"delta":{"type":"text_delta","text":"caf)") + "\xC3\xA9\"}}");
  const std::size_t split_at = split_event.find('\xA9');
  struct Case {
    std::string name;
    std::vector<Server::Step> steps;
    std::vector<std::string> records;
    std::string error;  // the start of the answer's error; empty: null
    std::string log;
  };
  const Case cases[] = {
      {"body ends without message_stop",
       {Server::head(200), Server::chunk(hel), Server::end()},
       {text_record("Hel"), kStopEof},
       "",
       "[chat] stream=s1 stop reason=eof"},
      {"connection dropped mid-body",
       {Server::head(200), Server::chunk(hel), Server::drop()},
       {text_record("Hel"), error_record(dropped)},
       dropped + ": ",
       "[chat] stream=s1 error="},
      {"401 with a body that is not read",
       {Server::head(401, "Unauthorized", "application/json"),
        Server::chunk(R"({"error":"bad key"})"), Server::end()},
       {error_record(
           "Anthropic authentication failed (401). Check your API key in Settings > AI.")},
       "Anthropic authentication failed (401). Check your API key in Settings > AI.",
       "[chat] stream=s1 error=http_status_401"},
      {"429",
       {Server::head(429, "Too Many Requests"), Server::gate()},
       {error_record("Anthropic rate limit reached (429). Please wait a moment and retry.")},
       "Anthropic rate limit reached (429). Please wait a moment and retry.",
       "error=http_status_429"},
      {"500",
       {Server::head(500, "Internal Server Error"), Server::end()},
       {error_record("Anthropic request failed with HTTP 500.")},
       "Anthropic request failed with HTTP 500.",
       "error=http_status_500"},
      {"no head at all",
       {Server::raw("data: hello\n\n")},
       {error_record(network)},
       "Chat stream failed: ",
       "[chat] stream=s1 error="},
      {"provider error event mid-stream",
       {Server::head(200), Server::chunk(hel),
        Server::chunk(
            sse("error",
                R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})")),
        Server::gate()},
       {text_record("Hel"), error_record("Anthropic stream error: Overloaded")},
       "Anthropic stream error: Overloaded",
       "provider error"},
      {"a character split between chunks",
       {Server::head(200), Server::chunk(split_event.substr(0, split_at)), Server::pause(20),
        Server::chunk(split_event.substr(split_at) +
                      sse("message_stop", R"({"stop_reason":"max_tokens"})")),
        Server::end()},
       {text_record("caf\xC3\xA9"), R"({"type":"Stop","data":{"reason":"max_tokens"}})"},
       "",
       "stop reason=max_tokens"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    server_.script(c.steps);
    Records records;
    auto r = run(records);
    EXPECT_EQ(records.bodies(), c.records);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().text;
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().text.starts_with(c.error)) << r.error().text;
    }
    EXPECT_TRUE(log_.contains(c.log)) << log_.text();
    EXPECT_TRUE(registry_empty());
  }
}

TEST_F(ChatStreamTest, RefusedBeforeAnyRequest) {
  Records records;
  EXPECT_EQ(run(records).error().text,
            "Anthropic API key is not configured. Add it in Settings > AI.");
  store_key("sk\nInjected: 1");
  EXPECT_EQ(run(records).error().text, "Stored Anthropic API key is not a valid header value");
  store_key();
  for (const char* id : {"Anthropic", "anthropic ", "openai_compat"})
    EXPECT_EQ(run(records, id).error().text, std::string("Unknown chat provider id: ") + id);
  // The key goes only over TLS or to this machine.
  auto seams = chat_seams();
  seams.anthropic_url = "http://api.vendor.example/v1/messages";
  set_chat_seams(seams);
  EXPECT_TRUE(run(records).error().text.starts_with("Chat stream failed: "))
      << run(records).error().text;
  EXPECT_TRUE(records.bodies().empty());
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(registry_empty());
}

TEST_F(ChatStreamTest, CancelEndsAWaitingStreamAtOnce) {
  store_key();
  server_.script({Server::head(200), Server::chunk(kAnthropicAnswer[2]), Server::gate(),
                  Server::chunk(kAnthropicAnswer[3]), Server::end()});
  Records records;
  auto done = run_async(records);
  ASSERT_TRUE(records.wait_for(1));
  ASSERT_TRUE(cancel_chat_stream("s1", state()));
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(done.get());
  EXPECT_TRUE(server_.wait_client_closed(5s));
  EXPECT_EQ(records.bodies(), std::vector<std::string>{text_record("Hel")});
  EXPECT_EQ(log_.count("[chat] stream=s1 cancelled"), 2u);
  EXPECT_TRUE(registry_empty());
  // An id that no stream holds.
  EXPECT_TRUE(cancel_chat_stream("nobody", state()));
  EXPECT_TRUE(log_.contains("[chat] stream=nobody cancelled"));
}

TEST_F(ChatStreamTest, IdleLimitEndsAStalledStream) {
  store_key();
  auto seams = chat_seams();
  seams.idle_limit = 200ms;
  set_chat_seams(seams);
  server_.script({Server::head(200), Server::chunk(kAnthropicAnswer[2]), Server::gate()});
  Records records;
  auto r = run(records);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text,
            "Chat stream failed: connection dropped while streaming from Anthropic.: no data "
            "received for 200 ms");
  EXPECT_EQ(records.bodies().back(),
            error_record("Chat stream failed: connection dropped while streaming from Anthropic."));
  // No head at all within the limit.
  server_.script({Server::gate()});
  Records none;
  EXPECT_EQ(run(none).error().text, "Chat stream failed: no data received for 200 ms");
}

// A newer stream under the same id ends the older one; the older one's end
// leaves the newer one registered and cancellable.
TEST_F(ChatStreamTest, ANewerStreamWithTheSameId) {
  store_key();
  server_.script(
      {Server::head(200), Server::chunk(kAnthropicAnswer[2]), Server::gate(), Server::end()});
  Records first;
  auto older = run_async(first);
  ASSERT_TRUE(first.wait_for(1));
  Records second;
  auto newer = run_async(second);
  ASSERT_EQ(older.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(older.get());
  EXPECT_EQ(first.bodies(), (std::vector<std::string>{text_record("Hel"), kStopEof}));
  ASSERT_TRUE(second.wait_for(1));
  EXPECT_FALSE(registry_empty());
  ASSERT_TRUE(cancel_chat_stream("s1", state()));
  ASSERT_EQ(newer.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(newer.get());
  EXPECT_EQ(second.bodies(), std::vector<std::string>{text_record("Hel")});
}

TEST_F(ChatStreamTest, ManyStreamsAtOnce) {
  store_key();
  server_.script(
      {Server::head(200), Server::chunk(kAnthropicAnswer[2]), Server::gate(), Server::end()});
  constexpr int kStreams = 24;
  std::vector<Records> records(kStreams);
  std::vector<std::future<Result<void>>> calls;
  for (int i = 0; i < kStreams; ++i)
    calls.push_back(run_async(records[i], "anthropic", "s" + std::to_string(i)));
  for (auto& r : records) ASSERT_TRUE(r.wait_for(1));
  server_.release();
  for (auto& c : calls) {
    ASSERT_EQ(c.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(c.get());
  }
  for (auto& r : records)
    EXPECT_EQ(r.bodies(), (std::vector<std::string>{text_record("Hel"), kStopEof}));
  EXPECT_TRUE(registry_empty());
}

// A stream busy with its own records (a slow channel, a large tool input to
// read) holds up no other stream, and its transfer waits for it without
// losing a byte: 1.5 MB reach it after it is let go.
TEST_F(ChatStreamTest, AStreamBusyWithItsRecordsHoldsUpNoOther) {
  store_key();
  const std::string text(1000, 'x');
  const std::string event = sse("content_block_delta", R"({"delta":{"type":"text_delta","text":")" +
                                                           text + R"("}})");
  std::vector<Server::Step> steps{Server::head(200), Server::chunk(kAnthropicAnswer[2]),
                                  Server::gate()};
  std::string piece;
  for (int i = 0; i < 60; ++i) piece += event;
  constexpr std::size_t kPieces = 25;
  for (std::size_t i = 0; i < kPieces; ++i) steps.push_back(Server::chunk(piece));
  steps.push_back(Server::end());
  server_.script(steps);

  std::promise<void> let_go;
  auto held = let_go.get_future().share();
  Records busy_records;
  std::atomic<bool> entered{false};
  const ChatEmit busy = [&, inner = busy_records.emit()](app::ChatStreamEvent e) {
    inner(std::move(e));
    if (!entered.exchange(true)) held.wait();
  };
  auto busy_call = std::async(std::launch::async, [&] {
    return stream_chat_completion(*state_, "busy", "anthropic", "m", "", {{"user", "Hi"}}, {}, busy);
  });
  ASSERT_TRUE(busy_records.wait_for(1));

  Records other;
  auto other_call = run_async(other, "anthropic", "other");
  const bool other_started = other.wait_for(1);
  server_.release();
  const bool other_done =
      other_started && other_call.wait_for(20s) == std::future_status::ready;
  let_go.set_value();
  EXPECT_TRUE(other_done) << "the other stream waited for the busy one";
  ASSERT_EQ(busy_call.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(busy_call.get());
  ASSERT_EQ(other_call.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(other_call.get());

  const std::size_t expected = 1 + kPieces * 60 + 1;  // Hel, the texts, Stop eof
  for (Records* r : {&busy_records, &other}) {
    const auto bodies = r->bodies();
    ASSERT_EQ(bodies.size(), expected);
    EXPECT_EQ(bodies.front(), text_record("Hel"));
    EXPECT_EQ(bodies[expected / 2], text_record(text));
    EXPECT_EQ(bodies.back(), kStopEof);
  }
}

std::string codex_event(std::string_view json) {
  return "event: x\ndata: " + std::string(json) + "\n\n";
}

TEST_F(ChatStreamTest, CodexAnswerArrivesAsText) {
  store_codex_tokens("");
  server_.script(
      {Server::head(200), Server::chunk(codex_event(R"({"type":"response.created"})")),
       Server::chunk(codex_event(R"({"type":"response.output_text.delta","delta":"Hel"})")),
       Server::pause(20),
       Server::chunk(codex_event(R"({"type":"response.output_text.delta","delta":"lo"})") +
                     codex_event(R"({"type":"response.output_text.delta","delta":""})") +
                     codex_event(R"({"type":"response.completed"})") +
                     "event: done\ndata:  [DONE] \n\n"),
       Server::end()});
  Records records;
  auto r = run(records, "codex", "c1", {{"read_file", std::nullopt, "{}"}});
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(records.bodies(),
            (std::vector<std::string>{text_record("Hel"), text_record("lo"), kStopEof}));
  const auto req = server_.requests().at(0);
  EXPECT_EQ(req.path, "/backend-api/codex/responses");
  EXPECT_EQ(
      req.body,
      R"({"model":"claude-x","store":false,"stream":true,"instructions":"Be brief.","input":[)"
      R"({"role":"user","content":"Hi"},{"role":"assistant","content":"Hello"},{"role":"user","content":"Read a.txt"}],)"
      R"("text":{"verbosity":"low"},"include":["reasoning.encrypted_content"],"tool_choice":"auto","parallel_tool_calls":true})");
  EXPECT_EQ(req.header("Authorization"), "Bearer " + access_token_for("acct_1"));
  EXPECT_EQ(req.header("accept"), "text/event-stream");
  EXPECT_EQ(req.header("OpenAI-Beta"), "responses=experimental");
  EXPECT_EQ(req.header("originator"), "pi");
  // The stored id is empty: the one in the access token is sent.
  EXPECT_EQ(req.header("chatgpt-account-id"), "acct_1");
  EXPECT_TRUE(registry_empty());
  EXPECT_FALSE(log_.contains(access_token_for("acct_1")));
}

TEST_F(ChatStreamTest, CodexEnds) {
  store_codex_tokens();
  const std::string hel = codex_event(R"({"type":"response.output_text.delta","delta":"Hel"})");
  struct Case {
    std::string name;
    std::vector<Server::Step> steps;
    std::vector<std::string> records;
    std::string error;
  };
  const Case cases[] = {
      {"401",
       {Server::head(401, "Unauthorized"), Server::gate()},
       {},
       "Codex chat request failed with HTTP 401 Unauthorized"},
      {"error event after text",
       {Server::head(200),
        Server::chunk(hel + codex_event(R"({"type":"error","error":{"message":"m","code":"c"}})")),
        Server::gate()},
       {text_record("Hel")},
       R"(Codex stream failed: {"code":"c","message":"m"})"},
      {"event that is not JSON",
       {Server::head(200), Server::chunk("event: x\ndata: {} x\n\n"), Server::gate()},
       {},
       "Failed to parse Codex stream event: "},
      {"dropped",
       {Server::head(200), Server::chunk(hel), Server::drop()},
       {text_record("Hel")},
       "Codex chat stream failed: "},
      {"no head", {Server::raw("nothing\n")}, {}, "Codex chat request failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.script(c.steps);
    Records records;
    auto r = run(records, "codex");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text.starts_with(c.error)) << r.error().text;
    EXPECT_EQ(records.bodies(), c.records);
    EXPECT_TRUE(registry_empty());
  }
  Records records;
  EXPECT_TRUE(records.bodies().empty());
  env_["CODEX_INFERENCE_BASE_URL_OVERRIDE"] = "http://api.vendor.example/backend-api";
  EXPECT_EQ(run(records, "codex").error().text.rfind("Codex chat request failed: ", 0), 0u);
  ASSERT_TRUE(auth::remove_provider_oauth_tokens("codex"));
  EXPECT_EQ(run(records, "codex").error().text,
            "Codex is not connected. Connect Codex with OAuth before using this provider.");
}

TEST_F(ChatStreamTest, CodexCancelTakesEffectWhileWaiting) {
  store_codex_tokens();
  server_.script(
      {Server::head(200),
       Server::chunk(codex_event(R"({"type":"response.output_text.delta","delta":"Hel"})")),
       Server::gate(), Server::end()});
  Records records;
  auto done = run_async(records, "codex");
  ASSERT_TRUE(records.wait_for(1));
  ASSERT_TRUE(cancel_chat_stream("s1", state()));
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(done.get());
  EXPECT_TRUE(server_.wait_client_closed(5s));
  EXPECT_EQ(records.bodies(), std::vector<std::string>{text_record("Hel")});
  EXPECT_EQ(log_.count("[chat] stream=s1 cancelled"), 1u);
}

}  // namespace
}  // namespace quorvane::commands
