/*
 * Turns each request into a git argument list, runs it and maps the outcome to a result. Most
 * calls that change the repository go through run_and_invalidate, which runs git first and then
 * drops the cached status. Hunk staging and clone call run_program directly, the first to feed a
 * patch on standard input, the second because there is no repository folder yet. The parsers at
 * the end turn git's line output into records and start nothing themselves.
 */
#include <sys/stat.h>

#include <iostream>

#include "commands/git_checks.hpp"
#include "commands/git_commands.hpp"
#include "commands/git_diff.hpp"
#include "commands/git_runner.hpp"
#include "commands/git_status.hpp"
#include "libgit2.hpp"
#include "repository_state.hpp"
#include "runtime/blocking.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::commands {
namespace {

using Kind = GitArgv::Kind;

// Runs git and, on success, drops the cache entry of the folder.
Result<std::string> run_and_invalidate(const std::string& repo_path, const GitArgv& argv) {
  auto out = run_git(repo_path, argv);
  // Must come after git has ended: a status read begun while git was running then holds an older
  // ticket, and the cache will not store its result.
  if (out) invalidate_status_cache(repo_path);
  return out;
}

// For commands whose caller needs only success or the error text; git's output is dropped.
Result<void> as_unit(const Result<std::string>& r) {
  if (!r) return tl::unexpected(r.error());
  return {};
}

// True when the folder opens as a repository whose index holds no entry.
bool index_is_empty(const std::string& repo_path) {
  auto repo = lg::open_exact(repo_path);
  // A folder that does not open counts as not empty, so the caller still runs git checkout and its
  // error is what gets reported.
  if (!repo) return false;
  git_index* raw = nullptr;
  if (git_repository_index(&raw, repo->get()) != 0) return false;
  lg::Index index(raw);
  return git_index_entrycount(raw) == 0;
}

}  // namespace

// The views point into `text`, which must outlive them. "a\r\n\nb" gives "a", "" and "b"; the
// empty line is kept because the worktree parser reads it as the end of a record. A "\r" on a last
// line without "\n" stays.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// --- staging, commit, discard ------------------------------------------------

Result<void> git_stage_file(std::string repo_path, std::string file_path) {
  if (auto ok = validate_relative_path(file_path); !ok) return ok;
  // For a tracked file that is gone from the folder, add stages the deletion.
  return as_unit(run_and_invalidate(repo_path, GitArgv().word("add").paths({file_path})));
}

Result<void> git_unstage_file(std::string repo_path, std::string file_path) {
  if (auto ok = validate_relative_path(file_path); !ok) return ok;
  // With a path, reset changes only the index entry; the working file keeps its content.
  return as_unit(
      run_and_invalidate(repo_path, GitArgv().word("reset").word("HEAD").paths({file_path})));
}

// `hunk_index` counts in the diff as it is at this moment, not as it was when the caller last
// showed it. Once hunk 0 of three is staged, the former hunk 1 is hunk 0, so callers need a new
// diff between two calls.
Result<void> git_stage_hunk(std::string repo_path, std::string file_path, Usize hunk_index) {
  if (auto ok = validate_relative_path(file_path); !ok) return ok;
  // The lambda takes copies because repo_path is still needed below.
  auto patch = runtime::run_blocking<std::string>(
      [repo = repo_path, file = file_path, index = hunk_index.value] {
        return build_hunk_patch(repo, file, index);
      });
  if (!patch) return tl::unexpected(patch.error());
  // "-" makes git apply read the patch from standard input, and --cached changes the index without
  // touching the working file.
  ProgramCall call =
      GitArgv().word("apply").word("--cached").word("--recount").word("-").call(repo_path);
  call.input = std::move(*patch);
  auto outcome = run_program(call);
  if (!outcome) return fail("Failed to spawn git apply: " + outcome.error().text);
  // Looked at before the exit code: when both report trouble, the write failure is the one
  // answered.
  if (!outcome->input_error.empty())
    return fail("Failed to write patch to stdin: " + outcome->input_error);
  if (outcome->exit_code != 0)
    return fail("git apply failed: " + runtime::lossy_utf8(outcome->err));
  invalidate_status_cache(repo_path);
  return {};
}

