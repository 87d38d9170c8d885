// Text search, file-name search and the project tree on generated trees,
// with ripgrep as the text search's anchor in the same run.
//
//   BM_TextSearch: 20000 files, about 150 MB, a .gitignore inside a git
//     repository; in rounds, ours on one thread against `rg -j1 -F`, ours on
//     every thread against both `rg -j1` and rg on every thread. Same ignore rules
//     (hidden names, .gitignore, no global file), every match wanted.
//   BM_FileNameSearch: 100000 files, one query, every match wanted.
//   BM_ProjectTree: list_project_tree over 50000 files of a repository with
//     changed files, the git marks included.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commands/fs.hpp"
#include "search/name_search.hpp"
#include "search/text_search.hpp"
#include "support/rounds.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kTextFiles = 20000;
constexpr std::size_t kTextBytes = 150u * 1000 * 1000;
constexpr const char* kNeedle = "quorvane_needle";
constexpr int kNameFiles = 100000;
constexpr int kTreeFiles = 50000;
constexpr int kRuns = 5;

std::string temp_dir(const char* name) {
  std::string tmpl = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  return tmpl;
}

void write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

int sh(const std::string& command) { return std::system(command.c_str()); }

// Median wall and CPU time of `f` over kRuns runs, in milliseconds.
template <class F>
std::pair<double, double> medians_ms(const char* name, F f) {
  const auto figures = quorvane::bench::run_rounds(
      {quorvane::bench::timed(std::string(name), [&] { return (f(), true); }),
       quorvane::bench::cpu_timed(std::string(name) + "_cpu", [&] { return (f(), true); })},
      kRuns);
  return {(*figures)[0].median() * 1e3, (*figures)[1].median() * 1e3};
}

// Source-like lines; one in about 400 holds the needle.
std::string text_tree() {
  const std::string root = temp_dir("quorvane-bench-text");
  sh("git init -q '" + root + "'");
  write(root + "/.gitignore", "*.log\ngenerated/\n");
  std::mt19937 rng(7);
  const char* words[] = {"int",    "return", "value", "const",  "auto",  "struct", "buffer",
                         "search", "line",   "path",  "folder", "match", "result", "static",
                         "void",   "count",  "index", "error",  "text",  "file"};
  const std::size_t per_file = kTextBytes / kTextFiles;
  for (int f = 0; f < kTextFiles; ++f) {
    std::string body;
    body.reserve(per_file + 100);
    while (body.size() < per_file) {
      const int n = 3 + static_cast<int>(rng() % 8);
      for (int w = 0; w < n; ++w) {
        body += words[rng() % 20];
        body += ' ';
      }
      if (rng() % 400 == 0) body += kNeedle;
      body += '\n';
    }
    write(root + "/src" + std::to_string(f % 200) + "/file" + std::to_string(f) + ".c", body);
    // Ignored files hold the needle too, so a wrong ignore shows in the counts.
    if (f % 20 == 0)
      write(root + "/src" + std::to_string(f % 200) + "/run" + std::to_string(f) + ".log", body);
    if (f % 50 == 0) write(root + "/generated/gen" + std::to_string(f) + ".c", body);
  }
  return root;
}

std::size_t ours(const std::string& root, unsigned threads) {
  quorvane::search::TextSearch s;
  s.root = root;
  s.matcher = *quorvane::search::LiteralMatcher::create(kNeedle, true);
  s.limit = ~std::uint64_t{0};
  s.threads = threads;
  s.walk.locate_global_excludes = false;
  s.walk.threads = threads;
  return quorvane::search::search_text(s).size();
}

// Each run's output goes through a pipe: rg stops at the first match when
// it writes to /dev/null.
quorvane::bench::Contender rg_run(std::string name, const std::string& command) {
  return quorvane::bench::timed(std::move(name),
                                [command] { return sh(command + " | cat > /dev/null") == 0; });
}

