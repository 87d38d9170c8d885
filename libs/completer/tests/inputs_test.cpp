/*
 * Checks the data that completion starts from: command names found through a PATH value, the
 * built-in lists of the shells, and the facts and history of a context. from_path_var splits the
 * value at ":" or, with its last argument true, at ";", reads the folders from disk and keeps
 * sorted names without duplicates. candidates() then puts those names in front of the shell's
 * builtins.
 */
#include "completer/inputs.hpp"

#include <gtest/gtest.h>

#include "temp_folder.hpp"

namespace quorvane::completer {
namespace {

using testing_support::TempFolder;
using Names = std::vector<std::string>;

TEST(PathCommands, PosixReadsExecutableFilesOfAbsoluteFolders) {
  TempFolder a, b;
  a.file("git", 0755);
  a.file("Tool.EXE", 0755);
  a.file("notes.txt", 0644);  // not executable
  a.folder("bin.exe");        // a folder is no command
  b.file("git", 0755);        // found twice, listed once
  b.file("zed", 0700);
  b.link(b.at("zed"), "zlink");  // links are followed
  b.link(b.at("missing"), "dangling");
  // Besides the two real folders the value holds empty entries, a relative folder and a dot, and
  // none of them may add a name or stop the scan.
  const std::string value = ":" + a.path() + "::relative/bin:.:" + b.path() + ":";
  const auto pc = PathCommands::from_path_var(value, ShellKind::kBash, false);
  // Upper-case T sorts before g by bytes. Case and extension stay as they are on disk under these
  // rules.
  EXPECT_EQ(pc.commands, (Names{"Tool.EXE", "git", "zed", "zlink"}));
}

TEST(PathCommands, RelativeFoldersAreIgnoredOnPosix) {
  TempFolder a;
  a.file("tool", 0755);
  const auto cwd = std::filesystem::current_path();
  // The working folder becomes the one that holds the tool, so a dot that was followed would find
  // it. This setting belongs to the whole process and has to be put back for the tests that run
  // later.
  std::filesystem::current_path(a.path());
  const auto pc = PathCommands::from_path_var(".:", ShellKind::kBash, false);
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(pc.commands.empty());
}

TEST(PathCommands, WindowsRulesLowerCaseAndStripExtensions) {
  TempFolder a, b;
  for (const char* name : {"Git.EXE", "git.cmd", "tool-2.1.exe", "README", "setup.dll", "x.PS1"})
    a.file(name);
  a.folder("bin.exe");
  const auto pc =
      PathCommands::from_path_var(a.path() + ";;" + b.path() + ";", ShellKind::kPowerShell, true);
  // Git.EXE and git.cmd both become git and are listed once. tool-2.1.exe loses just its last
  // ending, README stays without one, and setup.dll and the folder bin.exe are dropped.
  EXPECT_EQ(pc.commands, (Names{"git", "readme", "tool-2.1", "x"}));
  EXPECT_EQ(pc.builtins.size(), 68u);
}

TEST(PathCommands, EmptyValuesGiveNothing) {
  for (const char* value : {"", ":", ":::"})
    EXPECT_TRUE(PathCommands::from_path_var(value, ShellKind::kBash, false).commands.empty());
  EXPECT_TRUE(PathCommands::from_path_var(";;", ShellKind::kCmd, true).commands.empty());
}

TEST(PathCommands, CandidatesListCommandsThenBuiltins) {
  PathCommands pc{{"cd", "git"}, builtins_for(ShellKind::kBash)};
  const auto candidates = pc.candidates();
  // Fatal on purpose: the lines below index the list up to position 8.
  ASSERT_EQ(candidates.size(), 2u + 55u);
  EXPECT_EQ(candidates[0].display, "cd");
  EXPECT_EQ(candidates[0].source, kSourcePath);
  EXPECT_EQ(candidates[0].kind, SuggestKind::kCommand);
  EXPECT_EQ(candidates[2].display, "alias");
  EXPECT_EQ(candidates[2].source, kSourceBuiltin);
  EXPECT_EQ(candidates[2].kind, SuggestKind::kBuiltin);
  EXPECT_EQ(candidates[8].display, "cd");  // not de-duplicated here
}

TEST(Builtins, ListsPerFamily) {
  EXPECT_EQ(builtins_for(ShellKind::kPowerShell).size(), 68u);
  EXPECT_EQ(builtins_for(ShellKind::kBash).size(), 55u);
  EXPECT_EQ(builtins_for(ShellKind::kFish).size(), 60u);
  EXPECT_EQ(builtins_for(ShellKind::kCmd).size(), 44u);
  // Comparing data() shows that both shells share one stored list, not two lists with equal
  // contents.
  EXPECT_EQ(builtins_for(ShellKind::kZsh).data(), builtins_for(ShellKind::kBash).data());
  EXPECT_EQ(builtins_for(ShellKind::kUnknown).data(), builtins_for(ShellKind::kBash).data());
  EXPECT_EQ(builtins_for(ShellKind::kBash).back(), "elif");
  EXPECT_EQ(builtins_for(ShellKind::kPowerShell).front(), "Get-ChildItem");
}

TEST(StripExecExtension, Endings) {
  EXPECT_EQ(strip_exec_extension("git.exe"), "git");
  EXPECT_EQ(strip_exec_extension("a.ps1"), "a");
  // An empty result means that the ending was stripped and nothing is left; nullopt means that
  // there was no such ending. The match needs lower case, so a name has to be lowered before it is
  // passed in.
  EXPECT_EQ(strip_exec_extension(".bat"), "");
  EXPECT_EQ(strip_exec_extension("git.EXE"), std::nullopt);
  EXPECT_EQ(strip_exec_extension("exe"), std::nullopt);
  EXPECT_EQ(strip_exec_extension("a.dll"), std::nullopt);
}

TEST(Context, PushesKeepOrderAndWithFactsReplacesThem) {
  auto facts = CompletionContext{}
                   .push_script({"build", "vite build"})
                   .push_script({"dev", "vite"})
                   .push_runtime_fact("redis:7")
                   .push_vcs_fact("main")
                   .push_history(HistoryRecord{.command = "ls"});
  ASSERT_EQ(facts.scripts.size(), 2u);
  EXPECT_EQ(facts.scripts[1].first, "dev");
  const std::vector<HistoryRecord> history{HistoryRecord{.command = "make"}};
  EngineContext ctx{std::move(facts), history, "/home/me"};
  // The new facts replace the old ones as a whole and are not merged, so the scripts and runtime
  // facts are gone too. The context's own history is separate from facts.history and survives, as
  // does the home folder.
  ctx = std::move(ctx).with_facts(CompletionContext{}.push_vcs_fact("dev"));
  EXPECT_TRUE(ctx.facts.scripts.empty());
  EXPECT_TRUE(ctx.facts.runtime_facts.empty());
  EXPECT_TRUE(ctx.facts.history.empty());
  EXPECT_EQ(ctx.facts.vcs_facts, Names{"dev"});
  EXPECT_EQ(ctx.history.size(), 1u);
  EXPECT_EQ(ctx.home, "/home/me");
}

}  // namespace
}  // namespace quorvane::completer
