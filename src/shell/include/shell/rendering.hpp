#pragma once
// How the web view draws: composited with GL where a GPU can do it, without
// GL contexts where the only GL is a software renderer.

#include <filesystem>
#include <functional>

namespace quorvane::shell {

// Whether `dri_dir` holds a DRM render node ("renderD128", ...) this
// process may open for reading and writing. Without one, any GL the
// program gets draws on the CPU. Reads the folder; never fails: a missing
// or unreadable folder counts as none.
bool has_render_node(const std::filesystem::path& dri_dir = "/dev/dri");

// Runs `open_display` with GDK told to use no GL (GDK_GL=disable), for a
// process that draws without it: GDK would otherwise load the GL driver,
// on such a machine a software one, only to choose the window's visual.
// GDK reads the switch as the display opens; the variable is then as it
// was (its value, or unset), so no child started later inherits it. Call
// it before other threads read the environment.
void without_gdk_gl(const std::function<void()>& open_display);

}  // namespace quorvane::shell
