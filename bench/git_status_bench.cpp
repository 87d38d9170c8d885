// get_changes_status and get_git_status on a generated repository of 50000
// tracked files with 500 changed, read afresh (cold) and from the status
// cache (warm), against `git status --porcelain=v2` in the same run; and a
// repository of 10000 untracked files in nested folders against
// `git status --porcelain=v2 -uall`, which lists them one by one as we do.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "commands/git_runner.hpp"
#include "commands/git_status.hpp"
#include "runtime/string_sum_warnings.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvane::commands;

void git(const fs::path& cwd, std::vector<std::string> args) {
  auto out = run_program({"git", std::move(args), cwd.string(), std::nullopt, {}});
  if (!out || out->exit_code != 0) throw std::runtime_error("git failed: " + (out ? out->err : out.error().text));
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

void BM_ChangesStatusCold(benchmark::State& state) {
  const std::string path = large().root.string();
  for (auto _ : state) {
    invalidate_status_cache(path);
    auto info = get_changes_status(path);
    if (!info || info->unstaged.size() != 500) state.SkipWithError("unexpected status");
  }
}

void BM_GitStatusCold(benchmark::State& state) {
  const std::string path = large().root.string();
  for (auto _ : state) {
    auto info = get_git_status(path);
    if (!info || info->changed_files.size() != 500) state.SkipWithError("unexpected status");
  }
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

void BM_GitProgramStatus(benchmark::State& state) {
  for (auto _ : state) git(large().root, {"status", "--porcelain=v2"});
}

void BM_ChangesStatusUntracked(benchmark::State& state) {
  const std::string path = untracked().root.string();
  for (auto _ : state) {
    invalidate_status_cache(path);
    auto info = get_changes_status(path);
    if (!info || info->unstaged.size() != 10000) state.SkipWithError("unexpected status");
  }
}

void BM_GitProgramStatusUntracked(benchmark::State& state) {
  for (auto _ : state) git(untracked().root, {"status", "--porcelain=v2", "-uall"});
}

BENCHMARK(BM_ChangesStatusCold)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_GitStatusCold)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_GitProgramStatus)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ChangesStatusWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangesStatusUntracked)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_GitProgramStatusUntracked)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
