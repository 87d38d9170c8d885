// Time of a terminal session from the shell to the interface's channel,
// against two anchors, over one generated terminal stream (see
// terminal_stream.hpp) that each of them gets as the output of `cat FILE`:
//   drain          the limit: a bare reader draining the pty
//   pipeline       create_session through the dispatcher with the start
//                  command `exec cat FILE`, until Exit, every Output byte
//                  counted as it reaches the channel
//   host_pipeline  the same through a quorvane-host child, counted in the
//                  lines its standard output carries
//   tmux           tmux in control mode running the same `cat`, until it
//                  has parsed all of it and passed it on
// in rounds (BM_SessionRounds), and the memory that idle sessions add
// (BM_SessionIdleMemory).
// QUORVANE_SESSION_BENCH_MB sets the stream's size (default 100).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/setup.hpp"
#include "bridge/dispatcher.hpp"
#include "catalogue/catalogue.hpp"
#include "json/json.hpp"
#include "log/log.hpp"
#include "pty/pty.hpp"
#include "runtime/pools.hpp"
#include "support/rounds.hpp"
#include "terminal_stream.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace quorvane;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kDefaultStreamMb = 100;
constexpr std::size_t kReadBytes = 4096;         // one read of the pty, as a bare reader reads
constexpr std::size_t kPipeReadBytes = 1 << 16;  // reads of a child's standard output
constexpr int kIdleSessions = 50;
constexpr int kRounds = 5;
// Longest wait for one session's step (ready, Exit) before the run is
// declared broken; far above any normal time.
constexpr std::chrono::seconds kStepLimit{120};

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The scratch folder of the run: home, data folders, tmux sockets, the stream.
struct Workspace {
  fs::path root;
  fs::path stream;
  std::size_t stream_bytes = 0;
  // What `cat` of it on a terminal gives: a "\r" before every "\n".
  std::size_t cooked_bytes = 0;
};
Workspace g_work;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::string cat_command() { return "exec cat " + quoted(g_work.stream); }

// --- the in-process pipeline ------------------------------------------------

// A front end that keeps, per channel, what a terminal pane would: the
// number of Output bytes, whether the shell is ready, and the exit code.
class CountingShell : public bridge::Shell {
 public:
  struct Pane {
    std::uint64_t output_bytes = 0;
    bool ready = false;
    std::optional<int> exit_code;
  };

  Result<void> channel_message(std::uint32_t channel, std::uint64_t, std::string text) override {
    static constexpr std::string_view kOutput = R"({"type":"Output","data":[)";
    static constexpr std::string_view kExit = R"({"type":"Exit","data":{"code":)";
    std::uint64_t bytes = 0;
    if (std::string_view(text).starts_with(kOutput)) {
      // One number per byte, separated by commas; a batch is never empty.
      bytes = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), ',')) + 1;
    }
    std::lock_guard lk(m_);
    Pane& pane = panes_[channel];
    pane.output_bytes += bytes;
    if (bytes == 0) {
      if (text == R"({"type":"ShellReady"})") pane.ready = true;
      if (std::string_view(text).starts_with(kExit))
        pane.exit_code = std::atoi(text.c_str() + kExit.size());
    }
    cv_.notify_all();
    return {};
  }
  void channel_end(std::uint32_t, std::uint64_t) override {}
  void emit(std::string_view, std::string) override {}
  void exit(int) override {}
  void restart() override {}

  // Waits until `done` holds for the channel's pane; false after kStepLimit.
  bool wait(std::uint32_t channel, const std::function<bool(const Pane&)>& done) {
    std::unique_lock lk(m_);
    return cv_.wait_for(lk, kStepLimit, [&] { return done(panes_[channel]); });
  }
  Pane pane(std::uint32_t channel) {
    std::lock_guard lk(m_);
    return panes_[channel];
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::map<std::uint32_t, Pane> panes_;
};

// The native side as the host runs it: start-up, state, dispatcher.
class InProcess {
 public:
  static InProcess& get() {
    static InProcess instance;
    return instance;
  }

