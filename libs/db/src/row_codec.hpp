#pragma once
// Reading and binding whole records by their Columns<T>: column n of a
// SELECT fills field n; parameter n of an INSERT is field n.

#include <array>
#include <optional>
#include <tuple>

#include "db/error.hpp"
#include "db/rows.hpp"
#include "db/sqlite.hpp"

namespace quorvane::db::detail {

template <class T>
sqlite::SqlResult<T> decode_row(const sqlite::Row& row) {
  T out{};
  std::optional<sqlite::SqliteError> err;
  int index = 0;
  auto read = [&](const auto& field) {
    if (!err) {
      using M = std::decay_t<decltype(out.*(field.member))>;
      auto v = row.get<M>(index);
      if (v)
        out.*(field.member) = std::move(*v);
      else
        err = std::move(v.error());
    }
    ++index;
  };
  std::apply([&](const auto&... field) { (read(field), ...); }, Columns<T>::fields);
  if (err) return tl::unexpected(std::move(*err));
  return out;
}

// The parameters view the record's texts: keep `record` alive while they are used.
template <class T>
auto params_of(const T& record) {
  return std::apply(
      [&](const auto&... field) {
        return std::array<sqlite::Param, sizeof...(field)>{
            sqlite::Param(record.*(field.member))...};
      },
      Columns<T>::fields);
}

// A binding result as the database's own.
template <class T>
DbResult<T> lift(sqlite::SqlResult<T>&& r) {
  if (!r) return tl::unexpected(DbError::sqlite(std::move(r.error())));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*r);
}

// The count of changed rows dropped.
inline DbResult<void> done(sqlite::SqlResult<std::int64_t>&& r) {
  if (!r) return tl::unexpected(DbError::sqlite(std::move(r.error())));
  return {};
}

// Whether any row changed.
inline DbResult<bool> changed(sqlite::SqlResult<std::int64_t>&& r) {
  if (!r) return tl::unexpected(DbError::sqlite(std::move(r.error())));
  return *r != 0;
}

inline tl::unexpected<DbError> refuse(std::string message) {
  return tl::unexpected(DbError::sqlite(sqlite::SqliteError::invalid_parameter_name(message)));
}

}  // namespace quorvane::db::detail
