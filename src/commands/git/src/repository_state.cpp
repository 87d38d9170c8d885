/*
 * Reads through libgit2 what a stopped merge or similar operation left in a repository: the
 * unmerged paths with the kind of each conflict, and the operation's name. The two readers borrow
 * the caller's index or repository, while the count opens its own by path and uses the same
 * conflict reader, so both agree.
 */
#include "repository_state.hpp"

#include "libgit2.hpp"

namespace quorvane::commands {
namespace {

using ConflictIterator =
    lg::Handle<::git_index_conflict_iterator, ::git_index_conflict_iterator_free>;

// By which stages are present (base 1, ours 2, theirs 4), as git names them.
const char* conflict_kind(bool base, bool ours, bool theirs) {
  // Each present stage adds its bit: base and ours without theirs is 1 + 2 = 3, so they deleted
  // the file. All three give 7, the default.
  switch ((base ? 1 : 0) | (ours ? 2 : 0) | (theirs ? 4 : 0)) {
    case 1:
      return "both-deleted";
    case 2:
      return "added-by-us";
    case 3:
      return "deleted-by-them";
    case 4:
      return "added-by-them";
    case 5:
      return "deleted-by-us";
    case 6:
      return "both-added";
    default:
      return "both-modified";
  }
}

}  // namespace

std::vector<ConflictedFile> read_conflicts(git_index* index) {
  std::vector<ConflictedFile> out;
  if (index == nullptr || git_index_has_conflicts(index) == 0) return out;
  git_index_conflict_iterator* raw = nullptr;
  if (git_index_conflict_iterator_new(&raw, index) != 0) return out;
  ConflictIterator it(raw);
  const git_index_entry* base = nullptr;
  const git_index_entry* ours = nullptr;
  const git_index_entry* theirs = nullptr;
  // Any code but 0 ends the walk, the library's end mark and an error alike; what was gathered so
  // far is returned.
  while (git_index_conflict_next(&base, &ours, &theirs, raw) == 0) {
    // A stage the conflict lacks comes back as null, so the path is taken from the first one
    // present.
    const git_index_entry* any = base != nullptr ? base : ours != nullptr ? ours : theirs;
    if (any == nullptr) continue;
    auto path = lg::utf8(any->path);
    // The last field is true when the path was not valid UTF-8 and the placeholder stands in its
    // place.
    out.push_back({path ? *path : lg::kNonUtf8Path,
                   conflict_kind(base != nullptr, ours != nullptr, theirs != nullptr), !path});
  }
  return out;
}

std::optional<std::string> read_operation(git_repository* repo) {
  switch (git_repository_state(repo)) {
    case GIT_REPOSITORY_STATE_MERGE:
      return "merge";
    case GIT_REPOSITORY_STATE_REVERT:
    case GIT_REPOSITORY_STATE_REVERT_SEQUENCE:
      return "revert";
    case GIT_REPOSITORY_STATE_CHERRYPICK:
    case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE:
      return "cherry-pick";
    case GIT_REPOSITORY_STATE_BISECT:
      return "bisect";
    // git marks every rebase of its default backend interactive, so the
    // two cannot be told apart; a rebase-apply folder that says neither is
    // a rebase, as git reads it.
    case GIT_REPOSITORY_STATE_REBASE:
    case GIT_REPOSITORY_STATE_REBASE_MERGE:
    case GIT_REPOSITORY_STATE_REBASE_INTERACTIVE:
    case GIT_REPOSITORY_STATE_APPLY_MAILBOX_OR_REBASE:
      return "rebase";
    case GIT_REPOSITORY_STATE_APPLY_MAILBOX:
      return "apply-mailbox";
    default:
      return std::nullopt;
  }
}

std::size_t count_conflicts(const std::string& repo_path) {
  auto repo = lg::open_exact(repo_path);
  if (!repo) return 0;
  git_index* raw = nullptr;
  if (git_repository_index(&raw, repo->get()) != 0) return 0;
  // Declared after `repo`, so the index is released before the repository.
  lg::Index index(raw);
  return read_conflicts(raw).size();
}

}  // namespace quorvane::commands
