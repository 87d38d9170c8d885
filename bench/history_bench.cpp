// Searching the command history: a store of 100000 realistic command lines
// over several shells, workspaces and folders; plain and full-text queries
// and parts of words, with the limits the interface (1000) and the
// suggestions (50) use.
// Reports p50, p95 and p99 per query in microseconds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <random>
#include <unistd.h>

#include "command_history/sqlite_store.hpp"
#include "runtime/string_sum_warnings.hpp"

namespace {

using namespace quorvane::command_history;

// Built on the first call and shared by the benchmarks that follow. run_query calls it before its
// timing loop, so filling the store never counts as query time.
std::unique_ptr<SqliteHistoryStore>& store() {
  static std::unique_ptr<SqliteHistoryStore> s = [] {
    const auto path = std::filesystem::temp_directory_path() / ("quorvane-history-bench-" + std::to_string(::getpid())) /
                      "command-history.sqlite";
    // A folder left behind under the same process id would add its old rows to the new ones, so it
    // goes before the store opens.
    std::filesystem::remove_all(path.parent_path());
    // The exit handler is a lambda without captures and can reach only static storage, hence the
    // static path. Exit runs in reverse order: `s` is complete only after this lambda returns, so
    // the store is destroyed first, then the handler removes the folder, then `dir` goes.
    static const auto dir = path.parent_path();
    std::atexit([] { std::filesystem::remove_all(dir); });
    auto opened = SqliteHistoryStore::open(path);
    if (!opened) std::abort();
    auto st = std::move(*opened);
    std::mt19937 rng(42);
    const char* verbs[] = {"git status", "git commit -m 'fix'", "git push origin main", "git log --oneline",
                           "git checkout -b feature/x", "ls -la", "cd src", "npm run build", "npm test",
                           "make -j8", "docker compose up -d", "cargo build --release", "python3 manage.py runserver",
                           "kubectl get pods -n default", "vim README.md", "grep -rn TODO .", "ssh deploy@host",
                           "curl -s localhost:8080/health", "cat package.json", "rm -rf build"};
    const char* dirs[] = {"/home/u/src/app", "/home/u/src/api", "/home/u", "/srv/www", "/tmp"};
    const Shell shells[] = {Shell::kBash, Shell::kPwsh, Shell::kWsl, Shell::kCmd};
    // One transaction holds all the inserts. Without it SQLite would commit each statement on its
    // own, and the setup would take far longer.
    auto& conn = st->connection();
    (void)conn.execute_batch("BEGIN");
    // Times start a year back and only move forward. A step is under 300 seconds, so 100000 steps
    // add at most about 347 days and no entry lands in the future; with the average step of 150
    // seconds the last one is about half a year old.
    auto t = quorvane::runtime::utc_now() - std::chrono::hours(24 * 365);
    for (int i = 0; i < 100000; ++i) {
      // Each of the 20 lines fills about 5000 rows. About a third get a number appended, so the
      // store holds both exact repeats and near variants.
      std::string cmd = verbs[rng() % std::size(verbs)];
      QUORVANE_STRING_SUM_WARNINGS_OFF
      if (rng() % 3 == 0) cmd += " " + std::to_string(rng() % 1000);
      QUORVANE_STRING_SUM_WARNINGS_ON
      t += std::chrono::milliseconds(rng() % 300000);
      (void)st->insert_command(cmd, std::string(dirs[rng() % std::size(dirs)]), "ws" + std::to_string(rng() % 8),
                               "pane" + std::to_string(rng() % 50), shells[rng() % std::size(shells)], t);
    }
    (void)conn.execute_batch("COMMIT");
    return st;
  }();
  return s;
}

void run_query(benchmark::State& state, const char* query, SearchScope scope, std::int64_t limit,
               std::optional<Shell> shell) {
  auto& st = store();
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = st->search_commands(query, scope, limit, shell);
    const auto t1 = std::chrono::steady_clock::now();
    if (!r) state.SkipWithError(r.error().text.c_str());
    benchmark::DoNotOptimize(r);
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(us.begin(), us.end());
  // Picks from the sorted samples by truncated index, held to the last element. With 200 samples
  // p50 reads index 100, p95 index 190 and p99 index 198; no samples give 0.
  auto pct = [&](double p) { return us.empty() ? 0.0 : us[std::min(us.size() - 1, static_cast<std::size_t>(p * us.size()))]; };
  state.counters["p50_us"] = pct(0.50);
  state.counters["p95_us"] = pct(0.95);
  state.counters["p99_us"] = pct(0.99);
}

const SearchScope kGlobal{SearchScope::Global{}};
// The workspace and folder must be among the values store() writes, or the scoped queries would
// find nothing.
const SearchScope kWorkspace{SearchScope::Workspace{"ws3"}};
const SearchScope kDirectory{SearchScope::Directory{"/home/u/src/app"}};

// The iteration count is fixed so that each percentile rests on the same 200 samples, whatever the
// speed of the query.
#define HISTORY_QUERY(name, query, scope, limit, shell)                                       \
  void name(benchmark::State& s) { run_query(s, query, scope, limit, shell); }               \
  BENCHMARK(name)->Iterations(200)->Unit(benchmark::kMicrosecond)

HISTORY_QUERY(BM_PlainGlobal50, "", kGlobal, 50, std::nullopt);
// About one row in 32 has both this workspace (one of 8) and this shell (one of 4), some 3100
// rows.
HISTORY_QUERY(BM_PlainWorkspace50, "", kWorkspace, 50, Shell::kBash);
HISTORY_QUERY(BM_PlainDirectory50, "", kDirectory, 50, std::nullopt);
HISTORY_QUERY(BM_PlainGlobal1000, "", kGlobal, 1000, std::nullopt);
// Five of the 20 command lines begin with this word, so about 25000 rows match, far beyond the
// limit.
HISTORY_QUERY(BM_CommonWordGlobal50, "git", kGlobal, 50, std::nullopt);
HISTORY_QUERY(BM_CommonWordWorkspace50, "git", kWorkspace, 50, Shell::kBash);
HISTORY_QUERY(BM_CommonWordGlobal1000, "git", kGlobal, 1000, std::nullopt);
HISTORY_QUERY(BM_PrefixGlobal50, "git sta", kGlobal, 50, std::nullopt);
// Both words occur in just one of the 20 command lines, about 5000 rows.
HISTORY_QUERY(BM_RareWordGlobal50, "kubectl pods", kGlobal, 50, std::nullopt);
// Parts of words: through the trigram index, and scanned when shorter than
// three characters; common and rare.
HISTORY_QUERY(BM_PartGlobal50, "tatu", kGlobal, 50, std::nullopt);
// Found inside "status", so about 5000 rows match and the limit of 1000 is reached.
HISTORY_QUERY(BM_PartGlobal1000, "tatu", kGlobal, 1000, std::nullopt);
HISTORY_QUERY(BM_RarePartGlobal50, "ubect", kGlobal, 50, std::nullopt);
HISTORY_QUERY(BM_ShortPartGlobal50, "-l", kGlobal, 50, std::nullopt);
HISTORY_QUERY(BM_ShortRarePartWorkspace50, "8/", kWorkspace, 50, Shell::kBash);

}  // namespace

BENCHMARK_MAIN();
