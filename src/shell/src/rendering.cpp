#include "shell/rendering.hpp"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace quorvane::shell {

bool has_render_node(const std::filesystem::path& dri_dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // card* nodes need a display master; only render nodes draw off screen.
    if (name.starts_with("renderD") && ::access(it->path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

GdkGlOff::GdkGlOff() {
  if (const char* set = std::getenv("GDK_GL")) before_ = set;
  ::setenv("GDK_GL", "disable", 1);
}

GdkGlOff::~GdkGlOff() {
  if (before_) {
    ::setenv("GDK_GL", before_->c_str(), 1);
  } else {
    ::unsetenv("GDK_GL");
  }
}

}  // namespace quorvane::shell
