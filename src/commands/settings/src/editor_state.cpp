#include "commands/editor_state.hpp"

#include "db/database.hpp"
#include "commands/db_access.hpp"

namespace quorvane::commands {
namespace {

template <class T>
T parse_or_empty(const std::string& text) {
  auto v = json::read<T>(text);
  return v ? std::move(*v) : T{};
}

}  // namespace

Result<EditorStatePayload> load_editor_state(bridge::Managed<app::AppState> state) {
  return detail::with_database(state, [](db::Database& db) -> db::DbResult<EditorStatePayload> {
    auto row = db.load_editor_state();
    if (!row) return tl::unexpected(row.error());
    EditorStatePayload out;
    out.open_files = parse_or_empty<std::vector<std::string>>(row->open_files);
    out.cursor_positions =
        parse_or_empty<std::map<std::string, CursorPosition>>(row->cursor_positions);
    out.pinned_files = parse_or_empty<std::vector<std::string>>(row->pinned_files);
    out.active_file = row->active_file;
    return out;
  });
}

Result<void> save_editor_state(EditorStatePayload payload, bridge::Managed<app::AppState> state) {
  auto open_files = json::write(json::encode(payload.open_files));
  if (!open_files) return tl::unexpected(open_files.error());
  auto cursors = json::write(json::encode(payload.cursor_positions));
  if (!cursors) return tl::unexpected(cursors.error());
  auto pinned = json::write(json::encode(payload.pinned_files));
  if (!pinned) return tl::unexpected(pinned.error());
  return detail::with_database(state, [&](db::Database& db) {
    return db.save_editor_state(*open_files, payload.active_file, *cursors, *pinned);
  });
}

}  // namespace quorvane::commands
