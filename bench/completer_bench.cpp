// The completer on a realistic developer machine: about 4000 commands on the
// path, the built-in specs, 50 to 10000 history records, folders of 200 and
// 10000 entries. Reports `complete` p50/p99 per case, the serialisation of
// the largest answer, fuzzy scores per second, and a fuzzy pass over 100000
// candidates in rounds with Debian's `fzf --filter` on the same input.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "completer/engine.hpp"
#include "completer/fuzzy.hpp"
#include "json/json.hpp"
#include "support/rounds.hpp"

namespace {

using namespace quorvane::completer;
using Clock = std::chrono::steady_clock;
using quorvane::bench::Contender;

// Synthetic but shaped like real names.
const std::vector<std::string> kWords = {
    "config", "button", "render", "parser",  "client", "server", "cache",  "logger",
    "router", "widget", "handle", "session", "commit", "branch", "status", "token",
    "stream", "buffer", "socket", "event",   "git",    "python", "node",   "docker"};
const std::vector<std::string> kFolders = {"src",  "lib",  "test", "docs", "app",
                                           "core", "util", "api",  "web",  "cli"};
const std::vector<std::string> kExtensions = {".ts", ".tsx", ".rs", ".go", ".py", ".md", ".json"};

// Draws n names from a fixed seed, so runs see the same list, then sorts it and drops duplicates.
// The result can be shorter than n: 24 words and 4 joiners give at most 24 * 4 * 24 = 2,304 names
// without a number, so draws repeat.
std::vector<std::string> command_names(std::size_t n) {
  std::mt19937 rng(1);
  std::vector<std::string> out;
  const char* joins[] = {"-", "_", "", "."};
  while (out.size() < n) {
    std::string name = kWords[rng() % kWords.size()];
    name += joins[rng() % 4];
    name += kWords[rng() % kWords.size()];
    // About a third of the names get a number from 0 to 39.
    if (rng() % 3 == 0) name += std::to_string(rng() % 40);
    out.push_back(std::move(name));
  }
  std::sort(out.begin(), out.end());
  // unique removes just neighbouring duplicates, so the sort above has to come first.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Returns exactly n paths such as src/config_button42.ts, duplicates included. The seed repeats
// the list from run to run of one build; the draws share one expression, and C++ leaves the order
// in which the operands of + are evaluated to the compiler.
std::vector<std::string> path_like(std::size_t n) {
  std::mt19937 rng(2);
  std::vector<std::string> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string s = kFolders[rng() % kFolders.size()] + "/" + kWords[rng() % kWords.size()] + "_" +
                    kWords[rng() % kWords.size()] + std::to_string(rng() % 100) +
                    kExtensions[rng() % kExtensions.size()];
    out.push_back(std::move(s));
  }
  return out;
}

Subcommand sub(std::string name, std::vector<std::string> options = {},
               std::vector<std::string> generators = {}, std::vector<std::string> aliases = {}) {
  Subcommand s{
      .name = std::move(name), .aliases = std::move(aliases), .description = "Does what it says"};
  // Each string becomes an option of its own, so a short and a long form such as -m and --message
  // are two separate entries, and takes_argument keeps its default.
  for (auto& o : options) s.options.push_back(Option_{.names = {o}, .description = "An option"});
  s.arg_generators = std::move(generators);
  return s;
}

SpecRegistry builtin_specs() {
  SpecRegistry r;
  Spec git{.name = "git", .description = "the stupid content tracker"};
  // -C is the one option in these specs marked as taking an argument.
  git.options = {Option_{.names = {"--version"}}, Option_{.names = {"--help"}},
                 Option_{.names = {"-C"}, .takes_argument = true}};
  git.subcommands = {sub("status", {"-s", "--short", "-b", "--branch"}),
                     sub("commit", {"-m", "--message", "-a", "--all", "--amend", "--no-verify"}),
                     sub("checkout", {"-b", "-f", "--force"}, {"git-branches", "git-tags"}, {"co"}),
                     sub("switch", {"-c", "--create"}, {"git-branches", "git-tags"}),
                     sub("branch", {"-d", "--delete", "-a", "--all"}, {"git-branches"}),
                     sub("add", {"-A", "--all", "-p", "--patch"}, {"git-modified-files"}),
                     sub("restore", {"--staged"}, {"git-modified-files"}),
                     sub("pull", {"--rebase"}, {"git-remotes"}),
                     sub("push", {"-u", "--set-upstream", "-f", "--force"}, {"git-remotes"}),
                     sub("fetch", {}, {"git-remotes"}),
                     sub("merge", {}, {"git-branches"}),
                     sub("rebase", {"-i", "--interactive", "--abort", "--continue"}),
                     sub("log", {"--oneline", "--graph"}),
                     sub("diff", {"--staged", "--cached"}),
                     sub("stash"),
                     sub("reset", {"--hard", "--soft"}),
                     sub("clone"),
                     sub("remote")};
  r.insert(git);
  Spec docker{.name = "docker", .description = "A self-sufficient runtime for containers"};
  docker.subcommands = {
      sub("run", {"-d", "--detach", "-it", "-p", "--publish", "--rm"}, {"docker-images"}),
      sub("ps", {"-a", "--all"}),
      sub("build", {"-t", "--tag", "-f", "--file"}),
      sub("images"),
      sub("pull"),
      sub("push"),
      sub("exec", {"-it"}, {"docker-containers"}),
      sub("logs", {"-f", "--follow"}, {"docker-containers"}),
      sub("stop", {}, {"docker-containers"}),
      sub("start", {}, {"docker-containers-all"}),
      sub("rm"),
      sub("rmi", {}, {"docker-images"}),
      sub("compose")};
  r.insert(docker);
  for (const char* pm : {"npm", "pnpm", "yarn", "bun"}) {
    Spec s{.name = pm, .description = "A package manager"};
    s.arg_generators = {"package-scripts"};
    // False for npm and true for the other three, in line with how yarn dev runs a script while
    // npm needs npm run dev. pm is wrapped in a string because != on two char pointers would
    // compare addresses.
    s.arg_generators_in_subcommand_slot = std::string(pm) != "npm";
    s.subcommands = {sub("install", {"-D", "--save-dev", "-g", "--global"}, {}, {"i"}),
                     sub("run", {}, {"package-scripts"}, {"run-script"}),
                     sub("test", {}, {}, {"t"}),
                     sub("start"),
                     sub("ci"),
                     sub("uninstall", {}, {}, {"rm", "remove"}),
                     sub("update", {}, {}, {"up"}),
                     sub("outdated"),
                     sub("publish"),
                     sub("exec"),
                     sub("init"),
                     sub("list", {}, {}, {"ls"}),
                     sub("link")};
    r.insert(s);
  }
  for (const char* tool : {"cargo", "kubectl", "make"}) {
    Spec s{.name = tool};
    s.subcommands = {sub("build", {"--release"}), sub("test"), sub("run"), sub("get"),
                     sub("apply", {"-f"}),        sub("clean")};
    r.insert(s);
  }
  return r;
}

// Makes n records from a fixed seed. Records are in the order they were drawn and not sorted by
// started_at_ms.
std::vector<HistoryRecord> history(std::size_t n) {
  std::mt19937 rng(3);
  const std::vector<std::string> lines = {
      "git checkout feature/login", "git status", "npm run dev", "cargo build --release",
      "docker run -it redis:7",     "make test",  "ls -la",      "cd src/components"};
  std::vector<HistoryRecord> out;
  for (std::size_t i = 0; i < n; ++i) {
    HistoryRecord r;
    // The first eight records carry a bare command and may repeat each other; from index 8 on the
    // index is appended, as in "git status 8", which makes every later command distinct.
    r.command = lines[rng() % lines.size()] + (i < lines.size() ? "" : " " + std::to_string(i));
    // About half the records share the folder that most of the benchmark requests use as their
    // cwd.
    r.cwd = rng() % 2 ? "/home/me/projects/app" : "/home/me/other";
    // Spreads the start times over 10,000,000 ms, a little under three hours.
    r.started_at_ms = 1'700'000'000'000 + static_cast<std::int64_t>(rng() % 10'000'000);
    // The comparison yields 1 for about a quarter of the records, which then count as failed, and
    // 0 for the rest.
    r.exit_code = static_cast<std::int32_t>(rng() % 4 == 0);
    r.count = 1 + rng() % 5;
    r.workspace_id = "ws";
    out.push_back(std::move(r));
  }
  return out;
}

// Folders of 200 and 10000 entries, removed at exit.
struct Folders {
  std::string root;
  Folders() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "completer-bench-XXXXXX").string();
    root = mkdtemp(pattern.data());
    fill(root + "/src", 200);
    fill(root + "/node_modules", 10000);
  }
  ~Folders() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // Creates n entries under at, every fifth one a folder: 200 entries are 40 folders and 160 empty
  // files.
  static void fill(const std::string& at, std::size_t n) {
    std::filesystem::create_directories(at);
    const auto names = path_like(n * 2);
    std::size_t made = 0;
    for (std::size_t i = 0; made < n && i < names.size(); ++i) {
      // Drops the leading folder and appends the index, so src/config_button42.ts at index 7
      // becomes config_button42.ts7. No extension ends in a digit, so the index keeps names apart
      // even where path_like repeats itself, and each pass adds a new entry.
      auto name = names[i].substr(names[i].find('/') + 1) + std::to_string(i);
      if (i % 5 == 0)
        std::filesystem::create_directory(at + "/" + name);
      else
        std::ofstream(at + "/" + name) << "";
      ++made;
    }
  }
};

