// The installer against temporary start-up files, and the snippets in a
// real bash: marks printed once, never twice next to the program's own
// integration.

#include "commands/shell_integration.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../git/git_fixture.hpp"
#include "app/shell_scripts.hpp"
#include "test_env.hpp"

namespace quorvane::commands {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// The snippets come from the real resource folder, so the tests compare against the text that the
// installer itself reads.
fs::path resources() { return quorvane::testing::path_from_env("QUORVANE_TEST_RESOURCES"); }

// GoogleTest builds a new fixture for each test, so each one starts with its own empty home folder
// and no test sees another's start-up files.
class Installer : public ::testing::Test {
 protected:
  // Tests that need a broken setup change one field of the returned copy and pass it to the
  // installer themselves.
  InstallerEnvironment env(const std::string& shell) const {
    return InstallerEnvironment{shell, home_.path(), home_.path() / ".config", resources()};
  }
  Result<InstallShellIntegrationResult> install(const std::string& shell = "/bin/bash") const {
    return install_shell_integration_in(env(shell));
  }
  fs::path bashrc() const { return home_.path() / ".bashrc"; }
  std::string snippet(const char* name) const {
    return read_file(resources() / "shell-integration" / name);
  }

  TempDir home_;
};

TEST_F(Installer, RefusesShellsWithoutASnippetAndTouchesNothing) {
  // The message uses the display name and not the path given: "/usr/bin/fish" is reported as
  // "fish", and a plain "sh" as "an unknown shell".
  for (const auto& [shell, name] :
       {std::pair{"cmd.exe", "cmd.exe"}, {"/usr/bin/fish", "fish"}, {"sh", "an unknown shell"}}) {
    auto r = install(shell);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, std::string("Automatic setup isn't supported for ") + name +
                                  ". Click 'Show me what changes' to copy the snippet manually.");
  }
  // A refusal must come before any file is created, even an empty start-up file.
  EXPECT_TRUE(fs::is_empty(home_.path()));
  auto no_home = env("bash");
  no_home.home.reset();
  EXPECT_EQ(install_shell_integration_in(no_home).error().text, "Could not resolve home directory");
}

TEST_F(Installer, AppendsWithOneEmptyLineAndThenFindsItsMarker) {
  // The second column is what must stand before the snippet. "abc" needs two line feeds, one to
  // end its line and one for the empty line; "abc\n" needs only one. A CR LF ending is kept as it
  // is and followed by a bare line feed.
  const struct {
    const char* before;
    const char* kept;
  } cases[] = {{"", ""}, {"abc", "abc\n\n"}, {"abc\n", "abc\n\n"}, {"abc\r\n", "abc\r\n\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    fs::remove(bashrc());
    // The first row leaves the file missing instead of writing an empty one, so it also covers
    // creation.
    if (*c.before != '\0') write_file(bashrc(), c.before);
    auto r = install();
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->path, bashrc().string());
    EXPECT_FALSE(r->already_installed);
    EXPECT_EQ(read_file(bashrc()), c.kept + snippet("bash.sh"));
    // A second run has to recognise the marker inside the snippet just written and leave every
    // byte alone.
    auto again = install();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->already_installed);
    EXPECT_EQ(read_file(bashrc()), c.kept + snippet("bash.sh"));
  }
}

TEST_F(Installer, KeepsModeAndLinksAndTheEarlierMarker) {
  // A private file must not become readable to others because the installer rewrote it; the mode
  // is compared again after the install.
  write_file(bashrc(), "alias ll='ls -l'\n");
  ::chmod(bashrc().c_str(), 0600);
  ASSERT_TRUE(install());
  struct stat st {};
  ASSERT_EQ(::stat(bashrc().c_str(), &st), 0);
  // The mask drops the file type bits, which st_mode holds next to the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // A dotfile manager's link stays a link; its target gets the lines.
  const fs::path real = home_.path() / "dotfiles" / "zshrc";
  write_file(real, "export A=1\n");
  fs::create_symlink(real, home_.path() / ".zshrc");
  auto r = install("/usr/bin/zsh");
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_TRUE(fs::is_symlink(home_.path() / ".zshrc"));
  EXPECT_EQ(read_file(real), "export A=1\n\n" + snippet("zsh.sh"));

  // This removes the link and not its target. Without it the next write would go through the link
  // into the dotfiles folder.
  fs::remove(home_.path() / ".zshrc");
  write_file(home_.path() / ".zshrc", "# _AMBRELATTE_OSC133_INSTALLED\n");
  auto earlier = install("zsh");
  ASSERT_TRUE(earlier);
  // The older marker counts as installed too, so a user who has the earlier lines does not get a
  // second set.
  EXPECT_TRUE(earlier->already_installed);
  EXPECT_EQ(read_file(home_.path() / ".zshrc"), "# _AMBRELATTE_OSC133_INSTALLED\n");
}

