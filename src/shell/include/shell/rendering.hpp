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

// While it lives, GDK is told to use no GL (GDK_GL=disable) and WebKit to
// use no DMA-BUF renderer (WEBKIT_DISABLE_DMABUF_RENDERER=1), for a window
// that draws without GL. GDK would otherwise load the GL driver, on such a
// machine a software one, only to choose the visual, in the program as its
// display opens and again in the web process WebKit starts for the view.
// WebKit would probe its DMA-BUF renderer, which loads that driver too,
// while it makes its context, before it starts the web process; without
// it, the driver loads while the web process starts. Nothing composites
// without GL, so neither is used. Ending it puts each variable back as it
// was (its value, or unset), so no child started later (a shell, a browser)
// inherits them. Made and ended on the main thread, around opening the
// display and starting the web view.
class GlOff {
 public:
  GlOff();
  ~GlOff();
  GlOff(const GlOff&) = delete;
  GlOff& operator=(const GlOff&) = delete;

 private:
  std::optional<std::string> gdk_before_;
  std::optional<std::string> webkit_before_;
};

}  // namespace quorvane::shell
