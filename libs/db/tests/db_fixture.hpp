#pragma once
// A temporary folder per test, removed afterwards, and helpers that open
// real database files in it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "db/database.hpp"
#include "db/migrations.hpp"

namespace quorvane::db::testing {

class TempDir {
 public:
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "quorvane-db-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    path_ = templ;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A raw connection to `path`, for setting up or inspecting files the way
// another build or a damaged file would leave them.
inline sqlite::Connection raw_open(const std::filesystem::path& path) {
  using C = sqlite::Connection;
  auto conn = C::open(path, C::kReadWrite | C::kCreate);
  if (!conn) std::abort();
  return std::move(*conn);
}

// Applies the first `count` embedded migrations and sets the version, as an
// older build would have left the file.
inline void migrate_raw(sqlite::Connection& conn, int count) {
  const auto& all = embedded_migrations();
  for (int i = 0; i < count; ++i) ASSERT_TRUE(conn.execute_batch(all[i].up)) << all[i].name;
  ASSERT_TRUE(conn.execute_batch("PRAGMA user_version = " + std::to_string(count)));
}

inline std::int64_t count_rows(sqlite::Connection& conn, const std::string& sql) {
  auto v = conn.query_row<std::int64_t>(sql, {}, [](const sqlite::Row& r) { return r.integer(0); });
  return v && *v ? **v : -1;
}

// A fresh, migrated database in its own folder.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Database::open(path());
    ASSERT_TRUE(opened) << opened.error().display();
    db_.emplace(std::move(*opened));
  }
  [[nodiscard]] std::filesystem::path path() const { return dir_.path() / "local.db"; }
  Database& db() { return *db_; }
  sqlite::Connection& conn() { return db_->connection(); }
  std::int64_t count(const std::string& sql) { return count_rows(conn(), sql); }

  TempDir dir_;
  std::optional<Database> db_;
};

}  // namespace quorvane::db::testing
