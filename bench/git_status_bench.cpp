// get_changes_status and get_git_status on a generated repository of 50000
// tracked files with 500 changed, read afresh (cold) in rounds with
// `git status --porcelain=v2`, and from the status cache (warm); and a
// repository of 10000 untracked files in nested folders against
// `git status --porcelain=v2 -uall`, which lists them one by one as we do,
// in rounds.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "commands/git_runner.hpp"
#include "commands/git_status.hpp"
#include "runtime/string_sum_warnings.hpp"
#include "support/rounds.hpp"

namespace {

namespace fs = std::filesystem;
namespace bench = quorvane::bench;
using namespace quorvane::commands;

void git(const fs::path& cwd, std::vector<std::string> args) {
  auto out = run_program({"git", std::move(args), cwd.string(), std::nullopt, {}});
  if (!out || out->exit_code != 0)
    throw std::runtime_error("git failed: " + (out ? out->err : out.error().text));
}

// Files spread over 500 folders of 100, so no folder is unusually large.
QUORVANE_STRING_SUM_WARNINGS_OFF
struct Generated {
  fs::path root;
  Generated(int tracked, int changed, int untracked) {
    char tmpl[] = "/tmp/quorvane-git-bench-XXXXXX";
    root = ::mkdtemp(tmpl);
    git(root, {"init", "-q", "-b", "main"});
    for (int i = 0; i < tracked; ++i) {
      const fs::path dir = root / ("d" + std::to_string(i / 100));
      if (i % 100 == 0) fs::create_directories(dir);
      std::ofstream(dir / ("f" + std::to_string(i) + ".txt")) << "line of file " << i << "\n";
    }
    if (tracked > 0) {
      git(root, {"add", "-A"});
      // 50,000 loose objects would start git's detached auto-gc, which packs
      // them while the fixture (or its removal at exit) still runs.
      git(root, {"-c", "user.name=b", "-c", "user.email=b@b", "-c", "gc.auto=0", "commit", "-q",
                 "-m", "files"});
    }
    for (int i = 0; i < changed; ++i)
      std::ofstream(root / ("d" + std::to_string(i * (tracked / changed) / 100)) /
                    ("f" + std::to_string(i * (tracked / changed)) + ".txt"))
          << "changed contents " << i << "\n";
    for (int i = 0; i < untracked; ++i) {
      const fs::path dir = root / "new" / ("u" + std::to_string(i / 100)) / "deep";
      if (i % 100 == 0) fs::create_directories(dir);
      std::ofstream(dir / ("n" + std::to_string(i) + ".txt")) << i << "\n";
    }
    // Let both readers settle the index's stat cache once, so every figure
    // measures a steady repository.
    git(root, {"status", "--porcelain=v2"});
  }
  ~Generated() { fs::remove_all(root); }
};
QUORVANE_STRING_SUM_WARNINGS_ON

Generated& large() {
  static Generated repo(50000, 500, 0);
  return repo;
}
Generated& untracked() {
  static Generated repo(0, 0, 10000);
  return repo;
}

constexpr int kRounds = 7;

bool git_program(const fs::path& cwd, std::vector<std::string> args) {
  auto out = run_program({"git", std::move(args), cwd.string(), std::nullopt, {}});
  return out && out->exit_code == 0;
}

// Read afresh: the status cache is emptied before each run.
void BM_StatusCold(benchmark::State& state) {
  const std::string path = large().root.string();
  const auto changes = bench::timed("changes_status", [&] {
    invalidate_status_cache(path);
    auto info = get_changes_status(path);
    return info && info->unstaged.size() == 500;
  });
  const auto status = bench::timed("git_status", [&] {
    auto info = get_git_status(path);
    return info && info->changed_files.size() == 500;
  });
  const auto program = bench::timed("git_program", [&] {
    return git_program(large().root, {"status", "--porcelain=v2"});
  });
  // Below 1: faster than git.
  for (auto _ : state)
    bench::compare(state, "git_status_50k", {changes, status, program},
                   {{"changes_status", "git_program"}, {"git_status", "git_program"}}, kRounds);
}

void BM_ChangesStatusWarm(benchmark::State& state) {
  const std::string path = large().root.string();
  std::size_t n = 0;
  for (auto _ : state) {
    // Stored afresh, untimed, long before the entry's three seconds pass.
    if (n++ % 1000 == 0) {
      state.PauseTiming();
      invalidate_status_cache(path);
      (void)get_changes_status(path);
      state.ResumeTiming();
    }
    auto info = get_changes_status(path);
    benchmark::DoNotOptimize(info);
  }
}

void BM_StatusUntracked(benchmark::State& state) {
  const std::string path = untracked().root.string();
  const auto changes = bench::timed("changes_status", [&] {
    invalidate_status_cache(path);
    auto info = get_changes_status(path);
    return info && info->unstaged.size() == 10000;
  });
  const auto program = bench::timed("git_program", [&] {
    return git_program(untracked().root, {"status", "--porcelain=v2", "-uall"});
  });
  for (auto _ : state)
    bench::compare(state, "git_status_untracked", {changes, program},
                   {{"changes_status", "git_program"}}, kRounds);
}

BENCHMARK(BM_StatusCold)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangesStatusWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatusUntracked)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