Result<void> git_stage_all(std::string repo_path) {
  // Takes in new, changed and deleted files alike; ignored files stay out.
  return as_unit(run_and_invalidate(repo_path, GitArgv().word("add").word("-A")));
}

Result<void> git_unstage_all(std::string repo_path) {
  // A mixed reset: the index goes back to HEAD and the working files stay as they are.
  return as_unit(run_and_invalidate(repo_path, GitArgv().word("reset").word("HEAD")));
}

Result<std::string> git_commit(std::string repo_path, std::string message) {
  // git refuses a half-merged index as well, but in words about its own
  // commands; this is what the panel says beside its Commit button.
  if (const std::size_t n = count_conflicts(repo_path); n > 0)
    return fail("Resolve " + std::to_string(n) +
                (n == 1 ? " conflicted file" : " conflicted files") + " before committing");
  // The message directly follows -m, so one that begins with "-" is still text. A hook that
  // rejects the commit makes git exit non-zero, which comes back as an error.
  return run_and_invalidate(repo_path, GitArgv().word("commit").word("-m").value(message));
}

Result<void> git_discard_file(std::string repo_path, std::string file_path) {
  // The path goes after "--" as a literal pathspec, so a file named "-f"
  // is one to discard like any other.
  if (auto ok = validate_relative_path(file_path, LeadingDash::kAllowed); !ok) return ok;
  // Restores from the index, not from HEAD, so changes already staged survive. For an untracked
  // "notes.txt" this fails, the ls-files call below fails too, and only then does clean delete the
  // file.
  auto restored = run_git(repo_path, GitArgv().word("checkout").paths({file_path}));
  if (!restored) {
    // A tracked file git could not restore (another git holds the index):
    // its reason is the answer, and deleting the file would lose it.
    if (run_git(
            repo_path,
            GitArgv(Kind::kBackground).word("ls-files").word("--error-unmatch").paths({file_path})))
      return tl::unexpected(restored.error());
    // Not tracked: git cannot restore it, so it is deleted instead.
    auto cleaned = run_git(repo_path, GitArgv().word("clean").word("-f").paths({file_path}));
    if (!cleaned) return tl::unexpected(cleaned.error());
  }
  invalidate_status_cache(repo_path);
  return {};
}

Result<void> git_discard_all_unstaged(std::string repo_path) {
  // With nothing in the index, "checkout ." refuses ("did not match any
  // file"), and the untracked files could never be discarded.
  if (!index_is_empty(repo_path)) {
    auto restored = run_git(repo_path, GitArgv().word("checkout").paths({"."}));
    // Stopping here means no untracked file is deleted when the restore failed.
    if (!restored) return tl::unexpected(restored.error());
  }
  // -d takes untracked folders as well; without -x the ignored files are left.
  auto cleaned = run_git(repo_path, GitArgv().word("clean").word("-fd"));
  if (!cleaned) return tl::unexpected(cleaned.error());
  invalidate_status_cache(repo_path);
  return {};
}

// --- remotes ---------------------------------------------------------------

Result<std::string> git_push(std::string repo_path, bool set_upstream) {
  // Without a named remote and branch, git's own configuration decides where the push goes.
  if (!set_upstream) return run_and_invalidate(repo_path, GitArgv(Kind::kRemote).word("push"));
  auto head = run_git(
      repo_path, GitArgv(Kind::kBackground).word("rev-parse").word("--abbrev-ref").word("HEAD"));
  if (!head) return head;
  // git ends its answer with a newline: "main\n" becomes "main".
  const std::string branch(runtime::trim_white_space(*head));
  // "HEAD" is what rev-parse prints for a detached HEAD, where there is no branch to give an
  // upstream.
  if (branch.empty() || branch == "HEAD") return fail("Cannot set upstream: not on a named branch");
  if (auto ok = validate_branch_name(branch); !ok) return tl::unexpected(ok.error());
  return run_and_invalidate(
      repo_path, GitArgv(Kind::kRemote).word("push").word("-u").refs({"origin", branch}));
}

Result<std::string> git_pull(std::string repo_path) {
  return run_and_invalidate(repo_path, GitArgv(Kind::kRemote).word("pull"));
}

