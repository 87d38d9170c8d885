#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <stdexcept>

#include "commands/process.hpp"
#include "json/json.hpp"
#include "pty/pty.hpp"
#include "test_env.hpp"

namespace quorvane::commands {
namespace {

class FakePanes final : public SessionPanes {
 public:
  std::map<std::string, PaneShell> table;
  std::map<std::string, std::string> written;
  std::vector<PaneShell> shells(const std::vector<std::string>& ids) override {
    std::vector<PaneShell> out;
    for (const auto& id : ids)
      if (auto it = table.find(id); it != table.end()) out.push_back(it->second);
    return out;
  }
  command_history::Typing typing(std::string_view) override { return command_history::Typing::kShown; }
  Result<void> write(std::string_view pane_id, std::string_view bytes) override {
    if (!table.count(std::string(pane_id))) return fail("Unknown session: " + std::string(pane_id));
    written[std::string(pane_id)] += bytes;
    return {};
  }
};

process::SystemReading reading(std::vector<process::ProcessReading> ps) {
  process::SystemReading r;
  r.processes = std::move(ps);
  r.taken_at = std::chrono::steady_clock::now();
  return r;
}

TEST(PaneMetrics, ChoosesThePanesTheTableHolds) {
  std::atomic<int> refreshes{0};
  auto monitor = std::make_shared<process::ProcessMonitor>([&] {
    ++refreshes;
    return reading({{10, 1, 1, 0, 4096}, {11, 10, 1, 0, 1024}});
  });
  FakePanes panes;
  panes.table["p1"] = {"p1", 10, false};
  panes.table["killed"] = {"killed", 4000, false};  // its pid is free now
  panes.table["reaped"] = {"reaped", 11, true};     // never looked up: 11 may be someone else

  auto empty = pane_metrics({}, panes, monitor);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(refreshes, 1);

  auto m = pane_metrics({"p1", "unknown", "killed", "reaped", "p1"}, panes, monitor);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->size(), 3u);
  EXPECT_EQ(
      json::dump(json::encode(*m)),
      R"({"killed":{"total_cpu":0.0,"total_memory_bytes":0,"processes":[]},)"
      R"("p1":{"total_cpu":0.0,"total_memory_bytes":5120,"processes":[)"
      R"({"pid":10,"cpu_usage":0.0,"memory_bytes":4096},{"pid":11,"cpu_usage":0.0,"memory_bytes":1024}]},)"
      R"("reaped":{"total_cpu":0.0,"total_memory_bytes":0,"processes":[]}})");
}

TEST(PaneMetrics, AFailedMeasurementPoisonsEveryLaterCall) {
  auto monitor = std::make_shared<process::ProcessMonitor>(
      []() -> process::SystemReading { throw std::runtime_error("table unreadable"); });
  FakePanes panes;
  auto first = pane_metrics({}, panes, monitor);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().text, "blocking task failed: table unreadable");
  for (int i = 0; i < 2; ++i) {
    auto later = pane_metrics({}, panes, monitor);
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().text, "poisoned lock: another task failed inside");
  }
}

TEST(MetricsJson, FloatsAreShortestAndNonFiniteIsNull) {
  AggregateMetrics m{0.1F, 7, {{3, std::numeric_limits<float>::quiet_NaN(), 7}}};
  EXPECT_EQ(
      json::dump(json::encode(m)),
      R"({"total_cpu":0.1,"total_memory_bytes":7,"processes":[{"pid":3,"cpu_usage":null,"memory_bytes":7}]})");
}

