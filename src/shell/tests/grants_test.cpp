/*
 * These tests cover the two stages a plugin command passes. check_plugin_command first decides by
 * command name and calling page and, on success, returns a grant; scope_allows then uses that
 * grant to decide on a concrete URL or path. The glob matching behind path scopes and the list of
 * granted names are tested separately.
 */
#include "shell/grants.hpp"

#include <gtest/gtest.h>

namespace quorvane::shell {
namespace {

// The origin that passes in these tests: a local page in window main. OnlyLocalPagesOfWindowMain
// changes one of the two fields at a time.
const CallOrigin kMain{true, "main"};

TEST(Grants, PluginCommandsNeedAGrant) {
  struct Case {
    const char* command;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:app|version", true},
      {"plugin:dialog|open", true},
      {"plugin:opener|open_url", true},
      {"plugin:fs|read_text_file", true},
      {"plugin:path|resolve_directory", true},
      {"plugin:notification|is_permission_granted", true},
      {"plugin:window|title", true},
      {"plugin:lifecycle|postpone_quit", true},
      {"plugin:lifecycle|cancel_quit", true},
      {"plugin:lifecycle|exit", false},
      {"plugin:user-input|take_click", false},  // no longer a command
      {"plugin:user-input|take_save_keys", true},
      {"plugin:clipboard|read_text", true},
      {"plugin:clipboard|write_text", false},  // the page writes through its own clipboard
      {"plugin:window|set_title", false},      // queries only, nothing that changes a window
      {"plugin:window|close", false},
      {"plugin:log|log", false},  // nothing of the log namespace
      {"plugin:fs|write_text_file", false},
      {"plugin:webview|create_webview", false},
      {"plugin:APP|version", false},  // names match exactly
      {"plugin:app|version ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto r = check_plugin_command(c.command, kMain);
    EXPECT_EQ(r.has_value(), c.allowed);
    if (!c.allowed) {
      // The refusal repeats the command exactly as it came, so the case with a trailing space
      // expects that space in the message too.
      EXPECT_EQ(r.error().text, "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
}

TEST(Grants, OnlyLocalPagesOfWindowMain) {
  EXPECT_FALSE(check_plugin_command("plugin:app|version", CallOrigin{false, "main"}));
  EXPECT_FALSE(check_plugin_command("plugin:app|version", CallOrigin{true, "other"}));
}

// A granted command can still be refused for its argument, so each grant is tried with values
// inside and outside its scope.
TEST(Grants, ScopesComeWithTheGrants) {
  auto open_url = check_plugin_command("plugin:opener|open_url", kMain);
  ASSERT_TRUE(open_url);
  for (const char* url :
       {"https://example.com/a?b", "http://localhost:3000/", "mailto:a@b.c", "tel:+123"}) {
    EXPECT_TRUE(scope_allows(*open_url, ScopeValue::Kind::kUrl, url, {})) << url;
  }
  for (const char* url :
       {"file:///etc/passwd", "javascript:alert(1)", "ftp://x/", "HTTPS://x", " https://x"}) {
    EXPECT_FALSE(scope_allows(*open_url, ScopeValue::Kind::kUrl, url, {})) << url;
  }

  auto read = check_plugin_command("plugin:fs|read_text_file", kMain);
  ASSERT_TRUE(read);
  // The scope is relative to this folder. Files directly in its shell-integration folder can be
  // read, but not those one level deeper, as a/b.sh, nor those beside it, as other.sh.
  const ScopeFolders folders{"/opt/quorvane/resources"};
  EXPECT_TRUE(scope_allows(*read, ScopeValue::Kind::kPath,
                           "/opt/quorvane/resources/shell-integration/bash.sh", folders));
  EXPECT_FALSE(scope_allows(*read, ScopeValue::Kind::kPath,
                            "/opt/quorvane/resources/shell-integration/a/b.sh", folders));
  EXPECT_FALSE(
      scope_allows(*read, ScopeValue::Kind::kPath, "/opt/quorvane/resources/other.sh", folders));
  EXPECT_FALSE(scope_allows(*read, ScopeValue::Kind::kPath, "/etc/passwd", folders));
  // No resource folder known: nothing matches.
  EXPECT_FALSE(
      scope_allows(*read, ScopeValue::Kind::kPath, "/shell-integration/a.sh", ScopeFolders{}));
}

TEST(Grants, PathGlobs) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  };
  const Case cases[] = {
      {"**", "/etc/passwd", true},    {"**", "/", true},
      {"/a/*", "/a/b", true},         {"/a/*", "/a/b/c", false},
      {"/a/*", "/a", false},          {"/a/**", "/a/b/c", true},
      {"/a/**/z", "/a/z", true},      {"/a/**/z", "/a/b/c/z", true},
      {"/a/*.sh", "/a/x.sh", true},   {"/a/*.sh", "/a/x.shx", false},
      {"/a/?.sh", "/a/xy.sh", false}, {"/a/*", "/a/../etc", false},  // unresolved paths never match
      {"/a/*", "relative", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.path);
    EXPECT_EQ(path_matches(c.pattern, c.path, {}), c.match);
  }
}

TEST(Grants, TheGrantedNamesAreSortedAndDistinct) {
  const auto names = granted_plugin_commands();
  // Strictly less than the next name proves both order and distinctness, since two equal
  // neighbours would fail. Starting at 1 keeps names[i - 1] in range and lets an empty list pass.
  for (std::size_t i = 1; i < names.size(); ++i) EXPECT_LT(names[i - 1], names[i]);
  for (auto name : names) EXPECT_TRUE(is_plugin_command(name)) << name;
}

}  // namespace
}  // namespace quorvane::shell
