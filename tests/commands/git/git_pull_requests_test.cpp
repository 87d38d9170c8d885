// Pull requests through a fake gh on PATH that records its argv and answers
// from files the test writes.
#include "commands/git_pull_requests.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands/git_commands.hpp"
#include "commands/git_status.hpp"
#include "git_fixture.hpp"

namespace quorvane::commands {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Repo;
using testing::TempDir;

// Stands in for gh. It logs its arguments as one line in calls, then builds a key from the first,
// second and fourth words, with each character outside letters, digits and underscore turned into
// an underscore. So "pr view --json url,state" becomes pr_view_url_state; the third word is left
// out. Files named after the key supply standard error, standard output and the exit code, and a
// missing code file means exit 0.
constexpr const char* kFakeGh = R"sh(#!/bin/sh
d="$FAKE_GH_DIR"
for a in "$@"; do printf '%s ' "$a" >> "$d/calls"; done
printf '\n' >> "$d/calls"
key=$(printf '%s_%s_%s' "$1" "$2" "$4" | tr -c 'a-zA-Z0-9_' '_')
[ -f "$d/$key.err" ] && cat "$d/$key.err" >&2
[ -f "$d/$key.out" ] && cat "$d/$key.out"
exit "$(cat "$d/$key.code" 2>/dev/null || echo 0)"
)sh";

// These keys must match what the script derives from the real command lines, so a change to the
// --json field list in the code under test needs the same change here.
constexpr const char* kOpenQuery = "pr_view_url_state";
constexpr const char* kRepoQuery = "repo_view_url_defaultBranchRef";
constexpr const char* kStatusQuery = "pr_view_number_title_state_url_reviewDecision";
// Ends in an underscore because "pr merge --squash" has no fourth word. The strategy flag is the
// third, so one answer serves the three strategies.
constexpr const char* kMerge = "pr_merge_";

// The fixture changes PATH for the whole process, so SetUp and TearDown must stay a pair.
class PullRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_file(bin_.path() / "gh", kFakeGh);
    ::chmod((bin_.path() / "gh").c_str(), 0755);
    // Copied before PATH is changed. The fake's folder goes in front, so it is found before any
    // installed gh, while git is still found in the folders behind it.
    saved_path_ = std::getenv("PATH");
    ::setenv("PATH", (bin_.str() + ":" + saved_path_).c_str(), 1);
    ::setenv("FAKE_GH_DIR", bin_.str().c_str(), 1);
    testing::git_in(remote_.path(), {"init", "-q", "--bare", "-b", "main"});
    repo_.git({"remote", "add", "origin", remote_.str()});
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    ::unsetenv("FAKE_GH_DIR");
  }
  // Writes the three files on each call, so an answer with default arguments also clears the exit
  // code and error text of an earlier one for the same key.
  void answer(const std::string& key, const std::string& out, int code = 0, const std::string& err = "") {
    testing::write_file(bin_.path() / (key + ".out"), out);
    testing::write_file(bin_.path() / (key + ".code"), std::to_string(code));
    testing::write_file(bin_.path() / (key + ".err"), err);
  }
  // Reading the log also deletes it, so a second call reports just the commands run since the
  // first.
  std::vector<std::string> calls() {
    std::vector<std::string> lines;
    const std::string text = testing::read_file(bin_.path() / "calls");
    for (auto line : split_lines(text)) lines.emplace_back(line);
    std::filesystem::remove(bin_.path() / "calls");
    return lines;
  }
  // The rest of PATH stays as it was, so a "No such file or directory" answer also needs those
  // folders to hold no gh.
  void without_gh() { std::filesystem::remove(bin_.path() / "gh"); }

  TempDir bin_;
  TempDir remote_;
  Repo repo_;
  std::string saved_path_;
};

