// File-parse providers, git name queries and the runner of outside
// programs, against temporary folders, real repositories and small scripts.

#include "commands/suggest_providers.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "../git/git_fixture.hpp"
#include "commands/completion_context.hpp"

namespace quorvane::commands {
namespace {

using testing::Repo;
using testing::TempDir;
using testing::write_file;
using Strings = std::vector<std::string>;

// Pattern and group stay empty and 0, which suits all types but the regular expression; those rows
// build the Parser themselves.
Parser parser(Parser::Type type, std::string pointer = "") {
  return Parser{type, std::move(pointer), "", 0};
}

TEST(FileParse, Parsers) {
  // In the compose row, "image" lies deeper than the first level and is not a name. Neither the
  // comment at the margin nor the empty line ends the section, but "volumes:" at the margin does,
  // so "data" is left out. A section name must match in full: "services2" does not open
  // "services". Quotes around a YAML key are kept.
  const struct {
    const char* name;
    Parser parser;
    std::string text;
    // JSON keys come out sorted by byte, the other values in the order of the text. In the make
    // row the recipe line, .PHONY, the pattern rule, the assignments with a colon and the line
    // with two targets are all passed over, and "build" is listed once although it has two rules.
    // In the first regex row "b=" matches, but its group 2 took no part, so only "1" is left.
    Strings values;
  } cases[] = {
      {"json keys in byte order",
       parser(Parser::Type::kJsonKeys, "/scripts"),
       R"({"scripts": {"test": "t", "build": "b", "dev": 1}})",
       {"build", "dev", "test"}},
      {"json scripts not an object",
       parser(Parser::Type::kJsonKeys, "/scripts"),
       R"({"scripts": ["a"]})",
       {}},
      {"json invalid", parser(Parser::Type::kJsonKeys, "/scripts"), "{", {}},
      {"json bad pointer",
       parser(Parser::Type::kJsonKeys, "scripts"),
       R"({"scripts": {"a": 1}})",
       {}},
      {"json whole document",
       parser(Parser::Type::kJsonKeys, ""),
       R"({"b": 1, "a": 2})",
       {"a", "b"}},
      {"yaml compose",
       parser(Parser::Type::kYamlKeys, "services"),
       "version: '3'\nservices:\n  web:\n    image: nginx\n# note\n  db:\n\nvolumes:\n  data:\n",
       {"web", "db"}},
      {"yaml section never starts",
       parser(Parser::Type::kYamlKeys, "services"),
       "services2:\n  a:\n",
       {}},
      {"yaml comment after the key",
       parser(Parser::Type::kYamlKeys, "services"),
       "services: # all\r\n\t\"api\": x\r\n",
       {"\"api\""}},
      {"lines", parser(Parser::Type::kLines), "  a  \n# b\n\nc", {"a", "c"}},
      {"make targets",
       parser(Parser::Type::kMakeTargets),
       "build: deps\n\tbuild:\n.PHONY: build\n%.o: %.c\nCC := gcc\nX ::= y\nCFLAGS = -I x:y\n"
       "all clean: x\nbuild:\n  test :\n$(BIN): main.o\ninstall:: all\n",
       {"build", "test", "$(BIN)", "install"}},
      {"regex group",
       Parser{Parser::Type::kRegex, "", R"(^(\w+)=(\d+)?)", 2},
       "a=1\nb=\nnone\n",
       {"1"}},
      {"regex whole match", Parser{Parser::Type::kRegex, "", "b+", 0}, "abbc\nx\n", {"bb"}},
      {"regex does not compile", Parser{Parser::Type::kRegex, "", "(", 0}, "(\n", {}},
      {"regex group beyond the pattern", Parser{Parser::Type::kRegex, "", "(a)", 2}, "a\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Text or patterns that cannot be used give an empty list and not an error, so one odd project
    // file cannot stop the suggestions.
    EXPECT_EQ(apply_parser(c.text, c.parser), c.values);
  }
}

TEST(FileParse, GlobMatch) {
  // A star may stand for nothing, so "Dockerfile." matches "Dockerfile.*". A question mark takes
  // exactly one character and not one byte: "é" is two bytes in UTF-8 and still matches. Case
  // counts.
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"Dockerfile.*", "Dockerfile.dev", true},
      {"Dockerfile.*", "Dockerfile.", true},
      {"Dockerfile.*", "dockerfile.dev", false},
      {"*.Dockerfile", "api.Dockerfile", true},
      {"*.Dockerfile", ".Dockerfile", true},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"?", "é", true},
      {"*", "", true},
      {"a*b*c", "axxbyyc", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + c.name);
    EXPECT_EQ(glob_match(c.pattern, c.name), c.match);
  }
}