  // Runs one command and waits for its answer: the JSON text of the value,
  // or nothing (the error text is printed).
  std::optional<std::string> call(const std::string& command, json::Value args) {
    std::promise<std::pair<bridge::Outcome, std::string>> answer;
    auto got = answer.get_future();
    bridge::Call call{command, std::move(args),
                      bridge::Reply(command, [&answer](bridge::Outcome outcome, std::string text) {
                        answer.set_value({outcome, std::move(text)});
                      })};
    if (!dispatcher_->invoke(call)) return std::nullopt;
    auto [outcome, text] = got.get();
    if (outcome != bridge::Outcome::kOk) {
      std::fprintf(stderr, "%s failed: %s\n", command.c_str(), text.c_str());
      return std::nullopt;
    }
    return text;
  }

  // create_session with `command` on a new channel; the pane id and channel.
  std::optional<std::pair<std::string, std::uint32_t>> create(std::optional<std::string> command) {
    const std::uint32_t channel = next_channel_++;
    json::Value args = json::Value::object();
    args["workspaceId"] = "bench";
    args["cols"] = bench::kStreamCols;
    args["rows"] = bench::kStreamRows;
    if (command) args["command"] = *command;
    args["onEvent"] = json::Value{{"__channel", channel}};
    auto id = call("create_session", std::move(args));
    if (!id) return std::nullopt;
    auto pane = json::parse(*id);
    if (!pane || !pane->is_string()) return std::nullopt;
    return std::pair{pane->get<std::string>(), channel};
  }
  bool signal_ready(const std::string& pane_id) {
    return call("signal_channel_ready", json::Value{{"paneId", pane_id}}).has_value();
  }
  bool kill(const std::string& pane_id) {
    return call("kill_session", json::Value{{"paneId", pane_id}}).has_value();
  }

  CountingShell& shell() { return *shell_; }
  app::AppState& state() { return *setup_->state; }

 private:
  InProcess() {
    auto started = app::setup(app::process_env());
    if (!started) {
      std::fprintf(stderr, "start-up failed: %s\n", started.error().message.c_str());
      std::exit(1);
    }
    setup_ = std::move(*started);
    auto managed = std::make_shared<bridge::ManagedState>();
    managed->manage(setup_->state);
    managed->manage(setup_->monitor);
    dispatcher_ = std::make_unique<bridge::Dispatcher>(
        catalogue::command_table(), bridge::App(shell_, managed), runtime::task_pool());
  }

  std::optional<app::SetupResult> setup_;
  std::shared_ptr<CountingShell> shell_ = std::make_shared<CountingShell>();
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
  std::uint32_t next_channel_ = 1;
};

// --- memory figures ---------------------------------------------------------

// A "Name:   123 kB" line of a /proc file, in KiB; 0 when missing.
double proc_kib(const std::string& file, std::string_view name) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':')
      return std::strtod(line.c_str() + name.size() + 1, nullptr);
  }
  return 0;
}

struct Memory {
  double rss_kib = 0;
  double pss_kib = 0;
};
Memory own_memory() {
  return {proc_kib("/proc/self/status", "VmRSS"), proc_kib("/proc/self/smaps_rollup", "Pss")};
}

// --- child processes --------------------------------------------------------

// A child with pipes to its standard input and output.
struct Child {
  pid_t pid = -1;
  int in = -1;   // write end of its standard input
  int out = -1;  // read end of its standard output