TEST_F(Installer, RefusesAFileItCannotReadAndWritesNothing) {
  // The length is passed because the text holds zero bytes, at which a plain C string would end.
  // The literal is in two parts because "\xfea" would be read as one longer hex escape.
  const std::string utf16(
      "\xff\xfe"
      "a\0b\0",
      6);
  write_file(bashrc(), utf16);
  auto r = install();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text,
            "Failed to read " + bashrc().string() + ": stream did not contain valid UTF-8");
  EXPECT_EQ(read_file(bashrc()), utf16);
  // The start-up file is the only entry, so the failed run left no temporary or backup file
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(home_.path()), fs::directory_iterator()), 1);

  if (::geteuid() != 0) {  // root reads anything
    ::chmod(bashrc().c_str(), 0);
    EXPECT_FALSE(install());
  }
}

TEST_F(Installer, MissingSnippetFailsEvenWhenAlreadyInstalled) {
  // With the marker present there would be nothing to write, yet the missing snippet is still
  // reported: it is read before the marker can settle the outcome.
  write_file(bashrc(), "# _QUORVANE_OSC133_INSTALLED\n");
  auto broken = env("bash");
  broken.resource_folder = home_.path() / "nowhere";
  auto r = install_shell_integration_in(broken);
  ASSERT_FALSE(r);
  // Searching backwards from position 0 is a test for a prefix. The reason after the colon comes
  // from the system and is left open.
  EXPECT_EQ(r.error().text.rfind("Failed to read bundled snippet (" +
                                     (home_.path() / "nowhere").string() +
                                     "/shell-integration/bash.sh): ",
                                 0),
            0u);
  // The folder field can itself hold an error, which is passed on inside the installer's message.
  broken.resource_folder = fail("no folder");
  EXPECT_EQ(install_shell_integration_in(broken).error().text,
            "Failed to resolve bundled snippet: no folder");
}

TEST_F(Installer, PowerShellProfileLiesInTheConfigurationFolder) {
  auto r = install("pwsh");
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->path,
            (home_.path() / ".config/powershell/Microsoft.PowerShell_profile.ps1").string());
}

// Runs an interactive bash that reads `rcfile`, types one command and
// answers everything it printed.
std::string run_bash(const fs::path& home, const fs::path& rcfile, bool pane) {
  // Input comes from a pipe, so -i is needed to make bash print prompts at all. HOME points at the
  // temporary folder to keep the real user's files out.
  ProgramCall call{"bash",
                   {"--rcfile", rcfile.string(), "-i"},
                   home.string(),
                   std::string("true\nexit\n"),
                   {"HOME=" + home.string(), "PS1=$ "}};
  // This variable tells the start-up lines that they run in one of the program's own panes.
  if (pane) call.env.push_back("QUORVANE_BASH_RC=1");
  auto ran = run_program(call);
  // A fatal assertion needs a function returning void, so a failed start is recorded here and an
  // empty text is returned, which then fails the counts as well.
  EXPECT_TRUE(ran);
  // An interactive bash writes its prompts to standard error, so both streams are searched.
  return ran ? ran->out + ran->err : "";
}

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(Installer, InstalledLinesMarkOnceAndStayInertInAPane) {
  ASSERT_TRUE(install());
  // A plain bash: the installed lines print the marks (two prompts).
  const auto plain = run_bash(home_.path(), bashrc(), false);
  // One prompt comes before "true" and one before "exit", hence two A marks; the two commands give
  // the two C marks.
  EXPECT_EQ(count(plain, "\x1b]133;A"), 2u) << plain;
  EXPECT_EQ(count(plain, "\x1b]133;C"), 2u);
  // A pane with the program's own integration: still one mark per prompt.
  app::write_shell_integration_scripts(home_.path());
  const auto pane =
      run_bash(home_.path(), home_.path() / ".quorvane/shell-integration/quorvane.bash", true);
  // If both integrations printed their marks, this count would be 4.
  EXPECT_EQ(count(pane, "\x1b]133;A"), 2u) << pane;
  EXPECT_EQ(count(pane, "\x1b]133;C"), 2u);
}

}  // namespace
}  // namespace quorvane::commands