TEST(FileParse, FirstFileThatExistsDecides) {
  TempDir dir;
  // The order is a priority. With only compose.yaml present the first three names are passed over;
  // once docker-compose.yml exists, it is the one that is read.
  const Strings compose{"docker-compose.yml", "docker-compose.yaml", "compose.yml", "compose.yaml"};
  const auto yaml = parser(Parser::Type::kYamlKeys, "services");
  write_file(dir.path() / "compose.yaml", "services:\n  api:\n");
  EXPECT_EQ(run_file_parse_provider(compose, yaml, dir.str()), Strings{"api"});
  // A present file with no services section still decides.
  write_file(dir.path() / "docker-compose.yml", "version: '3'\n");
  EXPECT_EQ(run_file_parse_provider(compose, yaml, dir.str()), Strings{});

  const Strings dockerfiles{"Dockerfile", "Dockerfile.*", "*.Dockerfile"};
  const auto names = parser(Parser::Type::kFilePath);
  // The folder already holds two compose files, so this also shows that unrelated names are not
  // picked up.
  EXPECT_EQ(run_file_parse_provider(dockerfiles, names, dir.str()), Strings{});
  write_file(dir.path() / "Dockerfile.dev", "");
  // A folder matches as well, since this parser gives back names and never needs the contents.
  std::filesystem::create_directory(dir.path() / "Dockerfile.d");
  auto found = run_file_parse_provider(dockerfiles, names, dir.str());
  // A directory listing has no fixed order, so the names are sorted before the comparison.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (Strings{"Dockerfile.d", "Dockerfile.dev"}));
  write_file(dir.path() / "Dockerfile", "");
  // The plain name is the first entry and matches, so the wildcard entries are no longer tried and
  // Dockerfile.dev drops out.
  EXPECT_EQ(run_file_parse_provider(dockerfiles, names, dir.str()), Strings{"Dockerfile"});

  // Not UTF-8, or too big to be a makefile: the next entry is tried.
  const auto make = parser(Parser::Type::kMakeTargets);
  write_file(dir.path() / "Makefile", "bad\xff: x\n");
  // One byte above the limit is the smallest size that is refused. A file that cannot be used is
  // treated as if it were missing, unlike the compose file above, which could be read but held no
  // services.
  write_file(dir.path() / "makefile", std::string(kMaxParsedFileBytes + 1, '#'));
  write_file(dir.path() / "GNUmakefile", "all:\n");
  EXPECT_EQ(run_file_parse_provider({"Makefile", "makefile", "GNUmakefile"}, make, dir.str()),
            Strings{"all"});
}

TEST(ProjectSource, ScriptsInByteOrderWithNonTextValuesEmpty) {
  TempDir dir;
  // A folder without package.json is the ordinary case and gives no scripts.
  EXPECT_TRUE(project_source_collect(dir.path()).empty());
  write_file(dir.path() / "package.json",
             R"({"scripts": {"test": "jest", "build": "tsc", "x": 5}})");
  // The name "x" is kept although its value is a number; only the command is left empty.
  const Scripts expected{{"build", "tsc"}, {"test", "jest"}, {"x", ""}};
  EXPECT_EQ(project_source_collect(dir.path()), expected);
  // Scripts given as an array have no names, so nothing can be offered.
  write_file(dir.path() / "package.json", R"({"scripts": ["a"]})");
  EXPECT_TRUE(project_source_collect(dir.path()).empty());
}

