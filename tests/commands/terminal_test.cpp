#include "commands/terminal.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "command_history/interceptor.hpp"
#include "db/database.hpp"
#include "json/json.hpp"
#include "loopback_http.hpp"
#include "output_pipeline.hpp"
#include "pty/ansi_filter.hpp"
#include "pty/mock_pty.hpp"
#include "pty/shadow_terminal.hpp"

namespace quorvane::commands {
namespace {

using namespace std::chrono_literals;

// A front end that keeps every channel message.
class Recorder : public bridge::Shell {
 public:
  Result<void> channel_message(std::uint32_t channel, std::uint64_t, std::string text) override {
    if (on_message) on_message(text);
    std::lock_guard lk(m_);
    messages_[channel].push_back(std::move(text));
    cv_.notify_all();
    return {};
  }
  // Called on the sender's thread before the message is kept.
  std::function<void(const std::string&)> on_message;
  // When set, Output records come here as their bytes and are not kept: a
  // flood through their JSON text would take the tests far longer.
  std::function<void(std::vector<std::uint8_t>)> on_output;
  Result<void> channel_output(std::uint32_t channel, std::uint64_t index,
                              std::vector<std::uint8_t> bytes) override {
    if (!on_output) return bridge::Shell::channel_output(channel, index, std::move(bytes));
    on_output(std::move(bytes));
    std::lock_guard lk(m_);
    cv_.notify_all();
    return {};
  }
  void channel_end(std::uint32_t channel, std::uint64_t) override {
    std::lock_guard lk(m_);
    ended_[channel] = true;
    cv_.notify_all();
  }
  void emit(std::string_view, std::string) override {}
  void exit(int code) override { exit_code = code; }
  void restart() override {}

  std::vector<std::string> messages(std::uint32_t ch) {
    std::lock_guard lk(m_);
    return messages_[ch];
  }
  // The Output bytes so far, as text.
  std::string output(std::uint32_t ch) {
    std::string out;
    for (const auto& m : messages(ch)) {
      auto v = json::parse(m);
      if (v && (*v)["type"] == "Output")
        for (const auto& b : (*v)["data"]) out.push_back(static_cast<char>(b.get<int>()));
    }
    return out;
  }
  bool wait(const std::function<bool()>& pred, std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      std::unique_lock lk(m_);
      cv_.wait_for(lk, 20ms);
    }
    return pred();
  }
  bool ended(std::uint32_t ch) {
    std::lock_guard lk(m_);
    return ended_[ch];
  }
  int exit_code = -100;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::map<std::uint32_t, std::vector<std::string>> messages_;
  std::map<std::uint32_t, bool> ended_;
};

class TerminalCommandsTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("quorvane-term-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "work");
    auto database = db::Database::open(dir_ / "local.db");
    ASSERT_TRUE(database);
    app::AppStateParts parts;
    parts.terminal_history_dir = dir_ / "terminal-history";
    parts.db = db::share(std::move(*database));
    parts.history = std::make_shared<command_history::CommandInterceptor>(nullptr, true);
    app::SessionOptions options;
    options.shell = [shell = std::string(GetParam())] { return shell; };
    options.spawn_wait = spawn_wait_;
    options.handshake_wait = handshake_wait_;
    state_ = app::make_app_state(std::move(parts), std::move(options));
    managed_ = std::make_shared<bridge::ManagedState>();
    managed_->manage(state_);
    app_ = std::make_unique<bridge::App>(recorder_, managed_);
  }
  void TearDown() override {
    for (const auto& id : panes_) (void)kill_session(id, state());
    for (auto ch : channels_) recorder_->wait([&] { return recorder_->ended(ch); }, 5s);
    std::filesystem::remove_all(dir_);
  }

  bridge::Managed<app::AppState> state() { return bridge::Managed<app::AppState>(state_); }

  Result<std::string> create(std::uint32_t channel,
                             std::optional<std::string> command = std::nullopt) {
    auto id = create_session(
        "ws", 80, 24, (dir_ / "work").string(), std::move(command), std::nullopt,
        bridge::TypedChannel<app::TerminalEvent>(app_->open_channel(channel)), *app_, state());
    if (id) {
      panes_.push_back(*id);
      channels_.push_back(channel);
    }
    return id;
  }
  // The write's answer, which may come after write_session returns.
  Result<void> type(const std::string& pane, const std::string& text) {
    auto answer = std::make_shared<std::promise<Result<void>>>();
    bridge::Reply reply("write_session", [answer](bridge::Outcome outcome, std::string json_text) {
      if (outcome == bridge::Outcome::kOk) return answer->set_value({});
      answer->set_value(fail(json::parse(json_text).value_or(json::Value()).get<std::string>()));
    });
    auto returned = write_session(pane, std::vector<std::uint8_t>(text.begin(), text.end()),
                                  bridge::LateReply(&reply), state());
    if (!returned) return returned;
    auto future = answer->get_future();
    if (future.wait_for(10s) != std::future_status::ready) return fail("no answer");
    return future.get();
  }
  std::string row(const std::string& pane) {
    auto db = state_->db->lock();
    const db::sqlite::Param params[] = {db::sqlite::Param(pane)};
    auto r = (**db).connection().query_row<std::string>(
        "SELECT cwd || '|' || is_alive || '|' || ifnull(exit_code, 'null') || '|' || (ended_at IS "
        "NOT NULL) "
        "FROM terminal_sessions WHERE pane_id = ?1",
        params, [](const db::sqlite::Row& r) { return r.text(0); });
    return r && *r ? **r : "<none>";
  }

