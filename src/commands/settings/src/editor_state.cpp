#include "commands/editor_state.hpp"

#include "commands/db_access.hpp"
#include "db/database.hpp"
#include "log/log.hpp"

namespace quorvane::commands {
namespace {

template <class T>
T parse_or_empty(const std::string& text) {
  auto v = json::read<T>(text);
  return v ? std::move(*v) : T{};
}

// Each cursor by itself: one this build cannot read is skipped, with a line
// naming its file, and the others stay.
std::map<std::string, CursorPosition> parse_cursors(const std::string& text) {
  std::map<std::string, CursorPosition> out;
  (void)json::read_parts(text, [&](const json::Value& value) {
    if (!value.is_object()) return;
    for (const auto& [path, cursor] : value.items()) {
      auto decoded = json::decode<CursorPosition>(cursor);
      if (decoded)
        out.insert_or_assign(path, std::move(*decoded));
      else
        log::get("quorvane_lib::commands::editor_state")
            .warn("[editor_state] Skipped the unreadable cursor of {}: {}", path,
                  json::redacted(decoded.error().text));
    }
  });
  return out;
}

}  // namespace

Result<EditorStatePayload> load_editor_state(bridge::Managed<app::AppState> state) {
  return detail::with_database(state, [](db::Database& db) -> db::DbResult<EditorStatePayload> {
    auto row = db.load_editor_state();
    if (!row) return tl::unexpected(row.error());
    EditorStatePayload out;
    out.open_files = parse_or_empty<std::vector<std::string>>(row->open_files);
    out.cursor_positions = parse_cursors(row->cursor_positions);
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
