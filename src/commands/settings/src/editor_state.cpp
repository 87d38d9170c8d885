#include "commands/editor_state.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "commands/db_access.hpp"
#include "db/database.hpp"
#include "log/log.hpp"
#include "runtime/private_dir.hpp"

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

spdlog::logger& logger() { return log::get("quorvane_lib::commands::editor_state"); }

std::filesystem::path unsaved_file(const app::AppState& state) {
  return state.data_dir / kUnsavedBuffersFile;
}

// Nothing kept, or a file this build cannot read (said once in the log):
// no texts to offer back.
std::optional<std::vector<UnsavedBuffer>> read_unsaved(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  auto buffers = json::read<std::vector<UnsavedBuffer>>(text.str());
  if (!buffers) {
    logger().warn("[editor_state] Skipped the unreadable unsaved texts: {}",
                  json::redacted(buffers.error().text));
    return std::nullopt;
  }
  return std::move(*buffers);
}

Result<void> io_failure(const std::filesystem::path& file, int err) {
  return fail("IO error: " + file.filename().string() + ": " + std::strerror(err));
}

// Replaced whole through a temporary file and a rename, for the user alone:
// a crash leaves the old texts or the new ones, never a cut file.
// No texts ("") removes the file.
Result<void> keep_unsaved(const std::filesystem::path& file, std::string_view text) {
  if (text.empty()) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) return io_failure(file, errno);
    return {};
  }
  if (const int err = runtime::replace_private_file(file, text); err != 0)
    return io_failure(file, err);
  return {};
}

}  // namespace

Result<EditorStatePayload> load_editor_state(bridge::Managed<app::AppState> state) {
  auto loaded =
      detail::with_database(state, [](db::Database& db) -> db::DbResult<EditorStatePayload> {
        auto row = db.load_editor_state();
        if (!row) return tl::unexpected(row.error());
        EditorStatePayload out;
        out.open_files = parse_or_empty<std::vector<std::string>>(row->open_files);
        out.cursor_positions = parse_cursors(row->cursor_positions);
        out.pinned_files = parse_or_empty<std::vector<std::string>>(row->pinned_files);
        out.active_file = row->active_file;
        return out;
      });
  if (!loaded || state->data_dir.empty()) return loaded;
  loaded->unsaved_buffers = read_unsaved(unsaved_file(*state));
  if (loaded->unsaved_buffers && !loaded->unsaved_buffers->empty())
    // A hang or a crash came before: worth finding in the log.
    logger().warn("[editor_state] unsaved edits kept from before are offered back (files: {})",
                  loaded->unsaved_buffers->size());
  return loaded;
}

Result<void> save_editor_state(EditorStatePayload payload, bridge::Managed<app::AppState> state) {
  auto open_files = json::write(json::encode(payload.open_files));
  if (!open_files) return tl::unexpected(open_files.error());
  auto cursors = json::write(json::encode(payload.cursor_positions));
  if (!cursors) return tl::unexpected(cursors.error());
  auto pinned = json::write(json::encode(payload.pinned_files));
  if (!pinned) return tl::unexpected(pinned.error());
  // Written only once the texts are known to be writable: a bad one refuses the whole save.
  std::string unsaved;
  if (payload.unsaved_buffers && !payload.unsaved_buffers->empty()) {
    auto text = json::write(json::encode(*payload.unsaved_buffers));
    if (!text) return tl::unexpected(text.error());
    unsaved = std::move(*text);
  }
  auto saved = detail::with_database(state, [&](db::Database& db) {
    return db.save_editor_state(*open_files, payload.active_file, *cursors, *pinned);
  });
  if (!saved || !payload.unsaved_buffers || state->data_dir.empty()) return saved;
  return keep_unsaved(unsaved_file(*state), unsaved);
}

}  // namespace quorvane::commands