  static inline int counter_ = 0;
  std::chrono::milliseconds spawn_wait_ = 10s;
  std::chrono::milliseconds handshake_wait_ = 10s;
  std::filesystem::path dir_;
  std::shared_ptr<app::AppState> state_;
  std::shared_ptr<bridge::ManagedState> managed_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::unique_ptr<bridge::App> app_;
  std::vector<std::string> panes_;
  std::vector<std::uint32_t> channels_;
};

// The whole road of one session: start command, input, folder report,
// resize, kill, and Exit as the last record.
TEST_P(TerminalCommandsTest, RoadOfOneSession) {
  auto pane = create(1, "echo START$((1+1))");
  ASSERT_TRUE(pane) << pane.error().text;
  EXPECT_EQ(pane->size(), 36u);
  EXPECT_EQ(row(*pane), (dir_ / "work").string() + "|1|null|0");
  auto listed = list_sessions("ws", state());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_TRUE((*listed)[0].is_alive);

  ASSERT_TRUE(signal_channel_ready(*pane, state()));
  ASSERT_TRUE(recorder_->wait([&] {
    return recorder_->output(1).find("START2") != std::string::npos;
  })) << recorder_->output(1);
  const auto msgs = recorder_->messages(1);
  ASSERT_FALSE(msgs.empty());
  EXPECT_NE(std::find(msgs.begin(), msgs.end(), R"({"type":"ShellReady"})"), msgs.end());

  ASSERT_TRUE(type(*pane, "echo MARK$((2+3))\r"));
  ASSERT_TRUE(
      recorder_->wait([&] { return recorder_->output(1).find("MARK5") != std::string::npos; }));

  ASSERT_TRUE(type(*pane, "cd /tmp; printf '\\033]7;file://host/tmp\\007'\r"));
  ASSERT_TRUE(recorder_->wait([&] {
    auto m = recorder_->messages(1);
    return std::find(m.begin(), m.end(), R"({"type":"CwdChanged","data":{"cwd":"/tmp"}})") !=
           m.end();
  }));
  ASSERT_TRUE(recorder_->wait([&] { return (*list_sessions("ws", state()))[0].cwd == "/tmp"; }));
  EXPECT_EQ(row(*pane), "/tmp|1|null|0");

  ASSERT_TRUE(resize_session(*pane, 100, 30, state()));
  ASSERT_TRUE(type(*pane, "stty size\r"));
  ASSERT_TRUE(
      recorder_->wait([&] { return recorder_->output(1).find("30 100") != std::string::npos; }));

  ASSERT_TRUE(kill_session(*pane, state()));
  ASSERT_TRUE(recorder_->wait([&] { return recorder_->ended(1); }));
  const auto all = recorder_->messages(1);
  EXPECT_EQ(all.back().rfind(R"({"type":"Exit","data":{"code":)", 0), 0u) << all.back();
  EXPECT_EQ(std::count_if(all.begin(), all.end(),
                          [](const std::string& m) { return m.find("Exit") != std::string::npos; }),
            1);
  EXPECT_EQ(row(*pane), "/tmp|0|0|1");

  const std::string tomb = "Session has been killed (tombstoned): " + *pane;
  EXPECT_EQ(type(*pane, "x").error().text, tomb);
  EXPECT_EQ(resize_session(*pane, 1, 1, state()).error().text, tomb);
  EXPECT_EQ(get_session_scrollback(*pane, "ws", state()).error().text, tomb);
  EXPECT_FALSE((*list_sessions("ws", state()))[0].is_alive);
  ASSERT_TRUE(kill_session(*pane, state()));  // a second kill succeeds and signals nothing

  auto bytes = app::read_scrollback(dir_ / "terminal-history", "ws", *pane);
  ASSERT_TRUE(bytes);
  EXPECT_NE(std::string(bytes->begin(), bytes->end()).find("MARK5"), std::string::npos);
}

TEST_P(TerminalCommandsTest, UnknownPanes) {
  EXPECT_EQ(type("nope", "x").error().text, "Unknown session: nope");
  EXPECT_EQ(resize_session("nope", 1, 1, state()).error().text, "Unknown session: nope");
  EXPECT_EQ(kill_session("nope", state()).error().text, "Unknown session: nope");
  EXPECT_TRUE(signal_channel_ready("nope", state()));
  EXPECT_TRUE((*list_sessions("ws", state())).empty());
  EXPECT_EQ(get_session_scrollback("nope", "ws", state()).error().text,
            "IO error: No such file or directory");
  EXPECT_EQ(get_session_scrollback("nope", "../x", state()).error().text,
            "Unsafe ID segment: ../x");
  auto shell = detect_shell();
  ASSERT_TRUE(shell);
  EXPECT_EQ(shell->front(), '/');
  exit_app(*app_);
  EXPECT_EQ(recorder_->exit_code, 0);
}

class SpawnLimitTest : public TerminalCommandsTest {
 protected:
  void SetUp() override {
    spawn_wait_ = 300ms;
    TerminalCommandsTest::SetUp();
  }
};