// The engine, histories and folders shared by the benchmarks through fixture(). They read it and
// don't change it, so the order in which they run does not affect its contents.
struct Fixture {
  Folders folders;
  Engine engine;
  std::vector<HistoryRecord> history50 = history(50);
  std::vector<HistoryRecord> history1000 = history(1000);
  std::vector<HistoryRecord> history10000 = history(10000);
  CompletionContext facts;

  Fixture() {
    // Asks for more than 4000 names because command_names drops duplicates.
    engine.path_commands = PathCommands{command_names(4200), builtins_for(ShellKind::kBash)};
    // The min lets resize cut the list but not grow it, which would fill it up with empty names.
    engine.path_commands.commands.resize(
        std::min<std::size_t>(4000, engine.path_commands.commands.size()));
    for (int i = 0; i < 120; ++i)
      engine.env_names.push_back(kWords[i % kWords.size()] + "_VAR" + std::to_string(i));
    // The generated names start in lower case, so this is the one that matches the capital P of
    // the "echo $P" case exactly.
    engine.env_names.push_back("PATH");
    engine.specs = builtin_specs();
    // push_script is called on an rvalue and its result assigned back, so facts is handed through
    // each step.
    for (int i = 0; i < 20; ++i)
      facts = std::move(facts).push_script({"script" + std::to_string(i), "vite"});
    // The one script whose name starts with d, for the "npm run d" case; the others start with
    // "script".
    facts = std::move(facts).push_script({"dev", "vite"});
    for (int i = 0; i < 100; ++i)
      facts = std::move(facts).push_runtime_fact("image" + std::to_string(i) + ":latest");
  }
  // Callers build the context before their timed loops, so filling it is not part of a measured
  // call.
  EngineContext context(const std::vector<HistoryRecord>& h) const {
    EngineContext c;
    c.facts = facts;
    c.history = h;
    c.home = "/home/me";
    return c;
  }
};

