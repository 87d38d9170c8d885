// terminal_suggest end to end through the dispatcher (argument decoding,
// the task pool, history from a real store of 1000 commands, the folder
// facts from a warm cache, the engine, the JSON answer), and the dynamic
// `git checkout <Tab>` pass on a repository of 50000 tracked files.
// Reports p50/p99 per call in microseconds.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "bridge/dispatcher.hpp"
#include "catalogue/catalogue.hpp"
#include "command_history/interceptor.hpp"
#include "command_history/sqlite_store.hpp"
#include "commands/git_runner.hpp"
#include "commands/terminal_suggest.hpp"
#include "json/json.hpp"
#include "runtime/pools.hpp"
#include "runtime/string_sum_warnings.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvane;
using Clock = std::chrono::steady_clock;

// A shell that accepts whatever the dispatcher sends and drops it. The benchmark reads its outcome
// from the Reply callback in Fixture::call, so nothing it measures passes through here.
class QuietShell : public bridge::Shell {
 public:
  // Returns an empty Result, which reports success, so a sender sees its message as delivered.
  Result<void> channel_message(std::uint32_t, std::uint64_t, std::string) override { return {}; }
  void channel_end(std::uint32_t, std::uint64_t) override {}
  void emit(std::string_view, std::string) override {}
  void exit(int) override {}
  void restart() override {}
};

// Runs git in `cwd` and throws both when the program could not be run and when it exits non-zero,
// so a half-built repository stops the benchmark instead of being measured.
void git(const fs::path& cwd, std::vector<std::string> args) {
  auto out = commands::run_program({"git", std::move(args), cwd.string(), std::nullopt, {}});
  if (!out || out->exit_code != 0) throw std::runtime_error("git failed");
}

// One temporary folder, history store and dispatcher for the suggestion cases. The constructor
// fills the store before the dispatcher exists, so no call can meet a partly seeded history.
struct Fixture {
  fs::path root;
  std::shared_ptr<app::AppState> state;
  std::unique_ptr<bridge::Dispatcher> dispatcher;

  Fixture() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/quorvane-suggest-bench-XXXXXX";
    root = ::mkdtemp(tmpl);
    fs::create_directories(root / "app");
    std::ofstream(root / "app/package.json")
        << R"({"scripts": {"dev": "vite", "build": "tsc", "test": "vitest"}})";
    auto store = command_history::SqliteHistoryStore::open(root / "command-history.sqlite");
    if (!store) throw std::runtime_error("store");
    // Borrowed for seeding only: ownership moves into the HistoryConnection below. The inserts
    // share one transaction, because SQLite would otherwise commit each of the 1000 rows by
    // itself.
    auto* raw = store->get();
    (void)raw->connection().execute_batch("BEGIN");
    const char* words[] = {"git status", "git checkout main", "npm run dev", "make build",
                           "ls -la",     "cargo test"};
    // The text repeats after 6 * 97 = 582 rows, so row 582 is "git status 0" again, like row 0,
    // and the store holds duplicates. Rows divisible by 3 go to /elsewhere, which takes in the
    // "git status" and "make build" rows; the other four commands belong to the app folder.
    for (int i = 0; i < 1000; ++i)
      (void)raw->insert_command(std::string(words[i % 6]) + " " + std::to_string(i % 97),
                                i % 3 ? (root / "app").string() : "/elsewhere", "w", "p",
                                command_history::Shell::kBash, runtime::utc_now());
    (void)raw->connection().execute_batch("COMMIT");
    state = app::make_app_state({});
    state->history = std::make_shared<command_history::CommandInterceptor>(
        std::make_shared<command_history::HistoryConnection>(std::move(*store)), true);
    auto managed = std::make_shared<bridge::ManagedState>();
    managed->manage(state);
    dispatcher = std::make_unique<bridge::Dispatcher>(
        catalogue::command_table(), bridge::App(std::make_shared<QuietShell>(), managed),
        runtime::task_pool());
  }
  ~Fixture() { fs::remove_all(root); }

  // Turns the asynchronous dispatch into a blocking call, true only for kOk. Waiting on the future
  // also keeps `answer` alive until the callback, which holds it by reference, has set it.
  bool call(const std::string& command, json::Value args) {
    std::promise<bridge::Outcome> answer;
    auto got = answer.get_future();
    bridge::Call c{
        command, std::move(args),
        bridge::Reply(command, [&answer](bridge::Outcome o, std::string) { answer.set_value(o); })};
    if (!dispatcher->invoke(c)) return false;
    return got.get() == bridge::Outcome::kOk;
  }
};