// Panes that never attach hold their permits; a fourth waits, then fails,
// and with consent the failure is captured.
TEST_P(SpawnLimitTest, FourthSessionWaitsForAPermit) {
  testing::LoopbackHttp service;
  ::setenv("POSTHOG_KEY", "phc_test", 1);
  ::setenv("POSTHOG_HOST", service.origin().c_str(), 1);
  {
    auto db = state_->db->lock();
    ASSERT_TRUE((**db).update_setting("telemetry_enabled", "1"));
    ASSERT_TRUE((**db).update_setting("anonymous_id", "id-7"));
  }
  std::vector<std::string> panes;
  for (std::uint32_t ch = 1; ch <= 3; ++ch) {
    auto id = create(ch);
    ASSERT_TRUE(id) << id.error().text;
    panes.push_back(*id);
  }
  auto fourth = create(4);
  ASSERT_FALSE(fourth);
  EXPECT_EQ(fourth.error().text, "Timed out waiting for spawn permit (max 3 concurrent spawns)");
  const auto sent = service.wait_for(1);
  ::unsetenv("POSTHOG_KEY");
  ::unsetenv("POSTHOG_HOST");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(
      sent[0].body,
      R"({"api_key":"phc_test","distinct_id":"id-7","event":"pty_spawn_failed",)"
      R"("properties":{"$geoip_disable":true,"reason_code":"spawn_limit","source":"backend"}})");
  ASSERT_TRUE(signal_channel_ready(panes[0], state()));
  auto fifth = create(5);
  EXPECT_TRUE(fifth) << fifth.error().text;
}

class HandshakeTest : public TerminalCommandsTest {
 protected:
  void SetUp() override {
    handshake_wait_ = 100ms;
    TerminalCommandsTest::SetUp();
  }
};

// A pane that never attaches gives its permit back and gets no output; its
// Exit comes once it is killed.
TEST_P(HandshakeTest, UnattachedPaneGetsOnlyExit) {
  auto pane = create(1);
  ASSERT_TRUE(pane);
  ASSERT_TRUE(recorder_->wait([&] {
    std::vector<runtime::TimedSemaphore::Permit> held;
    for (int i = 0; i < 3; ++i) {
      auto p = state_->spawn_semaphore->try_acquire();
      if (!p) return false;
      held.push_back(std::move(*p));
    }
    return true;
  }));
  ASSERT_TRUE(kill_session(*pane, state()));
  ASSERT_TRUE(recorder_->wait([&] { return recorder_->ended(1); }));
  const auto msgs = recorder_->messages(1);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].rfind(R"({"type":"Exit")", 0), 0u);
}

// Every repeat-like control whose count is past the screen, in `out`.
std::vector<std::string> counts_past_the_screen(const std::string& out, int rows, int cols) {
  std::vector<std::string> found;
  static const std::regex csi("\x1b\\[([0-9]*)(?:;([0-9]*))?([@A-HI-MPSTXZ`abdef])");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), csi); it != std::sregex_iterator();
       ++it) {
    const char final = (*it)[3].str()[0];
    const bool cells = final == 'b';
    const bool vertical = std::string_view("ABEFLMSTde").find(final) != std::string_view::npos;
    const auto past = [&](const std::string& digits, long bound) {
      return digits.size() > 9 || (!digits.empty() && std::stol(digits) > bound);
    };
    const long first = cells ? long{rows} * cols : (vertical || final == 'H' || final == 'f') ? rows : cols;
    if (past((*it)[1].str(), first) || ((final == 'H' || final == 'f') && past((*it)[2].str(), cols)))
      found.push_back(it->str().substr(1));
  }
  return found;
}

// A program's output with counts that would keep the page's emulator busy
// for seconds or minutes: each reaches the interface cut to the screen, and
// what the program prints after it follows.
TEST_P(TerminalCommandsTest, HostileRepeatCountsReachTheInterfaceCutToTheScreen) {
  auto pane = create(1);
  ASSERT_TRUE(pane) << pane.error().text;
  ASSERT_TRUE(signal_channel_ready(*pane, state()));
  const std::vector<std::string> hostile = {
      "\\033[2147483647S", "\\033[2147483647T", "\\033[99999999L", "\\033[99999999M",
      "\\033[2147483647@", "\\033[2147483647P", "\\033[2147483647X", "x\\033[2147483647b",
      "\\033[2147483647A\\033[2147483647B\\033[2147483647C\\033[2147483647D",
      "\\033[2147483647E\\033[2147483647F\\033[2147483647G\\033[2147483647d",
      "\\033[2147483647;2147483647H\\033[99999;99999f", "\\033[2147483647I\\033[2147483647Z",
      "\\033[2147483647`\\033[2147483647a\\033[2147483647e", "\\302\\2332147483647S",
      "\\033[\\r2147483647S", "\\033\\033[2147483647S", "\\033]133;A\\033[2147483647S"};
  for (std::size_t i = 0; i < hostile.size(); ++i) {
    SCOPED_TRACE(hostile[i]);
    const std::string done = "DONE" + std::to_string(i) + "-";
    ASSERT_TRUE(type(*pane, "printf '" + hostile[i] + "'; echo DONE$((" + std::to_string(i) +
                                "))-\r"));
    ASSERT_TRUE(recorder_->wait(
        [&] { return recorder_->output(1).find(done) != std::string::npos; }, 5s))
        << recorder_->output(1);
  }
  const std::string out = recorder_->output(1);
  EXPECT_EQ(counts_past_the_screen(out, 24, 80), std::vector<std::string>{});
  EXPECT_NE(out.find("\x1b[24S"), std::string::npos);
}

