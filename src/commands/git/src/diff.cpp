/*
 * Compares two states of one file in a repository (HEAD, index, working tree or the merge base
 * with a branch) through libgit2, and returns the result as structured hunks and lines or as patch
 * text. The get_ functions check their arguments, then do the work inside run_blocking. That work
 * opens the repository, builds a git_diff limited to the one path and passes it to a callback
 * while both are still alive. Both output forms walk just the leading changes that share the first
 * path. build_hunk_patch takes its own route, index against working tree, and cuts the patch text
 * down to one hunk.
 */
#include "commands/git_diff.hpp"

#include "commands/git_checks.hpp"
#include "libgit2.hpp"
#include "runtime/blocking.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::commands {
namespace {

// One path, matched as written: "*", "?" and "[" in a file name are letters.
// A comparison with the working tree includes an untracked file with its
// content, so a new file shows its lines as git's diff of it does.
git_diff_options one_file_options(const std::string& file_path, bool untracked, char*& spec) {
  // The returned options point at the caller's spec, which in turn points into file_path's buffer.
  // Both must stay alive and unchanged until the diff has been made; a pointer kept in a local
  // here would dangle on return.
  git_diff_options opts;
  git_diff_options_init(&opts, GIT_DIFF_OPTIONS_VERSION);
  opts.flags = GIT_DIFF_DISABLE_PATHSPEC_MATCH;
  // Recursing matters for a file inside an untracked folder: without it the library reports the
  // folder as a single entry.
  if (untracked)
    opts.flags |= GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS | GIT_DIFF_SHOW_UNTRACKED_CONTENT;
  spec = const_cast<char*>(file_path.c_str());
  opts.pathspec.strings = &spec;
  opts.pathspec.count = 1;
  return opts;
}

std::string lossy(const char* data, std::size_t size) { return runtime::lossy_utf8(std::string_view(data, size)); }

// A type change or a conflict falls to the default and reads as modified. Untracked reads as added
// because the file is new to the side it is compared with.
const char* delta_status(git_delta_t status) {
  switch (status) {
    case GIT_DELTA_ADDED:
    case GIT_DELTA_UNTRACKED:
      return "added";
    case GIT_DELTA_DELETED:
      return "deleted";
    case GIT_DELTA_RENAMED:
      return "renamed";
    case GIT_DELTA_COPIED:
      return "copied";
    default:
      return "modified";
  }
}

// An origin outside the listed markers is shown as a context line, so the result is one character
// long either way.
std::string origin_text(char origin) {
  switch (origin) {
    case '+': case '-': case ' ': case '=': case '>': case '<': case 'F': case 'H': case 'B':
      return std::string(1, origin);
    default:
      return " ";
  }
}

// Strips the whole run of trailing CR and LF, so a bare line end becomes an empty string. A line
// whose one change is LF to CRLF thus shows as a removal and an addition with equal text.
std::string without_line_ends(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// How many of the diff's first changes are for the file of change 0. The
// path is matched exactly, so that is every change, and more than one only
// when the file changed type (a file become a link): the library then
// describes it as git does, a deletion and an addition.
std::size_t changes_of_the_file(git_diff* diff) {
  const std::size_t n = git_diff_num_deltas(diff);
  if (n == 0) return 0;
  // new_file.path is filled in for a deletion too, so both halves of a type change carry the same
  // path. Changes for the paths a, a, b give 2.
  const std::string_view first = git_diff_get_delta(diff, 0)->new_file.path;
  std::size_t same = 1;
  while (same < n && std::string_view(git_diff_get_delta(diff, same)->new_file.path) == first) ++same;
  return same;
}

// Appends change `index`'s hunks and counts; false when it is binary.
Result<bool> append_change(git_diff* diff, std::size_t index, DiffFileData& data) {
  if ((git_diff_get_delta(diff, index)->flags & GIT_DIFF_FLAG_BINARY) != 0) return false;
  git_patch* raw = nullptr;
  if (const int rc = git_patch_from_diff(&raw, diff, index); rc != 0)
    return lg::failure("Failed to create patch: ", rc);
  // No patch object counts as a text change with nothing to show, not as an error.
  if (raw == nullptr) return true;
  lg::Patch patch(raw);
  // A file without a binary attribute is found to be binary only when its
  // content is read for the patch; it has no lines to show either way.
  if ((git_patch_get_delta(raw)->flags & GIT_DIFF_FLAG_BINARY) != 0) return false;
  std::size_t context = 0, additions = 0, deletions = 0;
  if (const int rc = git_patch_line_stats(&context, &additions, &deletions, raw); rc != 0)
    return lg::failure("Failed to get line stats: ", rc);
  // Added to the totals, not assigned, because a type change calls this twice: a 3-line file
  // replaced by a link gives 3 deletions from the first call and 1 addition from the second.
  data.additions.value += additions;
  data.deletions.value += deletions;
  const std::size_t hunks = git_patch_num_hunks(raw);
  for (std::size_t h = 0; h < hunks; ++h) {
    // The hunk and line pointers lead into the patch, so their text and numbers are copied into
    // data before the patch is released on return.
    const git_diff_hunk* hunk = nullptr;
    std::size_t lines = 0;
    if (const int rc = git_patch_get_hunk(&hunk, &lines, raw, h); rc != 0)
      return lg::failure("Failed to get hunk " + std::to_string(h) + ": ", rc);
    DiffHunkData out;
    out.header = lossy(hunk->header, hunk->header_len);
    out.old_start = static_cast<std::uint32_t>(hunk->old_start);
    out.old_lines = static_cast<std::uint32_t>(hunk->old_lines);
    out.new_start = static_cast<std::uint32_t>(hunk->new_start);
    out.new_lines = static_cast<std::uint32_t>(hunk->new_lines);
    for (std::size_t l = 0; l < lines; ++l) {
      const git_diff_line* line = nullptr;
      if (const int rc = git_patch_get_line_in_hunk(&line, raw, h, l); rc != 0)
        return lg::failure("Failed to get line " + std::to_string(h) + "/" + std::to_string(l) + ": ", rc);
      DiffLineData d;
      d.origin = origin_text(line->origin);
      // libgit2 gives -1 for the side where a line does not exist. An added line has no old
      // number, and old_lineno is then left as constructed.
      if (line->old_lineno >= 0) d.old_lineno = static_cast<std::uint32_t>(line->old_lineno);
      if (line->new_lineno >= 0) d.new_lineno = static_cast<std::uint32_t>(line->new_lineno);
      d.content = without_line_ends(lossy(line->content, line->content_len));
      out.lines.push_back(std::move(d));
    }
    data.hunks.push_back(std::move(out));
  }
  return true;
}

// Runs append_change over the file's changes and collects them in one DiffFileData. No change at
// all is a valid result, reported as unmodified under the requested path with no hunks.
Result<DiffFileData> build_diff_file_data(git_diff* diff, const std::string& file_path) {
  DiffFileData data;
  data.path = file_path;
  const std::size_t changes = changes_of_the_file(diff);
  if (changes == 0) {
    data.status = "unmodified";
    return data;
  }
  const git_diff_delta* delta = git_diff_get_delta(diff, 0);
  // Two changes for one path are a deletion plus an addition; taking the status of the first would
  // report the file as deleted although it still exists.
  data.status = changes > 1 ? "modified" : delta_status(delta->status);
  // The requested path stays in place when lg::utf8 gives no value for the library's path.
  if (auto p = lg::utf8(delta->new_file.path)) data.path = *p;
  data.old_path = lg::utf8(delta->old_file.path);
  for (std::size_t i = 0; i < changes; ++i) {
    auto text = append_change(diff, i, data);
    if (!text) return tl::unexpected(text.error());
    // One binary half makes the whole file binary. The first half may already have been appended,
    // as when a link becomes a binary file, so its deletion count and hunk are thrown away here.
    if (!*text) {
      data.is_binary = true;
      data.additions.value = data.deletions.value = 0;
      data.hunks.clear();
      return data;
    }
  }
  return data;
}

// Joins the patch text of the file's changes in order, so a type change gives two patches back to
// back. A file without changes gives an empty string, not an error.
Result<std::string> patch_to_text(git_diff* diff) {
  std::string text;
  const std::size_t changes = changes_of_the_file(diff);
  for (std::size_t i = 0; i < changes; ++i) {
    git_patch* raw = nullptr;
    if (const int rc = git_patch_from_diff(&raw, diff, i); rc != 0) return lg::failure("Failed to create patch: ", rc);
    if (raw == nullptr) continue;
    lg::Patch patch(raw);
    git_buf buf = GIT_BUF_INIT;
    if (const int rc = git_patch_to_buf(&buf, raw); rc != 0) return lg::failure("Failed to serialize patch: ", rc);
    // Copied out before the buffer is released. The text passes through lossy, whereas
    // build_hunk_patch refuses text that is not valid UTF-8.
    text += lossy(buf.ptr, buf.size);
    git_buf_dispose(&buf);
  }
  return text;
}

Result<lg::Repository> open_repository(const std::string& repo_path) {
  auto repo = lg::open_exact(repo_path);
  if (!repo) {
    // When unreadable_repository recognises the error, what it returns replaces the general
    // message below.
    if (auto unreadable = lg::unreadable_repository(repo.error())) return tl::unexpected(*unreadable);
    return lg::failure("Failed to open repository: ", repo.error());
  }
  return std::move(*repo);
}

// What the index holds for the path, where that needs more than the
// library's own comparison with it.
enum class InIndex {
  // An ordinary entry, no entry at all, or an index that could not be read: the library's own
  // comparison is used as it is.
  kPlain,
  kConflict,     // a merge left it unresolved: several versions, none to compare with
  kIntentToAdd,  // `git add -N`: git counts it as not staged, new in the working tree
};

InIndex in_index(git_repository* repo, const std::string& file_path) {
  git_index* raw = nullptr;
  if (git_repository_index(&raw, repo) != 0) return InIndex::kPlain;
  lg::Index index(raw);
  const git_index_entry* ancestor = nullptr;
  const git_index_entry* ours = nullptr;
  const git_index_entry* theirs = nullptr;
  // Conflicts are looked up first, since an unresolved path has entries only at stages 1 to 3: the
  // stage 0 lookup below would find nothing and the path would count as plain. The entry pointers
  // belong to the index and are not used after it is released.
  if (git_index_conflict_get(&ancestor, &ours, &theirs, raw, file_path.c_str()) == 0) return InIndex::kConflict;
  const git_index_entry* entry = git_index_get_bypath(raw, file_path.c_str(), 0);
  if (entry != nullptr && (entry->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) != 0) return InIndex::kIntentToAdd;
  return InIndex::kPlain;
}

// HEAD's tree, or none (the empty tree) when HEAD cannot be read.
lg::Object head_tree_or_empty(git_repository* repo) {
  // In a new repository HEAD names a branch that does not exist yet, so git_repository_head fails
  // and the tree stays null. Compared with that, a staged file shows as added.
  git_reference* head_raw = nullptr;
  git_object* tree_raw = nullptr;
  if (git_repository_head(&head_raw, repo) == 0) {
    lg::Reference head(head_raw);
    if (git_reference_peel(&tree_raw, head_raw, GIT_OBJECT_TREE) != 0) tree_raw = nullptr;
  }
  return lg::Object(tree_raw);
}

// Staged compares HEAD with the index, unstaged the index with the working file. in_index picks
// out the cases where the index entry cannot serve as one of the two sides.
Result<lg::Diff> staged_or_unstaged_diff(git_repository* repo, const std::string& file_path, bool staged) {
  char* spec = nullptr;
  // Untracked files matter only when the working tree is one side, hence the opposite of staged.
  const git_diff_options opts = one_file_options(file_path, !staged, spec);
  git_diff* diff = nullptr;
  const InIndex kind = in_index(repo, file_path);
  if (staged) {
    // Without a HEAD tree the comparison is with the empty tree. An
    // intent-to-add file has nothing staged: HEAD against itself.
    const lg::Object tree = head_tree_or_empty(repo);
    // The peel in head_tree_or_empty asked for a tree, so the cast matches the object's real type;
    // a null stays null.
    auto* head = reinterpret_cast<git_tree*>(tree.get());
    const int rc = kind == InIndex::kIntentToAdd ? git_diff_tree_to_tree(&diff, repo, head, head, &opts)
                                                 : git_diff_tree_to_index(&diff, repo, head, nullptr, &opts);
    if (rc != 0) return lg::failure("Failed to get staged diff: ", rc);
  } else if (kind != InIndex::kPlain) {
    // An unresolved path has no one version in the index to compare with:
    // the working file, markers and all, is compared with HEAD's. An
    // intent-to-add file is new: compared with nothing.
    const lg::Object tree = kind == InIndex::kConflict ? head_tree_or_empty(repo) : lg::Object();
    // Compares the tree with the working file directly, passing over the version in the index.
    // With no tree, a 3-line intent-to-add file gives 3 additions and no deletions.
    const int rc = git_diff_tree_to_workdir(&diff, repo, reinterpret_cast<git_tree*>(tree.get()), &opts);
    if (rc != 0) return lg::failure("Failed to get unstaged diff: ", rc);
  } else {
    // A null index argument means the repository's own index, as in the staged comparison above.
    const int rc = git_diff_index_to_workdir(&diff, repo, nullptr, &opts);
    if (rc != 0) return lg::failure("Failed to get unstaged diff: ", rc);
  }
  return lg::Diff(diff);
}

// Unlike head_tree_or_empty, this fails when HEAD has no commit, so the HEAD and branch
// comparisons return an error in a repository without commits.
Result<lg::Commit> head_commit(git_repository* repo) {
  git_reference* head_raw = nullptr;
  if (const int rc = git_repository_head(&head_raw, repo); rc != 0) return lg::failure("Failed to get HEAD: ", rc);
  lg::Reference head(head_raw);
  git_object* commit = nullptr;
  if (const int rc = git_reference_peel(&commit, head_raw, GIT_OBJECT_COMMIT); rc != 0)
    return lg::failure("Failed to peel HEAD to commit: ", rc);
  return lg::Commit(reinterpret_cast<git_commit*>(commit));
}

// Last step of head_diff and base_diff, with the error text supplied by the caller. Staged and
// unstaged edits show together, because the tree is set against the file as it now stands in the
// working tree.
Result<lg::Diff> tree_to_workdir(git_repository* repo, git_tree* tree, const std::string& file_path,
                                 std::string_view failure) {
  char* spec = nullptr;
  const git_diff_options opts = one_file_options(file_path, true, spec);
  git_diff* diff = nullptr;
  // Through the index, except for an unresolved path, which the index holds
  // in several versions.
  const int rc = in_index(repo, file_path) == InIndex::kConflict ? git_diff_tree_to_workdir(&diff, repo, tree, &opts)
                                                : git_diff_tree_to_workdir_with_index(&diff, repo, tree, &opts);
  if (rc != 0) return lg::failure(failure, rc);
  return lg::Diff(diff);
}

Result<lg::Diff> head_diff(git_repository* repo, const std::string& file_path) {
  auto commit = head_commit(repo);
  if (!commit) return tl::unexpected(commit.error());
  git_tree* tree_raw = nullptr;
  if (const int rc = git_commit_tree(&tree_raw, commit->get()); rc != 0) return lg::failure("Failed to get HEAD tree: ", rc);
  lg::Tree tree(tree_raw);
  return tree_to_workdir(repo, tree_raw, file_path, "Failed to diff HEAD vs worktree: ");
}

// Compares with the merge base, not the tip of the branch, so work added to that branch since the
// split is left out. With A-B-C on the base and A-B-D on HEAD, the working file is compared with
// its version in B, and the changes of C do not show.
Result<lg::Diff> base_diff(git_repository* repo, const std::string& file_path, const std::string& base) {
  auto commit = head_commit(repo);
  if (!commit) return tl::unexpected(commit.error());
  // The remote-tracking branch wins over a local one of the same name.
  git_object* resolved_raw = nullptr;
  if (git_revparse_single(&resolved_raw, repo, ("origin/" + base).c_str()) != 0 &&
      git_revparse_single(&resolved_raw, repo, base.c_str()) != 0)
    return fail("Cannot find branch '" + base + "'. Try fetching first.");
  lg::Object resolved(resolved_raw);
  git_object* base_commit_raw = nullptr;
  // A name can resolve to an annotated tag; peeling reaches the commit that git_merge_base needs.
  if (const int rc = git_object_peel(&base_commit_raw, resolved_raw, GIT_OBJECT_COMMIT); rc != 0)
    return lg::failure("Failed to peel base to commit: ", rc);
  lg::Object base_commit(base_commit_raw);
  git_oid merge_base;
  // This fails when no common ancestor can be found, as with unrelated histories or a shallow
  // clone that stops before the split.
  if (git_merge_base(&merge_base, repo, git_commit_id(commit->get()), git_object_id(base_commit_raw)) != 0)
    return fail("Cannot find merge base. Try fetching first.");
  git_commit* mb_raw = nullptr;
  if (const int rc = git_commit_lookup(&mb_raw, repo, &merge_base); rc != 0)
    return lg::failure("Failed to find merge base commit: ", rc);
  lg::Commit mb(mb_raw);
  git_tree* tree_raw = nullptr;
  if (const int rc = git_commit_tree(&tree_raw, mb_raw); rc != 0) return lg::failure("Failed to get merge base tree: ", rc);
  lg::Tree tree(tree_raw);
  return tree_to_workdir(repo, tree_raw, file_path, "Failed to diff merge-base vs worktree: ");
}

// base.branch is read only for kAgainstBase. The return after the switch covers a kind outside the
// listed values.
Result<lg::Diff> diff_for_base(git_repository* repo, const std::string& file_path, const DiffBase& base) {
  switch (base.kind) {
    case DiffBase::Kind::kStaged:
      return staged_or_unstaged_diff(repo, file_path, true);
    case DiffBase::Kind::kUnstaged:
      return staged_or_unstaged_diff(repo, file_path, false);
    case DiffBase::Kind::kHead:
      return head_diff(repo, file_path);
    case DiffBase::Kind::kAgainstBase:
      return base_diff(repo, file_path, base.branch);
  }
  return fail("unknown diff base");
}

// f must return a Result, since errors from opening and diffing are returned through its type. The
// diff and the repository are released once f has returned, so its result must own its data and
// hold no pointer into the diff.
template <class F>
auto with_diff(const std::string& repo_path, const std::string& file_path, const DiffBase& base, F&& f)
    -> decltype(f(std::declval<git_diff*>())) {
  auto repo = open_repository(repo_path);
  if (!repo) return tl::unexpected(repo.error());
  auto diff = diff_for_base(repo->get(), file_path, base);
  if (!diff) return tl::unexpected(diff.error());
  return f(diff->get());
}

// Where the first broken sequence is, for the error text.
std::optional<std::string> utf8_problem(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // A positive n is the length of a valid sequence, a negative one the size of a broken one. If
    // "ab" is followed by a stray byte and n is -1 there, the text names 1 bytes from index 2.
    const int n = runtime::utf8_sequence(s, i);
    if (n < 0)
      return "invalid utf-8 sequence of " + std::to_string(-n) + " bytes from index " + std::to_string(i);
    i += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

}  // namespace

// Expects paths that have been checked; get_file_diff does that before it calls this.
Result<DiffFileData> diff_file_staged_or_unstaged(const std::string& repo_path, const std::string& file_path,
                                                  bool staged) {
  DiffBase base;
  base.kind = staged ? DiffBase::Kind::kStaged : DiffBase::Kind::kUnstaged;
  return with_diff(repo_path, file_path, base, [&](git_diff* d) { return build_diff_file_data(d, file_path); });
}

Result<DiffFileData> diff_file_head_vs_worktree(const std::string& repo_path, const std::string& file_path) {
  DiffBase base;
  base.kind = DiffBase::Kind::kHead;
  return with_diff(repo_path, file_path, base, [&](git_diff* d) { return build_diff_file_data(d, file_path); });
}

Result<DiffFileData> diff_file_against_base(const std::string& repo_path, const std::string& file_path,
                                            const std::string& branch) {
  DiffBase base;
  base.kind = DiffBase::Kind::kAgainstBase;
  base.branch = branch;
  return with_diff(repo_path, file_path, base, [&](git_diff* d) { return build_diff_file_data(d, file_path); });
}

Result<std::string> patch_text_with_base(const std::string& repo_path, const std::string& file_path,
                                         const DiffBase& base) {
  // Checked before the repository is opened, and only for the kind that reads the branch.
  // get_file_patch_with_base relies on this check and does not repeat it.
  if (base.kind == DiffBase::Kind::kAgainstBase) {
    if (auto ok = validate_branch_name(base.branch); !ok) return tl::unexpected(ok.error());
  }
  return with_diff(repo_path, file_path, base, [](git_diff* d) { return patch_to_text(d); });
}

// Returns the file header and one hunk of the unstaged changes, with hunk_index counted from 0.
// The hunk is cut from the full patch text, so its line numbers stay those of the full patch.
Result<std::string> build_hunk_patch(const std::string& repo_path, const std::string& file_path,
                                     std::size_t hunk_index) {
  auto repo = open_repository(repo_path);
  if (!repo) return tl::unexpected(repo.error());
  char* spec = nullptr;
  // Untracked files are left out here. For such a file, or an unmodified one, the diff has no
  // change 0 and git_patch_from_diff returns an error.
  const git_diff_options opts = one_file_options(file_path, false, spec);
  git_diff* diff_raw = nullptr;
  if (const int rc = git_diff_index_to_workdir(&diff_raw, repo->get(), nullptr, &opts); rc != 0)
    return lg::failure("Failed to get diff: ", rc);
  lg::Diff diff(diff_raw);
  git_patch* raw = nullptr;
  if (const int rc = git_patch_from_diff(&raw, diff_raw, 0); rc != 0) return lg::failure("Failed to create patch: ", rc);
  if (raw == nullptr) return fail("No patch data for file");
  lg::Patch patch(raw);
  const std::size_t count = git_patch_num_hunks(raw);
  // A patch without hunks, such as a pure mode change, rejects index 0 as well.
  if (hunk_index >= count)
    return fail("Hunk index " + std::to_string(hunk_index) + " out of range (" + std::to_string(count) + ")");
  git_buf buf = GIT_BUF_INIT;
  if (const int rc = git_patch_to_buf(&buf, raw); rc != 0) return lg::failure("Failed to serialize patch: ", rc);
  std::string text(buf.ptr, buf.size);
  git_buf_dispose(&buf);
  // A replaced byte would make the patch differ from the file's content, so invalid UTF-8 is an
  // error here instead of going through lossy.
  if (auto problem = utf8_problem(text)) return fail("Patch is not valid UTF-8: " + *problem);
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < text.size();) {
    // File content in a patch is prefixed with a space, plus or minus, so @@ at the start of a
    // line marks a hunk header even when the file itself contains @@.
    if (text.compare(at, 2, "@@") == 0) starts.push_back(at);
    const auto nl = text.find('\n', at);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  if (starts.empty()) return fail("No hunks found in patch");
  if (hunk_index >= starts.size())
    return fail("Hunk index " + std::to_string(hunk_index) + " out of range in parsed output (" +
                std::to_string(starts.size()) + ")");
  const std::size_t begin = starts[hunk_index];
  // With starts 80, 140 and 200 in a text of 260 bytes, index 1 takes bytes 140 to 199 and index 2
  // runs to the end. The first 80 bytes, the file header, go in front either way.
  const std::size_t end = hunk_index + 1 < starts.size() ? starts[hunk_index + 1] : text.size();
  return text.substr(0, starts.front()) + text.substr(begin, end - begin);
}

Result<DiffFileData> get_file_diff(std::string repo_path, std::string file_path, bool staged) {
  if (auto ok = validate_repo_path(repo_path); !ok) return tl::unexpected(ok.error());
  if (auto ok = validate_relative_path(file_path); !ok) return tl::unexpected(ok.error());
  // The lambda owns the strings, moved from the by-value parameters, so it refers to nothing in
  // this frame. Bad arguments have already returned above without starting the work.
  return runtime::run_blocking<DiffFileData>([repo = std::move(repo_path), file = std::move(file_path), staged] {
    return diff_file_staged_or_unstaged(repo, file, staged);
  });
}

Result<DiffFileData> get_file_diff_with_base(std::string repo_path, std::string file_path, DiffBase base) {
  if (auto ok = validate_repo_path(repo_path); !ok) return tl::unexpected(ok.error());
  if (auto ok = validate_relative_path(file_path); !ok) return tl::unexpected(ok.error());
  // with_diff passes the branch on to the lookup as given, so its name is checked here; the other
  // kinds ignore it.
  if (base.kind == DiffBase::Kind::kAgainstBase) {
    if (auto ok = validate_branch_name(base.branch); !ok) return tl::unexpected(ok.error());
  }
  return runtime::run_blocking<DiffFileData>(
      [repo = std::move(repo_path), file = std::move(file_path), base = std::move(base)] {
        return with_diff(repo, file, base, [&](git_diff* d) { return build_diff_file_data(d, file); });
      });
}

Result<std::string> get_file_patch_with_base(std::string repo_path, std::string file_path, DiffBase base) {
  if (auto ok = validate_repo_path(repo_path); !ok) return tl::unexpected(ok.error());
  if (auto ok = validate_relative_path(file_path); !ok) return tl::unexpected(ok.error());
  return runtime::run_blocking<std::string>(
      [repo = std::move(repo_path), file = std::move(file_path), base = std::move(base)] {
        return patch_text_with_base(repo, file, base);
      });
}

}  // namespace quorvane::commands
