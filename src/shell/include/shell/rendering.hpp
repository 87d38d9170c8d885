#pragma once
// How the web view draws: composited with GL where a GPU can do it, without
// GL contexts where the only GL is a software renderer.

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane::shell {

// Whether `dri_dir` holds a DRM render node ("renderD128", ...) this
// process may open for reading and writing. Without one, any GL the
// program gets draws on the CPU. Reads the folder; never fails: a missing
// or unreadable folder counts as none.
bool has_render_node(const std::filesystem::path& dri_dir = "/dev/dri");

// While it lives, GDK is told to use no GL (GDK_GL=disable), for a window
// that draws without it: GDK would otherwise load the GL driver, on such a
// machine a software one, only to choose the visual, in the program as its
// display opens and again in the web process WebKit starts for the view.
// Ending it puts the variable back as it was (its value, or unset), so no
// child started later (a shell, a browser) inherits it. Made and ended on
// the main thread, around opening the display and starting the web view.
class GdkGlOff {
 public:
  GdkGlOff();
  ~GdkGlOff();
  GdkGlOff(const GdkGlOff&) = delete;
  GdkGlOff& operator=(const GdkGlOff&) = delete;

 private:
  std::optional<std::string> before_;
};

}  // namespace quorvane::shell