Result<std::string> git_fetch(std::string repo_path) {
  // --all contacts the other configured remotes too, not just the one the current branch follows.
  return run_and_invalidate(repo_path, GitArgv(Kind::kRemote).word("fetch").word("--all"));
}

namespace {

// The folder `path` lives in, as text: "" for a bare name, nothing for the
// empty text or a root.
std::optional<std::string> parent_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Trailing slashes are gone by now, so "/a/b/" is handled as "/a/b" and "//" as the root.
  if (path.empty() || path == "/") return std::nullopt;
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  // "/a/b" gives "/a" and "a//b" gives "a". For "/a" the text before the slash is empty, which
  // stands for the root.
  std::string_view parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return std::string("/");
  return std::string(parent);
}

// The empty path counts as missing. In git_clone a bare name has the parent "", so it is refused
// there with the parent error.
bool exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// The destination must not exist yet, even as an empty folder, though its parent must. Failures of
// the git run also go to the error log; the argument checks only answer the caller.
Result<std::string> git_clone(std::string repo_url, std::string dest_path) {
  const auto parent = parent_of(dest_path);
  if (!parent) return fail("Destination has no parent directory");
  if (!exists(*parent)) return fail("Parent directory does not exist: " + *parent);
  if (exists(dest_path)) return fail("Destination already exists: " + dest_path);
  // The empty working folder means the program's own, so a relative destination is resolved
  // against the same folder as the checks above.
  auto outcome =
      run_program(GitArgv(Kind::kRemote).word("clone").operands({repo_url, dest_path}).call(""));
  if (!outcome) {
    std::cerr << "[git_clone] Failed to spawn git clone: " << outcome.error().text << '\n';
    return fail("Failed to run git clone: " + outcome.error().text);
  }
  if (outcome->exit_code != 0) {
    const std::string err = runtime::lossy_utf8(outcome->err);
    std::cerr << "[git_clone] git clone failed with stderr: " << err << '\n';
    return fail(err);
  }
  return dest_path;
}

// --- branches --------------------------------------------------------------

Result<void> git_create_branch(std::string repo_path, std::string name) {
  if (auto ok = validate_branch_name(name); !ok) return ok;
  // Creates the branch at HEAD and switches to it in one step. The name is the value of -c, so it
  // has to follow that word directly.
  return as_unit(run_and_invalidate(repo_path, GitArgv().word("switch").word("-c").value(name)));
}

Result<void> git_switch_branch(std::string repo_path, std::string name) {
  if (auto ok = validate_branch_name(name); !ok) return ok;
  // No force option is given: git refuses when the switch would overwrite local changes, and its
  // text is the answer.
  return as_unit(run_and_invalidate(repo_path, GitArgv().word("switch").operands({name})));
}

Result<void> git_rename_branch(std::string repo_path, std::string old_name, std::string new_name) {
  if (auto ok = validate_branch_name(old_name); !ok) return ok;
  if (auto ok = validate_branch_name(new_name); !ok) return ok;
  // Both names are passed, so the branch need not be the current one. -m, unlike -M, refuses a new
  // name that is already taken.
  return as_unit(run_and_invalidate(
      repo_path, GitArgv().word("branch").word("-m").refs({old_name, new_name})));
}

Result<void> git_delete_branch(std::string repo_path, std::string name) {
  if (auto ok = validate_branch_name(name); !ok) return ok;
  return as_unit(
      run_and_invalidate(repo_path, GitArgv().word("branch").word("-d").operands({name})));
}

// --- worktrees and the last commit ------------------------------------------

GitArgv worktree_add_argv(std::string_view worktree_path, std::string_view branch,
                          bool create_branch) {
  // The two forms order their operands differently. Creating gives "worktree add -b branch --
  // path", starting at HEAD; using an existing branch gives "worktree add -- path branch".
  GitArgv argv;
  argv.word("worktree").word("add");
  if (create_branch) return std::move(argv.word("-b").value(branch).operands({worktree_path}));
  return std::move(argv.operands({worktree_path, branch}));
}

GitArgv worktree_remove_argv(std::string_view worktree_path, bool force) {
  GitArgv argv;
  argv.word("worktree").word("remove");
  // Has to come before the operands, since after "--" it would be read as a path. git needs it to
  // remove a worktree with changed or untracked files.
  if (force) argv.word("--force");
  return std::move(argv.operands({worktree_path}));
}