// A title escape that never ends hides the output only until the next
// escape, as the page's emulator does: the title's text never shows, what
// comes after that escape does.
TEST_P(TerminalCommandsTest, OutputAfterATitleThatNeverEndsIsShown) {
  auto pane = create(1);
  ASSERT_TRUE(pane) << pane.error().text;
  ASSERT_TRUE(signal_channel_ready(*pane, state()));
  ASSERT_TRUE(type(*pane,
                   "printf '\\033]0;title-without-end'; printf '%05000d' 0; printf '\\033[m'; "
                   "echo VIS$((1))IBLE\r"));
  ASSERT_TRUE(recorder_->wait(
      [&] { return recorder_->output(1).find("VIS1IBLE") != std::string::npos; }, 5s))
      << recorder_->output(1);
  EXPECT_EQ(recorder_->output(1).find(std::string(100, '0')), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Shells, TerminalCommandsTest, ::testing::Values("/bin/sh", "/bin/bash"));
INSTANTIATE_TEST_SUITE_P(Shells, SpawnLimitTest, ::testing::Values("/bin/sh"));
INSTANTIATE_TEST_SUITE_P(Shells, HandshakeTest, ::testing::Values("/bin/sh"));

}  // namespace
}  // namespace quorvane::commands

namespace quorvane::commands {
namespace {

// Sessions whose every shell is `mock`.
app::SessionOptions mock_options(std::shared_ptr<pty::MockPty> mock) {
  app::SessionOptions options;
  options.shell = [] { return std::string("/bin/sh"); };
  options.spawn = [mock](const pty::SpawnOptions&) -> pty::PtyResult<std::unique_ptr<pty::Pty>> {
    struct Handle final : pty::Pty {
      std::shared_ptr<pty::MockPty> m;
      explicit Handle(std::shared_ptr<pty::MockPty> mm) : m(std::move(mm)) {}
      const std::string& term_id() const override { return m->term_id(); }
      std::optional<std::uint32_t> process_id() const override { return m->process_id(); }
      using pty::Pty::write;
      pty::PtyResult<void> write(std::span<const std::uint8_t> b, WriteDone done) override {
        return m->write(b, std::move(done));
      }
      void end_input() override { m->end_input(); }
      pty::PtyResult<void> resize(pty::PtySize s) override { return m->resize(s); }
      bool input_hidden() const override { return m->input_hidden(); }
      std::unique_ptr<pty::PtyReader> take_reader() override { return m->take_reader(); }
      pty::PtyResult<std::uint32_t> wait() override { return m->wait(); }
      std::optional<std::uint32_t> try_wait() override { return m->try_wait(); }
      pty::PtyResult<void> kill_process_tree() override { return m->kill_process_tree(); }
    };
    return std::unique_ptr<pty::Pty>(std::make_unique<Handle>(mock));
  };
  return options;
}

// A scripted shell: a burst of output far larger than one batch, then exit
// code 1. Every byte arrives once, in order, and Exit comes last.
TEST(TerminalPipeline, BurstArrivesWholeAndExitIsLast) {
  auto mock = std::make_shared<pty::MockPty>();
  std::string burst;
  for (int i = 0; burst.size() < 300 * 1024; ++i) burst += "line " + std::to_string(i) + "\r\n";
  mock->push_output(burst);
  mock->end_output();
  mock->exit(1);
  app::SessionOptions options = mock_options(mock);
  const auto dir =
      std::filesystem::temp_directory_path() / ("quorvane-burst-" + std::to_string(::getpid()));
  auto state = app::make_app_state({dir, nullptr, nullptr, std::nullopt, dir, {}},
                                   std::move(options));
  auto managed = std::make_shared<bridge::ManagedState>();
  managed->manage(state);
  auto recorder = std::make_shared<Recorder>();
  bridge::App app(recorder, managed);
  auto pane = create_session("ws", 80, 24, std::nullopt, std::nullopt, std::nullopt,
                             bridge::TypedChannel<app::TerminalEvent>(app.open_channel(3)), app,
                             bridge::Managed<app::AppState>(state));
  ASSERT_TRUE(pane) << pane.error().text;
  ASSERT_TRUE(signal_channel_ready(*pane, bridge::Managed<app::AppState>(state)));
  ASSERT_TRUE(recorder->wait([&] { return recorder->ended(3); }));
  EXPECT_EQ(recorder->output(3), burst);
  const auto msgs = recorder->messages(3);
  EXPECT_EQ(msgs.back(), R"({"type":"Exit","data":{"code":1}})");
  EXPECT_GT(msgs.size(), 2u);
  std::filesystem::remove_all(dir);
}

// The first resize after the interface attaches repeats the pane's size as
// it is by then: a resize that came first is not undone.
TEST(TerminalPipeline, TheFirstResizeKeepsAnEarlierResize) {
  auto mock = std::make_shared<pty::MockPty>();
  const auto dir =
      std::filesystem::temp_directory_path() / ("quorvane-kick-" + std::to_string(::getpid()));
  auto state = app::make_app_state({dir, nullptr, nullptr, std::nullopt, dir, {}},
                                   mock_options(mock));
  auto managed = std::make_shared<bridge::ManagedState>();
  managed->manage(state);
  auto recorder = std::make_shared<Recorder>();
  bridge::App app(recorder, managed);
  auto pane = create_session("ws", 80, 24, std::nullopt, std::nullopt, std::nullopt,
                             bridge::TypedChannel<app::TerminalEvent>(app.open_channel(3)), app,
                             bridge::Managed<app::AppState>(state));
  ASSERT_TRUE(pane) << pane.error().text;
  ASSERT_TRUE(resize_session(*pane, 120, 40, bridge::Managed<app::AppState>(state)));
  ASSERT_TRUE(signal_channel_ready(*pane, bridge::Managed<app::AppState>(state)));
  ASSERT_TRUE(recorder->wait([&] { return mock->resizes().size() >= 2; }));
  EXPECT_EQ(mock->resizes().back(), (pty::PtySize{120, 40}));
  EXPECT_EQ(mock->size(), (pty::PtySize{120, 40}));
  mock->end_output();
  mock->exit(0);
  ASSERT_TRUE(recorder->wait([&] { return recorder->ended(3); }));
  std::filesystem::remove_all(dir);
}

std::string screen_of(const std::string& bytes) {
  pty::ShadowTerminal t(80, 24);
  t.feed(bytes);
  std::string out;
  for (int r = 0; r < 24; ++r) out += t.row_text(r) + "\n";
  const auto c = t.cursor();
  return out + std::to_string(c.row) + "," + std::to_string(c.col);
}

std::string lines(int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i)
    out += "\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\r\n";
  return out;
}

class OutputRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("quorvane-road-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    app::SessionOptions options = mock_options(mock_);
    options.output_pause = output_pause_;
    state_ = app::make_app_state({dir_, nullptr, nullptr, std::nullopt, dir_, {}},
                                 std::move(options));
    managed_->manage(state_);
    app_ = std::make_unique<bridge::App>(recorder_, managed_);
    auto pane = create_session("ws", 80, 24, std::nullopt, std::nullopt, std::nullopt,
                               bridge::TypedChannel<app::TerminalEvent>(app_->open_channel(3)),
                               *app_, state());
    ASSERT_TRUE(pane) << pane.error().text;
    pane_ = *pane;
    recorder_->on_output = [this](std::vector<std::uint8_t> bytes) {
      std::lock_guard lk(m_);
      received_ += bytes.size();
      if (!records_.empty() && !records_.back()) caught_up_at_.back() = clock::now();
      records_.emplace_back(std::string(bytes.begin(), bytes.end()));
      if (on_output) on_output(received_);
    };
    recorder_->on_message = [this](const std::string& m) {
      std::lock_guard lk(m_);
      if (m == R"({"type":"CatchUp"})") {
        records_.push_back(std::nullopt);
        caught_up_at_.emplace_back();
        if (on_catch_up) on_catch_up(received_);
      } else if (m.starts_with(R"({"type":"CwdChanged")")) {
        ++folder_reports_;
      }
    };
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  bridge::Managed<app::AppState> state() { return bridge::Managed<app::AppState>(state_); }
  std::uint64_t received() {
    std::lock_guard lk(m_);
    return received_;
  }
  int folder_reports() {
    std::lock_guard lk(m_);
    return folder_reports_;
  }
  // Pushes `bytes` and a folder report after them, and waits until the
  // sender has read them all.
  void push_and_wait(const std::string& bytes) {
    const int reports = folder_reports();
    mock_->push_output(bytes + "\x1b]7;file://host" + dir_.string() + "\x07");
    ASSERT_TRUE(recorder_->wait([&] { return folder_reports() > reports; }));
  }
  int markers() {
    std::lock_guard lk(m_);
    return static_cast<int>(std::count(records_.begin(), records_.end(), std::nullopt));
  }
  // Output records in order; none for a CatchUp record.
  std::vector<std::optional<std::string>> records() {
    std::lock_guard lk(m_);
    return records_;
  }
  using clock = std::chrono::steady_clock;
  // Per CatchUp record, when the catch-up it announced came.
  std::vector<clock::time_point> caught_up_at() {
    std::lock_guard lk(m_);
    return caught_up_at_;
  }
  void finish() {
    mock_->end_output();
    mock_->exit(0);
    ASSERT_TRUE(recorder_->wait([&] { return recorder_->ended(3); }));
  }

  std::shared_ptr<pty::MockPty> mock_ = std::make_shared<pty::MockPty>();
  std::filesystem::path dir_;
  std::shared_ptr<app::AppState> state_;
  std::shared_ptr<bridge::ManagedState> managed_ = std::make_shared<bridge::ManagedState>();
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::unique_ptr<bridge::App> app_;
  std::string pane_;
  std::function<void(std::uint64_t)> on_output;    // with the bytes received so far
  std::function<void(std::uint64_t)> on_catch_up;  // for a CatchUp record, the same
  // Set before SetUp: how long the output must stop to count as paused.
  std::chrono::milliseconds output_pause_ = app::SessionOptions{}.output_pause;

 private:
  std::mutex m_;
  std::vector<std::optional<std::string>> records_;
  std::vector<clock::time_point> caught_up_at_;
  std::uint64_t received_ = 0;
  int folder_reports_ = 0;
};

// An interface that parses what it gets at once never changes road: every
// byte comes as raw output.
TEST_F(OutputRoadTest, AnInterfaceThatKeepsUpGetsEveryByte) {
  on_output = [&](std::uint64_t total) { (void)report_output_parsed(pane_, total, 1000, state()); };
  ASSERT_TRUE(report_output_parsed(pane_, 0, 1000, state()));
  ASSERT_TRUE(signal_channel_ready(pane_, state()));
  const std::string burst = lines(0, 80000);
  mock_->push_output(burst);
  finish();
  std::string got;
  for (const auto& r : records()) got += r.value_or("<CatchUp>");
  EXPECT_TRUE(got == burst) << got.size() << " bytes against " << burst.size();
}

// One that stops reporting gets raw bytes up to a bound, then a CatchUp
// record and nothing raw until it reports all it got as parsed; then an
// Output that brings its screen to the shell's, and raw bytes after it. What
// it ends with is what parsing every byte gives; the scrollback file gets
// every byte.
TEST_F(OutputRoadTest, AnInterfaceThatFallsBehindIsCaughtUpFromTheShadowTerminal) {
  ASSERT_TRUE(report_output_parsed(pane_, 0, 1000, state()));
  ASSERT_TRUE(signal_channel_ready(pane_, state()));
  const std::string burst = lines(0, 80000);
  mock_->push_output(burst);
  ASSERT_TRUE(recorder_->wait([&] { return markers() == 1; }));
  const std::uint64_t before = received();
  EXPECT_LT(before, burst.size());
  // Nothing raw comes while the interface has not reported.
  mock_->push_output(lines(80000, 80010));
  ASSERT_TRUE(report_output_parsed(pane_, before, 1000, state()));
  ASSERT_TRUE(recorder_->wait([&] { return received() > before; }));
  mock_->push_output("after\r\n");
  finish();

  const std::string all = burst + lines(80000, 80010) + "after\r\n";
  std::string page;  // what the interface's terminal parses, in order
  std::string first_raw;
  bool marker_seen = false;
  for (const auto& r : records()) {
    marker_seen = marker_seen || !r;
    if (!r) continue;
    page += *r;
    if (!marker_seen) first_raw += *r;
  }
  EXPECT_EQ(first_raw.size(), before);
  EXPECT_TRUE(all.starts_with(first_raw));
  EXPECT_GE(markers(), 1);
  EXPECT_EQ(screen_of(page), screen_of(all));
  // Ending the session closes the scrollback file.
  ASSERT_TRUE(kill_session(pane_, state()));
  auto history = app::read_scrollback(state_->sessions->history_dir(), "ws", pane_);
  ASSERT_TRUE(history);
  EXPECT_TRUE(std::string(history->begin(), history->end()) == all) << history->size() << " bytes";
}

// While far more comes than the interface replays in the time of one
// catch-up, it is caught up again instead of getting raw bytes it would
// only fall behind on; once the output slows down, raw bytes resume.
TEST_F(OutputRoadTest, WhileOutputFloodsTheInterfaceGetsCatchUpsUntilItSlowsDown) {
  ASSERT_TRUE(report_output_parsed(pane_, 0, 1000, state()));
  ASSERT_TRUE(signal_channel_ready(pane_, state()));
  push_and_wait(lines(0, 90000));
  ASSERT_EQ(markers(), 1);
  ASSERT_TRUE(report_output_parsed(pane_, received(), 1000, state()));
  ASSERT_TRUE(recorder_->wait([&] { return markers() == 2; }));
  ASSERT_TRUE(records().at(records().size() - 2).has_value()) << "the catch-up before the wait";

  push_and_wait(lines(90000, 90010));
  const std::uint64_t before = received();
  ASSERT_TRUE(report_output_parsed(pane_, before, 1000, state()));
  ASSERT_TRUE(recorder_->wait([&] { return received() > before; }));
  mock_->push_output("after\r\n");
  ASSERT_TRUE(recorder_->wait([&] { return records().back() == "after\r\n"; }));
  EXPECT_EQ(markers(), 2);
  finish();

  std::string page;
  for (const auto& r : records()) page += r.value_or("");
  EXPECT_EQ(screen_of(page), screen_of(lines(0, 90010) + "after\r\n"));
}

// Output that never pauses, so that only what the tests do brings a catch-up.
class OutputRoadWithoutPausesTest : public OutputRoadTest {
 protected:
  OutputRoadWithoutPausesTest() { output_pause_ = 1h; }
};

// An interface that replays each catch-up at once is not handed the next one
// at once while the output floods: catch-ups come paced, so the page keeps
// time for its other panes. What it ends with is what parsing every byte
// gives.
TEST_F(OutputRoadWithoutPausesTest, CatchUpsDuringAFloodArePaced) {
  // Slow on raw bytes; told to wait for a catch-up, it has parsed all it got
  // some 30 ms later.
  std::mutex m;
  std::optional<std::pair<std::uint64_t, clock::time_point>> waiting;
  on_catch_up = [&](std::uint64_t total) {
    std::lock_guard lk(m);
    waiting.emplace(total, clock::now());
  };
  std::jthread replaying([&](const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      std::this_thread::sleep_for(2ms);
      std::lock_guard lk(m);
      if (!waiting || clock::now() - waiting->second < 30ms) continue;
      (void)report_output_parsed(pane_, waiting->first, 1000, state());
      waiting.reset();
    }
  });
  ASSERT_TRUE(report_output_parsed(pane_, 0, 1000, state()));
  ASSERT_TRUE(signal_channel_ready(pane_, state()));
  // A loaded machine can starve the reader long enough to look like a
  // pause, which rightly brings a catch-up early, so pauses are off here.
  // The flood lasts until a few catch-ups have come, however fast it is read.
  std::string all;
  const auto deadline = clock::now() + 20s;
  for (int line = 0; caught_up_at().size() < 4 && clock::now() < deadline;) {
    std::string piece;
    for (const int end = line + 1000; line < end; ++line)
      piece += std::to_string(line) + std::string(100, 'y') + "\r\n";
    mock_->push_output(piece);
    all += piece;
    std::this_thread::sleep_for(5ms);
  }
  mock_->push_output("after\r\n");
  all += "after\r\n";
  finish();