TEST(GitQueries, NamesFromTheRepositoryAboveTheFolder) {
  TempDir outside;
  // Outside a repository every query answers with an empty list, since suggestions are asked for
  // in any folder.
  EXPECT_TRUE(git_branches(outside.str()).empty());
  EXPECT_TRUE(git_tags(outside.str()).empty());
  EXPECT_TRUE(git_remotes(outside.str()).empty());
  EXPECT_TRUE(git_modified_files(outside.str()).empty());
  EXPECT_TRUE(git_unstaged_files(outside.str()).empty());

  Repo repo;
  EXPECT_TRUE(git_tags(repo.str()).empty());
  EXPECT_TRUE(git_remotes(repo.str()).empty());
  repo.git({"branch", "feature/x"});
  repo.git({"tag", "v1"});
  repo.git({"remote", "add", "origin", outside.str()});
  // A remote-tracking reference is made by hand, with no fetch. It must not turn up among the
  // branches below, which are local ones only.
  repo.git({"update-ref", "refs/remotes/origin/main", "HEAD"});
  repo.write("sub/deep/f.txt", "1\n");
  repo.write(".gitignore", "*.log\n");
  // The file has to be committed first, so that the later edits count as changes to a tracked
  // file.
  repo.commit_all("more");
  repo.write("sub/deep/f.txt", "2\n");
  repo.git({"add", "sub/deep/f.txt"});
  repo.write("sub/deep/f.txt", "3\n");  // staged, then changed again
  repo.write("staged.txt", "s");
  repo.git({"add", "staged.txt"});  // only staged: nothing left for git add
  // This name matches the committed ignore rule, so it must be absent from both file lists.
  repo.write("junk.log", "x");
  // A folder with nothing tracked in it is reported once, as "newdir/", however many files it
  // holds.
  repo.write("newdir/a", "a");
  repo.write("newdir/b", "b");

  const std::string sub = (repo.path() / "sub" / "deep").string();
  // The query starts two levels below the top, so the repository has to be found by going upwards.
  EXPECT_EQ(git_branches(sub), (Strings{"feature/x", "main"}));
  EXPECT_EQ(git_tags(sub), Strings{"v1"});
  EXPECT_EQ(git_remotes(sub), Strings{"origin"});
  EXPECT_EQ(git_modified_files(repo.str()), (Strings{"newdir/", "staged.txt", "sub/deep/f.txt"}));
  // staged.txt is missing here because its content equals what is staged. f.txt stays, because it
  // was changed again after being added.
  EXPECT_EQ(git_unstaged_files(repo.str()), (Strings{"newdir/", "sub/deep/f.txt"}));
  // From a subfolder, as git takes them there.
  EXPECT_EQ(git_modified_files(sub), (Strings{"../../newdir/", "../../staged.txt", "f.txt"}));
  EXPECT_EQ(git_unstaged_files(sub), (Strings{"../../newdir/", "f.txt"}));
  // The context source hands on the branch names and nothing else.
  EXPECT_EQ(vcs_source_collect(sub), (Strings{"feature/x", "main"}));
}

class Scripts_ : public TempDir {
 public:
  void script(const std::string& name, const std::string& body) const {
    // The first line names the interpreter and the mode below makes the file executable; the
    // system would not start it directly without either.
    write_file(path() / name, "#!/bin/sh\n" + body);
    ::chmod((path() / name).c_str(), 0755);
  }
};