  void close_input() {
    if (in >= 0) ::close(in);
    in = -1;
  }
  // Closes both pipes and reaps it; its exit status.
  int finish() {
    close_input();
    if (out >= 0) ::close(out);
    out = -1;
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return status;
  }
  bool write_all(std::string_view text) const {
    while (!text.empty()) {
      const ssize_t n = ::write(in, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
};

// Starts `argv` with `env` (KEY=VALUE texts) and standard error to
// `error_file`; nothing when it cannot be started.
std::optional<Child> start_child(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& env, const fs::path& error_file) {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_file.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return std::nullopt;
  }
  return Child{pid, in[1], out[0]};
}

// This process's environment with `overrides` (KEY=VALUE) replacing or
// adding variables.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const auto key = entry.substr(0, entry.find('=') + 1);
    const bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                      [&](const std::string& o) { return o.starts_with(key); });
    if (!replaced) env.emplace_back(entry);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

// Reads a child's standard output line by line; `on_line` returns false to
// stop. Whenever nothing has come for `idle`, calls `on_idle`. False when
// the output ended first, or after kStepLimit in all.
bool read_lines(int fd, const std::function<bool(std::string_view)>& on_line,
                std::chrono::milliseconds idle = kStepLimit,
                const std::function<void()>& on_idle = {}) {
  std::vector<char> buffer(kPipeReadBytes);
  std::string pending;
  const auto deadline = Clock::now() + kStepLimit;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(idle.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || Clock::now() > deadline) return false;
    if (ready == 0) {
      if (on_idle) on_idle();
      continue;
    }
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
    for (;;) {
      const auto nl = chunk.find('\n');
      if (nl == std::string_view::npos) {
        pending.append(chunk);
        break;
      }
      bool more = true;
      if (pending.empty()) {
        more = on_line(chunk.substr(0, nl));
      } else {
        pending.append(chunk.substr(0, nl));
        more = on_line(pending);
        pending.clear();
      }
      chunk.remove_prefix(nl + 1);
      if (!more) return true;
    }
  }
}

// --- the benchmarks ---------------------------------------------------------

// CPU seconds (user and system) of this process's threads and of its reaped
// children, to tell work from waiting on a loaded machine.
struct CpuTimes {
  double self = 0;
  double children = 0;
};
double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }
CpuTimes cpu_times() {
  rusage self{};
  rusage children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return {seconds(self.ru_utime) + seconds(self.ru_stime),
          seconds(children.ru_utime) + seconds(children.ru_stime)};
}
// Each runner must have received at least the file's bytes (the line
// discipline only adds carriage returns).
bool received_all(const char* runner, std::uint64_t received) {
  if (received >= g_work.stream_bytes) return true;
  std::fprintf(stderr, "%s received %llu of %zu bytes\n", runner,
               static_cast<unsigned long long>(received), g_work.stream_bytes);
  return false;
}

// What the runners saw in their last runs, and the pipeline's CPU time.
struct Seen {
  std::uint64_t drain = 0;
  std::uint64_t pipeline = 0;
  std::uint64_t host = 0;
  std::uint64_t tmux = 0;  // the fewest passed on in a run
  int exit_code = 0;
  CpuTimes pipeline_cpu;
  int pipeline_runs = 0;
};

