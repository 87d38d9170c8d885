#include "command_history/records.hpp"

#include <gtest/gtest.h>

namespace quorvane::command_history {
namespace {

using namespace std::chrono;

TEST(ShellFromPath, WholeTextLowerCasedFirst) {
  struct Case {
    const char* path;
    Shell shell;
  } cases[] = {
      {"pwsh.exe", Shell::kPwsh},     {"C:\\Program Files\\PowerShell\\7\\pwsh.exe", Shell::kPwsh},
      {"powershell.exe", Shell::kPwsh}, {"PWSH", Shell::kPwsh},
      {"cmd", Shell::kCmd},           {"CMD.EXE", Shell::kCmd},
      {"C:\\Windows\\System32\\cmd.exe", Shell::kCmd}, {"mycmd.exe", Shell::kCmd},
      {"cmd.com", Shell::kOther},     {"xcmd", Shell::kOther},
      {"wsl.exe", Shell::kWsl},       {"bash.exe", Shell::kBash},
      {"/usr/bin/zsh", Shell::kBash}, {"/usr/bin/fish", Shell::kBash},
      {"/bin/sh", Shell::kBash},      {"nu.exe", Shell::kOther},
      {"", Shell::kOther},            {"C:\\Users\\josh\\nu.exe", Shell::kBash},
      {"/opt/pwsh-tools/bin/nu", Shell::kPwsh}, {"/usr/bin/\xC3\x9C" "BASH", Shell::kBash},
  };
  for (const auto& c : cases) EXPECT_EQ(shell_from_path(c.path), c.shell) << c.path;
}

TEST(SearchScope, Decoding) {
  struct Case {
    const char* json;
    const char* error;  // nullptr: decodes
    int variant;
  } cases[] = {
      {R"({"kind":"global","workspace_id":"w"})", nullptr, 2},
      {R"({"kind":"workspace","workspace_id":"w","cwd":"/x"})", nullptr, 0},
      {R"({"kind":"directory","cwd":"/x"})", nullptr, 1},
      {R"(["directory","/x"])", nullptr, 1},
      {R"({"kind":"Global"})", "unknown variant `Global`, expected one of `workspace`, `directory`, `global`", 0},
      {R"({"kind":"workspace"})", "missing field `workspace_id`", 0},
      {R"({})", "missing field `kind`", 0},
      {R"({"kind":1})", "invalid type: integer `1`, expected a string", 0},
      {R"({"kind":"directory","cwd":null})", "invalid type: null, expected a string", 0},
  };
  for (const auto& c : cases) {
    auto r = json::decode<SearchScope>(*json::parse(c.json));
    if (c.error) {
      ASSERT_FALSE(r) << c.json;
      EXPECT_EQ(r.error().text, c.error);
    } else {
      ASSERT_TRUE(r) << c.json << ": " << r.error().text;
      EXPECT_EQ(static_cast<int>(r->value.index()), c.variant) << c.json;
    }
  }
  EXPECT_FALSE(json::decode<SearchScope>(*json::parse(R"("global")")));
}

TEST(CommandEntry, WireForm) {
  CommandEntry e;
  e.id = 7;
  e.command = "ls";
  e.workspace_id = "w";
  e.pane_id = "p";
  e.shell = Shell::kBash;
  e.started_at = runtime::UtcTime(sys_days{2025y / March / 4} + 5h + 6min + 7s + 250ms);
  EXPECT_EQ(json::dump(json::encode(e)),
            R"({"id":7,"command":"ls","cwd":null,"exit_code":null,"duration_ms":null,"workspace_id":"w",)"
            R"("pane_id":"p","shell":"bash","started_at":"2025-03-04T05:06:07.250Z"})");
}

}  // namespace
}  // namespace quorvane::command_history
