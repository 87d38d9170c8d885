#pragma once
// Keeps the window from behaving like a browser: an initialisation script
// that cancels chosen key combinations and pointer events in the page, and
// web-view setting overrides applied when the view is made (see
// gtk/web_view.cpp for how each setting maps onto WebKitGTK).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvane::shell {

enum class ShortcutModifier { kAlt, kCtrl, kMeta, kShift };

struct KeyChord {
  std::string key;  // compared with the browser's key name, case ignored
  std::vector<ShortcutModifier> modifiers;
};
struct PointerEventBlock {
  std::string event;  // "contextmenu"
};
using BlockedShortcut = std::variant<KeyChord, PointerEventBlock>;

// "keyboard:ctrl+shift+g", "pointer:contextmenu"
std::string shortcut_text(const BlockedShortcut& shortcut);

namespace suppress {
inline constexpr std::uint16_t kBlockFind = 0x001;
inline constexpr std::uint16_t kBlockCaretBrowsing = 0x002;
inline constexpr std::uint16_t kBlockDevTools = 0x004;
inline constexpr std::uint16_t kBlockDownloads = 0x008;
inline constexpr std::uint16_t kBlockFocusBack = 0x010;
inline constexpr std::uint16_t kBlockReload = 0x020;
inline constexpr std::uint16_t kBlockViewSource = 0x040;
inline constexpr std::uint16_t kBlockOpen = 0x080;
inline constexpr std::uint16_t kBlockPrint = 0x100;
inline constexpr std::uint16_t kBlockContextMenu = 0x200;
inline constexpr std::uint16_t kAll = 0x3ff;
}  // namespace suppress

// The web-view settings that can be forced, in configuration order.
enum class Override {
  kBrowserAcceleratorKeys,
  kBuiltInErrorPage,
  kDefaultContextMenus,
  kDefaultScriptDialogs,
  kDevTools,
  kGeneralAutofill,
  kHostObjects,
  kPasswordAutosave,
  kPinchZoom,
  kScript,
  kSwipeNavigation,
  kWebMessage,
  kZoomControl,
  kCount,
};

struct SuppressionBuilder {
  std::vector<BlockedShortcut> shortcuts;
  std::optional<std::string> origin;
  std::uint16_t flags = suppress::kAll;
  std::array<std::optional<bool>, static_cast<std::size_t>(Override::kCount)> overrides{};

  void set(Override o, bool value) { overrides[static_cast<std::size_t>(o)] = value; }
  [[nodiscard]] std::optional<bool> get(Override o) const {
    return overrides[static_cast<std::size_t>(o)];
  }
};

// The builder's shortcuts followed by those of every set flag, in bit order.
std::vector<BlockedShortcut> suppression_shortcuts(const SuppressionBuilder& builder);

std::string build_suppression_script(const SuppressionBuilder& builder);

// What the program runs with: no flags, and the browser accelerator keys and
// the default context menus switched off.
SuppressionBuilder program_suppression();

}  // namespace quorvane::shell
