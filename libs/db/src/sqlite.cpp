/*
 * Wraps the SQLite C API in owning objects that return errors as values. A connection compiles
 * text into a statement, which binds its parameters, is stepped, and is finalized when it goes out
 * of scope; a row reads the columns of the current step with strict type checks. A transaction is
 * a guard on a connection: unless commit is reached, its destructor rolls back. Paths and texts
 * read from columns are checked as UTF-8 by a validator kept here, which also words the error.
 */
#include "db/sqlite.hpp"

#include <sqlite3.h>

#include <cstring>

namespace quorvane::db::sqlite {

const int Connection::kReadWrite = SQLITE_OPEN_READWRITE;
const int Connection::kCreate = SQLITE_OPEN_CREATE;
const int Connection::kUri = SQLITE_OPEN_URI;
const int Connection::kNoMutex = SQLITE_OPEN_NOMUTEX;

std::string_view storage_class_name(StorageClass c) {
  switch (c) {
    case StorageClass::kNull:
      return "Null";
    case StorageClass::kInteger:
      return "Integer";
    case StorageClass::kReal:
      return "Real";
    case StorageClass::kText:
      return "Text";
    case StorageClass::kBlob:
      return "Blob";
  }
  return "Null";
}

// SQLite's own message wins; without one the text is made from the code, as in "Error code 14:
// unable to open database file".
SqliteError SqliteError::from_code(int code, std::string_view message) {
  if (!message.empty()) return {code, std::string(message)};
  return {code, "Error code " + std::to_string(code) + ": " + sqlite3_errstr(code)};
}

// Code 0, here and in the functions below, marks an error found by this wrapper and not reported
// by SQLite.
SqliteError SqliteError::invalid_parameter_name(std::string_view message) {
  return {0, "Invalid parameter name: " + std::string(message)};
}

SqliteError SqliteError::invalid_column_type(int index, std::string_view name, StorageClass found) {
  return {0, "Invalid column type " + std::string(storage_class_name(found)) +
                 " at index: " + std::to_string(index) + ", name: " + std::string(name)};
}

SqliteError SqliteError::text_conversion(int index, std::string_view utf8_error) {
  return {0, "Conversion error from type Text at index: " + std::to_string(index) + ", " +
                 std::string(utf8_error)};
}

SqliteError SqliteError::invalid_path(std::string_view path) {
  return {0, "Invalid path: " + std::string(path)};
}

SqliteError SqliteError::nul_in_text(std::size_t position) {
  return {0, "nul byte found in provided data at position: " + std::to_string(position)};
}

SqliteError SqliteError::execute_returned_results() {
  return {0, "Execute returned results - did you mean to call query?"};
}

SqliteError SqliteError::wrong_parameter_count(std::size_t got, std::size_t needed) {
  return {0, "Wrong number of parameters passed to query. Got " + std::to_string(got) +
                 ", needed " + std::to_string(needed)};
}

// Returns nothing for valid UTF-8, else a message with the index where the first bad sequence
// starts. It tells broken from cut off: the bytes 61 E2 82 give "incomplete utf-8 byte sequence
// from index 1", since E2 announces three bytes and the text ends after two of them.
std::optional<std::string> utf8_error(std::string_view bytes) {
  const auto* v = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t len = bytes.size();
  std::size_t i = 0;
  auto invalid = [&](std::size_t start, int n) {
    return "invalid utf-8 sequence of " + std::to_string(n) + " bytes from index " +
           std::to_string(start);
  };
  auto incomplete = [](std::size_t start) {
    return "incomplete utf-8 byte sequence from index " + std::to_string(start);
  };
  auto is_cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  while (i < len) {
    const unsigned char first = v[i];
    if (first < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    int width = 0;
    // The first byte fixes the width. 80 to BF can only continue a sequence, C0 and C1 would
    // encode ASCII in two bytes, and F5 and up lie beyond U+10FFFF.
    if (first >= 0xC2 && first <= 0xDF)
      width = 2;
    else if (first >= 0xE0 && first <= 0xEF)
      width = 3;
    else if (first >= 0xF0 && first <= 0xF4)
      width = 4;
    else
      return invalid(start, 1);
    if (start + 1 >= len) return incomplete(start);
    const unsigned char second = v[start + 1];
    bool second_ok = is_cont(second);
    // Some first bytes narrow the range of the second: after E0 and F0 the low values would be
    // overlong forms, after ED the high ones are surrogates, and after F4 they pass U+10FFFF.
    if (width == 3) {
      if (first == 0xE0)
        second_ok = second >= 0xA0 && second <= 0xBF;
      else if (first == 0xED)
        second_ok = second >= 0x80 && second <= 0x9F;
    } else if (width == 4) {
      if (first == 0xF0)
        second_ok = second >= 0x90 && second <= 0xBF;
      else if (first == 0xF4)
        second_ok = second >= 0x80 && second <= 0x8F;
    }
    if (!second_ok) return invalid(start, 1);
    for (int k = 2; k < width; ++k) {
      if (start + k >= len) return incomplete(start);
      // k bytes were good so far: E2 82 41 is reported as a sequence of 2 bytes.
      if (!is_cont(v[start + k])) return invalid(start, k);
    }
    i = start + width;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Row

int Row::column_count() const { return sqlite3_column_count(stmt_); }

// Must be asked before a value is read in another type: after a conversion by SQLite the reported
// type is undefined. The readers below check it first, so no conversion takes place.
StorageClass Row::type_of(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
      return StorageClass::kInteger;
    case SQLITE_FLOAT:
      return StorageClass::kReal;
    case SQLITE_TEXT:
      return StorageClass::kText;
    case SQLITE_BLOB:
      return StorageClass::kBlob;
    default:
      return StorageClass::kNull;
  }
}

std::string_view Row::name_of(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name != nullptr ? std::string_view(name) : std::string_view();
}

// SQLite would turn NULL or a text into a number, NULL into 0; here each type but INTEGER is an
// error that names the column.
SqlResult<std::int64_t> Row::integer(int index) const {
  const auto type = type_of(index);
  if (type != StorageClass::kInteger)
    return tl::unexpected(SqliteError::invalid_column_type(index, name_of(index), type));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

SqlResult<std::string> Row::text(int index) const {
  const auto type = type_of(index);
  if (type != StorageClass::kText)
    return tl::unexpected(SqliteError::invalid_column_type(index, name_of(index), type));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  // The length is asked after the text, as it counts the bytes of the form last fetched. Passing
  // it on keeps nul bytes inside the text.
  const int n = sqlite3_column_bytes(stmt_, index);
  std::string s = p != nullptr ? std::string(p, static_cast<std::size_t>(n)) : std::string();
  // SQLite does not verify that stored text is valid UTF-8, so it is checked here.
  if (auto bad = utf8_error(s)) return tl::unexpected(SqliteError::text_conversion(index, *bad));
  return s;
}

SqlResult<bool> Row::flag(int index) const {
  auto v = integer(index);
  if (!v) return tl::unexpected(v.error());
  return *v != 0;
}

// ---------------------------------------------------------------------------
// Statement

Statement::~Statement() {
  // An error of the finalization itself carries nothing the caller needs.
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

// Binds by position: params[0] is ?1. SQLite's count is the highest number used, so a ?1 that
// appears twice needs one value. Too few values are refused, as SQLite would treat the unbound
// ones as NULL.
SqlResult<void> Statement::bind(std::span<const Param> params) {
  const auto needed = static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt_));
  if (params.size() != needed)
    return tl::unexpected(SqliteError::wrong_parameter_count(params.size(), needed));
  int index = 1;
  for (const Param& p : params) {
    int rc = SQLITE_OK;
    switch (p.kind()) {
      case Param::Kind::kNull:
        rc = sqlite3_bind_null(stmt_, index);
        break;
      case Param::Kind::kInteger:
        rc = sqlite3_bind_int64(stmt_, index, p.integer());
        break;
      case Param::Kind::kText: {
        // A null pointer would bind NULL; an empty text must stay a text.
        const char* data = p.text().data() != nullptr ? p.text().data() : "";
        // SQLITE_STATIC makes no copy: the text must stay alive and unchanged until the statement
        // is finished or bound anew.
        rc = sqlite3_bind_text64(stmt_, index, data, p.text().size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
      }
    }
    if (rc != SQLITE_OK) return tl::unexpected(SqliteError::from_code(rc, sqlite3_errmsg(db_)));
    ++index;
  }
  return {};
}

// Rewinds the statement for another run; the bound values stay.
void Statement::reset() { sqlite3_reset(stmt_); }

// True: a row is ready to read. False: the statement has finished.
SqlResult<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return tl::unexpected(SqliteError::from_code(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)));
}

// ---------------------------------------------------------------------------
// Connection

SqlResult<void> check_path(const std::filesystem::path& path) {
  const std::string& native = path.native();
  if (auto nul = native.find('\0'); nul != std::string::npos)
    return tl::unexpected(SqliteError::nul_in_text(nul));
  if (utf8_error(native)) return tl::unexpected(SqliteError::invalid_path(native));
  return {};
}

// The path is checked before use because c_str() would end at an inner nul and open a different
// file.
SqlResult<Connection> Connection::open(const std::filesystem::path& path, int flags) {
  if (auto ok = check_path(path); !ok) return tl::unexpected(ok.error());
  const std::string& native = path.native();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(native.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and the error is kept in it. So
    // the message is copied first and the handle closed after; closing a null one does nothing.
    SqliteError err = db != nullptr
                          ? SqliteError::from_code(sqlite3_extended_errcode(db), sqlite3_errmsg(db))
                          : SqliteError::from_code(rc, "");
    sqlite3_close(db);
    return tl::unexpected(std::move(err));
  }
  // From here on result codes carry the detailed cause, not just the primary code.
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // close_v2 waits for statements still open on the connection and frees it after the last one
    // is finalized.
    if (db_ != nullptr) sqlite3_close_v2(db_);
    // The source is left null, so its destructor does not close the handle a second time.
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

SqliteError Connection::last_error(int code) const {
  return SqliteError::from_code(code, sqlite3_errmsg(db_));
}

// Compiles the first statement of the text; what follows it is not run. The size is passed because
// a string_view need not end in a nul.
SqlResult<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return tl::unexpected(last_error(sqlite3_extended_errcode(db_)));
  // Blank text or a lone comment compiles without an error but yields no statement.
  if (stmt == nullptr)
    return tl::unexpected(SqliteError::from_code(SQLITE_MISUSE, "empty statement"));
  return Statement(db_, stmt);
}

SqlResult<std::int64_t> Connection::execute(std::string_view sql, Params params) {
  return execute(sql, std::span<const Param>(params.begin(), params.size()));
}

// Runs one statement that returns no rows. A single step is enough, since INSERT, UPDATE and
// DELETE finish in it; if a row comes back, the call fails.
SqlResult<std::int64_t> Connection::execute(std::string_view sql, std::span<const Param> params) {
  auto stmt = prepare(sql);
  if (!stmt) return tl::unexpected(stmt.error());
  if (auto b = stmt->bind(params); !b) return tl::unexpected(b.error());
  auto row = stmt->step();
  if (!row) return tl::unexpected(row.error());
  if (*row) return tl::unexpected(SqliteError::execute_returned_results());
  // Meaningful after INSERT, UPDATE or DELETE only: other statements, such as BEGIN, leave the
  // count of an earlier one.
  return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

// Runs the statements one by one, dropping any rows. Each is compiled after the one before has
// run, so it can use a table just created. Without a BEGIN in the text or around the call,
// statements that ran before a failure stay in effect.
SqlResult<void> Connection::execute_batch(std::string_view sql) {
  const char* rest = sql.data();
  const char* end = sql.data() + sql.size();
  while (rest < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, rest, static_cast<int>(end - rest), &raw, &tail);
    if (rc != SQLITE_OK) return tl::unexpected(last_error(sqlite3_extended_errcode(db_)));
    rest = tail;
    if (raw == nullptr) continue;  // only blanks or comments were left
    Statement stmt(db_, raw);
    for (;;) {
      auto more = stmt.step();
      if (!more) return tl::unexpected(more.error());
      if (!*more) break;
    }
  }
  return {};
}

// SQLite turns autocommit off from BEGIN until the transaction ends.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

void Connection::set_busy_timeout(int ms) { sqlite3_busy_timeout(db_, ms); }

// ---------------------------------------------------------------------------
// Transaction

SqlResult<Transaction> Transaction::begin(Connection& conn, Mode mode) {
  // A plain BEGIN takes no lock until the first read or write; IMMEDIATE takes the write lock at
  // once.
  auto r = conn.execute(mode == Mode::kImmediate ? "BEGIN IMMEDIATE" : "BEGIN");
  if (!r) return tl::unexpected(r.error());
  return Transaction(&conn);
}

Transaction::~Transaction() {
  if (conn_ != nullptr) rollback();
}

void Transaction::rollback() {
  // A failed rollback is dropped: the caller reports the error that led here.
  if (conn_->in_transaction()) (void)conn_->execute("ROLLBACK");
  conn_ = nullptr;
}

// Call it once: success or failure, conn_ is null afterwards and the destructor has nothing left
// to do.
SqlResult<void> Transaction::commit() {
  auto r = conn_->execute("COMMIT");
  if (!r) {
    // SQLite may keep the transaction open after a failed COMMIT (a busy
    // database, a deferred constraint); on the one shared connection every
    // later statement would then join it and be lost.
    rollback();
    return tl::unexpected(r.error());
  }
  conn_ = nullptr;
  return {};
}

}  // namespace quorvane::db::sqlite
