#pragma once
// A thin binding over SQLite's C API.
//
// Statements are prepared per call and finalized before the call returns;
// parameters are bound by position ("?1" first). Reading is strict: a column
// fills a field only when its storage class is the field's own (INTEGER for
// integers, TEXT in valid UTF-8 for texts, NULL only for optional fields);
// nothing is converted. Every failure is a SqliteError whose text is fixed,
// since callers show it to the user.
//
// Not thread-safe: a Connection is used by one thread at a time (the owner
// serialises access; connections are opened without SQLite's own mutex).

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <type_traits>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quorvane::db::sqlite {

enum class StorageClass { kNull, kInteger, kReal, kText, kBlob };

// "Null", "Integer", "Real", "Text" or "Blob".
[[nodiscard]] std::string_view storage_class_name(StorageClass c);

// A failure SQLite reported, or one of the binding's own refusals.
struct SqliteError {
  // SQLite's extended result code; 0 for the binding's own errors.
  int code = 0;
  std::string text;

  // SQLite's message, or "Error code N: description" when it gave none.
  static SqliteError from_code(int code, std::string_view message);
  // "Invalid parameter name: " + message: how input checks refuse.
  static SqliteError invalid_parameter_name(std::string_view message);
  // "Invalid column type Text at index: 8, name: terminal_font_size".
  static SqliteError invalid_column_type(int index, std::string_view name, StorageClass found);
  // "Conversion error from type Text at index: 3, invalid utf-8 ...".
  static SqliteError text_conversion(int index, std::string_view utf8_error);
  static SqliteError invalid_path(std::string_view path);
  static SqliteError nul_in_text(std::size_t position);
  static SqliteError execute_returned_results();

  // The file is not, or no longer, a database (garbage, cut short, a page
  // overwritten): SQLite's codes for a corrupt file and for no database.
  [[nodiscard]] static bool is_damage(int code) {
    const int primary = code & 0xff;
    return primary == 11 || primary == 26;
  }
  static SqliteError wrong_parameter_count(std::size_t got, std::size_t needed);

  friend bool operator==(const SqliteError&, const SqliteError&) = default;
};

template <class T>
using SqlResult = tl::expected<T, SqliteError>;

// Refuses a path SQLite cannot take: one with a NUL, or one that is not
// valid UTF-8 (invalid_path()).
[[nodiscard]] SqlResult<void> check_path(const std::filesystem::path& path);

// Describes the first invalid UTF-8 sequence of `bytes` ("invalid utf-8
// sequence of 1 bytes from index 2", "incomplete utf-8 byte sequence from
// index 5"), or nothing when the bytes are valid.
[[nodiscard]] std::optional<std::string> utf8_error(std::string_view bytes);

// One statement parameter: NULL, an INTEGER or a TEXT. A Param that views a
// text does not own it; the text must outlive the statement's run.
class Param {
 public:
  Param(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  Param(std::int64_t i) : kind_(Kind::kInteger), integer_(i) {}  // NOLINT
  Param(std::int32_t i) : kind_(Kind::kInteger), integer_(i) {}  // NOLINT
  Param(std::string_view s) : kind_(Kind::kText), text_(s) {}    // NOLINT
  Param(const std::string& s) : kind_(Kind::kText), text_(s) {}  // NOLINT
  Param(const char* s)
      : kind_(s != nullptr ? Kind::kText : Kind::kNull), text_(s != nullptr ? s : "") {}  // NOLINT
  // Flags go in as the INTEGER 1 or 0.
  Param(bool b) : kind_(Kind::kInteger), integer_(b ? 1 : 0) {}  // NOLINT
  template <class T>
  Param(const std::optional<T>& o) {  // NOLINT
    if (o) *this = Param(*o);
  }

  enum class Kind { kNull, kInteger, kText };
  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] std::int64_t integer() const { return integer_; }
  [[nodiscard]] std::string_view text() const { return text_; }

 private:
  Kind kind_ = Kind::kNull;
  std::int64_t integer_ = 0;
  std::string_view text_;
};

using Params = std::initializer_list<Param>;

// The current row of a running statement. Valid until the next step.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  [[nodiscard]] int column_count() const;
  [[nodiscard]] StorageClass type_of(int index) const;
  [[nodiscard]] std::string_view name_of(int index) const;

  // Strict reads; see the top of this file.
  [[nodiscard]] SqlResult<std::int64_t> integer(int index) const;
  [[nodiscard]] SqlResult<std::string> text(int index) const;
  // Any INTEGER other than 0 is true.
  [[nodiscard]] SqlResult<bool> flag(int index) const;

  template <class T>
  [[nodiscard]] SqlResult<T> get(int index) const {
    if constexpr (std::is_same_v<T, std::int64_t>) {
      return integer(index);
    } else if constexpr (std::is_same_v<T, std::string>) {
      return text(index);
    } else if constexpr (std::is_same_v<T, bool>) {
      return flag(index);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      auto v = integer(index);
      if (!v) return tl::unexpected(v.error());
      if (*v < INT32_MIN || *v > INT32_MAX)
        return tl::unexpected(SqliteError{
            0,
            "Integer " + std::to_string(*v) + " out of range at index " + std::to_string(index)});
      return static_cast<std::int32_t>(*v);
    } else {
      using Inner = typename T::value_type;  // std::optional<Inner>
      if (type_of(index) == StorageClass::kNull) return T{};
      auto v = get<Inner>(index);
      if (!v) return tl::unexpected(v.error());
      return T(std::move(*v));
    }
  }

 private:
  sqlite3_stmt* stmt_;
};

