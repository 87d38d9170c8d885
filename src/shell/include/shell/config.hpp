#pragma once
// What the program fixes about itself at build time: identity, window
// "main", the origin the interface is served from. (The update feed and its
// key are build settings of the updater.)
// Everything is a literal; nothing is read from disk or the environment.

#include <array>
#include <cstdint>
#include <string_view>

namespace quorvane::shell {

inline constexpr std::string_view kProductName = "quorvane";
inline constexpr std::string_view kVersion = "0.3.0";
inline constexpr std::string_view kIdentifier = "com.quorvane";

inline constexpr std::string_view kWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "Quorvane";
inline constexpr int kWindowWidth = 1024;  // logical pixels
inline constexpr int kWindowHeight = 768;

// The interface's origin. It never changes: local storage is keyed by it.
inline constexpr std::string_view kScheme = "quorvane";
inline constexpr std::string_view kOrigin = "quorvane://localhost";
inline constexpr std::string_view kEmbeddedStartPage = "quorvane://localhost/index.html";

// A development build (QUORVANE_DEV_SERVER) loads the interface from the
// interface's development server instead of the embedded files, so edits
// show without rebuilding the program; every other build never contacts it.
inline constexpr std::string_view kDevServerPage = "http://localhost:1420/";
inline constexpr std::string_view kDevServerOrigin = "http://localhost:1420";
#ifdef QUORVANE_DEV_SERVER
inline constexpr bool kDevServerBuild = true;
#else
inline constexpr bool kDevServerBuild = false;
#endif

constexpr std::string_view start_page(bool dev_server) {
  return dev_server ? kDevServerPage : kEmbeddedStartPage;
}
inline constexpr std::string_view kStartPage = start_page(kDevServerBuild);
// The second origin whose pages may use the bridge: the development
// server's in a development build, none ("") in any other.
inline constexpr std::string_view kDevOrigin = kDevServerBuild ? kDevServerOrigin : "";
// Where the bridge's own requests go; never a key of the file table.
inline constexpr std::string_view kBridgePathPrefix = "/__quorvane/";

// The policy every page and worker of the interface is served with: nothing
// loads from off the machine (an image in a model's answer or a viewed
// document would be a request carrying whatever its address holds). Scripts
// may be inline and evaluated, since viewed HTML files run their own in a
// sandboxed frame that takes this policy with it; none may come from
// elsewhere. Calls to the program go through the script message handler
// and the pulls of this origin.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self' data: blob:; "
    "script-src 'self' 'unsafe-inline' 'unsafe-eval' data: blob:; "
    "style-src 'self' 'unsafe-inline' data: blob:; "
    "img-src 'self' data: blob:; font-src 'self' data: blob:; media-src 'self' data: blob:; "
    "connect-src 'self' data: blob:; worker-src 'self' data: blob:; "
    "frame-src 'self' data: blob: about:; object-src 'none'; base-uri 'self'; form-action 'none'";

inline constexpr int kIconSize = 16;
// The default window icon: 16 x 16, RGBA, not premultiplied, top row first.
const std::array<std::uint8_t, kIconSize * kIconSize * 4>& default_window_icon();

}  // namespace quorvane::shell
