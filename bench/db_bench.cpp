// local.db on a real file: the settings read every window load does, a
// settings write, and the project list over 1000 projects. Each reports the
// median of its repetitions.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "db/database.hpp"

namespace {

using quorvane::db::Database;

class BenchDb {
 public:
  BenchDb() {
    std::string templ =
        (std::filesystem::temp_directory_path() / "quorvane-db-bench-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    dir_ = templ;
    auto db = Database::open(dir_ / "local.db");
    if (!db) std::abort();
    // An optional, because the database can be opened only once the folder exists.
    db_.emplace(std::move(*db));
  }
  ~BenchDb() {
    // Closes the database before its folder is deleted.
    db_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Database& operator*() { return *db_; }
  Database* operator->() { return &*db_; }

 private:
  std::filesystem::path dir_;
  std::optional<Database> db_;
};

void BM_GetSettings(benchmark::State& state) {
  BenchDb db;
  // The first read happens outside the loop, so one-time work in it is not measured.
  if (!db->get_settings()) std::abort();
  for (auto _ : state) {
    auto s = db->get_settings();
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_GetSettings)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_UpdateSetting(benchmark::State& state) {
  BenchDb db;
  if (!db->get_settings()) std::abort();
  std::int64_t i = 0;
  for (auto _ : state) {
    // Cycles through 10 to 19, so each write differs from the one before it.
    auto r = db->update_setting("terminal_font_size", std::to_string(10 + (i++ % 10)));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_UpdateSetting)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ListProjects1000(benchmark::State& state) {
  BenchDb db;
  // One transaction around the inserts, so that the setup commits once and not 1000 times.
  if (!db->connection().execute("BEGIN")) std::abort();
  for (int i = 0; i < 1000; ++i) {
    quorvane::db::Project p;
    p.id = "project-" + std::to_string(i);
    p.main_repo_path = "/home/user/src/" + p.id;
    // 7919 shares no factor with 1000, so the names are all different but out of insertion order:
    // 0, 919, 838 and so on.
    p.name = "Project " + std::to_string(i * 7919 % 1000);
    p.color = "#3366ff";
    // Every third project has no tab order, and the others share values from 0 to 96, so the list
    // contains both gaps and ties.
    if (i % 3 != 0) p.tab_order = i % 97;
    p.last_opened_at = 1700000000 + i;
    p.created_at = 1700000000;
    p.default_branch = "main";
    if (!db->insert_project(p)) std::abort();
  }
  if (!db->connection().execute("COMMIT")) std::abort();
  for (auto _ : state) {
    auto list = db->list_projects();
    if (!list || list->size() != 1000) std::abort();
    benchmark::DoNotOptimize(list);
  }
  // Counts rows, so the rate is projects per second.
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ListProjects1000)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