  const auto times = caught_up_at();
  ASSERT_GE(times.size(), 3u) << "the flood outlasts a few catch-ups";
  // The last catch-up came after the output stopped, which may be sooner.
  for (std::size_t i = 1; i + 1 < times.size(); ++i)
    EXPECT_GE(times[i] - times[i - 1], terminal::kFloodCatchUpEvery) << "catch-up " << i;
  std::string page;
  for (const auto& r : records()) page += r.value_or("");
  EXPECT_EQ(screen_of(page), screen_of(all));
}

// A prompt's folder report while the interface is behind says the command
// has ended: the catch-up comes once the interface has parsed all it got,
// without waiting for the output to pause or for the pacing of a flood.
TEST_F(OutputRoadWithoutPausesTest, APromptWhileBehindBringsTheCatchUp) {
  // Told to wait for a catch-up, it has parsed all it got.
  on_catch_up = [&](std::uint64_t total) {
    (void)report_output_parsed(pane_, total, 1000, state());
  };
  ASSERT_TRUE(report_output_parsed(pane_, 0, 1000, state()));
  ASSERT_TRUE(signal_channel_ready(pane_, state()));
  std::string all;
  for (int i = 0; all.size() < 2'000'000; ++i)
    all += std::to_string(i) + std::string(60, 'y') + "\r\n";
  all += "\x1b]7;file://host" + dir_.string() + "\x07PROMPT$ ";
  mock_->push_output(all);
  const auto page = [&] {
    std::string out;
    for (const auto& r : records()) out += r.value_or("");
    return out;
  };
  EXPECT_TRUE(recorder_->wait([&] { return screen_of(page()) == screen_of(all); }, 5s))
      << "the screen after the prompt: " << screen_of(page());
  EXPECT_GE(markers(), 2);
  finish();
}

