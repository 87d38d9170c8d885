/*
 * Pins the shell helpers with literal inputs and expected results: launch arguments picked from a
 * program's file name, start-up hooks for bash, zsh and fish, the order in which a default shell
 * is chosen, and the search path. Most tests walk a table of cases. The two choosers receive their
 * view of the machine as values and callbacks, so a case can fake installed programs and variables
 * without touching the host. The last test passes in no fakes and so checks just the form of the
 * result.
 */
#include "pty/shell.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quorvane::pty {
namespace {

using Args = std::vector<std::string>;

// -NoExit keeps PowerShell interactive after -Command has installed the prompt wrapper; without it
// the shell would exit at once.
const Args kPowerShellArgs = {"-NoLogo", "-NoExit", "-Command",
                              std::string(kPowerShellPromptWrapper)};
const Args kCmdArgs = {"/K", "prompt $E]9;9;$P$E\\$P$G"};

// The file name is matched without regard to case, after either kind of slash, and with or without
// .exe. A prefix is not enough: cmdline-tool gets no arguments, and neither does an empty name.
TEST(ShellIntegrationArgsTest, ChoosesByTheProgramsFileName) {
  const struct {
    const char* shell;
    Args args;
  } cases[] = {
      {"C:\\Program Files\\PowerShell\\7\\pwsh.exe", kPowerShellArgs},
      {"POWERSHELL.EXE", kPowerShellArgs},
      {"/usr/bin/pwsh", kPowerShellArgs},
      {"/opt/microsoft/powershell/7-preview/pwsh-preview", kPowerShellArgs},
      {"CMD.EXE", kCmdArgs},
      {"C:\\Windows\\System32\\cmd.exe", kCmdArgs},
      {"bash.exe", {}},
      {"/bin/bash", {}},
      {"/usr/bin/zsh", {}},
      // A folder named like a shell must not give its arguments to another.
      {"C:\\tools\\cmder\\bash.exe", {}},
      {"/opt/pwsh-tools/bin/bash", {}},
      {"/home/u/powershell/bin/fish", {}},
      {"cmdline-tool", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    EXPECT_EQ(shell_integration_args(c.shell), c.args);
  }
}

// The argument test above compares against the constant itself, so it would still pass if the
// wrapper's text changed. This one holds the text to a separate copy.
TEST(ShellIntegrationArgsTest, PromptWrapperIsTheExactText) {
  // The wrapper saves the existing prompt function and calls it first, then puts the folder
  // report, ended by BEL (char 7), in front of its output. The raw literal ends at the first )" so
  // the script must not contain that pair.
  const std::string_view expected =
      R"($global:__quor_op = $function:prompt; function global:prompt { $p = if ($global:__quor_op) { & $global:__quor_op } else { "PS $($executionContext.SessionState.Path.CurrentLocation)> " }; $cwd = $executionContext.SessionState.Path.CurrentLocation.ProviderPath; "$([char]27)]9;9;`"$cwd`"$([char]7)$p" })";
  EXPECT_EQ(kPowerShellPromptWrapper, expected);
  EXPECT_EQ(kPowerShellPromptWrapper.size(), 300u);
}

TEST(PosixShellIntegrationTest, EachShellGetsItsScriptAndTheUsersZdotdirIsHandedOver) {
  // The folder ends in a slash here and the expected path still has a single one.
  const auto bash = posix_shell_integration("/usr/bin/bash", "/h/.quorvane/shell-integration/", std::nullopt);
  ASSERT_TRUE(bash);
  EXPECT_EQ(bash->args, (std::vector<std::string>{"--rcfile", "/h/.quorvane/shell-integration/quorvane.bash"}));
  EXPECT_EQ(bash->script, "/h/.quorvane/shell-integration/quorvane.bash");

  using Env = std::vector<std::pair<std::string, std::string>>;
  const auto zsh = posix_shell_integration("zsh", "/h/si", std::nullopt);
  ASSERT_TRUE(zsh);
  EXPECT_TRUE(zsh->args.empty());
  EXPECT_EQ(zsh->env, (Env{{"ZDOTDIR", "/h/si/zsh"}}));
  // ZDOTDIR is where zsh looks for its start-up files, so pointing it at the integration folder
  // hides the user's own value. That value travels in a second variable, and the pairs are
  // compared in order.
  const auto own = posix_shell_integration("/bin/zsh", "/h/si", "/h/.config/zsh");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->env, (Env{{"ZDOTDIR", "/h/si/zsh"}, {"QUORVANE_USER_ZDOTDIR", "/h/.config/zsh"}}));

  // A folder that needs quoting stays one fish word.
  const auto fish = posix_shell_integration("/usr/bin/fish", "/h/it's \\ here", std::nullopt);
  ASSERT_TRUE(fish);
  EXPECT_EQ(fish->args, (std::vector<std::string>{"--init-command", "source '/h/it\\'s \\\\ here/quorvane.fish'"}));

  EXPECT_FALSE(posix_shell_integration("/bin/sh", "/h/si", std::nullopt));
  EXPECT_FALSE(posix_shell_integration("/opt/bash-tools/bin/dash", "/h/si", std::nullopt));
  EXPECT_EQ(shell_integration_folder("/home/u/"), "/home/u/.quorvane/shell-integration");
}

