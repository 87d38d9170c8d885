/*
 * Works with GitHub pull requests by running git and the gh program in the repository's folder and
 * reading what they print. Creating one ends in an address for the caller to open: that of the
 * pull request already open, or of GitHub's compare page, after a push if the branch had no
 * upstream. The operations that take a repository path check it before they start a program.
 */
#include "commands/git_pull_requests.hpp"

#include "commands/git_checks.hpp"
#include "commands/git_runner.hpp"
#include "commands/git_status.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::commands {
namespace {

// An error means gh could not be run to its end; a gh that ran and failed comes back as an
// outcome, so callers must test exit_code as well. No input is passed, so gh has nobody to ask.
Result<ProgramOutcome> run_gh(const std::string& repo_path, std::vector<std::string> args) {
  return run_program(ProgramCall{"gh", std::move(args), repo_path, std::nullopt, {}});
}

// A missing key, a value that is not a string and a `v` that is not an object all give nothing, so
// callers need not check the shape first.
std::optional<std::string> text_at(const json::Value& v, const char* key) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// "#", "?", "%" and the like in a branch name would change the address.
std::string encode_branch(std::string_view name) {
  // "fix/a#1" becomes "fix/a%231": the slash stays, and "#" is byte 0x23. Text beyond ASCII is
  // encoded byte by byte; the loop's unsigned char keeps those bytes from turning into negative
  // indexes.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

// Only the branch names are encoded; `repo_url` goes in as it stands. "expand=1" makes GitHub show
// the form already opened.
std::string compare_address(std::string_view repo_url, std::string_view base, std::string_view branch) {
  return std::string(repo_url) + "/compare/" + encode_branch(base) + "..." + encode_branch(branch) + "?expand=1";
}

Result<std::string> git_create_pr(std::string repo_path) {
  if (auto ok = validate_repo_path(repo_path); !ok) return tl::unexpected(ok.error());
  using Kind = GitArgv::Kind;
  auto head = run_git(repo_path, GitArgv(Kind::kBackground).word("rev-parse").word("--abbrev-ref").word("HEAD"));
  if (!head) return tl::unexpected(head.error());
  const std::string branch(runtime::trim_white_space(*head));
  // For a detached HEAD, rev-parse prints the word "HEAD" itself instead of a branch name.
  if (branch.empty() || branch == "HEAD") return fail("Cannot create PR from detached HEAD");
  auto upstream =
      run_git(repo_path, GitArgv(Kind::kBackground).word("rev-parse").word("--abbrev-ref").word("@{upstream}"));
  // A failed lookup is taken to mean that the branch has no upstream. The push's "-u" records one,
  // so the next call skips this step.
  if (!upstream) {
    auto pushed = run_git(repo_path, GitArgv(Kind::kRemote).word("push").word("-u").refs({"origin", branch}));
    if (!pushed) return fail("Failed to push branch: " + pushed.error().text);
  }
  // gh also shows a closed or merged pull request of the branch, hence the test for "OPEN". A
  // failure here is no error, since having no pull request yet is the usual case; the compare page
  // follows.
  if (auto open = run_gh(repo_path, {"pr", "view", "--json", "url,state"}); open && open->exit_code == 0) {
    auto value = json::parse(open->out);
    if (value && text_at(*value, "state") == "OPEN") {
      if (auto url = text_at(*value, "url")) return *url;
    }
  }
  auto repo = run_gh(repo_path, {"repo", "view", "--json", "url,defaultBranchRef"});
  if (!repo) return fail("Failed to get repo info: " + repo.error().text);
  if (repo->exit_code != 0)
    return fail("Failed to get GitHub repo info. Is gh authenticated? Run `gh auth login` to sign in.");
  auto info = json::parse(repo->out);
  if (!info) return fail("Failed to parse repo info: " + info.error().text);
  const std::string url = text_at(*info, "url").value_or("");
  std::string base = "main";
  if (info->is_object()) {
    if (auto ref = info->find("defaultBranchRef"); ref != info->end()) base = text_at(*ref, "name").value_or("main");
  }
  invalidate_status_cache(repo_path);
  return compare_address(url, base, branch);
}

Result<void> git_merge_pr(std::string repo_path, MergeStrategy strategy) {
  if (auto ok = validate_repo_path(repo_path); !ok) return ok;
  const char* flag = strategy == MergeStrategy::kSquash ? "--squash"
                     : strategy == MergeStrategy::kMerge ? "--merge"
                                                          : "--rebase";
  auto merged = run_gh(repo_path, {"pr", "merge", flag});
  if (!merged) return fail("Failed to merge PR: " + merged.error().text);
  if (merged->exit_code == 0) {
    invalidate_status_cache(repo_path);
    return {};
  }
  // gh's exit code does not tell the reasons apart, so its wording is searched; a message with
  // neither phrase is passed on in full.
  const std::string err = runtime::lossy_utf8(merged->err);
  if (err.find("not mergeable") != std::string::npos || err.find("blocked") != std::string::npos)
    return fail("PR cannot be merged. Check for merge conflicts or required status checks.");
  return fail("Failed to merge PR: " + err);
}

Result<std::optional<PrStatusInfo>> git_get_pr_status(std::string repo_path) {
  if (auto ok = validate_repo_path(repo_path); !ok) return tl::unexpected(ok.error());
  auto shown = run_gh(repo_path, {"pr", "view", "--json", "number,title,state,url,reviewDecision"});
  // No pull request, no gh and no sign-in all look the same to the caller: an empty answer. Only a
  // rejected path is an error.
  if (!shown || shown->exit_code != 0) return std::optional<PrStatusInfo>();
  auto value = json::parse(runtime::lossy_utf8(shown->out));
  if (!value) return std::optional<PrStatusInfo>();
  auto info = json::decode<PrStatusInfo>(*value);
  if (!info) return std::optional<PrStatusInfo>();
  return std::optional<PrStatusInfo>(std::move(*info));
}

}  // namespace quorvane::commands
