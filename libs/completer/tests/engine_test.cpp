#include "completer/engine.hpp"

#include <gtest/gtest.h>

#include "spec_fixture.hpp"
#include "temp_folder.hpp"

namespace quorvane::completer {
namespace {

using Strings = std::vector<std::string>;

class EngineTest : public testing::Test {
 protected:
  void SetUp() override {
    engine_.path_commands = PathCommands{{"cd", "gcc", "git"}, builtins_for(ShellKind::kBash)};
    engine_.env_names = {"HOME", "PATH"};
    engine_.shell_aliases = {{"gs", "git status"}};
    engine_.specs.insert(testing_support::git_spec());
    engine_.specs.insert(testing_support::docker_spec());
    engine_.specs.insert(testing_support::pnpm_spec());
    history_ = {HistoryRecord{.command = "git push", .cwd = "/w"},
                HistoryRecord{.command = "gcc main.c", .cwd = "/elsewhere"}};
    context_.history = history_;
    context_.facts = CompletionContext{}
                         .push_script({"dev", "vite"})
                         .push_script({"build", "vite build"})
                         .push_runtime_fact("redis:7");
  }

  std::vector<Suggestion> complete(std::string line, std::optional<std::uint32_t> cursor = {},
                                   std::string cwd = "/w") {
    const auto at = cursor.value_or(static_cast<std::uint32_t>(line.size()));
    return engine::complete(
        engine_, CompletionRequest{std::move(line), std::move(cwd), ByteOffset(at)}, context_);
  }
  GeneratorSlot slot(std::string line) {
    const auto at = static_cast<std::uint32_t>(line.size());
    return engine::generator_slot(engine_,
                                  CompletionRequest{std::move(line), "/w", ByteOffset(at)});
  }
  static Strings displays(const std::vector<Suggestion>& s) {
    Strings out;
    for (const auto& x : s) out.push_back(x.display);
    return out;
  }

