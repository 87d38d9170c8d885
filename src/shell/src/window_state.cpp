/*
 * Saves the main window's size, position and flags as JSON and reads them back. Both directions
 * use one file in the given folder, with the fields in an object under the window's label. The key
 * names in the writer and the reader must stay the same, because a key that the reader does not
 * find is skipped without an error.
 */
#include "shell/window_state.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "json/json.hpp"
#include "runtime/private_dir.hpp"
#include "shell/config.hpp"
#include "shell/folders.hpp"

namespace quorvane::shell {
namespace fs = std::filesystem;

Result<void> write_window_state(const fs::path& dir, const WindowState& s) {
  // The folder has to exist before the file can be placed in it, so a failure here ends the save.
  if (auto r = make_private_dir(dir); !r) return r;
  json::Value w = {{"width", s.width},
                   {"height", s.height},
                   {"x", s.x},
                   {"y", s.y},
                   {"maximized", s.maximized},
                   {"visible", s.visible},
                   {"decorated", s.decorated},
                   {"fullscreen", s.fullscreen}};
  json::Value doc = json::Value::object();
  doc[std::string(kWindowLabel)] = std::move(w);
  const std::string text = json::dump(doc);
  const fs::path target = dir / kWindowStateFile;
  if (runtime::replace_private_file(target, text) != 0)
    return fail("cannot write " + target.string());
  return {};
}

// Three results are possible: a state, an empty optional when there is no file or no entry for
// this window, and an error when the file cannot be read or parsed.
Result<std::optional<WindowState>> read_window_state(const fs::path& dir) {
  const fs::path file = dir / kWindowStateFile;
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::optional<WindowState>{};
  auto read = read_whole_file(file);
  if (!read) return tl::unexpected(read.error());
  const std::string& text = *read;
  auto doc = json::parse(text);
  if (!doc) return fail(file.string() + ": " + doc.error().text);
  auto it = doc->find(std::string(kWindowLabel));
  if (it == doc->end()) return std::optional<WindowState>{};
  if (!it->is_object()) return fail(file.string() + ": window entry is not an object");
  // Starts from the struct's defaults. A key that is missing or has the wrong type keeps its
  // default, so {"width": "wide", "height": 700} changes the height alone.
  WindowState s;
  auto num = [&](const char* key, int& out) {
    auto f = it->find(key);
    if (f != it->end() && f->is_number_integer()) out = f->get<int>();
  };
  auto flag = [&](const char* key, bool& out) {
    auto f = it->find(key);
    if (f != it->end() && f->is_boolean()) out = f->get<bool>();
  };
  num("width", s.width);
  num("height", s.height);
  num("x", s.x);
  num("y", s.y);
  flag("maximized", s.maximized);
  flag("visible", s.visible);
  flag("decorated", s.decorated);
  flag("fullscreen", s.fullscreen);
  return std::optional<WindowState>{s};
}

}  // namespace quorvane::shell