// A resize that comes before the interface has replayed a catch-up would
// leave that drawn for the old size; a fresh one at the new size follows.
TEST_F(OutputRoadTest, AResizeBeforeACatchUpIsReplayedBringsOneAtTheNewSize) {
  ASSERT_TRUE(report_output_parsed(pane_, 0, 1000, state()));
  ASSERT_TRUE(signal_channel_ready(pane_, state()));
  std::string wide;  // rows that wrap when drawn at 50 columns
  for (int i = 0; i < 30; ++i) wide += "wide " + std::to_string(i) + std::string(70, 'w') + "\r\n";
  // Just past the bound, so that raw bytes resume after the catch-up.
  push_and_wait(lines(0, 17000) + wide);
  ASSERT_EQ(markers(), 1);
  const std::uint64_t before = received();
  ASSERT_TRUE(report_output_parsed(pane_, before, 1000, state()));
  ASSERT_TRUE(recorder_->wait([&] { return received() > before; }));
  ASSERT_TRUE(resize_session(pane_, 50, 12, state()));
  ASSERT_TRUE(recorder_->wait([&] { return markers() == 2; }));
  const std::uint64_t resized = received();
  ASSERT_TRUE(report_output_parsed(pane_, resized, 1000, state()));
  ASSERT_TRUE(recorder_->wait([&] { return received() > resized; }));
  finish();

  // The interface resized its terminal before it replayed the first catch-up.
  pty::ShadowTerminal page(80, 24);
  int seen = 0;
  for (const auto& r : records()) {
    if (!r && ++seen == 1) page.resize(50, 12);
    if (r) page.feed(*r);
  }
  pty::ShadowTerminal want(80, 24);
  want.feed(lines(0, 17000) + wide);
  want.resize(50, 12);
  for (int row = 0; row < 12; ++row) EXPECT_EQ(page.row_text(row), want.row_text(row)) << row;
  EXPECT_EQ(page.cursor().row, want.cursor().row);
  EXPECT_EQ(page.cursor().col, want.cursor().col);
}