TEST(PanePorts, FixtureTree) {
  const process::ProcFs fs(
      quorvane::testing::path_from_env("QUORVANE_TEST_PROCESS_FIXTURES") / "proc", 4096);
  FakePanes panes;
  panes.table["shell"] = {"shell", 100, false};
  panes.table["gone"] = {"gone", 999, false};
  panes.table["reaped"] = {"reaped", 100, true};
  auto ports = pane_ports({"shell", "gone", "reaped", "unknown", "shell"}, panes, fs);
  ASSERT_TRUE(ports);
  EXPECT_EQ(json::dump(json::encode(*ports)),
            R"({"shell":[{"port":5173,"pid":200,"address":"0.0.0.0:5173"},)"
            R"({"port":5173,"pid":200,"address":"[::]:5173"}]})");
  auto none = pane_ports({}, panes, fs);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// A fake store that keeps the commands the interceptor records.
class RecordingStore final : public command_history::HistoryStore {
 public:
  explicit RecordingStore(std::vector<std::string>* commands) : commands_(commands) {}
  Result<std::int64_t> insert_command(std::string_view command, const std::optional<std::string>&,
                                      std::string_view, std::string_view, command_history::Shell,
                                      runtime::UtcTime) override {
    commands_->emplace_back(command);
    return static_cast<std::int64_t>(commands_->size());
  }
  Result<void> finalize_command(std::int64_t, std::optional<std::int32_t>, std::int64_t) override {
    return {};
  }
  Result<std::vector<command_history::CommandEntry>> search_commands(
      std::string_view, const command_history::SearchScope&, std::int64_t,
      std::optional<command_history::Shell>) override {
    return std::vector<command_history::CommandEntry>{};
  }
  Result<void> clear_commands() override { return {}; }

 private:
  std::vector<std::string>* commands_;
};

TEST(InsertText, FeedsTheHistoryThenWritesUnchanged) {
  std::vector<std::string> recorded;
  auto connection = std::make_shared<command_history::HistoryConnection>(
      std::unique_ptr<command_history::HistoryStore>(std::make_unique<RecordingStore>(&recorded)));
  command_history::CommandInterceptor history(connection, true);
  history.register_pane("w", "p1", command_history::Shell::kBash, std::nullopt);
  history.register_pane("w", "gone", command_history::Shell::kBash, std::nullopt);
  FakePanes panes;
  panes.table["p1"] = {"p1", 10, false};

  ASSERT_TRUE(insert_text("p1", "git status", panes, &history));
  ASSERT_TRUE(insert_text("p1", "", panes, &history));
  ASSERT_TRUE(insert_text("p1", " -s\r", panes, &history));
  EXPECT_EQ(panes.written["p1"], "git status -s\r");
  EXPECT_EQ(recorded, (std::vector<std::string>{"git status -s"}));

  // The session table no longer knows the pane; the history was fed anyway.
  auto refused = insert_text("gone", "make\r", panes, &history);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Unknown session: gone");
  EXPECT_EQ(recorded.back(), "make");
}

// A real shell on a pseudo-terminal starts a listener; the pane's tree is
// measured and its port found.
TEST(RealSession, MetricsAndPortsOfAShellWithAListener) {
  pty::SpawnOptions options;
  options.shell = "/bin/sh";
  options.report_title = false;
  auto shell = pty::spawn_pty(options);
  ASSERT_TRUE(shell) << shell.error().message();
  auto reader = (*shell)->take_reader();
  const std::string script =
      "python3 -c \"import socket,time; s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(); "
      "print('LISTENING', s.getsockname()[1], flush=True); time.sleep(60)\"\n";
  ASSERT_TRUE(
      (*shell)->write({reinterpret_cast<const std::uint8_t*>(script.data()), script.size()}));
  // The printed line, "LISTENING <port>" and a line end; the echoed command
  // has a quote after the word.
  std::string output;
  const auto printed_port = [&]() -> std::optional<std::uint16_t> {
    for (auto at = output.find("LISTENING "); at != std::string::npos;
         at = output.find("LISTENING ", at + 1)) {
      const auto digits = at + 10;
      auto end = digits;
      while (end < output.size() && std::isdigit(static_cast<unsigned char>(output[end]))) ++end;
      if (end > digits && end < output.size() && (output[end] == '\r' || output[end] == '\n'))
        return static_cast<std::uint16_t>(std::stoi(output.substr(digits, end - digits)));
    }
    return std::nullopt;
  };
  while (!printed_port()) {
    std::uint8_t buf[4096];
    auto n = reader->read(buf);
    if (!n || *n == 0) break;
    output.append(reinterpret_cast<const char*>(buf), *n);
  }
  ASSERT_TRUE(printed_port()) << output;
  const auto port = *printed_port();

  FakePanes panes;
  const auto shell_pid = *(*shell)->process_id();
  panes.table["p1"] = {"p1", shell_pid, false};
  auto ports = pane_ports({"p1"}, panes, process::ProcFs());
  auto metrics = pane_metrics({"p1"}, panes, std::make_shared<process::ProcessMonitor>());
  ASSERT_TRUE((*shell)->kill_process_tree());
  (void)(*shell)->wait();

  ASSERT_TRUE(ports);
  ASSERT_EQ(ports->count("p1"), 1u);
  const auto& found = ports->at("p1");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].port, port);
  EXPECT_NE(found[0].pid, shell_pid);  // the python child owns it
  EXPECT_EQ(found[0].address, "127.0.0.1:" + std::to_string(port));

  ASSERT_TRUE(metrics);
  const auto& tree = metrics->at("p1");
  EXPECT_GE(tree.processes.size(), 2u);
  EXPECT_EQ(tree.processes[0].pid, shell_pid);
  EXPECT_GT(tree.total_memory_bytes, tree.processes[0].memory_bytes);
}

}  // namespace
}  // namespace quorvane::commands
