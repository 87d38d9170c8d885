/*
 * Checks the layer over SQLite on a small database file: how strictly columns are read, what text
 * each failure gives, how values are bound, which paths are refused and how transactions end. The
 * tests on the fixture use a table t whose rows mix storage classes on purpose and are picked by
 * rowid, which follows the insert order. Error texts are mostly compared word for word, so a
 * change of wording shows up here.
 */
#include "db/sqlite.hpp"

#include <gtest/gtest.h>

#include "db/error.hpp"
#include "db_fixture.hpp"

namespace quorvane::db::sqlite {
namespace {

using testing::raw_open;
using testing::TempDir;

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The column types are only a preference in SQLite. 'x' and 2.5 stay text and real in the
    // INTEGER column, while the number 2 becomes the text '2' in the TEXT column. The blob stays a
    // blob, and the last cast makes a text of "ab" followed by the byte FF, which is not valid
    // UTF-8.
    ASSERT_TRUE(
        conn_.execute_batch("CREATE TABLE t (i INTEGER, s TEXT);"
                            "INSERT INTO t VALUES (1, 'one');"
                            "INSERT INTO t VALUES ('x', 2);"
                            "INSERT INTO t VALUES (2.5, NULL);"
                            "INSERT INTO t VALUES (NULL, X'00');"
                            "INSERT INTO t VALUES (3, CAST(X'6162FF' AS TEXT));"));
  }
  // Returns an empty string when column 0 can be read as T, otherwise the error text. The value
  // itself is dropped, as the cases compare just success and failure.
  template <class T>
  std::string read(const char* sql) {
    auto v = conn_.query_row<T>(sql, {}, [&](const Row& r) { return r.get<T>(0); });
    return v ? "" : v.error().text;
  }

  // Must stay declared before conn_. Members are built in this order and destroyed in reverse, so
  // the directory exists when the file is opened and outlives the connection.
  TempDir dir_;
  Connection conn_ = raw_open(dir_.path() / "t.db");
};