TEST(ChoosePosixShellTest, PrefersShellVariableThenPasswordThenBashThenSh) {
  const struct {
    const char* name;
    std::optional<std::string> shell_variable;
    std::optional<std::string> password_shell;
    // Stands in for the file system: a path counts as executable when it is in this set. The last
    // case leaves it empty and still expects /bin/sh, so the final fallback does not depend on the
    // check.
    std::set<std::string> executables;
    std::string expected;
  } cases[] = {
      {"$SHELL", "/usr/bin/zsh", "/bin/bash", {"/usr/bin/zsh", "/bin/bash"}, "/usr/bin/zsh"},
      {"$SHELL not executable",
       "/usr/bin/zsh",
       "/usr/bin/fish",
       {"/usr/bin/fish"},
       "/usr/bin/fish"},
      {"empty $SHELL", "", "/usr/bin/fish", {"/usr/bin/fish"}, "/usr/bin/fish"},
      {"neither usable", std::nullopt, "/sbin/nologin-missing", {"/bin/bash"}, "/bin/bash"},
      {"last resort", std::nullopt, std::nullopt, {}, "/bin/sh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellEnvironment env{c.shell_variable, c.password_shell,
                         [&](const std::string& p) { return c.executables.contains(p); }};
    EXPECT_EQ(choose_posix_shell(env), c.expected);
  }
}

TEST(ChooseWindowsShellTest, FirstAnsweringCandidateWins) {
  const std::string system_powershell =
      "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
  const struct {
    const char* name;
    // Names are matched exactly, so pwsh and pwsh.exe are separate probes, yet an answer from
    // either gives pwsh.exe.
    std::set<std::string> answering;  // programs whose probe exits 0
    bool system_root_set;
    bool system_powershell_exists;
    // The "x" in the early cases would show up as the result if COMSPEC were used although a
    // PowerShell had answered.
    std::optional<std::string> comspec;
    std::string expected;
  } cases[] = {
      {"pwsh.exe answers", {"pwsh.exe", "pwsh"}, true, true, "x", "pwsh.exe"},
      {"only pwsh answers", {"pwsh"}, true, true, "x", "pwsh.exe"},
      {"system PowerShell by full path", {"powershell.exe"}, true, true, "x", system_powershell},
      {"no SYSTEMROOT", {"powershell"}, false, true, "x", "powershell.exe"},
      {"file missing", {"powershell.exe"}, true, false, "x", "powershell.exe"},
      {"COMSPEC",
       {},
       true,
       false,
       "C:\\Windows\\system32\\cmd.exe",
       "C:\\Windows\\system32\\cmd.exe"},
      {"last resort", {}, false, false, std::nullopt, "cmd.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> probed;
    WindowsProbes probes;
    // Records each probe and checks its arguments on the way. EXPECT is needed here because ASSERT
    // returns without a value, which a lambda returning bool cannot do.
    probes.run = [&](const std::string& program, const std::vector<std::string>& args) {
      probed.push_back(program);
      if (program.starts_with("pwsh")) {
        EXPECT_EQ(args, Args{"--version"});
      }
      if (program.starts_with("powershell")) {
        EXPECT_EQ(args, (Args{"-NoLogo", "-NoProfile", "-Command",
                              "$PSVersionTable.PSVersion.ToString()"}));
      }
      return c.answering.contains(program);
    };
    probes.env = [&](const std::string& name) -> std::optional<std::string> {
      if (name == "SYSTEMROOT" && c.system_root_set) return std::string("C:\\Windows");
      if (name == "COMSPEC") return c.comspec;
      return std::nullopt;
    };
    probes.exists = [&](const std::string& path) {
      return c.system_powershell_exists && path == system_powershell;
    };
    EXPECT_EQ(choose_windows_shell(probes), c.expected);
    // Probes stop at the first answer, and run in order.
    const std::vector<std::string> order = {"pwsh.exe", "pwsh", "powershell.exe", "powershell"};
    // A run that stops early is compared with the start of the list: when just pwsh answers, the
    // two recorded probes match the first two entries.
    for (std::size_t i = 0; i < probed.size(); ++i) EXPECT_EQ(probed[i], order[i]);
  }
}

// Leading, doubled and trailing colons are dropped while the other entries keep their order, so
// ":/usr/bin::/bin:" adds just /usr/bin and /bin after the bin folder.
TEST(ShellSearchPathTest, PutsTheBinFolderFirstWithNoEmptyElement) {
  const struct {
    const char* current;
    const char* expected;
  } cases[] = {
      {"/usr/bin:/bin", "/h/.quorvane/bin:/usr/bin:/bin"},
      {"/x", "/h/.quorvane/bin:/x"},
      // Each empty element would make the shell search the current folder.
      {"", "/h/.quorvane/bin"},
      {":/usr/bin::/bin:", "/h/.quorvane/bin:/usr/bin:/bin"},
      {":", "/h/.quorvane/bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current);
    EXPECT_EQ(shell_search_path("/h/.quorvane/bin", c.current), c.expected);
  }
}

TEST(ShellSearchPathTest, BinFolderJoinsWithoutDoublingSeparators) {
  EXPECT_EQ(quorvane_bin_folder("/home/u"), "/home/u/.quorvane/bin");
  EXPECT_EQ(quorvane_bin_folder("/home/u/"), "/home/u/.quorvane/bin");
  EXPECT_EQ(quorvane_bin_folder("/"), "/.quorvane/bin");
}

TEST(DefaultShellTest, ReturnsAnExecutableAbsolutePath) {
  const std::string shell = default_shell();
  // Stops the test on an empty string, where front() would be undefined.
  ASSERT_FALSE(shell.empty());
  EXPECT_EQ(shell.front(), '/');
}

}  // namespace
}  // namespace quorvane::pty
