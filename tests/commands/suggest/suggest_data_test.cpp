// The shell kind, the built-in generator table and completion specs, and the
// readers of both formats.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "commands/shell_kind.hpp"
#include "commands/suggest_generators.hpp"

namespace quorvane::commands {
namespace {

TEST(ShellKind, DetectsTheFamilyFromTheEndOfTheText) {
  // Case is ignored and the end of the text decides, so a full path works but "/bin/bash/" does
  // not. The short name "cmd" counts only when it is the whole text, while "cmd.exe" may end a
  // path; this keeps "xcmd" out. "sh" and "csh" stay unknown although they share an ending with
  // supported shells.
  const struct {
    const char* shell;
    ShellKind kind;
  } cases[] = {
      {"pwsh", ShellKind::kPowerShell},
      {"PowerShell.exe", ShellKind::kPowerShell},
      {R"(C:\Program Files\PowerShell\7\pwsh.exe)", ShellKind::kPowerShell},
      {R"(C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe)", ShellKind::kPowerShell},
      {"Bash.EXE", ShellKind::kBash},
      {"/bin/bash", ShellKind::kBash},
      {"fish.exe", ShellKind::kFish},
      {"/usr/bin/fish", ShellKind::kFish},
      {"zsh", ShellKind::kZsh},
      {"/usr/bin/zsh", ShellKind::kZsh},
      {"sh", ShellKind::kUnknown},
      {"nu", ShellKind::kUnknown},
      {"", ShellKind::kUnknown},
      {"csh", ShellKind::kUnknown},
      {"cmd", ShellKind::kCmd},
      {"CMD", ShellKind::kCmd},
      {"xcmd", ShellKind::kUnknown},
      {R"(C:\Windows\System32\cmd.exe)", ShellKind::kCmd},
      {R"(C:\x\cmd)", ShellKind::kUnknown},
      {"/bin/bash/", ShellKind::kUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    EXPECT_EQ(detect_shell_kind(c.shell), c.kind);
  }
  // These names end up in the messages shown to the user, such as the installer's refusal, so
  // changing them changes that text too.
  EXPECT_EQ(shell_display_name(ShellKind::kCmd), "cmd.exe");
  EXPECT_EQ(shell_display_name(ShellKind::kUnknown), "an unknown shell");
}

TEST(GeneratorTable, BuiltInTextReadsIntoTheTwelveGenerators) {
  // The exact byte count pins the built-in text. Any edit to it, even a blank, needs a new number
  // here.
  EXPECT_EQ(builtin_generator_table().size(), 1396u);
  auto table = read_generator_table(builtin_generator_table());
  ASSERT_TRUE(table) << table.error().text;
  using P = Parser::Type;
  // Parser fields are the type, a JSON pointer or YAML section, a pattern and a group. A type that
  // does not use a field leaves it empty or 0, and the comparison covers those fields as well.
  const GeneratorTable expected{
      {"package-scripts", FileParseProvider{{"package.json"}, {P::kJsonKeys, "/scripts", "", 0}}},
      {"compose-services", FileParseProvider{{"docker-compose.yml", "docker-compose.yaml",
                                              "compose.yml", "compose.yaml"},
                                             {P::kYamlKeys, "services", "", 0}}},
      {"dockerfiles", FileParseProvider{{"Dockerfile", "Dockerfile.*", "*.Dockerfile"},
                                        {P::kFilePath, "", "", 0}}},
      {"make-targets",
       FileParseProvider{{"Makefile", "makefile", "GNUmakefile"}, {P::kMakeTargets, "", "", 0}}},
      {"git-branches", GitProvider{GitQuery::kBranches}},
      {"git-tags", GitProvider{GitQuery::kTags}},
      {"git-remotes", GitProvider{GitQuery::kRemotes}},
      {"git-modified-files", GitProvider{GitQuery::kModifiedFiles}},
      {"git-unstaged-files", GitProvider{GitQuery::kUnstagedFiles}},
      {"docker-images",
       SubprocessProvider{{"docker", "images", "--format", "{{.Repository}}:{{.Tag}}"}, "docker"}},
      {"docker-containers",
       SubprocessProvider{{"docker", "ps", "--format", "{{.Names}}"}, "docker"}},
      {"docker-containers-all",
       SubprocessProvider{{"docker", "ps", "-a", "--format", "{{.Names}}"}, "docker"}},
  };
  EXPECT_EQ(*table, expected);
  // The ready-made table must hold as many entries as the text; a failed read would otherwise show
  // up only as missing suggestions.
  EXPECT_EQ(default_providers().size(), 12u);
}

TEST(GeneratorTable, ReadingRules) {
  // Repetition is judged by whether the key is known: "x" twice is skipped both times, but "query"
  // twice is refused even with equal values. Empty lists of files or arguments are accepted at
  // this stage. A group must be a whole number from 0 up, so -1 and 1.5 both fail. The last row
  // has stray text after a complete entry.
  const struct {
    const char* text;
    bool reads;
  } cases[] = {
      // Unknown keys are skipped, the tag may stand anywhere.
      {R"({"g": {"query": "tags", "extra": {"deep": [1]}, "kind": "git"}})", true},
      {R"({"g": {"kind": "file_parse", "files": [], "parser": {"type": "lines", "pointer": "/x"}}})",
       true},
      {R"({"g": {"kind": "subprocess", "argv": [], "requires": "x", "parse": {"type": "lines"}}})",
       true},
      {R"({"g": {"kind": "git", "query": "tags", "x": 1, "x": 2}})", true},
      {R"({"g": {"kind": "file_parse", "files": ["a"], "parser": {"type": "regex", "pattern": ".", "group": 0}}})",
       true},
      // Missing fields, unknown names, wrong types, repeated known keys.
      {R"({"g": {"kind": "subprocess", "argv": ["x"], "parse": {"type": "lines"}}})", false},
      {R"({"g": {"kind": "file_parse", "files": ["a"]}})", false},
      {R"({"g": {"kind": "git", "query": "stashes"}})", false},
      {R"({"g": {"kind": "svn", "query": "tags"}})", false},
      {R"({"g": {"kind": "file_parse", "files": ["a"], "parser": {"type": "toml_keys"}}})", false},
      {R"({"g": {"kind": "file_parse", "files": ["a"], "parser": {"type": "regex", "pattern": ".", "group": -1}}})",
       false},
      {R"({"g": {"kind": "file_parse", "files": ["a"], "parser": {"type": "regex", "pattern": ".", "group": 1.5}}})",
       false},
      {R"({"g": {"kind": "file_parse", "files": "a", "parser": {"type": "lines"}}})", false},
      {R"({"g": {"kind": "git", "query": "tags", "query": "tags"}})", false},
      {R"({"g": {"kind": "git", "kind": "git", "query": "tags"}})", false},
      {R"({"g": {"kind": "subprocess", "argv": [], "requires": "x", "parse": {"type": "words"}}})",
       false},
      {R"([])", false},
      {R"({"g": {"kind": "git", "query": "tags"}} x)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // One bad entry fails the whole table; there is no partial result.
    EXPECT_EQ(read_generator_table(c.text).has_value(), c.reads);
  }
  // Generator names follow another rule than the fields inside an entry: a repeated name is
  // allowed and the later entry replaces the earlier, so "g" ends as remotes and not tags.
  auto twice = read_generator_table(
      R"({"g": {"kind": "git", "query": "tags"}, "g": {"kind": "git", "query": "remotes"}})");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->at("g"), ProviderKind{GitProvider{GitQuery::kRemotes}});
}

// Walks every subcommand at any depth.
void each_subcommand(const std::vector<completer::Subcommand>& subs,
                     const std::function<void(const completer::Subcommand&, int)>& f,
                     int depth = 1) {
  for (const auto& s : subs) {
    // A parent is visited before its children, and direct subcommands of a spec have depth 1.
    f(s, depth);
    each_subcommand(s.subcommands, f, depth + 1);
  }
}

TEST(BuiltinSpecs, AllNineLoadWithDescriptionsAndKnownGenerators) {
  completer::SpecRegistry registry;
  EXPECT_EQ(load_builtin_specs(registry, builtin_spec_table()), 9u);
  // Only direct subcommands are counted, not nested ones. Adding one to a spec means raising its
  // number here. For make there are none, so the walk below visits nothing.
  const std::pair<const char*, std::size_t> counts[] = {
      {"git", 18}, {"docker", 13}, {"pnpm", 12},    {"npm", 13}, {"yarn", 10},
      {"bun", 11}, {"cargo", 13},  {"kubectl", 12}, {"make", 0}};
  const auto& generators = default_providers();
  for (const auto& [name, subcommands] : counts) {
    SCOPED_TRACE(name);
    const auto* spec = registry.find(name);
    // The spec is used through this pointer from here on, so a missing one has to end the test.
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->subcommands.size(), subcommands);
    ASSERT_TRUE(spec->description);
    auto check_generators = [&](const std::vector<std::string>& names) {
      // A generator named in a spec is only a string. A name absent from the provider table would
      // load without complaint and then have nothing to run, so each one is looked up here.
      for (const auto& g : names) EXPECT_TRUE(generators.count(g)) << g;
    };
    auto check_options = [&](const std::vector<completer::Option_>& options) {
      for (const auto& o : options) {
        // The order of the tests matters: the optional must hold a value before it is read, and
        // back() is undefined on an empty string. Descriptions are written without a closing full
        // stop.
        EXPECT_TRUE(o.description && !o.description->empty() && o.description->back() != '.')
            << o.names.front();
        check_generators(o.arg_generators);
      }
    };
    check_generators(spec->arg_generators);
    check_options(spec->options);
    // The walk reaches nested subcommands too, so their generators and options are held to the
    // same rules as the top level.
    each_subcommand(spec->subcommands, [&](const completer::Subcommand& s, int depth) {
      // Only the nested compose subcommands go without a description.
      EXPECT_EQ(s.description.has_value(), depth == 1) << s.name;
      check_generators(s.arg_generators);
      check_options(s.options);
    });
  }
  EXPECT_TRUE(registry.find("pnpm")->arg_generators_in_subcommand_slot);
  EXPECT_FALSE(registry.find("make")->arg_generators_in_subcommand_slot);
  // The index relies on the order in the git spec. A subcommand inserted before the third place
  // breaks this check without any alias being wrong.
  EXPECT_EQ(registry.find("git")->subcommands[2].aliases, std::vector<std::string>{"co"});
}

TEST(BuiltinSpecs, ABrokenEntryIsLeftOutAndALaterNameWins) {
  // Entry b repeats a known field and entry c gives text where true or false is required, so both
  // are dropped. The unknown key in d is skipped and does no harm.
  const std::pair<std::string_view, std::string_view> table[] = {
      {"a", R"({"name": "x", "description": "first"})"},
      {"b", R"({"name": "y", "name": "y"})"},
      {"c", R"({"name": "z", "options": [{"names": ["-q"], "takes_argument": "true"}]})"},
      {"d", R"({"name": "x", "description": "second", "extra": {"nested": true}})"},
  };
  completer::SpecRegistry registry;
  // The return value counts entries that loaded, not names. Entries a and d both load, which gives
  // 2, but both are called "x", so the registry holds 1.
  EXPECT_EQ(load_builtin_specs(registry, table), 2u);
  EXPECT_EQ(registry.size(), 1u);
  // Lookup goes by the name inside the JSON, not by the label in the table, and the later entry
  // has replaced the first.
  EXPECT_EQ(registry.find("x")->description, "second");
}

}  // namespace
}  // namespace quorvane::commands