void BM_TextSearch(benchmark::State& state) {
  using quorvane::bench::cpu_timed;
  using quorvane::bench::timed;
  const std::string root = text_tree();
  const unsigned all = std::max(1u, std::thread::hardware_concurrency());
  std::size_t hits = ours(root, 1);  // warms the page cache for both programs
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["threads"] = all;
  std::vector<quorvane::bench::Contender> contenders = {
      timed("ours_1thread", [&] { return ours(root, 1) == hits; }),
      cpu_timed("ours_1thread_cpu", [&] { return ours(root, 1) == hits; }),
      timed("ours_all", [&] { return ours(root, all) == hits; })};
  std::vector<quorvane::bench::Versus> pairs;
  if (sh("command -v rg >/dev/null 2>&1") == 0) {
    const std::string rg =
        "rg --no-config --no-ignore-global -F -n '" + std::string(kNeedle) + "' '" + root + "'";
    const std::string count_file = root + "/../rg-count";
    sh(rg + " -j1 | wc -l > '" + count_file + "'");
    double rg_hits = 0;
    std::ifstream(count_file) >> rg_hits;
    fs::remove(count_file);
    state.counters["rg_hits"] = rg_hits;
    contenders.push_back(rg_run("rg_1thread", rg + " -j1"));
    contenders.push_back(rg_run("rg_all", rg));
    // Times ripgrep's: at most 1.3 on one thread, below 1 on every thread.
    pairs = {{"ours_1thread", "rg_1thread"}, {"ours_all", "rg_1thread"}, {"ours_all", "rg_all"}};
  } else {
    state.SetLabel("rg not installed: no ratio");
  }
  for (auto _ : state) quorvane::bench::compare(state, "text_search", contenders, pairs, kRuns);
  fs::remove_all(root);
}
BENCHMARK(BM_TextSearch)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FileNameSearch(benchmark::State& state) {
  const std::string root = temp_dir("quorvane-bench-names");
  for (int f = 0; f < kNameFiles; ++f)
    write(root + "/pkg" + std::to_string(f % 1000) + "/Module" + std::to_string(f) + ".ts", "");
  quorvane::search::WalkOptions options;
  options.locate_global_excludes = false;
  options.threads = std::max(1u, std::thread::hardware_concurrency());
  std::size_t hits = 0;
  for (auto _ : state) {
    hits = quorvane::search::search_names(root, "module4", ~std::uint64_t{0}, options).size();
    const auto [wall, cpu] = medians_ms("names", [&] {
      hits = quorvane::search::search_names(root, "module4", ~std::uint64_t{0}, options).size();
    });
    state.counters["median_ms"] = wall;
    state.counters["median_cpu_ms"] = cpu;
  }
  state.counters["hits"] = static_cast<double>(hits);  // the target: under 50 ms
  fs::remove_all(root);
}
BENCHMARK(BM_FileNameSearch)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ProjectTree(benchmark::State& state) {
  const std::string root = temp_dir("quorvane-bench-tree");
  for (int f = 0; f < kTreeFiles; ++f)
    write(root + "/dir" + std::to_string(f % 500) + "/sub" + std::to_string(f % 7) + "/f" +
              std::to_string(f) + ".txt",
          "x\n");
  sh("cd '" + root +
     "' && git init -q && git add -A && git -c user.name=b -c user.email=b@b commit -qm init");
  for (int f = 0; f < kTreeFiles; f += 250)
    write(root + "/dir" + std::to_string(f % 500) + "/sub" + std::to_string(f % 7) + "/f" +
              std::to_string(f) + ".txt",
          "changed\n");
  std::size_t entries = 0;
  for (auto _ : state) {
    entries = quorvane::commands::list_project_tree(root, std::nullopt)->size();
    const auto [wall, cpu] = medians_ms("tree", [&] {
      entries = quorvane::commands::list_project_tree(root, std::nullopt)->size();
    });
    state.counters["median_ms"] = wall;
    state.counters["median_cpu_ms"] = cpu;
  }
  state.counters["entries"] = static_cast<double>(entries);
  fs::remove_all(root);
}
BENCHMARK(BM_ProjectTree)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