// While the interface is behind, a full-screen program clears on the
// alternate screen and `reset` prints a full reset, which the filter takes
// out of what the interface parses. The catch-up leaves the interface with
// every row of the burst in its scrollback and the screen that parsing the
// filtered stream gives.
TEST_F(OutputRoadTest, ACatchUpKeepsTheScrollbackAndTheScreenOfTheFilteredStream) {
  ASSERT_TRUE(report_output_parsed(pane_, 0, 1000, state()));
  ASSERT_TRUE(signal_channel_ready(pane_, state()));
  const std::string burst = lines(0, 20000);
  const std::string late = "\x1b[?1049h\x1b[H\x1b[2J\x1b[3Jfull screen\x1b[?1049l" + lines(20000, 20030) +
                           "\x1b" "ckept\r\n";
  push_and_wait(burst + late);
  ASSERT_EQ(markers(), 1);
  const std::uint64_t before = received();
  ASSERT_TRUE(report_output_parsed(pane_, before, 1000, state()));
  ASSERT_TRUE(recorder_->wait([&] { return received() > before; }));
  finish();

  std::string page;
  pty::ShadowTerminal scrollback(80, 24);  // the interface's, unbounded here
  scrollback.hold_scrolled_rows(30000);
  std::size_t raw_rows = 0;  // in it when the catch-up came
  for (const auto& r : records()) {
    if (!r && raw_rows == 0) raw_rows = scrollback.held_rows();
    page += r.value_or("");
    if (r) scrollback.feed(*r);
  }
  ASSERT_GT(raw_rows, 0u);
  EXPECT_GT(scrollback.held_rows(), raw_rows);
  const std::string all = burst + late + "\x1b]7;file://host" + dir_.string() + "\x07";
  const auto filtered = pty::AnsiFilter().feed(
      std::span(reinterpret_cast<const std::uint8_t*>(all.data()), all.size()));
  EXPECT_EQ(screen_of(page), screen_of(std::string(filtered.begin(), filtered.end())));
}

