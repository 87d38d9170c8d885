#pragma once
// The editors' saved state: open, active and pinned files and the cursor of
// each file, kept in the one editor_state row of local.db; the dirty
// buffers' texts beside it in the data folder (unsaved-buffers.json, 0600).

#include "app/app_state.hpp"
#include "bridge/managed_state.hpp"
#include "commands/settings_types.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

inline constexpr std::string_view kUnsavedBuffersFile = "unsaved-buffers.json";

// The saved state. A stored column that does not parse reads as empty (each
// column on its own), never as an error; a missing row as the empty state.
Result<EditorStatePayload> load_editor_state(bridge::Managed<app::AppState> state);
// Replaces the whole state; the kept unsaved texts only when the payload
// carries them.
Result<void> save_editor_state(EditorStatePayload payload, bridge::Managed<app::AppState> state);

}  // namespace quorvane::commands
