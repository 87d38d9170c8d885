#pragma once
// This installation's device id: a UUID v4 kept in local.db's
// device_metadata table, made on first use and never changed afterwards.

#include <string>

#include "db/sqlite.hpp"

namespace quorvane::auth {

// Run on the connection while holding the database lock. Logs the id (an
// identifier, not a secret) under quorvane_lib::auth::device.
db::sqlite::SqlResult<std::string> get_or_create_device_id(db::sqlite::Connection& conn);

}  // namespace quorvane::auth
