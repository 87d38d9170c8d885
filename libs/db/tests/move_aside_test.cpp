// Moving a damaged file aside: the name it gets, its log with it, and no
// file of that name ever replaced.

#include "db/move_aside.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "test_files.hpp"

namespace quorvane::db {
namespace {

namespace fs = std::filesystem;

using quorvane::testing::read_file;
using quorvane::testing::write_file;

TEST(MoveDamagedAside, TakesTheFirstFreeNameWithItsLogAndReplacesNothing) {
  char tmpl[] = "/tmp/quorvane-aside-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  const fs::path db = dir / "local.db";
  const auto at = *runtime::parse_rfc3339("2026-12-17T15:30:00.25Z");
  const fs::path first = dir / "local.db.damaged-20261217T153000Z";
  EXPECT_EQ(damaged_copy_path(db, at), first);

  // The first name is taken by a file, the second by a log alone.
  write_file(first, "an earlier damaged copy");
  write_file(dir / "local.db.damaged-20261217T153000Z-2-wal", "an earlier log");
  write_file(db, "damaged");
  write_file(dir / "local.db-wal", "its log");
  write_file(dir / "local.db-shm", "index");
  auto moved = move_damaged_aside(db, at);
  ASSERT_TRUE(moved) << moved.error().text;
  EXPECT_EQ(*moved, dir / "local.db.damaged-20261217T153000Z-3");
  EXPECT_EQ(read_file(*moved), "damaged");
  EXPECT_EQ(read_file(moved->string() + "-wal"), "its log");
  EXPECT_EQ(read_file(first), "an earlier damaged copy");
  EXPECT_EQ(read_file(dir / "local.db.damaged-20261217T153000Z-2-wal"), "an earlier log");
  EXPECT_FALSE(fs::exists(db));
  EXPECT_FALSE(fs::exists(dir / "local.db-wal"));
  EXPECT_FALSE(fs::exists(dir / "local.db-shm"));

  // Nothing to move: an error, and nothing made.
  auto missing = move_damaged_aside(db, at);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "IO error: No such file or directory");
  EXPECT_FALSE(fs::exists(dir / "local.db.damaged-20261217T153000Z-4"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quorvane::db