void BM_SessionIdleMemory(benchmark::State& state) {
  auto& host = InProcess::get();
  // Opens the database connections, pools and loggers that every session
  // uses, so they are not counted as its own.
  {
    auto warm = host.create(std::nullopt);
    if (!warm || !host.signal_ready(warm->first) ||
        !host.shell().wait(warm->second, [](const auto& p) { return p.ready; }) ||
        !host.kill(warm->first) ||
        !host.shell().wait(warm->second, [](const auto& p) { return p.exit_code.has_value(); })) {
      state.SkipWithError("the warm-up session failed");
      return;
    }
  }
  for (auto _ : state) {
    const Memory before = own_memory();
    std::vector<std::pair<std::string, std::uint32_t>> panes;
    for (int i = 0; i < kIdleSessions; ++i) {
      auto pane = host.create(std::nullopt);
      if (!pane || !host.signal_ready(pane->first)) {
        state.SkipWithError("create_session failed");
        return;
      }
      panes.push_back(*pane);
    }
    // Idle once the prompt has come through.
    for (const auto& [id, channel] : panes) {
      if (!host.shell().wait(channel,
                             [](const auto& p) { return p.ready && p.output_bytes > 0; })) {
        state.SkipWithError("a shell never became ready");
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Memory after = own_memory();
    double shells_pss = 0;
    for (const auto& [id, pid] : host.state().sessions->shell_pids())
      shells_pss += proc_kib("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss");

    state.counters["rss_kib_per_session"] = (after.rss_kib - before.rss_kib) / kIdleSessions;
    state.counters["pss_kib_per_session"] = (after.pss_kib - before.pss_kib) / kIdleSessions;
    state.counters["shell_pss_kib"] = shells_pss / kIdleSessions;

    for (const auto& [id, channel] : panes) {
      (void)host.kill(id);
      (void)host.shell().wait(channel, [](const auto& p) { return p.exit_code.has_value(); });
    }
  }
}
BENCHMARK(BM_SessionIdleMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// `exec cat FILE` typed into /bin/sh on a pty, read until the end of the
// output; the bytes read.
std::optional<std::uint64_t> drain_once() {
  pty::SpawnOptions options;
  options.shell = "/bin/sh";
  options.size = {static_cast<std::uint16_t>(bench::kStreamCols),
                  static_cast<std::uint16_t>(bench::kStreamRows)};
  options.report_title = false;
  auto pty = pty::spawn_pty(options);
  if (!pty) {
    std::fprintf(stderr, "spawn failed: %s\n", pty.error().message().c_str());
    return std::nullopt;
  }
  auto reader = (*pty)->take_reader();
  const std::string command = cat_command() + "\n";
  if (!(*pty)->write({reinterpret_cast<const std::uint8_t*>(command.data()), command.size()}))
    return std::nullopt;
  std::vector<std::uint8_t> buffer(kReadBytes);
  std::uint64_t total = 0;
  for (;;) {
    auto n = reader->read(buffer);
    if (!n || *n == 0) break;
    total += *n;
  }
  (void)(*pty)->wait();
  return total;
}

std::optional<double> drain_run(Seen& seen) {
  const auto start = Clock::now();
  const auto bytes = drain_once();
  const double seconds = since(start);
  if (!bytes || !received_all("the drain", *bytes)) return std::nullopt;
  seen.drain = *bytes;
  return seconds;
}

std::optional<double> pipeline_run(Seen& seen) {
  auto& host = InProcess::get();
  const CpuTimes cpu = cpu_times();
  const auto start = Clock::now();
  auto pane = host.create(cat_command());
  if (!pane || !host.signal_ready(pane->first)) {
    std::fprintf(stderr, "create_session failed\n");
    return std::nullopt;
  }
  const bool exited =
      host.shell().wait(pane->second, [](const auto& p) { return p.exit_code.has_value(); });
  const double seconds = since(start);
  const auto pane_seen = host.shell().pane(pane->second);
  (void)host.kill(pane->first);
  if (!exited) {
    std::fprintf(stderr, "the pipeline gave no Exit\n");
    return std::nullopt;
  }
  if (!received_all("the pipeline", pane_seen.output_bytes)) return std::nullopt;
  const CpuTimes end = cpu_times();
  seen.pipeline_cpu.self += end.self - cpu.self;
  seen.pipeline_cpu.children += end.children - cpu.children;
  ++seen.pipeline_runs;
  seen.pipeline = pane_seen.output_bytes;
  seen.exit_code = *pane_seen.exit_code;
  return seconds;
}

// The Output bytes of a host line carrying an Output record; 0 for others.
std::uint64_t host_output_bytes(std::string_view line) {
  static constexpr std::string_view kData = R"("message":{"type":"Output","data":[)";
  const auto at = line.find(kData);
  if (at == std::string_view::npos) return 0;
  return static_cast<std::uint64_t>(
             std::count(line.begin() + static_cast<std::ptrdiff_t>(at), line.end(), ',')) +
         1;
}

std::optional<double> host_run(Seen& seen) {
  static int run = 0;
  const fs::path data = g_work.root / ("host-data-" + std::to_string(run++));
  auto host =
      start_child({QUORVANE_HOST_PROGRAM}, environment_with({"QUORVANE_DATA_DIR=" + data.string()}),
                  g_work.root / "host.log");
  // The host's start-up (databases, migrations) is not the session's.
  const bool serving =
      host && host->write_all("{\"id\":0,\"cmd\":\"ping\"}\n") &&
      read_lines(host->out, [](std::string_view line) { return !line.starts_with(R"({"id":0,)"); });
  if (!serving) {
    if (host) host->finish();
    std::fprintf(stderr, "quorvane-host could not be started\n");
    return std::nullopt;
  }
  json::Value args = json::Value::object();
  args["workspaceId"] = "bench";
  args["cols"] = bench::kStreamCols;
  args["rows"] = bench::kStreamRows;
  args["command"] = cat_command();
  args["onEvent"] = json::Value{{"__channel", 1}};
  const json::Value request{{"id", 1}, {"cmd", "create_session"}, {"args", std::move(args)}};
  const auto start = Clock::now();
  bool exited = false;
  std::uint64_t bytes = 0;
  std::string error;
  if (host->write_all(json::dump(request) + "\n")) {
    read_lines(host->out, [&](std::string_view line) {
      if (line.starts_with(R"({"id":1,"ok":)")) {
        const std::string pane(line.substr(13, line.size() - 14));
        return host->write_all(R"({"id":2,"cmd":"signal_channel_ready","args":{"paneId":)" + pane +
                               "}}\n");
      }
      if (line.starts_with(R"({"id":1,"err":)")) {
        error = std::string(line);
        return false;
      }
      if (!line.starts_with(R"({"channel":1,)")) return true;
      if (const auto n = host_output_bytes(line); n > 0) {
        bytes += n;
        return true;
      }
      exited = line.find(R"("type":"Exit")") != std::string_view::npos;
      return !exited;
    });
  }
  const double seconds = since(start);
  host->finish();
  if (!exited) {
    std::fprintf(stderr, "no Exit from the host %s\n", error.c_str());
    return std::nullopt;
  }
  if (!received_all("the host", bytes)) return std::nullopt;
  seen.host = bytes;
  return seconds;
}

// The terminal bytes of a control-mode %output line: its text after the
// pane id, in which every byte below 32 and the backslash come as \ooo.
std::uint64_t tmux_output_bytes(std::string_view line) {
  static constexpr std::string_view kOutput = "%output %";
  if (!line.starts_with(kOutput)) return 0;
  const auto space = line.find(' ', kOutput.size());
  if (space == std::string_view::npos) return 0;
  const auto data = line.substr(space + 1);
  return data.size() - 3 * static_cast<std::uint64_t>(std::count(data.begin(), data.end(), '\\'));
}

// tmux keeps the dead pane, so that the end of its output is not dropped
// with the session.
constexpr std::string_view kTmuxConfig = "set -g remain-on-exit on\n";
// After this long without output the control client asks whether the pane
// has died. The answer comes after every %output line queued before it; a
// dead pane has had its output read to the end, and parsed, by then.
// (tmux may also hold back the last %output of a dead pane until the
// client speaks, and it has been seen not to pass on a few KiB at the end: the bytes
// passed on are reported.)
constexpr std::chrono::milliseconds kTmuxIdle{20};
constexpr std::string_view kTmuxAsk = "display-message -p 'quorvane-bench-dead=#{pane_dead}'\n";
constexpr std::string_view kTmuxDead = "quorvane-bench-dead=1";

// tmux parses what it reads from the pane into the pane's grid before it
// passes the same bytes on as %output, so once the control client has been
// handed every byte of the cooked stream, or the pane is dead, tmux has
// processed all of it.
std::optional<double> tmux_run(Seen& seen) {
  static int run = 0;
  const fs::path config = g_work.root / "tmux.conf";
  if (!fs::exists(config)) std::ofstream(config) << kTmuxConfig;
  const std::string socket = "quorvane-bench-" + std::to_string(run++);
  const auto start = Clock::now();
  auto tmux = start_child(
      {"tmux", "-L", socket, "-f", config.string(), "-C", "new-session", "-x",
       std::to_string(bench::kStreamCols), "-y", std::to_string(bench::kStreamRows), cat_command()},
      environment_with({"TMUX_TMPDIR=" + (g_work.root / "tmux").string()}),
      g_work.root / "tmux.log");
  if (!tmux) {
    std::fprintf(stderr, "tmux could not be started\n");
    return std::nullopt;
  }
  std::uint64_t bytes = 0;
  const bool all = read_lines(
      tmux->out,
      [&](std::string_view line) {
        bytes += tmux_output_bytes(line);
        return bytes < g_work.cooked_bytes && line != kTmuxDead;
      },
      kTmuxIdle, [&] { (void)tmux->write_all(kTmuxAsk); });
  const double seconds = since(start);
  (void)tmux->write_all("kill-server\n");
  tmux->close_input();
  read_lines(tmux->out, [](std::string_view) { return true; });
  tmux->finish();
  if (!all) {
    std::fprintf(stderr, "tmux ended before its pane\n");
    return std::nullopt;
  }
  seen.tmux = std::min<std::uint64_t>(seen.tmux, bytes);
  return seconds;
}

// The four in rounds, each round in turn forward and backward.
void BM_SessionRounds(benchmark::State& state) {
  Seen seen;
  seen.tmux = g_work.cooked_bytes;
  const bool have_tmux = std::system("command -v tmux >/dev/null 2>&1") == 0;
  (void)InProcess::get();  // the native side's start-up is not a session's
  std::vector<quorvane::bench::Contender> contenders = {
      {"drain", [&] { return drain_run(seen); }},
      {"pipeline", [&] { return pipeline_run(seen); }},
      {"host_pipeline", [&] { return host_run(seen); }}};
  std::vector<quorvane::bench::Versus> pairs = {{"pipeline", "drain"}, {"host_pipeline", "drain"}};
  if (have_tmux) {
    contenders.push_back({"tmux", [&] { return tmux_run(seen); }});
    pairs.push_back({"pipeline", "tmux"});
    pairs.push_back({"host_pipeline", "tmux"});
  } else {
    state.SetLabel("tmux not installed: no ratio to it");
  }
  for (auto _ : state) {
    if (!quorvane::bench::compare(state, "session", contenders, pairs, kRounds)) return;
  }
  state.counters["stream_bytes"] = static_cast<double>(g_work.stream_bytes);
  state.counters["drain_received_bytes"] = static_cast<double>(seen.drain);
  state.counters["pipeline_received_bytes"] = static_cast<double>(seen.pipeline);
  state.counters["host_received_bytes"] = static_cast<double>(seen.host);
  state.counters["pipeline_exit_code"] = seen.exit_code;
  if (seen.pipeline_runs > 0) {
    state.counters["pipeline_cpu_s"] = seen.pipeline_cpu.self / seen.pipeline_runs;
    state.counters["pipeline_child_cpu_s"] = seen.pipeline_cpu.children / seen.pipeline_runs;
  }
  if (have_tmux) {
    state.counters["tmux_received_bytes"] = static_cast<double>(seen.tmux);
    state.counters["tmux_unpassed_bytes"] = static_cast<double>(g_work.cooked_bytes - seen.tmux);
  }
}
BENCHMARK(BM_SessionRounds)->Iterations(1)->Unit(benchmark::kMillisecond);

// A private home, data folder and shell for the whole run, and the stream.
bool prepare() {
  char name[] = "/tmp/quorvane-session-bench-XXXXXX";
  if (::mkdtemp(name) == nullptr) return false;
  g_work.root = name;
  const fs::path home = g_work.root / "home";
  std::error_code ec;
  fs::create_directories(home, ec);
  fs::create_directories(g_work.root / "tmux", ec);
  if (ec) return false;
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  ::setenv("QUORVANE_DATA_DIR", (g_work.root / "data").c_str(), 1);
  // Sessions and anchors all run the same small shell.
  ::setenv("SHELL", "/bin/sh", 1);

  std::size_t mb = kDefaultStreamMb;
  if (const char* v = std::getenv("QUORVANE_SESSION_BENCH_MB"); v != nullptr && std::atoi(v) > 0)
    mb = static_cast<std::size_t>(std::atoi(v));
  g_work.stream = g_work.root / "stream.vt";
  auto written = bench::write_terminal_stream(g_work.stream, mb * 1000 * 1000);
  if (!written) return false;
  g_work.stream_bytes = *written;
  std::ifstream in(g_work.stream, std::ios::binary);
  std::vector<char> buffer(kPipeReadBytes);
  std::size_t lines = 0;
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
    lines +=
        static_cast<std::size_t>(std::count(buffer.begin(), buffer.begin() + in.gcount(), '\n'));
  g_work.cooked_bytes = g_work.stream_bytes + lines;
  std::printf("terminal stream: %zu bytes\n", g_work.stream_bytes);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  log::set_level(log::Level::kWarn);
  if (!prepare()) {
    std::fprintf(stderr, "could not prepare the scratch folder or the stream\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(g_work.root, ec);
  // Session workers may still hold the data folder; leave without waiting.
  std::fflush(nullptr);
  ::_exit(0);
}
