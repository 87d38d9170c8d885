#pragma once
// Which plugin commands the interface's pages may call, and with which
// scopes. The application's own commands (no "plugin:" prefix) are not
// checked here; plugin commands run only when a grant matches.
//
// Names are "plugin:NAMESPACE|COMMAND" ("plugin:opener|open_url"). The table
// is fixed at build time and never changes while the program runs.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace quorvane::shell {

struct ScopeValue {
  enum class Kind { kPath, kUrl };
  Kind kind;
  std::string_view
      pattern;  // path glob ("$RESOURCE/shell-integration/*") or address pattern ("https://*")
};

// The allow and deny entries that apply to one call.
struct Scopes {
  std::vector<ScopeValue> allow;
  std::vector<ScopeValue> deny;
};

// Where a call comes from, as the bridge has established it.
struct CallOrigin {
  bool local_page = false;        // a page of the application's own origin
  std::string_view window_label;  // "main"
};

// Folder variables a path pattern may start with.
struct ScopeFolders {
  std::string resource;  // $RESOURCE
};

// Fails with "Command NAME not allowed by ACL" when no grant matches;
// otherwise returns the scopes of the matching grants together with the
// namespace's global scope.
Result<Scopes> check_plugin_command(std::string_view command, const CallOrigin& origin);

// True for names of the form "plugin:NAMESPACE|COMMAND".
bool is_plugin_command(std::string_view command);

// Every granted plugin command, sorted by name.
std::span<const std::string_view> granted_plugin_commands();

// Address patterns: "*" matches any run of characters, "/" included.
bool url_matches(std::string_view pattern, std::string_view url);

// Path globs over an absolute, already resolved path: "*" and "?" stay within
// one component, "**" spans any number of components (none included).
bool path_matches(std::string_view pattern, std::string_view path, const ScopeFolders& folders);

// At least one allow entry of `kind` matches and no deny entry does.
bool scope_allows(const Scopes& scopes, ScopeValue::Kind kind, std::string_view value,
                  const ScopeFolders& folders);

}  // namespace quorvane::shell