// Built on first use and shared by the cases that follow, so the set-up is paid once.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Files spread over 500 folders of 100, as in the status benchmark, and 40
// local branches and 20 tags to offer.
QUORVANE_STRING_SUM_WARNINGS_OFF
struct LargeRepo {
  fs::path root;
  LargeRepo() {
    char tmpl[] = "/tmp/quorvane-suggest-repo-XXXXXX";
    root = ::mkdtemp(tmpl);
    git(root, {"init", "-q", "-b", "main"});
    for (int i = 0; i < 50000; ++i) {
      const fs::path dir = root / ("d" + std::to_string(i / 100));
      // The folder must exist before its first file is opened: file 250 goes to d2/f250.txt, and
      // d2 was made at i = 200.
      if (i % 100 == 0) fs::create_directories(dir);
      std::ofstream(dir / ("f" + std::to_string(i) + ".txt")) << "line of file " << i << "\n";
    }
    git(root, {"add", "-A"});
    // 50,000 loose objects would start git's detached auto-gc, which packs
    // them while the fixture (or its removal at exit) still runs.
    git(root, {"-c", "user.name=b", "-c", "user.email=b@b", "-c", "gc.auto=0", "commit", "-q", "-m",
               "files"});
    // These names begin with "fe", the prefix that BM_DynamicGitCheckout completes.
    for (int i = 0; i < 40; ++i) git(root, {"branch", "feature/f" + std::to_string(i)});
    for (int i = 0; i < 20; ++i) git(root, {"tag", "v1." + std::to_string(i)});
    // A first status refreshes the file stats cached in git's index, so that work does not fall
    // into the measured calls.
    git(root, {"status", "--porcelain=v2"});
  }
  ~LargeRepo() { fs::remove_all(root); }
};
QUORVANE_STRING_SUM_WARNINGS_ON

void set_percentiles(benchmark::State& state, std::vector<double>& us) {
  // Sorts the caller's samples in place, so their order in time is lost.
  std::sort(us.begin(), us.end());
  if (us.empty()) return;
  state.counters["p50_us"] = us[us.size() / 2];
  // With 200 samples this is index 198, the second largest; with 100 or fewer it is the largest.
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// Measures one command with the cursor at the end of `line`. If the warm-up call fails, the loop
// body does not run and no percentiles are set.
void suggest_case(benchmark::State& state, const std::string& command, const std::string& line,
                  const std::string& cwd) {
  auto& f = fixture();
  json::Value args{{"line", line}, {"cursor", line.size()}, {"cwd", cwd}, {"shell", "/bin/bash"}};
  if (!f.call(command, args)) state.SkipWithError("call failed");  // warms the statics and caches
  std::vector<double> us;
  for (auto _ : state) {
    // Keep the folder's facts warm: the figure is the keystroke path, not
    // the collection that runs every five seconds.
    if (auto cache = f.state->context_cache.lock())
      for (auto& [folder, entry] : **cache) entry.first = Clock::now();
    // Started after the cache is touched, so the percentiles leave that out, though the library's
    // own time per iteration includes it.
    const auto t0 = Clock::now();
    if (!f.call(command, args)) state.SkipWithError("call failed");
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  set_percentiles(state, us);
}

void BM_TerminalSuggest(benchmark::State& state, std::string line) {
  suggest_case(state, "terminal_suggest", line, (fixture().root / "app").string());
}
BENCHMARK_CAPTURE(BM_TerminalSuggest, git_ch, std::string("git ch"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TerminalSuggest, npm_run_d, std::string("npm run d"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TerminalSuggest, g, std::string("g"))->Unit(benchmark::kMillisecond);

void BM_DynamicGitCheckout(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count; the repository is built only once, and only if this case runs.
  static LargeRepo repo;
  suggest_case(state, "terminal_suggest_dynamic", "git checkout fe", repo.root.string());
}
BENCHMARK(BM_DynamicGitCheckout)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