Fixture& fixture() {
  // Built by the first benchmark that asks for it, before its timed loop, and destroyed at process
  // exit, which also removes the folders.
  static Fixture f;
  return f;
}

// Sorts the samples in place and adds no counters when there are none. With 200 samples p50 is
// index 100 and p99 is index 200 * 99 / 100 = 198.
void set_percentiles(benchmark::State& state, std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  if (us.empty()) return;
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// One `complete` call per iteration on a prepared engine.
void complete_case(benchmark::State& state, const std::string& line, const std::string& cwd,
                   const std::vector<HistoryRecord>& h, bool copy_engine = false) {
  auto& f = fixture();
  const auto context = f.context(h);
  // The cursor sits at the end of the line, as it does while typing.
  const CompletionRequest request{line, cwd, ByteOffset::clamped(line.size())};
  std::vector<double> us;
  std::size_t rows = 0;
  for (auto _ : state) {
    // Times each call by itself, because the library reports an average and the percentiles need
    // single samples.
    const auto t0 = Clock::now();
    std::vector<Suggestion> out;
    if (copy_engine) {
      // The copy is made and destroyed inside the timed span, so the sample holds both costs.
      const Engine per_request = f.engine;  // what a caller that copies per request pays
      out = engine::complete(per_request, request, context);
    } else {
      out = engine::complete(f.engine, request, context);
    }
    rows = out.size();
    benchmark::DoNotOptimize(out);
    // The clock is read while out still exists, so freeing the result is left out of the sample,
    // though the library's own time includes it.
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  state.counters["rows"] = static_cast<double>(rows);
  set_percentiles(state, us);
}

void BM_Keystrokes(benchmark::State& state) {
  const std::string typed = "git checkout feature/login";
  auto& f = fixture();
  const auto context = f.context(f.history50);
  std::vector<double> us;
  for (auto _ : state) {
    // Runs from the empty line to the full text inclusive: 26 characters give 27 requests. The
    // library's time therefore covers the whole typed line, while p50_us and p99_us are for one
    // keystroke.
    for (std::size_t n = 0; n <= typed.size(); ++n) {
      const CompletionRequest request{typed.substr(0, n), "/home/me/projects/app",
                                      ByteOffset::clamped(n)};
      const auto t0 = Clock::now();
      auto out = engine::complete(f.engine, request, context);
      benchmark::DoNotOptimize(out);
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  set_percentiles(state, us);
}
BENCHMARK(BM_Keystrokes)->Unit(benchmark::kMillisecond);

void BM_Complete(benchmark::State& state, std::string line, int which, bool copy) {
  auto& f = fixture();
  // rfind with position 0 tests for a prefix. The cd and cat lines name src/ and node_modules/,
  // which exist under the temporary root, so they have to run there.
  const std::string cwd = line.rfind("cd ", 0) == 0 || line.rfind("cat ", 0) == 0
                              ? f.folders.root
                              : "/home/me/projects/app";
  // which selects the history: 0 for 50 records, 1 for 1000, anything else for 10000.
  const auto& h = which == 0 ? f.history50 : which == 1 ? f.history1000 : f.history10000;
  complete_case(state, line, cwd, h, copy);
}
BENCHMARK_CAPTURE(BM_Complete, empty_line, std::string(""), 0, false)
    ->Unit(benchmark::kMillisecond);
// The same request as empty_line, so the difference between the two is the price of copying the
// engine.
BENCHMARK_CAPTURE(BM_Complete, empty_line_engine_copy, std::string(""), 0, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Complete, g, std::string("g"), 0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Complete, g_history1000, std::string("g"), 1, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Complete, g_history10000, std::string("g"), 2, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Complete, env_P, std::string("echo $P"), 0, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Complete, npm_run_d, std::string("npm run d"), 0, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Complete, git_checkout_, std::string("git checkout "), 0, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Complete, fs_200_cd_src, std::string("cd src/"), 0, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Complete, fs_10000_cat_node_modules, std::string("cat node_modules/"), 0,
                  false)
    ->Unit(benchmark::kMillisecond);
// Two of the 24 words start with "co", config and commit, so about one entry in twelve fits the
// prefix.
BENCHMARK_CAPTURE(BM_Complete, fs_10000_prefix, std::string("cat node_modules/co"), 0, false)
    ->Unit(benchmark::kMillisecond);

void BM_PastedLine64KiB(benchmark::State& state) {
  // The repeated piece is 39 bytes long, so the loop stops after 1681 copies, at 65,559 bytes. The
  // line ends just after a pipe, which puts the cursor where a new command starts.
  std::string line;
  while (line.size() < 64 * 1024) line += "git commit -m \"fix it\" && ls $HOME/x | ";
  auto& f = fixture();
  complete_case(state, line, "/home/me/projects/app", f.history50);
}
BENCHMARK(BM_PastedLine64KiB)->Unit(benchmark::kMillisecond);

// The largest answer (the empty line) written as the command result.
void BM_SerialiseLargestAnswer(benchmark::State& state) {
  auto& f = fixture();
  // Computed once before the loop, so the samples cover serialising and not completing.
  const auto out = engine::complete(f.engine, CompletionRequest{"", "/w", ByteOffset(0)},
                                    f.context(f.history50));
  std::size_t bytes = 0;
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // Two steps are timed together: encode builds a JSON value from the rows and dump turns it
    // into text.
    auto text = quorvane::json::dump(quorvane::json::encode(out));
    bytes = text.size();
    benchmark::DoNotOptimize(text);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  state.counters["rows"] = static_cast<double>(out.size());
  state.counters["bytes"] = static_cast<double>(bytes);
  set_percentiles(state, us);
}
BENCHMARK(BM_SerialiseLargestAnswer)->Unit(benchmark::kMillisecond);

// The same answer through the hand-written writer the command result uses.
void BM_SerialiseLargestAnswerDirect(benchmark::State& state) {
  auto& f = fixture();
  const auto out = engine::complete(f.engine, CompletionRequest{"", "/w", ByteOffset(0)},
                                    f.context(f.history50));
  std::size_t bytes = 0;
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // A new string for each iteration, so the cost of growing it is counted every time, as it is
    // for dump in the benchmark above.
    std::string text;
    append_json(text, out);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  state.counters["rows"] = static_cast<double>(out.size());
  state.counters["bytes"] = static_cast<double>(bytes);
  set_percentiles(state, us);
}
BENCHMARK(BM_SerialiseLargestAnswerDirect)->Unit(benchmark::kMillisecond);

// A 10-character query against 20-character candidates.
void BM_FuzzyScoresPerSecond(benchmark::State& state) {
  std::vector<std::string> candidates;
  // substr cuts longer paths to 20 characters and leaves shorter ones as they are.
  for (const auto& p : path_like(4096)) candidates.push_back(p.substr(0, 20));
  const std::string query = "cfgparse12";
  std::size_t i = 0;
  for (auto _ : state) {
    // The mask works as a modulo because there are 4096 candidates, a power of two: call 4096
    // starts again at index 0. A different count needs a different mask.
    auto s = fuzzy::score(query, candidates[i++ & 4095]);
    benchmark::DoNotOptimize(s);
  }
  // kIsRate makes the library divide the count by the elapsed time.
  state.counters["scores_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FuzzyScoresPerSecond);

constexpr std::size_t kPassCandidates = 100000;
// Placed between single quotes in a shell command below, so it must not contain one.
const char* const kPassQuery = "cfgpars";
// A pass takes a few milliseconds: many rounds steady the median.
constexpr int kPassRounds = 21;

// Matches of one pass, ranked best first as a filter would print them.
std::size_t fuzzy_pass(const std::vector<std::string>& candidates, const std::string& query) {
  // Pairs of score and candidate index, so that sorting moves small numbers and not the strings.
  std::vector<std::pair<std::int32_t, std::uint32_t>> hits;
  for (std::uint32_t i = 0; i < candidates.size(); ++i)
    if (auto s = fuzzy::score(query, candidates[i])) hits.emplace_back(*s, i);
  // Highest score first; the stable sort keeps equal scores in input order. Just the count is
  // returned, but the ranking belongs to the work being timed.
  std::stable_sort(hits.begin(), hits.end(), [](auto& a, auto& b) { return a.first > b.first; });
  return hits.size();
}

// Includes the start of the shell that std::system runs. A result of -1 means the command could
// not be launched; a command that ran and exited with an error still returns its time.
double run_seconds(const std::string& command) {
  const auto t0 = Clock::now();
  const int rc = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  return rc == -1 ? -1 : seconds;
}

// fzf filtering the input file, less its start-up on empty input (the
// quickest of three, taken right after), so that only the pass is compared.
Contender fzf_pass(std::string name, const std::string& command, const std::string& input) {
  // Captures by value, because the function runs later, when the arguments of fzf_pass may be
  // gone.
  return {std::move(name), [=]() -> std::optional<double> {
            const double all = run_seconds(command + " < '" + input + "' > /dev/null");
            // Starting from all keeps the difference from going below zero. A pass of 50 ms with
            // start-ups of 12, 10 and 11 ms counts as 40 ms.
            double startup = all;
            for (int i = 0; i < 3; ++i)
              startup = std::min(startup, run_seconds(command + " < /dev/null > /dev/null"));
            // A start-up run that returned -1 has won the min above, so one failed launch discards
            // the round.
            if (all < 0 || startup < 0) return std::nullopt;
            return all - startup;
          }};
}

// One fuzzy pass over 100000 candidates on one thread in rounds with
// Debian's fzf filtering the same lines with the same query, on every
// thread and on one.
void BM_FuzzyPass100k(benchmark::State& state) {
  const auto candidates = path_like(kPassCandidates);
  // An untimed first pass, which gives the match count for the counter and touches the candidates
  // once before the rounds.
  std::size_t matches = fuzzy_pass(candidates, kPassQuery);
  state.counters["matches"] = static_cast<double>(matches);
  // Captures candidates and matches by reference, so it must be used before this function returns.
  const auto ours = quorvane::bench::timed("ours", [&] {
    matches = fuzzy_pass(candidates, kPassQuery);
    return true;
  });
  // The shell's command -v gives a non-zero status when fzf is not on the path; then our pass
  // still runs, with no ratios asked for.
  if (std::system("command -v fzf >/dev/null 2>&1") != 0) {
    state.SetLabel("fzf not installed: no ratio");
    std::fprintf(stderr, "note: fzf is not installed (scripts/setup adds it); ratio skipped\n");
    for (auto _ : state)
      quorvane::bench::compare(state, "fuzzy_pass_100k", {ours}, {}, kPassRounds);
    return;
  }
  // Lies in the fixture's folder and is removed with it at exit.
  const std::string input = fixture().folders.root + "/fzf-input.txt";
  {
    // The inner block closes the stream, and so flushes the file, before fzf reads it.
    std::ofstream out(input);
    for (const auto& c : candidates) out << c << '\n';
  }
  const std::string fzf = "fzf --filter '" + std::string(kPassQuery) + "'";
  (void)std::system((fzf + " < '" + input + "' | wc -l > '" + input + ".n'").c_str());
  double fzf_count = 0;
  // Reads back the line count that wc wrote; it appears beside "matches" so that the two filters
  // can be seen to select comparable sets.
  std::ifstream(input + ".n") >> fzf_count;
  state.counters["fzf_matches"] = fzf_count;
  for (auto _ : state) {
    // GOMAXPROCS=1 holds fzf, a Go program, to one running thread. That makes the fzf_1thread
    // ratio the like-for-like one, since fuzzy_pass uses a single thread.
    quorvane::bench::compare(
        state, "fuzzy_pass_100k",
        {ours, fzf_pass("fzf", fzf, input), fzf_pass("fzf_1thread", "GOMAXPROCS=1 " + fzf, input)},
        {{"ours", "fzf_1thread"}, {"ours", "fzf"}}, kPassRounds);
  }
}
// One iteration is enough because compare is given its own number of rounds.
BENCHMARK(BM_FuzzyPass100k)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
