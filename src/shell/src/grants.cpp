/*
 * Decides which plugin commands a page may call, and with which path and URL patterns. kGrants is
 * the single source: check_plugin_command finds the rows of a command by binary search and gathers
 * their scopes, and scope_allows then tests a value against them. URLs are matched as one string
 * by wildcard, paths component by component through match_components. What is not listed or not
 * matched is refused, and the tables are compile-time constants, so no state is shared between
 * calls.
 */
#include "shell/grants.hpp"

#include <algorithm>
#include <array>

namespace quorvane::shell {
namespace {

// Command scopes of the grants that carry one.
constexpr ScopeValue kOpenPathScope[] = {{ScopeValue::Kind::kPath, "**"}};
// The variable is filled in by path_matches when a path is tested. The single "*" covers entries
// directly in that folder, not those in subfolders.
constexpr ScopeValue kShellIntegrationScope[] = {
    {ScopeValue::Kind::kPath, "$RESOURCE/shell-integration/*"}};
// Global scope of the opener namespace.
constexpr ScopeValue kOpenerGlobal[] = {
    {ScopeValue::Kind::kUrl, "mailto:*"},
    {ScopeValue::Kind::kUrl, "tel:*"},
    {ScopeValue::Kind::kUrl, "http://*"},
    {ScopeValue::Kind::kUrl, "https://*"},
};

// One row of the table. It only views constant arrays, so a throwaway Grant with just a name can
// serve as the search key.
struct Grant {
  std::string_view command;           // full name
  std::span<const ScopeValue> scope;  // empty: a grant without a command scope
};

// Window "main", local pages only. Sorted by name; a command granted
// through two permissions has two rows.
constexpr Grant kGrants[] = {
    {"plugin:app|app_shell_version", {}},
    {"plugin:app|bundle_type", {}},
    {"plugin:app|identifier", {}},
    {"plugin:app|name", {}},
    {"plugin:app|register_listener", {}},
    {"plugin:app|remove_listener", {}},
    {"plugin:app|supports_multiple_windows", {}},
    {"plugin:app|version", {}},
    {"plugin:clipboard|read_text", {}},
    {"plugin:dialog|message", {}},
    {"plugin:dialog|open", {}},
    {"plugin:dialog|open", {}},
    {"plugin:dialog|save", {}},
    {"plugin:event|emit", {}},
    {"plugin:event|emit_to", {}},
    {"plugin:event|listen", {}},
    {"plugin:event|unlisten", {}},
    {"plugin:fs|exists", {}},
    {"plugin:fs|mkdir", {}},
    {"plugin:fs|read_dir", {}},
    {"plugin:fs|read_file", {}},
    {"plugin:fs|read_text_file", {}},
    {"plugin:fs|read_text_file", kShellIntegrationScope},
    {"plugin:fs|read_text_file_lines", {}},
    {"plugin:fs|read_text_file_lines_next", {}},
    {"plugin:fs|scope-app-index", {}},
    {"plugin:fs|scope-app-recursive", {}},
    {"plugin:image|from_bytes", {}},
    {"plugin:image|from_path", {}},
    {"plugin:image|new", {}},
    {"plugin:image|rgba", {}},
    {"plugin:image|size", {}},
    {"plugin:lifecycle|cancel_quit", {}},
    {"plugin:lifecycle|postpone_quit", {}},
    {"plugin:menu|append", {}},
    {"plugin:menu|create_default", {}},
    {"plugin:menu|get", {}},
    {"plugin:menu|insert", {}},
    {"plugin:menu|is_checked", {}},
    {"plugin:menu|is_enabled", {}},
    {"plugin:menu|items", {}},
    {"plugin:menu|new", {}},
    {"plugin:menu|popup", {}},
    {"plugin:menu|prepend", {}},
    {"plugin:menu|remove", {}},
    {"plugin:menu|remove_at", {}},
    {"plugin:menu|set_accelerator", {}},
    {"plugin:menu|set_as_app_menu", {}},
    {"plugin:menu|set_as_help_menu_for_nsapp", {}},
    {"plugin:menu|set_as_window_menu", {}},
    {"plugin:menu|set_as_windows_menu_for_nsapp", {}},
    {"plugin:menu|set_checked", {}},
    {"plugin:menu|set_enabled", {}},
    {"plugin:menu|set_icon", {}},
    {"plugin:menu|set_text", {}},
    {"plugin:menu|text", {}},
    {"plugin:notification|batch", {}},
    {"plugin:notification|cancel", {}},
    {"plugin:notification|check_permissions", {}},
    {"plugin:notification|create_channel", {}},
    {"plugin:notification|delete_channel", {}},
    {"plugin:notification|get_active", {}},
    {"plugin:notification|get_pending", {}},
    {"plugin:notification|is_permission_granted", {}},
    {"plugin:notification|list_channels", {}},
    {"plugin:notification|notify", {}},
    {"plugin:notification|notify", {}},
    {"plugin:notification|permission_state", {}},
    {"plugin:notification|register_action_types", {}},
    {"plugin:notification|register_listener", {}},
    {"plugin:notification|remove_active", {}},
    {"plugin:notification|request_permission", {}},
    {"plugin:notification|show", {}},
    {"plugin:opener|open_path", kOpenPathScope},
    {"plugin:opener|open_url", {}},
    {"plugin:opener|open_url", {}},
    {"plugin:opener|reveal_item_in_dir", {}},
    {"plugin:path|basename", {}},
    {"plugin:path|dirname", {}},
    {"plugin:path|extname", {}},
    {"plugin:path|is_absolute", {}},
    {"plugin:path|join", {}},
    {"plugin:path|normalize", {}},
    {"plugin:path|resolve", {}},
    {"plugin:path|resolve_directory", {}},
    {"plugin:process|exit", {}},
    {"plugin:process|restart", {}},
    {"plugin:resources|close", {}},
    {"plugin:tray|get_by_id", {}},
    {"plugin:tray|new", {}},
    {"plugin:tray|remove_by_id", {}},
    {"plugin:tray|set_icon", {}},
    {"plugin:tray|set_icon_as_template", {}},
    {"plugin:tray|set_icon_with_as_template", {}},
    {"plugin:tray|set_menu", {}},
    {"plugin:tray|set_show_menu_on_left_click", {}},
    {"plugin:tray|set_temp_dir_path", {}},
    {"plugin:tray|set_title", {}},
    {"plugin:tray|set_tooltip", {}},
    {"plugin:tray|set_visible", {}},
    {"plugin:updater|check", {}},
    {"plugin:updater|download", {}},
    {"plugin:updater|download_and_install", {}},
    {"plugin:updater|install", {}},
    {"plugin:user-input|take_save_keys", {}},
    {"plugin:webview|get_all_webviews", {}},
    {"plugin:webview|internal_toggle_devtools", {}},
    {"plugin:webview|webview_position", {}},
    {"plugin:webview|webview_size", {}},
    {"plugin:window-state|filename", {}},
    {"plugin:window-state|restore_state", {}},
    {"plugin:window-state|restore_state", {}},
    {"plugin:window-state|save_window_state", {}},
    {"plugin:window-state|save_window_state", {}},
    {"plugin:window|activity_name", {}},
    {"plugin:window|available_monitors", {}},
    {"plugin:window|current_monitor", {}},
    {"plugin:window|cursor_position", {}},
    {"plugin:window|get_all_windows", {}},
    {"plugin:window|inner_position", {}},
    {"plugin:window|inner_size", {}},
    {"plugin:window|internal_toggle_maximize", {}},
    {"plugin:window|is_always_on_top", {}},
    {"plugin:window|is_closable", {}},
    {"plugin:window|is_decorated", {}},
    {"plugin:window|is_enabled", {}},
    {"plugin:window|is_focused", {}},
    {"plugin:window|is_fullscreen", {}},
    {"plugin:window|is_maximizable", {}},
    {"plugin:window|is_maximized", {}},
    {"plugin:window|is_minimizable", {}},
    {"plugin:window|is_minimized", {}},
    {"plugin:window|is_resizable", {}},
    {"plugin:window|is_visible", {}},
    {"plugin:window|monitor_from_point", {}},
    {"plugin:window|outer_position", {}},
    {"plugin:window|outer_size", {}},
    {"plugin:window|primary_monitor", {}},
    {"plugin:window|scale_factor", {}},
    {"plugin:window|scene_identifier", {}},
    {"plugin:window|theme", {}},
    {"plugin:window|title", {}},
};

// Collapses neighbouring rows of the same name, which finds all duplicates only because the table
// is sorted: the two "plugin:dialog|open" rows give one name. The array is as long as the table,
// so the count returned with it tells where the real names end.
constexpr auto sorted_names() {
  std::array<std::string_view, std::size(kGrants)> names{};
  std::size_t n = 0;
  for (const auto& g : kGrants) {
    if (n == 0 || names[n - 1] != g.command) names[n++] = g.command;
  }
  return std::pair{names, n};
}
constexpr auto kNames = sorted_names();

// Equal neighbours pass, since a command may have several rows. The order is by byte value, so
// "plugin:window-state|..." comes before "plugin:window|...", '-' being smaller than '|'. Out of
// order, the binary search could miss a granted command.
constexpr bool grants_sorted() {
  for (std::size_t i = 1; i < std::size(kGrants); ++i) {
    if (kGrants[i].command < kGrants[i - 1].command) return false;
  }
  return true;
}
static_assert(grants_sorted(), "keep kGrants sorted by name");

// The command must have at least 7 characters, or remove_prefix is undefined; the call below comes
// after a table row has matched. "plugin:fs|exists" gives "fs".
std::string_view namespace_of(std::string_view command) {
  command.remove_prefix(7);  // "plugin:"
  return command.substr(0, command.find('|'));
}

// Matches `text` against `pattern`, where '*' matches any run of characters
// other than `stop` ('\0' for none) and '?' one such character.
bool wildcard(std::string_view pattern, std::string_view text, char stop) {
  // star is the place of the latest '*' in the pattern, and mark is where the text goes on after
  // what that star has taken so far. Going back to the latest star is enough, so no recursion is
  // needed.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' ? text[t] != stop : pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star starts out matching nothing; it grows only when a later character fails.
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos && text[mark] != stop) {
      // Lets the star take one more character and tries the rest of the pattern again. For "a*c"
      // on "abbc", mark moves from 1 to 3, where 'c' fits. A star that meets `stop` cannot grow,
      // and the match fails.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Anything but stars left in the pattern means the text ended too early.
  return p == pattern.size();
}

// Empty parts are dropped, so "/a//b/" and "/a/b" both give "a" and "b". The results are views
// into `path`, whose text must outlive them.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto part = path.substr(0, slash);
    if (!part.empty()) out.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

bool match_components(std::span<const std::string_view> pat,
                      std::span<const std::string_view> path) {
  // Pattern and path must run out together; a leftover path component is a mismatch.
  if (pat.empty()) return path.empty();
  if (pat.front() == "**") {
    for (std::size_t skip = 0; skip <= path.size(); ++skip) {
      if (match_components(pat.subspan(1), path.subspan(skip))) return true;
    }
    return false;
  }
  if (path.empty()) return false;
  return wildcard(pat.front(), path.front(), '/') &&
         match_components(pat.subspan(1), path.subspan(1));
}

}  // namespace

// Checks the shape of the name only; whether the command is granted is for check_plugin_command to
// say.
bool is_plugin_command(std::string_view command) {
  return command.starts_with("plugin:") && command.find('|') != std::string_view::npos;
}

// Sorted and free of duplicates. The view points at static data, so it stays valid for the whole
// run.
std::span<const std::string_view> granted_plugin_commands() {
  return {kNames.first.data(), kNames.second};
}

// Success with an empty scope list still means the command itself is granted. Values are judged
// separately by scope_allows, which refuses them all when the allow list is empty.
Result<Scopes> check_plugin_command(std::string_view command, const CallOrigin& origin) {
  auto refused = [&] { return fail("Command " + std::string(command) + " not allowed by ACL"); };
  // The origin is judged before the table, and a wrong one gets the same message as an unknown
  // command.
  if (!origin.local_page || origin.window_label != "main") return refused();
  // Relies on the order asserted above and returns all rows of the name.
  // "plugin:fs|read_text_file" has two, one without a scope, so its allow list ends up with one
  // pattern.
  auto [first, last] =
      std::equal_range(std::begin(kGrants), std::end(kGrants), Grant{command, {}},
                       [](const Grant& a, const Grant& b) { return a.command < b.command; });
  if (first == last) return refused();
  Scopes scopes;
  for (auto it = first; it != last; ++it) {
    scopes.allow.insert(scopes.allow.end(), it->scope.begin(), it->scope.end());
  }
  // Added for the whole namespace, open_path included. scope_allows compares kinds, so these URL
  // patterns do not widen a path check.
  if (namespace_of(command) == "opener") {
    scopes.allow.insert(scopes.allow.end(), std::begin(kOpenerGlobal), std::end(kOpenerGlobal));
  }
  return scopes;
}

bool url_matches(std::string_view pattern, std::string_view url) {
  return wildcard(pattern, url, '\0');
}

bool path_matches(std::string_view pattern, std::string_view path, const ScopeFolders& folders) {
  std::string expanded(pattern);
  if (pattern.starts_with("$RESOURCE")) {
    // With an empty folder the pattern would turn into one under the root, so it matches nothing
    // instead.
    if (folders.resource.empty()) return false;
    expanded = folders.resource + std::string(pattern.substr(9));
  }
  // Splitting drops the leading slash, so "a/b" and "/a/b" would look alike further down; relative
  // paths have to be refused here.
  if (!path.starts_with('/')) return false;
  // pat holds views into `expanded`, which must stay alive and unchanged until the match is done.
  const auto pat = components(expanded);
  const auto parts = components(path);
  // Never let a pattern see "." or "..": the caller resolves paths first.
  for (auto part : parts) {
    if (part == "." || part == "..") return false;
  }
  return match_components(pat, parts);
}

bool scope_allows(const Scopes& scopes, ScopeValue::Kind kind, std::string_view value,
                  const ScopeFolders& folders) {
  auto matches = [&](const ScopeValue& s) {
    if (s.kind != kind) return false;
    return kind == ScopeValue::Kind::kUrl ? url_matches(s.pattern, value)
                                          : path_matches(s.pattern, value, folders);
  };
  // At least one allow pattern must match and no deny pattern may, so a deny wins over any allow.
  return std::any_of(scopes.allow.begin(), scopes.allow.end(), matches) &&
         std::none_of(scopes.deny.begin(), scopes.deny.end(), matches);
}

}  // namespace quorvane::shell
