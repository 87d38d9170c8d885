#pragma once
// The window's saved geometry and state, kept in ".window-state.json" in the
// application's configuration folder: {"main":{"width":...,...}}.

#include <filesystem>
#include <optional>

#include "runtime/result.hpp"

namespace quorvane::shell {

inline constexpr const char* kWindowStateFile = ".window-state.json";

struct WindowState {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
};

// Writes the file (0600, through a temporary file and a rename).
Result<void> write_window_state(const std::filesystem::path& dir, const WindowState& state);

// Nothing saved yet: an empty optional. A damaged file fails with why; the
// window then opens at its configured size.
Result<std::optional<WindowState>> read_window_state(const std::filesystem::path& dir);

}  // namespace quorvane::shell
