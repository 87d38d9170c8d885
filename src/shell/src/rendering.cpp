/*
 * Checks whether a GPU render node is open to this process, and for the lifetime of a GlOff object
 * sets two environment variables that turn off GL in GDK and the DMA-BUF renderer in WebKit.
 */
#include "shell/rendering.hpp"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace quorvane::shell {

// A missing or unreadable directory sets ec, which ends the loop and gives false instead of an
// exception.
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

namespace {

constexpr const char* kGdkGl = "GDK_GL";
constexpr const char* kWebKitDmabuf = "WEBKIT_DISABLE_DMABUF_RENDERER";

// The old value is copied before setenv, which may make the pointer from getenv invalid.
std::optional<std::string> set_for_now(const char* name, const char* value) {
  std::optional<std::string> before;
  if (const char* set = std::getenv(name)) before = set;
  ::setenv(name, value, 1);
  return before;
}

// A variable that was unset is removed again, not left as an empty string, which getenv would
// report as set.
void put_back(const char* name, const std::optional<std::string>& before) {
  if (before) {
    ::setenv(name, before->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace

GlOff::GlOff()
    : gdk_before_(set_for_now(kGdkGl, "disable")), webkit_before_(set_for_now(kWebKitDmabuf, "1")) {}

GlOff::~GlOff() {
  put_back(kGdkGl, gdk_before_);
  put_back(kWebKitDmabuf, webkit_before_);
}

}  // namespace quorvane::shell