TEST_F(PullRequests, ANewBranchIsPushedThenTheCompareAddressIsEncoded) {
  ASSERT_TRUE(git_create_branch(repo_.str(), "feature/x#1"));
  // Exit code 1 from the open query counts as "no pull request yet" and the flow goes on to the
  // repository query.
  answer(kOpenQuery, "", 1, "no pull requests found");
  answer(kRepoQuery, R"({"url":"https://example.com/o/r","defaultBranchRef":{"name":"develop"}})");
  auto url = git_create_pr(repo_.str());
  ASSERT_TRUE(url) << url.error().text;
  // The slash in the branch name stays and "#" becomes %23, since a bare "#" would start the URL
  // fragment and cut the name short.
  EXPECT_EQ(*url, "https://example.com/o/r/compare/develop...feature/x%231?expand=1");
  EXPECT_THAT(calls(), ElementsAre("pr view --json url,state ", "repo view --json url,defaultBranchRef "));
  // The push set the upstream on origin.
  EXPECT_EQ(repo_.git({"rev-parse", "--abbrev-ref", "@{upstream}"}), "origin/feature/x#1\n");
}

TEST_F(PullRequests, AnOpenPullRequestIsAnsweredAndOthersGetTheComparePage) {
  // With the branch pushed and the status cached beforehand, the check further down can tell
  // whether answering an existing pull request touched the cache.
  ASSERT_TRUE(git_push(repo_.str(), true));
  ASSERT_TRUE(get_changes_status(repo_.str()));
  answer(kOpenQuery, R"( {"url":"https://example.com/pr/7","state":"OPEN"} )");
  EXPECT_EQ(git_create_pr(repo_.str()), "https://example.com/pr/7");
  EXPECT_TRUE(status_cache().get(repo_.str()));  // kept on this path
  EXPECT_EQ(repo_.git({"ls-remote", "--heads", remote_.str()}).empty(), false);

  struct Case {
    std::string open, repo, expected;
  };
  // Row one: a state other than OPEN falls through to the compare page, and a missing default
  // branch becomes main. Row two: lower-case "open" is no match, and a missing url leaves the
  // address without its front part. Row three: an answer that is not JSON is passed over, and a
  // null default branch becomes main too.
  const Case cases[] = {
      {R"({"url":"https://example.com/pr/7","state":"MERGED"})", R"({"url":"U"})", "U/compare/main...main?expand=1"},
      {R"({"state":"open"})", R"({"defaultBranchRef":{"name":"trunk"}})", "/compare/trunk...main?expand=1"},
      {"not json", R"({"url":"U","defaultBranchRef":null})", "U/compare/main...main?expand=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open);
    answer(kOpenQuery, c.open);
    answer(kRepoQuery, c.repo);
    EXPECT_EQ(git_create_pr(repo_.str()), c.expected);
  }
  // A failing open query is tolerated, but a failing repository query ends the call with the
  // sign-in hint, whatever gh itself printed.
  answer(kOpenQuery, "", 1);
  answer(kRepoQuery, "", 4, "not logged in");
  EXPECT_EQ(git_create_pr(repo_.str()).error().text,
            "Failed to get GitHub repo info. Is gh authenticated? Run `gh auth login` to sign in.");
  answer(kRepoQuery, "{broken");
  EXPECT_THAT(git_create_pr(repo_.str()).error().text, ::testing::StartsWith("Failed to parse repo info: "));
}

TEST_F(PullRequests, DetachedHeadAndMissingGh) {
  repo_.git({"switch", "-q", "--detach"});
  EXPECT_EQ(git_create_pr(repo_.str()).error().text, "Cannot create PR from detached HEAD");
  // The detached HEAD is refused before gh is started at all.
  EXPECT_THAT(calls(), IsEmpty());
  repo_.git({"switch", "-q", "main"});
  without_gh();
  // The missing program already fails the open query, yet the error reported is that of the
  // repository query after it.
  EXPECT_EQ(git_create_pr(repo_.str()).error().text, "Failed to get repo info: No such file or directory");
  EXPECT_EQ(git_merge_pr(repo_.str(), MergeStrategy::kSquash).error().text,
            "Failed to merge PR: No such file or directory");
  // Unlike creating and merging, asking for the status without gh is a success holding no value.
  auto none = git_get_pr_status(repo_.str());
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
}

TEST_F(PullRequests, MergeByStrategyAndItsRefusals) {
  const std::pair<MergeStrategy, std::string> flags[] = {
      {MergeStrategy::kSquash, "pr merge --squash "},
      {MergeStrategy::kMerge, "pr merge --merge "},
      {MergeStrategy::kRebase, "pr merge --rebase "}};
  answer(kMerge, "merged\n");
  for (const auto& [strategy, argv] : flags) {
    ASSERT_TRUE(git_merge_pr(repo_.str(), strategy));
    EXPECT_THAT(calls(), ElementsAre(argv));
  }
  // The first two texts map to the friendly message. Capitalised "Blocked" does not, so the match
  // is case-sensitive, and unmatched text is passed on after the prefix, even when empty.
  const std::pair<std::string, std::string> refusals[] = {
      {"Pull request is not mergeable: conflicts", "PR cannot be merged. Check for merge conflicts or required status checks."},
      {"merge is blocked by review", "PR cannot be merged. Check for merge conflicts or required status checks."},
      {"Blocked", "Failed to merge PR: Blocked"},
      {"", "Failed to merge PR: "}};
  for (const auto& [err, expected] : refusals) {
    answer(kMerge, "", 1, err);
    EXPECT_EQ(git_merge_pr(repo_.str(), MergeStrategy::kMerge).error().text, expected);
  }
}

TEST_F(PullRequests, StatusIsARecordOrNull) {
  answer(kStatusQuery, R"({"number":12,"title":"T","state":"OPEN","url":"U","reviewDecision":"","extra":1})");
  auto shown = git_get_pr_status(repo_.str());
  ASSERT_TRUE(shown && *shown);
  EXPECT_EQ((*shown)->number, 12u);
  // An empty review decision stays an empty string, while an absent field, as in the next answer,
  // becomes nullopt. Unknown fields such as "extra" are ignored.
  EXPECT_EQ((*shown)->review_decision, "");
  answer(kStatusQuery, R"({"number":12,"title":"T","state":"OPEN","url":"U"})");
  EXPECT_EQ((*git_get_pr_status(repo_.str()))->review_decision, std::nullopt);
  // A record without its title, JSON that is no object, and a failing gh each give success with no
  // value. A bad repository path, checked last, is still an error.
  for (const auto& [out, code] : std::vector<std::pair<std::string, int>>{
           {R"({"number":12,"state":"OPEN","url":"U"})", 0}, {"[]", 0}, {"", 1}}) {
    answer(kStatusQuery, out, code);
    auto r = git_get_pr_status(repo_.str());
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, std::nullopt) << out;
  }
  EXPECT_EQ(git_get_pr_status(repo_.str() + "/x").error().text, "Path does not exist: " + repo_.str() + "/x");
}

}  // namespace
}  // namespace quorvane::commands
