#pragma once
// The one way the settings modules reach local.db: lock, run, turn the
// database's error into the command's text.

#include <utility>

#include "app/app_state.hpp"
#include "bridge/managed_state.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands::detail {

// Runs `f(db::Database&)` under the database lock; `f` returns a DbResult.
template <class F>
auto with_database(const app::AppState& state, F&& f)
    -> Result<typename std::invoke_result_t<F, db::Database&>::value_type> {
  if (!state.db) return fail("the database is not open");
  auto guard = state.db->lock();
  if (!guard) return tl::unexpected(guard.error());
  auto r = std::forward<F>(f)(**guard);
  if (!r) return tl::unexpected(r.error().to_error());
  if constexpr (std::is_void_v<typename decltype(r)::value_type>)
    return {};
  else
    return std::move(*r);
}

template <class F>
auto with_database(const bridge::Managed<app::AppState>& state, F&& f) {
  return with_database(*state, std::forward<F>(f));
}

}  // namespace quorvane::commands::detail