// A prepared statement, finalized on destruction.
class Statement {
 public:
  Statement(Statement&& other) noexcept
      : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds all parameters by position; their number must match the statement's.
  [[nodiscard]] SqlResult<void> bind(std::span<const Param> params);
  // One step: true when a row is there, false when the statement finished.
  [[nodiscard]] SqlResult<bool> step();
  // Makes the statement ready to run again; its parameters are bound anew.
  void reset();
  [[nodiscard]] Row row() const { return Row(stmt_); }

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

class Connection {
 public:
  // SQLite's open flags, for open().
  static const int kReadWrite;
  static const int kCreate;
  static const int kUri;
  static const int kNoMutex;

  // Opens `path` with `flags` and extended result codes. A path that is not
  // valid UTF-8 or holds a NUL is refused before SQLite sees it.
  [[nodiscard]] static SqlResult<Connection> open(const std::filesystem::path& path, int flags);

  Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  [[nodiscard]] SqlResult<Statement> prepare(std::string_view sql);

  // Runs one statement that yields no row; returns the count of changed rows.
  // A statement that yields a row fails with execute_returned_results().
  [[nodiscard]] SqlResult<std::int64_t> execute(std::string_view sql, Params params = {});
  [[nodiscard]] SqlResult<std::int64_t> execute(std::string_view sql,
                                                std::span<const Param> params);

  // Runs every statement of `sql` in order (comments allowed), stepping each
  // to its end; the first failure stops the batch.
  [[nodiscard]] SqlResult<void> execute_batch(std::string_view sql);

  // Calls on_row(const Row&) -> SqlResult<void> for each row, in order; the
  // first failure, of a step or of on_row, ends the call with that error.
  template <class OnRow>
  [[nodiscard]] SqlResult<void> for_each_row(std::string_view sql, std::span<const Param> params,
                                             OnRow&& on_row) {
    auto stmt = prepare(sql);
    if (!stmt) return tl::unexpected(stmt.error());
    if (auto b = stmt->bind(params); !b) return b;
    for (;;) {
      auto more = stmt->step();
      if (!more) return tl::unexpected(more.error());
      if (!*more) return {};
      if (auto r = on_row(stmt->row()); !r) return r;
    }
  }

  // All rows decoded by decode(const Row&) -> SqlResult<T>; nothing partial.
  template <class T, class Decode>
  [[nodiscard]] SqlResult<std::vector<T>> query_list(std::string_view sql,
                                                     std::span<const Param> params,
                                                     Decode&& decode) {
    std::vector<T> out;
    auto r = for_each_row(sql, params, [&](const Row& row) -> SqlResult<void> {
      auto v = decode(row);
      if (!v) return tl::unexpected(v.error());
      out.push_back(std::move(*v));
      return {};
    });
    if (!r) return tl::unexpected(r.error());
    return out;
  }

  // The first row decoded, or nothing when there is none; later rows are
  // not read.
  template <class T, class Decode>
  [[nodiscard]] SqlResult<std::optional<T>> query_row(std::string_view sql,
                                                      std::span<const Param> params,
                                                      Decode&& decode) {
    auto stmt = prepare(sql);
    if (!stmt) return tl::unexpected(stmt.error());
    if (auto b = stmt->bind(params); !b) return tl::unexpected(b.error());
    auto more = stmt->step();
    if (!more) return tl::unexpected(more.error());
    if (!*more) return std::optional<T>{};
    auto v = decode(stmt->row());
    if (!v) return tl::unexpected(v.error());
    return std::optional<T>(std::move(*v));
  }

  // True while an explicit transaction is open.
  [[nodiscard]] bool in_transaction() const;
  // Retries for up to `ms` when another connection holds a lock.
  void set_busy_timeout(int ms);
  [[nodiscard]] sqlite3* raw() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  [[nodiscard]] SqliteError last_error(int code) const;
  sqlite3* db_;
};

// An explicit transaction: BEGIN on start, ROLLBACK on destruction unless
// committed. A COMMIT that fails and leaves the transaction open is rolled
// back, so the connection is never left inside it.
class Transaction {
 public:
  enum class Mode { kDeferred, kImmediate };
  [[nodiscard]] static SqlResult<Transaction> begin(Connection& conn, Mode mode = Mode::kDeferred);

  Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  [[nodiscard]] SqlResult<void> commit();

 private:
  explicit Transaction(Connection* conn) : conn_(conn) {}
  void rollback();
  Connection* conn_;
};

}  // namespace quorvane::db::sqlite