TEST_F(SqliteTest, ReadsOnlyTheFieldsOwnStorageClass) {
  using Opt = std::optional<std::int64_t>;
  using OptText = std::optional<std::string>;
  // read points to one instantiation of the member template, which lets a single table cover
  // several C++ types. An empty error means the read must succeed.
  struct Case {
    const char* sql;
    std::string (SqliteTest::*read)(const char*);
    std::string error;
  };
  // Nothing is converted between classes: 2.5 is not cut to 2 and the integer 1 is not turned into
  // "1". An optional accepts NULL in addition, but still refuses a blob or a text where a number
  // is wanted. The name in the message is that of the result column, so an alias replaces the
  // table's own name.
  const Case cases[] = {
      {"SELECT i FROM t WHERE rowid = 1", &SqliteTest::read<std::int64_t>, ""},
      {"SELECT s FROM t WHERE rowid = 1", &SqliteTest::read<std::string>, ""},
      {"SELECT i FROM t WHERE rowid = 2", &SqliteTest::read<std::int64_t>,
       "Invalid column type Text at index: 0, name: i"},
      {"SELECT i FROM t WHERE rowid = 1", &SqliteTest::read<std::string>,
       "Invalid column type Integer at index: 0, name: i"},
      {"SELECT i FROM t WHERE rowid = 3", &SqliteTest::read<std::int64_t>,
       "Invalid column type Real at index: 0, name: i"},
      {"SELECT s FROM t WHERE rowid = 3", &SqliteTest::read<std::string>,
       "Invalid column type Null at index: 0, name: s"},
      {"SELECT s FROM t WHERE rowid = 3", &SqliteTest::read<OptText>, ""},
      {"SELECT i FROM t WHERE rowid = 4", &SqliteTest::read<Opt>, ""},
      {"SELECT 0, s FROM t WHERE rowid = 4", &SqliteTest::read<Opt>, ""},
      {"SELECT s FROM t WHERE rowid = 4", &SqliteTest::read<OptText>,
       "Invalid column type Blob at index: 0, name: s"},
      {"SELECT s FROM t WHERE rowid = 5", &SqliteTest::read<std::string>,
       "Conversion error from type Text at index: 0, invalid utf-8 sequence of 1 bytes from index "
       "2"},
      {"SELECT i AS renamed FROM t WHERE rowid = 2", &SqliteTest::read<Opt>,
       "Invalid column type Text at index: 0, name: renamed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ((this->*c.read)(c.sql), c.error);
  }
}

TEST(Utf8Error, DescribesTheFirstBadSequence) {
  // A null pointer marks valid bytes. "Incomplete" means the text ended inside a sequence that was
  // right so far; "invalid" means a byte came that cannot be there. The count covers the good
  // bytes before the break and is at least 1: in E2 82 x it is 2, while ED A0 80 gives 1, because
  // A0 may not follow ED.
  const std::pair<std::string, const char*> cases[] = {
      {"plain", nullptr},
      {"caf\xC3\xA9", nullptr},
      {"\xF0\x9F\x98\x80", nullptr},
      {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"ab\xC3", "incomplete utf-8 byte sequence from index 2"},
      {"\xE2\x82", "incomplete utf-8 byte sequence from index 0"},
      {"\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // a surrogate
      {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong
      {"x\xF0\x9F\x98y", "invalid utf-8 sequence of 3 bytes from index 1"},
  };
  for (const auto& [bytes, expected] : cases) {
    // Bad bytes that are wrongly accepted show up as "valid" in the failure message.
    auto got = utf8_error(bytes);
    if (expected == nullptr)
      EXPECT_FALSE(got) << *got;
    else
      EXPECT_EQ(got.value_or("valid"), expected);
  }
}

TEST_F(SqliteTest, FixedTextsOfTheBinding) {
  auto extra = conn_.execute("DELETE FROM t WHERE i = ?1", {1, 2});
  ASSERT_FALSE(extra);
  EXPECT_EQ(extra.error().text, "Wrong number of parameters passed to query. Got 2, needed 1");

  // SQLite counts parameters by the highest number used, so ?2 makes this statement need two
  // values wherever it stands in the text.
  auto missing = conn_.execute("UPDATE t SET s = ?2 WHERE i = ?1", {1});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "Wrong number of parameters passed to query. Got 1, needed 2");

  // execute is for statements that yield no rows. This one would yield five, and dropping them
  // silently would hide a mistake in the caller.
  auto rows = conn_.execute("SELECT * FROM t");
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().text, "Execute returned results - did you mean to call query?");

  auto sql = conn_.execute("SELECT * FROM nowhere");
  ASSERT_FALSE(sql);
  EXPECT_EQ(sql.error().text, "no such table: nowhere");

  EXPECT_EQ(SqliteError::invalid_parameter_name("Unknown setting key: x").text,
            "Invalid parameter name: Unknown setting key: x");
  // With an empty message the text is built from the result code; 5 is SQLite's code for a locked
  // database.
  EXPECT_EQ(SqliteError::from_code(5, "").text, "Error code 5: database is locked");

  // display() puts the kind of error in front, so the same binding text reads differently from
  // .text here.
  EXPECT_EQ(DbError::sqlite(SqliteError::invalid_parameter_name("m")).display(),
            "SQLite error: Invalid parameter name: m");
  EXPECT_EQ(DbError::migration(DbError::MigrationFailure::kInvalidVersion, "why").display(),
            "Migration error: why");
  EXPECT_EQ(DbError::io("Permission denied").display(), "IO error: Permission denied");
}

TEST_F(SqliteTest, EmptyTextStaysTextAndOptionalBindsNull) {
  // A default string_view has a null data pointer, which SQLite binds as NULL when it is passed on
  // unchanged. The row must hold an empty text all the same, and typeof tells the two apart.
  ASSERT_TRUE(conn_.execute("INSERT INTO t VALUES (10, ?1)", {std::string_view()}));
  ASSERT_TRUE(conn_.execute("INSERT INTO t VALUES (11, ?1)", {std::optional<std::string>()}));
  EXPECT_EQ(testing::count_rows(
                conn_, "SELECT count(*) FROM t WHERE i = 10 AND typeof(s) = 'text' AND s = ''"),
            1);
  EXPECT_EQ(testing::count_rows(conn_, "SELECT count(*) FROM t WHERE i = 11 AND s IS NULL"), 1);
}

TEST(ConnectionOpen, RefusesPathsSqliteCannotTake) {
  using C = Connection;
  auto bad_utf8 = C::open("/tmp/\xFF.db", C::kReadWrite | C::kCreate);
  ASSERT_FALSE(bad_utf8);
  EXPECT_EQ(bad_utf8.error().text, "Invalid path: /tmp/\xFF.db");
  // The length is given because a plain C string would stop at the nul. "/tmp/a" takes positions 0
  // to 5, so the nul is at 6. SQLite expects a nul-terminated path and would otherwise open
  // "/tmp/a".
  auto nul = C::open(std::string("/tmp/a\0b.db", 11), C::kReadWrite | C::kCreate);
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().text, "nul byte found in provided data at position: 6");
}

TEST_F(SqliteTest, TransactionRollsBackUnlessCommitted) {
  {
    // The enclosing braces end the life of tx without a commit, and its destructor has to undo the
    // delete.
    auto tx = Transaction::begin(conn_);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(conn_.execute("DELETE FROM t"));
  }
  EXPECT_FALSE(conn_.in_transaction());
  EXPECT_EQ(testing::count_rows(conn_, "SELECT count(*) FROM t"), 5);

  auto outer = Transaction::begin(conn_);
  ASSERT_TRUE(outer);
  // SQLite does not nest BEGIN. outer is still alive at this point, so the second begin must hand
  // back an error.
  auto nested = Transaction::begin(conn_);
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().text, "cannot start a transaction within a transaction");
}

}  // namespace
}  // namespace quorvane::db::sqlite
