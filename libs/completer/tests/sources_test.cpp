/*
 * Checks what the candidate builders return for fixed inputs: completion specs, environment
 * variable names, aliases, package scripts and docker images. The lists are mostly compared
 * through rows(), which keeps display and description, so one comparison also covers order and
 * length; kind, tier, score and source are checked separately. The subcommand and option tests
 * draw on git_spec(), so a change to that fixture changes the lists expected here.
 */
#include "completer/sources.hpp"

#include <gtest/gtest.h>

#include "spec_fixture.hpp"

namespace quorvane::completer {
namespace {

using testing_support::git_spec;

// The stream operator lets a failed comparison print readable rows. An absent description prints
// as "-", though equality still tells it apart from a real "-".
struct Row {
  std::string display;
  std::optional<std::string> description;
  friend bool operator==(const Row&, const Row&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << r.display << " (" << r.description.value_or("-") << ")";
  }
};
// Callers see only display and description, so the check that value equals display is made here
// for them. EXPECT_EQ does not stop the loop, so a mismatch still yields the full list.
std::vector<Row> rows(const std::vector<Candidate>& candidates) {
  std::vector<Row> out;
  for (const auto& c : candidates) {
    EXPECT_EQ(c.display, c.value);
    out.push_back(Row{c.display, c.description});
  }
  return out;
}

// An alias comes right after its own subcommand, not at the end of the list. Its description joins
// the target's name and description; stash has no description, so "st" reads just "alias for
// stash", with no dash.
TEST(SpecSource, SubcommandsThenTheirAliases) {
  const auto candidates = sources::spec::subcommand_candidates(git_spec());
  EXPECT_EQ(rows(candidates), (std::vector<Row>{{"status", "Show the working tree status"},
                                                {"commit", "Record changes"},
                                                {"checkout", "Switch branches"},
                                                {"co", "alias for checkout \u2014 Switch branches"},
                                                {"stash", std::nullopt},
                                                {"st", "alias for stash"}}));
  for (const auto& c : candidates) {
    EXPECT_EQ(c.source.text, "spec:git");
    EXPECT_EQ(c.kind, SuggestKind::kSubcommand);
    EXPECT_EQ(c.tier, PriorityTier::kDefault);
    EXPECT_EQ(c.context_score, 0);
  }
}

TEST(SpecSource, OptionsOfTheReachedLevelOnly) {
  const auto spec = git_spec();
  // The words of stash_pop go through the alias "st", so reaching --index proves that aliases are
  // followed on the way down.
  const std::vector<std::string> none, commit{"commit"}, stash_pop{"st", "pop"}, bad{"nope"};
  EXPECT_EQ(rows(sources::spec::option_candidates(spec, none)),
            (std::vector<Row>{{"--version", "Print the version"}, {"-C", "Run in a folder"}}));
  EXPECT_EQ(rows(sources::spec::option_candidates(spec, commit)),
            (std::vector<Row>{{"-m", "Commit message"},
                              {"--message", "Commit message"},
                              {"-a", "Stage everything"},
                              {"--all", "Stage everything"}}));
  EXPECT_EQ(rows(sources::spec::option_candidates(spec, stash_pop)),
            (std::vector<Row>{{"--index", std::nullopt}}));
  // A word that matches no subcommand leaves the walk at the top level, which gives --version and
  // -C.
  EXPECT_EQ(sources::spec::option_candidates(spec, bad).size(), 2u);  // the completion spec's own
  EXPECT_EQ(sources::spec::option_candidates(spec, commit)[0].kind, SuggestKind::kFlag);
}

TEST(SpecSource, Tags) {
  for (const char* known :
       {"git", "npm", "bun", "pnpm", "yarn", "make", "cargo", "docker", "kubectl"})
    EXPECT_EQ(sources::spec::source_tag(known).text, std::string("spec:") + known);
  // The match is case-sensitive, and a name without a tag of its own falls back to kSourceSpec, as
  // "Git" and "helm" do.
  EXPECT_EQ(sources::spec::source_tag("Git"), kSourceSpec);
  EXPECT_EQ(sources::spec::source_tag("helm"), kSourceSpec);
}

TEST(SmallSources, KindsTiersAndScores) {
  const std::vector<std::string> env{"HOME", "PATH"};
  const auto vars = sources::env::candidates(env);
  EXPECT_EQ(rows(vars), (std::vector<Row>{{"$HOME", std::nullopt}, {"$PATH", std::nullopt}}));
  EXPECT_EQ(vars[0].kind, SuggestKind::kEnvVar);
  EXPECT_EQ(vars[0].source, kSourceEnv);

  const std::vector<std::pair<std::string, std::string>> aliases{{"ll", "ls -l"}};
  const auto alias = sources::alias::candidates(aliases);
  EXPECT_EQ(rows(alias), (std::vector<Row>{{"ll", "ls -l"}}));
  EXPECT_EQ(alias[0].kind, SuggestKind::kAlias);
  EXPECT_EQ(alias[0].tier, PriorityTier::kDefault);

  const std::vector<std::pair<std::string, std::string>> scripts{{"dev", "vite"}};
  // The caller picks the kind of a script candidate; tier, score and source must stay the same for
  // both kinds.
  for (const auto kind : {SuggestKind::kSubcommand, SuggestKind::kArgument}) {
    const auto s = sources::project::script_candidates(scripts, kind);
    EXPECT_EQ(rows(s), (std::vector<Row>{{"dev", "vite"}}));
    EXPECT_EQ(s[0].kind, kind);
    EXPECT_EQ(s[0].tier, PriorityTier::kContext);
    EXPECT_EQ(s[0].context_score, 400);
    EXPECT_EQ(s[0].source, kSourcePackageScript);
  }

  const std::vector<std::string> images{"redis:7"};
  const auto docker = sources::runtime::docker_image_candidates(images);
  EXPECT_EQ(rows(docker), (std::vector<Row>{{"redis:7", std::nullopt}}));
  EXPECT_EQ(docker[0].context_score, 400);
  EXPECT_EQ(docker[0].tier, PriorityTier::kContext);
  EXPECT_EQ(docker[0].kind, SuggestKind::kArgument);
  EXPECT_TRUE(sources::runtime::docker_image_candidates({}).empty());
}

}  // namespace
}  // namespace quorvane::completer