  Engine engine_;
  std::vector<HistoryRecord> history_;
  EngineContext context_;
};

TEST_F(EngineTest, EmptyLineGathersEverythingInSourceOrder) {
  const auto all = complete("");
  const auto names = displays(all);
  // Aliases, history (default tier: empty prefix), path commands, built-ins.
  ASSERT_GE(names.size(), 6u);
  EXPECT_EQ(Strings(names.begin(), names.begin() + 6),
            (Strings{"gs", "git push", "gcc main.c", "cd", "gcc", "git"}));
  // "cd" is a built-in too; only the path row stays.
  EXPECT_EQ(std::count(names.begin(), names.end(), "cd"), 1);
  EXPECT_EQ(all.size(), 1u + 2u + 3u + 55u - 1u);
  for (const auto& s : all) EXPECT_EQ(s.score, 0);
}

TEST_F(EngineTest, CommandPrefixScoresAndRanges) {
  const auto s = complete("gi");
  ASSERT_FALSE(s.empty());
  // The history row that starts with "gi" and ran here is promoted.
  EXPECT_EQ(s[0].display, "git push");
  EXPECT_EQ(s[0].tier, PriorityTier::kContext);
  EXPECT_EQ(s[0].insert_start, ByteOffset(0));
  EXPECT_EQ(s[0].insert_end, ByteOffset(2));
  // History lines only where they continue the line, then the path command.
  EXPECT_EQ(displays(s), (Strings{"git push", "git"}));
  EXPECT_EQ(s[1].source, kSourcePath);
  EXPECT_EQ(s[1].score, 90 + 40 + 200 - 3);
}

TEST_F(EngineTest, SubcommandsComeBeforeHistory) {
  const auto s = complete("git ", {}, "/other");
  ASSERT_EQ(s.size(), 7u);
  EXPECT_EQ(s[0].source.text, "spec:git");
  EXPECT_EQ(s[0].display, "status");
  EXPECT_EQ(s[0].insert_start, ByteOffset(4));
  EXPECT_EQ(s.back().display, "git push");
  EXPECT_EQ(s.back().insert_start, ByteOffset(0));
  EXPECT_EQ(s.back().insert_end, ByteOffset(4));
  // Even in the folder where it ran, a history line comes after git's own subcommands.
  const auto here = complete("git ");
  EXPECT_EQ(here[0].display, "status");
  EXPECT_EQ(here.back().display, "git push");
  EXPECT_EQ(here.back().tier, PriorityTier::kDefault);
}

// Tab after a few letters must not swap the line for a long command that
// merely holds them; a line the command continues still gets it, and an
// argument gets its files first.
TEST_F(EngineTest, HistoryLinesOnlyForALineTheyContinue) {
  testing_support::TempFolder w;
  w.file("new.txt");
  w.file("README.md");
  history_ = {HistoryRecord{
      .command = "cd REPO && rm -f src/mod01/.*.swp; printf \"top\\n\" | cat - f > f.new && "
                 "mv f.new f; vim=1; git status --short; echo REALLY",
      .cwd = w.path(),
      .exit_code = 0}};
  context_.history = history_;
  const auto history_rows = [&](const std::string& line) {
    Strings out;
    for (const auto& s : complete(line, {}, w.path()))
      if (s.kind == SuggestKind::kHistoryLine) out.push_back(s.display);
    return out;
  };
  for (const char* line : {"rm ne", "less RE", "cat RE", "vim REA", "cd RE && mv", "echo"})
    EXPECT_EQ(history_rows(line), Strings{}) << line;
  for (const char* line : {"cd REPO && rm", "  cd REPO && r", "CD REPO && RM"})
    EXPECT_EQ(history_rows(line), Strings{history_[0].command}) << line;
  EXPECT_EQ(displays(complete("rm ne", {}, w.path())), Strings{"new.txt"});
  const auto cd = complete("cd REPO && rm", {}, w.path());
  ASSERT_FALSE(cd.empty());
  EXPECT_EQ(cd.back().kind, SuggestKind::kHistoryLine);  // after the files of rm
}

TEST_F(EngineTest, FlagsOfTheReachedLevel) {
  // Ranked by score, so the shorter names that "-" starts come first.
  EXPECT_EQ(displays(complete("git commit -")), (Strings{"-m", "-a", "--all", "--message"}));
  EXPECT_EQ(displays(complete("git -")), (Strings{"-C", "--version"}));
  EXPECT_EQ(displays(complete("git co -")), (Strings{"-b", "-t"}));
  EXPECT_TRUE(complete("unknown -").empty());
}

TEST_F(EngineTest, PackageScriptsOnlyForPackageManagers) {
  const auto npm = complete("npm run ");
  ASSERT_GE(npm.size(), 2u);
  EXPECT_EQ(npm[0].display, "build");  // context tier, sorted: equal scores, then display
  EXPECT_EQ(npm[1].display, "dev");
  EXPECT_EQ(npm[0].kind, SuggestKind::kArgument);
  EXPECT_EQ(npm[0].tier, PriorityTier::kContext);
  for (const auto& s : complete("npx run ")) EXPECT_NE(s.source, kSourcePackageScript);
  const auto pnpm = complete("pnpm d");
  ASSERT_FALSE(pnpm.empty());
  EXPECT_EQ(pnpm[0].display, "dev");
  EXPECT_EQ(pnpm[0].kind, SuggestKind::kSubcommand);
}

TEST_F(EngineTest, DockerImagesWhereTheSpecNamesThem) {
  const auto s = complete("docker run ");
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s[0].display, "redis:7");
  EXPECT_EQ(s[0].source, kSourceDockerImages);
  for (const auto& x : complete("docker ps ")) EXPECT_NE(x.source, kSourceDockerImages);
}

TEST_F(EngineTest, EnvironmentVariables) {
  const auto s = complete("echo $HO");
  EXPECT_EQ(displays(s), (Strings{"$HOME"}));
  EXPECT_EQ(s[0].insert_start, ByteOffset(5));
  EXPECT_EQ(s[0].insert_end, ByteOffset(8));
}

TEST_F(EngineTest, FolderCommandsOfferOnlyFolders) {
  testing_support::TempFolder w;
  w.folder("src");
  w.file("setup.py");
  EXPECT_EQ(displays(complete("cat ./s", {}, w.path())), (Strings{"./src/", "./setup.py"}));
  for (const char* line : {"cd s", "CD.EXE s", "/usr/bin/pushd s", "rmdir s"})
    EXPECT_EQ(displays(complete(line, {}, w.path())), Strings{"src/"}) << line;
}

// Names read from outside are typed quoted for the request's shell and
// replace the whole word as typed; spec words are typed as they stand. The
// typed word is matched as the shell reads it.
TEST_F(EngineTest, ValuesAreTypedForTheShellAndReplaceTheWholeWord) {
  testing_support::TempFolder w;
  w.file("my file.txt");
  engine_.path_commands.commands.push_back("x;y");
  context_.facts = std::move(context_.facts).push_script({"my script", "echo"});
  struct Case {
    const char* line;
    ShellKind shell;
    const char* display;
    const char* value;
    std::uint32_t start;
  };
  const Case cases[] = {
      {"x", ShellKind::kBash, "x;y", "x\\;y", 0},
      {"npm run \"my", ShellKind::kZsh, "my script", "\"my script\"", 8},
      {"npm run my\\ s", ShellKind::kFish, "my script", "my\\ script", 8},
      {"git \"chec", ShellKind::kBash, "checkout", "checkout", 4},
      {"cat \"./my f", ShellKind::kBash, "./my file.txt", "\"./my file.txt\"", 4},
      {"cat ./my\\ f", ShellKind::kFish, "./my file.txt", "./my\\ file.txt", 4},
  };
  for (const auto& c : cases) {
    const std::string line = c.line;
    const auto rows = engine::complete(
        engine_, CompletionRequest{line, w.path(), ByteOffset::clamped(line.size()), c.shell},
        context_);
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [&](const Suggestion& r) { return r.display == c.display; });
    ASSERT_NE(it, rows.end()) << c.line;
    EXPECT_EQ(it->value, c.value) << c.line;
    EXPECT_EQ(it->insert_start, ByteOffset(c.start)) << c.line;
    EXPECT_EQ(it->insert_end, ByteOffset::clamped(line.size())) << c.line;
  }
}

