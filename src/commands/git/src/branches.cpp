/*
 * Reads a repository's branches, and the distance between HEAD's branch and its upstream, through
 * libgit2. The listing finds HEAD's short name first, then walks local and remote branches into
 * one vector, local ones first. The two command functions check the folder and hand the read to
 * the blocking pool. Raw library handles go into an lg owner right after the call that made them
 * succeeds, so early returns release them.
 */
#include "commands/git_branches.hpp"

#include "commands/git_checks.hpp"
#include "libgit2.hpp"
#include "runtime/blocking.hpp"

namespace quorvane::commands {
namespace {

// Adds to `out` as it goes; after an error `out` may hold a partial list, which list_branches
// throws away. `current` is looked at for local branches only.
Result<void> append_branches(git_repository* repo, git_branch_t kind, const std::optional<std::string>& current,
                             std::vector<BranchInfo>& out) {
  git_branch_iterator* it_raw = nullptr;
  if (const int rc = git_branch_iterator_new(&it_raw, repo, kind); rc != 0)
    return lg::failure(kind == GIT_BRANCH_LOCAL ? "Failed to list local branches: " : "Failed to list remote branches: ",
                       rc);
  lg::BranchIterator it(it_raw);
  for (;;) {
    git_reference* ref_raw = nullptr;
    git_branch_t type{};
    const int rc = git_branch_next(&ref_raw, &type, it_raw);
    if (rc == GIT_ITEROVER) break;
    if (rc != 0) return lg::failure("Failed to read branch: ", rc);
    lg::Reference ref(ref_raw);
    const char* name_raw = nullptr;
    if (const int nrc = git_branch_name(&name_raw, ref_raw); nrc != 0)
      return lg::failure("Failed to get branch name: ", nrc);
    BranchInfo info;
    // A name that is no UTF-8 becomes a placeholder, so two such branches show the same text.
    info.name = lg::utf8(name_raw).value_or("<non-utf8>");
    info.is_remote = kind == GIT_BRANCH_REMOTE;
    if (kind == GIT_BRANCH_LOCAL) {
      // With no `current`, no branch is marked.
      info.is_current = current && *current == info.name;
      // The raw name is fetched again because info.name may be the placeholder, which would find
      // no upstream.
      const char* local_name = nullptr;
      if (git_branch_name(&local_name, ref_raw) == 0) {
        if (auto up = lg::branch_upstream(repo, local_name)) {
          const char* up_name = nullptr;
          if (git_branch_name(&up_name, up->get()) == 0) info.upstream = lg::utf8(up_name);
        }
      }
    }
    out.push_back(std::move(info));
  }
  return {};
}

}  // namespace

Result<std::vector<BranchInfo>> list_branches(const std::string& repo_path) {
  auto repo = lg::open_exact(repo_path);
  if (!repo) return lg::failure("Failed to open repository: ", repo.error());
  std::optional<std::string> current;
  git_reference* head_raw = nullptr;
  // A failure here is not an error: a new repository without a commit has no HEAD to resolve, and
  // its list simply marks nothing as current.
  if (git_repository_head(&head_raw, repo->get()) == 0) {
    lg::Reference head(head_raw);
    current = lg::utf8(git_reference_shorthand(head_raw));
  }
  std::vector<BranchInfo> out;
  if (auto ok = append_branches(repo->get(), GIT_BRANCH_LOCAL, current, out); !ok) return tl::unexpected(ok.error());
  if (auto ok = append_branches(repo->get(), GIT_BRANCH_REMOTE, std::nullopt, out); !ok)
    return tl::unexpected(ok.error());
  return out;
}

Result<std::pair<std::size_t, std::size_t>> ahead_behind(const std::string& repo_path) {
  auto repo = lg::open_exact(repo_path);
  if (!repo) return lg::failure("Failed to open repository: ", repo.error());
  git_repository* r = repo->get();
  git_reference* head_raw = nullptr;
  if (const int rc = git_repository_head(&head_raw, r); rc != 0) return lg::failure("Failed to get HEAD: ", rc);
  lg::Reference head(head_raw);
  const auto name = lg::utf8(git_reference_shorthand(head_raw));
  if (!name) return std::pair<std::size_t, std::size_t>{0, 0};
  git_reference* branch_raw = nullptr;
  // On a detached HEAD the shorthand is "HEAD", which normally names no local branch, so the call
  // ends here with an error and not with zeros.
  if (const int rc = git_branch_lookup(&branch_raw, r, name->c_str(), GIT_BRANCH_LOCAL); rc != 0)
    return lg::failure("Failed to find local branch: ", rc);
  lg::Reference branch(branch_raw);
  auto upstream = lg::branch_upstream(r, *name);
  // No upstream answers {0, 0}, the same as a branch level with its upstream; callers cannot tell
  // the two apart from the counts.
  if (!upstream) return std::pair<std::size_t, std::size_t>{0, 0};
  git_reference* up_raw = upstream->get();
  const git_oid* local = git_reference_target(head_raw);
  if (local == nullptr) return fail("HEAD has no target");
  const git_oid* remote = git_reference_target(up_raw);
  if (remote == nullptr) return fail("Upstream has no target");
  std::size_t ahead = 0, behind = 0;
  // Two commits only on the local side and one only on the upstream give {2, 1}. The upstream is
  // the local remote-tracking reference, so the counts are as fresh as the last fetch.
  if (const int rc = git_graph_ahead_behind(&ahead, &behind, r, local, remote); rc != 0)
    return lg::failure("Failed to get ahead/behind: ", rc);
  return std::pair{ahead, behind};
}

Result<std::vector<BranchInfo>> git_list_branches(std::string repo_path) {
  if (auto ok = validate_repo_path(repo_path); !ok) return tl::unexpected(ok.error());
  return runtime::run_blocking<std::vector<BranchInfo>>([path = std::move(repo_path)] { return list_branches(path); });
}

Result<std::pair<Usize, Usize>> git_get_ahead_behind(std::string repo_path) {
  if (auto ok = validate_repo_path(repo_path); !ok) return tl::unexpected(ok.error());
  auto counts = runtime::run_blocking<std::pair<std::size_t, std::size_t>>(
      [path = std::move(repo_path)] { return ahead_behind(path); });
  if (!counts) return tl::unexpected(counts.error());
  return std::pair{Usize{counts->first}, Usize{counts->second}};
}

}  // namespace quorvane::commands
