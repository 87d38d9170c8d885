#pragma once
// How the web view draws: composited with GL where a GPU can do it, without
// GL contexts where the only GL is a software renderer.

#include <filesystem>

namespace quorvane::shell {

// Whether `dri_dir` holds a DRM render node ("renderD128", ...) this
// process may open for reading and writing. Without one, any GL the
// program gets draws on the CPU. Reads the folder; never fails: a missing
// or unreadable folder counts as none.
bool has_render_node(const std::filesystem::path& dri_dir = "/dev/dri");

}  // namespace quorvane::shell