TEST_F(EngineTest, HistoryReplacesTheWholeLine) {
  // Cursor in the middle: the query is the prefix "git p", the range the whole line.
  const auto s = complete("git p --force", 5);
  const auto it = std::find_if(
      s.begin(), s.end(), [](const Suggestion& x) { return x.kind == SuggestKind::kHistoryLine; });
  ASSERT_NE(it, s.end());
  EXPECT_EQ(it->display, "git push");
  EXPECT_EQ(it->insert_start, ByteOffset(0));
  EXPECT_EQ(it->insert_end, ByteOffset(13));
}

TEST(LinePrefix, CutsOnlyAtCharacterBoundaries) {
  const std::string line = "a\xc3\xa9z";
  EXPECT_EQ(engine::line_prefix(line, ByteOffset(0)), "");
  EXPECT_EQ(engine::line_prefix(line, ByteOffset(1)), "a");
  EXPECT_EQ(engine::line_prefix(line, ByteOffset(2)), line);  // inside é
  EXPECT_EQ(engine::line_prefix(line, ByteOffset(3)), "a\xc3\xa9");
  EXPECT_EQ(engine::line_prefix(line, ByteOffset(4)), line);
  EXPECT_EQ(engine::line_prefix(line, ByteOffset(40)), line);
}

Suggestion row(std::string display, PriorityTier tier, std::int32_t score = 0,
               std::int64_t context_score = 0) {
  Suggestion s;
  s.display = std::move(display);
  s.tier = tier;
  s.score = score;
  s.context_score = context_score;
  return s;
}

TEST(Coalesce, TiersSortingAndDuplicates) {
  using T = PriorityTier;
  std::vector<std::vector<Suggestion>> batches;
  // Default rows sort by score within their batch ("y" first, "z" before
  // "a" as gathered), but a later batch's better row ("b") stays behind.
  batches.push_back({row("z", T::kDefault), row("low", T::kLow), row("a", T::kDefault),
                     row("y", T::kDefault, 7)});
  batches.push_back({row("c2", T::kContext, 5, 10), row("c1", T::kContext, 9, 10),
                     row("c0", T::kContext, 1, 20), row("cb", T::kContext, 9, 10)});
  batches.push_back({row("z", T::kContext, 0, -5), row("a", T::kDefault, 50), row("h", T::kHigh),
                     row("b", T::kDefault, 60)});
  const auto merged = engine::coalesce(std::move(batches));
  Strings names;
  for (const auto& s : merged) names.push_back(s.display);
  EXPECT_EQ(names, (Strings{"h", "c0", "c1", "cb", "c2", "z", "y", "a", "b", "low"}));
  EXPECT_EQ(merged[5].tier, T::kContext);  // the higher tier's "z" survived
  EXPECT_EQ(merged[7].score, 0);           // the first default "a" survived
}