Result<void> git_worktree_add(std::string repo_path, std::string worktree_path, std::string branch,
                              bool create_branch) {
  if (auto ok = validate_repo_path(repo_path); !ok) return ok;
  if (auto ok = validate_branch_name(branch); !ok) return ok;
  // git runs in repo_path, so a relative worktree path is resolved from there.
  return as_unit(run_git(repo_path, worktree_add_argv(worktree_path, branch, create_branch)));
}

// `open` is the record being filled: a "worktree " line starts it, and an empty line or the end of
// the text stores it. "worktree /r", "HEAD abc", "branch refs/heads/main" and an empty line give
// one record with path "/r", head "abc" and branch "main". A detached worktree has no branch line
// and keeps the field's default.
std::vector<WorktreeInfo> parse_worktree_porcelain(std::string_view text) {
  std::vector<WorktreeInfo> out;
  std::optional<WorktreeInfo> open;
  // Nothing means the key did not match; a match with no text after it is an empty string and
  // still counts as found.
  auto rest_after = [](std::string_view line, std::string_view key) -> std::optional<std::string> {
    if (line.substr(0, key.size()) != key) return std::nullopt;
    return std::string(line.substr(key.size()));
  };
  for (std::string_view line : split_lines(text)) {
    if (auto path = rest_after(line, "worktree ")) {
      open = WorktreeInfo{};  // a record left open is dropped
      open->path = *path;
      continue;
    }
    if (line.empty()) {
      if (open) out.push_back(std::move(*open));
      open.reset();
      continue;
    }
    // Attribute lines outside a record have nothing to belong to.
    if (!open) continue;
    if (auto head = rest_after(line, "HEAD ")) {
      open->head = *head;
    } else if (auto branch = rest_after(line, "branch refs/heads/")) {
      // Only the prefix is cut, so "refs/heads/feature/x" gives "feature/x".
      open->branch = *branch;
    } else if (line == "locked" || rest_after(line, "locked ")) {
      // git prints the word alone or followed by a reason; the reason is not kept.
      open->is_locked = true;
    } else if (line == "prunable" || rest_after(line, "prunable ")) {
      open->is_prunable = true;
    }
  }
  // Stores the last record when no empty line follows it.
  if (open) out.push_back(std::move(*open));
  return out;
}

Result<std::vector<WorktreeInfo>> git_worktree_list(std::string repo_path) {
  if (auto ok = validate_repo_path(repo_path); !ok) return tl::unexpected(ok.error());
  auto out = run_git(repo_path,
                     GitArgv(Kind::kBackground).word("worktree").word("list").word("--porcelain"));
  if (!out) return tl::unexpected(out.error());
  return parse_worktree_porcelain(*out);
}

Result<void> git_worktree_remove(std::string repo_path, std::string worktree_path, bool force) {
  if (auto ok = validate_repo_path(repo_path); !ok) return ok;
  return as_unit(run_git(repo_path, worktree_remove_argv(worktree_path, force)));
}

GitLogEntry parse_log_one(std::string_view text) {
  const auto lines = split_lines(text);
  // Lines are found by position, so an empty subject still holds its place and the author stays
  // third.
  auto line = [&](std::size_t i) {
    return i < lines.size() ? std::string(lines[i]) : std::string();
  };
  // The order must match the format in git_log_one: hash, subject, author name, author date. %s
  // puts the subject on one line, so it cannot shift the fields after it.
  return GitLogEntry{line(0), line(1), line(2), line(3)};
}

Result<GitLogEntry> git_log_one(std::string repo_path) {
  if (auto ok = validate_repo_path(repo_path); !ok) return tl::unexpected(ok.error());
  // In a repository without a commit git log fails, and its error text is the answer, not an empty
  // entry.
  auto out =
      run_git(repo_path,
              GitArgv(Kind::kBackground).word("log").word("-1").word("--format=%H%n%s%n%an%n%aI"));
  if (!out) return tl::unexpected(out.error());
  return parse_log_one(*out);
}

}  // namespace quorvane::commands