// Whether `bytes` ends on a whole UTF-8 character.
bool ends_whole(const std::string& bytes) {
  std::size_t n = bytes.size(), back = 0;
  while (back < n && back < 4 && (static_cast<unsigned char>(bytes[n - 1 - back]) & 0xC0) == 0x80) ++back;
  if (back == n) return back == 0;
  const auto lead = static_cast<unsigned char>(bytes[n - 1 - back]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return back + 1 >= length;
}

// The page's emulator loses a character split between two Output records:
// reads that end inside characters still give records of whole ones, and
// nothing is lost, also of a character the output ends inside.
TEST_F(OutputRoadTest, OutputRecordsEndOnWholeCharacters) {
  ASSERT_TRUE(signal_channel_ready(pane_, state()));
  const std::vector<std::pair<std::string, std::string>> splits = {
      {"a dash \xe2\x80", "\x94 after"}, {"a dash \xe2", "\x80\x94 after"},
      {"e acute \xc3", "\xa9 after"},    {"a face \xf0\x9f\x98", "\x80 after"},
      {"a face \xf0", "\x9f\x98\x80 after"}};
  std::string all;
  for (const auto& [head, tail] : splits) {
    mock_->push_output(head);
    ASSERT_TRUE(recorder_->wait([&] { return received() >= all.size() + head.size() - 3; }));
    std::this_thread::sleep_for(30ms);  // the sender has looked for more and sent
    mock_->push_output(tail + "\r\n");
    all += head + tail + "\r\n";
  }
  const std::string cut_at_end = "the end \xe2\x80";
  mock_->push_output(cut_at_end);
  all += cut_at_end;
  finish();
  std::string got;
  const auto got_records = records();
  for (std::size_t i = 0; i < got_records.size(); ++i) {
    ASSERT_TRUE(got_records[i]);
    got += *got_records[i];
    if (i + 1 < got_records.size()) {
      EXPECT_TRUE(ends_whole(*got_records[i])) << *got_records[i];
    }
  }
  EXPECT_EQ(got, all);
  EXPECT_GT(got_records.size(), splits.size());
}

// A title ended by the ESC of the next sequence, as the interface's
// emulator ends it, still makes the shell ready and brings the start command.
TEST(TerminalPipeline, ATitleEndedByTheNextSequenceMakesTheShellReady) {
  auto mock = std::make_shared<pty::MockPty>();
  const auto dir =
      std::filesystem::temp_directory_path() / ("quorvane-ready-" + std::to_string(::getpid()));
  auto state = app::make_app_state({dir, nullptr, nullptr, std::nullopt, dir, {}},
                                   mock_options(mock));
  auto managed = std::make_shared<bridge::ManagedState>();
  managed->manage(state);
  auto recorder = std::make_shared<Recorder>();
  bridge::App app(recorder, managed);
  auto pane = create_session("ws", 80, 24, std::nullopt, std::string("make"), std::nullopt,
                             bridge::TypedChannel<app::TerminalEvent>(app.open_channel(3)), app,
                             bridge::Managed<app::AppState>(state));
  ASSERT_TRUE(pane) << pane.error().text;
  ASSERT_TRUE(signal_channel_ready(*pane, bridge::Managed<app::AppState>(state)));
  mock->push_output("\x1b]0;user@host\x1b[1m$ \x1b[0m");
  ASSERT_TRUE(recorder->wait([&] { return mock->written() == "make\n"; })) << mock->written();
  ASSERT_TRUE(recorder->wait([&] { return recorder->output(3) == "\x1b[1m$ \x1b[0m"; }))
      << recorder->output(3);
  const auto msgs = recorder->messages(3);
  EXPECT_NE(std::find(msgs.begin(), msgs.end(), R"({"type":"ShellReady"})"), msgs.end());
  mock->end_output();
  mock->exit(0);
  ASSERT_TRUE(recorder->wait([&] { return recorder->ended(3); }));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorvane::commands