TEST(CommandWord, SkipsLeadingFlagsAndVariables) {
  const auto word = [](std::string line, std::uint32_t cursor) {
    return engine::command_word(lex::tokenize(line), ByteOffset(cursor));
  };
  EXPECT_EQ(word("-x git st", 9), "git");
  EXPECT_EQ(word("$A git st", 9), "git");
  EXPECT_EQ(word("ls | git st", 11), "git");
  EXPECT_EQ(word("-x", 2), std::nullopt);
  EXPECT_EQ(word("", 0), std::nullopt);
  EXPECT_EQ(word("git", 0), "git");  // the cursor at its first byte still touches it
  EXPECT_EQ(word("ls && ", 6), std::nullopt);
}

TEST(WordsBeforeCursor, PlainWordsEndingBeforeIt) {
  const auto tokens = lex::tokenize("git -C x commit -m");
  EXPECT_EQ(engine::words_before_cursor(tokens, ByteOffset(15)), (Strings{"git", "x"}));
  EXPECT_EQ(engine::words_before_cursor(tokens, ByteOffset(16)), (Strings{"git", "x", "commit"}));
}

TEST_F(EngineTest, GeneratorSlots) {
  EXPECT_EQ(slot("git checkout ma"),
            (GeneratorSlot{{"git-branches", "git-tags"}, "ma", ByteOffset(13), ByteOffset(15)}));
  EXPECT_EQ(slot("git co "),
            (GeneratorSlot{{"git-branches", "git-tags"}, "", ByteOffset(7), ByteOffset(7)}));
  // The option before the cursor names its own generators.
  EXPECT_EQ(slot("git commit -m ").generators, Strings{"commit-messages"});
  // ... even where the level has generators of its own.
  EXPECT_EQ(slot("git checkout -t ").generators, Strings{"git-remotes"});
  // An option without generators falls back to the level's.
  EXPECT_EQ(slot("git checkout -b ").generators, (Strings{"git-branches", "git-tags"}));
  // The subcommand slot of a spec with subcommands: only with the flag.
  EXPECT_EQ(slot("git "), GeneratorSlot{});
  EXPECT_EQ(slot("pnpm ").generators, Strings{"package-scripts"});
  for (const char* line : {"", "gi", "git -", "echo $H", "cd sr", "nospec x"})
    EXPECT_EQ(slot(line), GeneratorSlot{}) << line;
}

TEST_F(EngineTest, CursorPastTheEndIsTheEndOfTheLine) {
  for (const char* line : {"gi", "git che", "git checkout ", "cd "}) {
    SCOPED_TRACE(line);
    const auto len = static_cast<std::uint32_t>(std::string_view(line).size());
    const auto at_end = complete(line);
    const auto past = complete(line, len + 5);
    EXPECT_EQ(json::dump(json::encode(past)), json::dump(json::encode(at_end)));
    for (const auto& s : past) EXPECT_LE(s.insert_end, ByteOffset(len));
    const auto far =
        engine::generator_slot(engine_, CompletionRequest{line, "/w", ByteOffset(len + 5)});
    EXPECT_EQ(far, slot(line));
  }
}

TEST(EngineLimits, LongPastedLineStaysCheap) {
  Engine engine;
  engine.path_commands = PathCommands{{"git"}, builtins_for(ShellKind::kBash)};
  std::string line;
  for (int i = 0; i < 8 * 1024; ++i) line += "ab cd&& ";
  const std::vector<HistoryRecord> history(100, HistoryRecord{.command = "ab cd && ab"});
  EngineContext context;
  context.history = history;
  for (const std::uint32_t cursor :
       {0u, 4u, static_cast<std::uint32_t>(line.size()), 0xFFFFFFFFu}) {
    const auto s =
        engine::complete(engine, CompletionRequest{line, "/w", ByteOffset(cursor)}, context);
    for (const auto& x : s) EXPECT_LE(x.insert_start, x.insert_end);
  }
}

}  // namespace
}  // namespace quorvane::completer
