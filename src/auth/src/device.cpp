/*
 * Returns the id stored in the database, or makes one and inserts it when no row exists, so a
 * later call finds the same id.
 */
#include "auth/device.hpp"

#include "log/log.hpp"
#include "runtime/uuid.hpp"

namespace quorvane::auth {

db::sqlite::SqlResult<std::string> get_or_create_device_id(db::sqlite::Connection& conn) {
  auto& logger = log::get("quorvane_lib::auth::device");
  const db::sqlite::Param key[] = {"device_id"};
  auto existing = conn.query_row<std::string>("SELECT value FROM device_metadata WHERE key = ?1", key,
                                              [](const db::sqlite::Row& row) { return row.text(0); });
  if (!existing) return tl::unexpected(existing.error());
  // A failed query has already returned, so an empty optional here means a missing row, the one
  // case that may create an id.
  if (*existing) {
    logger.info("Reusing existing device_id: {}", **existing);
    return std::move(**existing);
  }
  auto id = runtime::new_uuid_v4();
  if (auto r = conn.execute("INSERT INTO device_metadata (key, value) VALUES (?1, ?2)", {"device_id", id}); !r)
    return tl::unexpected(r.error());
  logger.info("Generated new device_id: {}", id);
  return id;
}

}  // namespace quorvane::auth