// PATH holding only a folder of fake programs (and /bin for sh itself).
class FakePath {
 public:
  explicit FakePath(const std::string& folder) {
    const char* old = std::getenv("PATH");
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    saved_ = old != nullptr ? old : "";
    ::setenv("PATH", (folder + ":/bin:/usr/bin").c_str(), 1);
  }
  // Restoring in the destructor covers a test that leaves early through a failed assertion. Child
  // programs look up their names in this variable, so the object must outlive every run.
  ~FakePath() { ::setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

TEST(CommandRunner, Outcomes) {
  Scripts_ bin;
  bin.script("fails", "exit 2\n");
  bin.script("binary", "printf 'a\\377b\\n'\n");
  // With exec, sleep takes the place of the shell, so ending the child ends the sleep itself and
  // no grandchild stays behind.
  bin.script("hangs", "exec sleep 30\n");
  // The shell exits at once, but the sleep it started has inherited the output pipe and keeps it
  // open. A runner that simply read to the end would wait 30 seconds.
  bin.script("leaves-a-child", "sleep 30 &\necho started\n");
  // Declared after the folder, so it is destroyed first and PATH is restored before the folder
  // goes away.
  const FakePath path(bin.str());
  SystemCommandRunner runner;

  EXPECT_EQ(std::get<Outcome::Failed>(runner.run({}).value).text, "empty argv");
  EXPECT_TRUE(std::holds_alternative<Outcome::NotFound>(runner.run({"no-such-tool-here"}).value));
  EXPECT_TRUE(std::holds_alternative<Outcome::NonZeroExit>(runner.run({"fails"}).value));
  // The script prints the byte ff, which is not valid UTF-8. The output is still a success, with
  // that byte replaced by U+FFFD.
  EXPECT_EQ(std::get<Outcome::Success>(runner.run({"binary"}).value).out,
            "a\xEF\xBF\xBD"
            "b\n");
  for (const char* slow : {"hangs", "leaves-a-child"}) {
    SCOPED_TRACE(slow);
    const auto start = std::chrono::steady_clock::now();
    auto outcome = runner.run({slow});
    const auto took = std::chrono::steady_clock::now() - start;
    // Only the hanging program must report a timeout. For the other one just the time is checked,
    // since its shell did finish.
    if (std::string(slow) == "hangs") {
      ASSERT_TRUE(std::holds_alternative<Outcome::Failed>(outcome.value));
      EXPECT_EQ(std::get<Outcome::Failed>(outcome.value).text, "timeout");
    }
    // The bound leaves room for the runner's own limit and a slow machine, yet lies far below the
    // 30 seconds of sleep.
    EXPECT_LT(took, std::chrono::milliseconds(2500));
  }
}

TEST(CommandRunner, OutputIsBounded) {
  Scripts_ bin;
  // Five million zero bytes turned into x, which must be more than the limit for the check below
  // to mean anything.
  bin.script("floods", "head -c 5000000 /dev/zero | tr '\\0' x\n");
  const FakePath path(bin.str());
  // The generous time limit makes sure that the size bound is what acts here, and not the clock.
  auto outcome = run_with_limit({"floods"}, std::chrono::seconds(10));
  ASSERT_TRUE(std::holds_alternative<Outcome::Success>(outcome.value));
  // Output beyond the bound is cut and the run still counts as a success, so the size is exactly
  // the limit.
  EXPECT_EQ(std::get<Outcome::Success>(outcome.value).out.size(), kMaxChildOutputBytes);
}

// Stands in for the real runner: it gives a prepared answer and records each argument list, so no
// docker is needed.
struct FakeRunner final : CommandRunner {
  Outcome answer;
  std::vector<Strings> calls;
  Outcome run(const Strings& argv) override {
    calls.push_back(argv);
    return answer;
  }
};

TEST(ContextSources, RuntimeLinesAndFailSoftSources) {
  FakeRunner runner;
  runner.answer = {Outcome::Success{"node:20\r\n\n  redis:7  \n"}};
  // Each line is trimmed, which also removes the CR, and empty lines are dropped; the four line
  // pieces leave two names.
  EXPECT_EQ(runtime_source_collect(runner), (Strings{"node:20", "redis:7"}));
  // The exact arguments are compared, because the reader depends on the one-name-per-line format
  // asked for here.
  EXPECT_EQ(runner.calls.front(),
            (Strings{"docker", "image", "ls", "--format", "{{.Repository}}:{{.Tag}}"}));
  runner.answer = {Outcome::NonZeroExit{}};
  // A failing docker, for instance one whose daemon is not running, gives no facts instead of an
  // error.
  EXPECT_TRUE(runtime_source_collect(runner).empty());

  TempDir dir;
  write_file(dir.path() / "package.json", R"({"scripts": {"dev": "vite"}})");
  ContextSources sources;
  // A blank record is enough: the check is only that history given by the caller survives the
  // defaults and the collecting.
  sources.history.push_back(completer::HistoryRecord{});
  sources = std::move(sources).with_default_providers();
  // Two sources are replaced after the defaults are filled in, so that the defaults cannot
  // overwrite them. Scripts keep the default and are read from the package.json above.
  sources.vcs = [](const std::filesystem::path&) -> Result<Strings> { return fail("broken"); };
  sources.runtime = [](const std::filesystem::path&) -> Result<Strings> {
    return Strings{"img:1"};
  };
  const auto facts = collect_context(std::move(sources), dir.path());
  EXPECT_EQ(facts.history.size(), 1u);
  EXPECT_EQ(facts.scripts, (Scripts{{"dev", "vite"}}));
  // The failing source leaves its own list empty while the other lists are still filled.
  EXPECT_TRUE(facts.vcs_facts.empty());
  EXPECT_EQ(facts.runtime_facts, Strings{"img:1"});
  // Sources that were never set are skipped, although the folder does hold a package.json.
  const auto none = collect_context(ContextSources{}, dir.path());
  EXPECT_TRUE(none.scripts.empty() && none.runtime_facts.empty() && none.vcs_facts.empty());
}

}  // namespace
}  // namespace quorvane::commands
