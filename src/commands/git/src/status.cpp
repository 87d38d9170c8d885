#include <sys/stat.h>

#include <cstring>
#include <system_error>
#include <thread>

#include "commands/git_checks.hpp"
#include "commands/git_status.hpp"
#include "index_file.hpp"
#include "libgit2.hpp"
#include "repository_state.hpp"
#include "runtime/blocking.hpp"
#include "stat_pass.hpp"

namespace quorvane::commands {
namespace {

// HEAD's short name, or nothing when HEAD cannot be read or is not UTF-8.
std::optional<std::string> head_short_name(git_repository* repo, lg::Reference& head) {
  git_reference* ref = nullptr;
  if (git_repository_head(&ref, repo) != 0) return std::nullopt;
  head.reset(ref);
  return lg::utf8(git_reference_shorthand(ref));
}

// One path's status as the index and working-tree diffs found it; the
// deltas belong to the lists of the Statuses holding it.
struct StatusEntry {
  unsigned status = 0;
  const git_diff_delta* head_to_index = nullptr;
  const git_diff_delta* index_to_workdir = nullptr;
};

struct Statuses {
  lg::Index index;  // none when it cannot be read; the lists then fail on their own
  lg::StatusList staged_side, workdir_side;
  std::vector<StatusEntry> entries;  // in path order, as the library sorts them
};

Result<lg::StatusList> status_list(git_repository* repo, git_status_show_t show, unsigned flags,
                                   const std::vector<std::string>* paths = nullptr) {
  git_status_options opts;
  git_status_options_init(&opts, GIT_STATUS_OPTIONS_VERSION);
  opts.show = show;
  opts.flags = flags;
  std::vector<char*> strings;
  if (paths != nullptr) {
    for (const auto& p : *paths) strings.push_back(const_cast<char*>(p.c_str()));
    opts.pathspec = {strings.data(), strings.size()};
  }
  git_status_list* list = nullptr;
  if (const int rc = git_status_list_new(&list, repo, &opts); rc != 0)
    return lg::failure("Failed to get git statuses: ", rc);
  return lg::StatusList(list);
}

const char* key_path(const git_status_entry* e) {
  const git_diff_delta* d = e->head_to_index != nullptr ? e->head_to_index : e->index_to_workdir;
  return d == nullptr || d->old_file.path == nullptr ? "" : d->old_file.path;
}

void append(std::vector<StatusEntry>& out, const git_status_entry* e) {
  if (e != nullptr) out.push_back({e->status, e->head_to_index, e->index_to_workdir});
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Whether the index holds HEAD's tree exactly, by its cached tree: no
// conflict or intent-to-add entry (git drops the cached tree for both, but
// the file may come from elsewhere) and the cached top tree is HEAD's.
bool index_is_head(git_repository* repo, git_index* index, const std::optional<git_oid>& top_tree) {
  if (!top_tree || git_index_has_conflicts(index) != 0) return false;
  const std::size_t n = git_index_entrycount(index);
  for (std::size_t i = 0; i < n; ++i) {
    const git_index_entry* e = git_index_get_byindex(index, i);
    if (e == nullptr || (e->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) != 0) return false;
  }
  git_object* raw = nullptr;
  if (git_revparse_single(&raw, repo, "HEAD^{tree}") != 0) return false;
  lg::Object head_tree(raw);
  return git_oid_equal(&*top_tree, git_object_id(head_tree.get())) != 0;
}

struct Prepared {
  std::vector<std::string> paths;  // for the working-tree diff
  bool index_is_head = false;      // so HEAD against the index shows nothing
};

// Loads the index while the stat pass runs on the index file read here.
// Nothing prepared when the pass cannot stand in for a whole diff: no
// working tree, a case-insensitive index, an index file this cannot read,
// or one replaced meanwhile (the library must have loaded the very file the
// pass read, whose time tells racy entries).
std::optional<Prepared> load_index(git_repository* repo, lg::Index& index) {
  git_buf buf = GIT_BUF_INIT;
  std::string file;
  if (git_repository_item_path(&buf, repo, GIT_REPOSITORY_ITEM_INDEX) == 0)
    file.assign(buf.ptr, buf.size);
  git_buf_dispose(&buf);
  struct stat before {};
  struct stat after {};
  const bool had = !file.empty() && ::stat(file.c_str(), &before) == 0;
  const auto parsed = had ? lg::read_index_file(file) : std::nullopt;
  const char* workdir = git_repository_workdir(repo);
  std::optional<std::vector<std::string>> paths;
  std::thread pass;
  if (parsed && workdir != nullptr) {
    auto work = [&] { paths = lg::paths_to_diff(workdir, parsed->entries, before.st_mtim); };
    try {
      pass = std::thread(work);
    } catch (const std::system_error&) {
      work();
    }
  }
  git_index* raw = nullptr;
  const int rc = git_repository_index(&raw, repo);
  if (pass.joinable()) pass.join();
  if (rc != 0) return std::nullopt;
  index.reset(raw);
  const git_oid* loaded = git_index_checksum(raw);
  if (!paths || ::stat(file.c_str(), &after) != 0 || !same_file(before, after) ||
      loaded == nullptr || git_oid_equal(loaded, &parsed->checksum) == 0 ||
      git_index_entrycount(raw) != parsed->entries.size() ||
      (git_index_caps(raw) & GIT_INDEX_CAPABILITY_IGNORE_CASE) != 0)
    return std::nullopt;
  return Prepared{std::move(*paths), index_is_head(repo, raw, parsed->top_tree)};
}

// HEAD against the index, and the index against the working tree: the
// latter only at the paths the stat pass found, the rest being unmodified.
// Both read the index loaded here, never reloaded between them.
Result<Statuses> collect_statuses(git_repository* repo) {
  constexpr unsigned kUntracked =
      GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS;
  Statuses s;
  auto prepared = load_index(repo, s.index);
  if (!prepared) {
    auto list = status_list(repo, GIT_STATUS_SHOW_INDEX_AND_WORKDIR, kUntracked);
    if (!list) return tl::unexpected(list.error());
    s.staged_side = std::move(*list);
    const std::size_t n = git_status_list_entrycount(s.staged_side.get());
    for (std::size_t i = 0; i < n; ++i)
      append(s.entries, git_status_byindex(s.staged_side.get(), i));
    return s;
  }
  const auto& paths = prepared->paths;
  if (!prepared->index_is_head) {
    auto staged = status_list(repo, GIT_STATUS_SHOW_INDEX_ONLY, GIT_STATUS_OPT_NO_REFRESH);
    if (!staged) return tl::unexpected(staged.error());
    s.staged_side = std::move(*staged);
  }
  // An empty list of paths would mean every path to the library.
  if (!paths.empty()) {
    auto workdir = status_list(
        repo, GIT_STATUS_SHOW_WORKDIR_ONLY,
        kUntracked | GIT_STATUS_OPT_NO_REFRESH | GIT_STATUS_OPT_DISABLE_PATHSPEC_MATCH, &paths);
    if (!workdir) return tl::unexpected(workdir.error());
    s.workdir_side = std::move(*workdir);
  }
  git_status_list* a = s.staged_side.get();
  git_status_list* b = s.workdir_side.get();
  const std::size_t na = a == nullptr ? 0 : git_status_list_entrycount(a);
  const std::size_t nb = b == nullptr ? 0 : git_status_list_entrycount(b);
  std::size_t i = 0, j = 0;
  while (i < na && j < nb) {
    const git_status_entry* x = git_status_byindex(a, i);
    const git_status_entry* y = git_status_byindex(b, j);
    const int order = x == nullptr ? -1 : y == nullptr ? 1 : std::strcmp(key_path(x), key_path(y));
    if (order < 0) {
      append(s.entries, x);
      ++i;
    } else if (order > 0) {
      append(s.entries, y);
      ++j;
    } else {
      s.entries.push_back(
          {static_cast<unsigned>(x->status | y->status), x->head_to_index, y->index_to_workdir});
      ++i;
      ++j;
    }
  }
  for (; i < na; ++i) append(s.entries, git_status_byindex(a, i));
  for (; j < nb; ++j) append(s.entries, git_status_byindex(b, j));
  return s;
}

// The entry's flags as git itself shows the file. This libgit2 reports a
// conflict with a flag of its own, a skip-worktree file (sparse checkouts) as
// deleted or changed, and an intent-to-add file as staged; git shows the
// first as a working-tree change, the second as nothing, the third as new in
// the working tree only. A type change (a file become a link) is a change.
unsigned shown_flags(const StatusEntry& e, git_index* index) {
  unsigned flags = e.status;
  if ((flags & GIT_STATUS_CONFLICTED) != 0) {
    const git_diff_delta* wt = e.index_to_workdir;
    const bool on_disk = wt != nullptr && wt->new_file.mode != 0;
    flags |= on_disk ? GIT_STATUS_WT_MODIFIED : GIT_STATUS_WT_DELETED;
  }
  if ((flags & GIT_STATUS_WT_TYPECHANGE) != 0) flags |= GIT_STATUS_WT_MODIFIED;
  if ((flags & GIT_STATUS_INDEX_TYPECHANGE) != 0) flags |= GIT_STATUS_INDEX_MODIFIED;
  const git_diff_delta* d = e.head_to_index != nullptr ? e.head_to_index : e.index_to_workdir;
  if (index == nullptr || d == nullptr || d->old_file.path == nullptr) return flags;
  const git_index_entry* entry = git_index_get_bypath(index, d->old_file.path, 0);
  if (entry == nullptr) return flags;
  if ((entry->flags_extended & GIT_INDEX_ENTRY_SKIP_WORKTREE) != 0)
    flags &= ~unsigned{GIT_STATUS_WT_MODIFIED | GIT_STATUS_WT_DELETED | GIT_STATUS_WT_TYPECHANGE};
  if ((entry->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) != 0) {
    flags &= ~unsigned{GIT_STATUS_INDEX_NEW | GIT_STATUS_WT_MODIFIED};
    if ((flags & GIT_STATUS_WT_DELETED) == 0) flags |= GIT_STATUS_WT_NEW;
  }
  return flags;
}

// The entry's path, or the placeholder marked as one.
std::pair<std::string, bool> entry_path(const StatusEntry& e) {
  const git_diff_delta* d = e.head_to_index != nullptr ? e.head_to_index : e.index_to_workdir;
  const char* path = d == nullptr ? nullptr : d->old_file.path;
  auto text = lg::utf8(path);
  if (!text) return {lg::kNonUtf8Path, true};
  return {std::move(*text), false};
}

}  // namespace

Result<GitStatusInfo> read_git_status(const std::string& repo_path) {
  GitStatusInfo info;
  auto repo = lg::open_exact(repo_path);
  if (!repo) {
    if (auto unreadable = lg::unreadable_repository(repo.error())) return tl::unexpected(*unreadable);
    return info;
  }
  info.is_git_repo = true;
  lg::Reference head;
  info.branch = head_short_name(repo->get(), head).value_or("");
  auto statuses = collect_statuses(repo->get());
  if (!statuses) return tl::unexpected(statuses.error());
  static constexpr std::pair<unsigned, const char*> kFlags[] = {
      {GIT_STATUS_WT_MODIFIED, "modified"},        {GIT_STATUS_WT_NEW, "new"},
      {GIT_STATUS_WT_DELETED, "deleted"},          {GIT_STATUS_WT_RENAMED, "renamed"},
      {GIT_STATUS_INDEX_MODIFIED, "staged-modified"}, {GIT_STATUS_INDEX_NEW, "staged-new"}};
  for (const auto& e : statuses->entries) {
    const unsigned flags = shown_flags(e, statuses->index.get());
    const auto [path, non_utf8] = entry_path(e);
    for (const auto& [flag, word] : kFlags)
      if ((flags & flag) != 0) info.changed_files.push_back({path, word, non_utf8});
  }
  info.conflicts = read_conflicts(statuses->index.get());
  return info;
}

Result<ChangesStatusInfo> read_changes_status(const std::string& repo_path) {
  ChangesStatusInfo info;
  auto repo = lg::open_exact(repo_path);
  if (!repo) {
    if (auto unreadable = lg::unreadable_repository(repo.error())) return tl::unexpected(*unreadable);
    return info;
  }
  info.is_git_repo = true;
  git_repository* r = repo->get();
  lg::Reference head;
  const auto short_name = head_short_name(r, head);
  info.is_detached = git_repository_head_detached(r) == 1;
  info.branch = short_name.value_or("");
  if (short_name) {
    git_reference* branch = nullptr;
    if (git_branch_lookup(&branch, r, short_name->c_str(), GIT_BRANCH_LOCAL) == 0) {
      lg::Reference branch_owner(branch);
      if (auto upstream = lg::branch_upstream(r, *short_name)) {
        const git_oid* local = git_reference_target(head.get());
        const git_oid* remote = git_reference_target(upstream->get());
        if (local != nullptr && remote != nullptr) {
          info.has_upstream = true;
          std::size_t ahead = 0, behind = 0;
          if (git_graph_ahead_behind(&ahead, &behind, r, local, remote) == 0) {
            info.ahead.value = ahead;
            info.behind.value = behind;
          }
        }
      }
    }
  }
  auto statuses = collect_statuses(r);
  if (!statuses) return tl::unexpected(statuses.error());
  static constexpr std::pair<unsigned, const char*> kStaged[] = {
      {GIT_STATUS_INDEX_NEW, "added"},
      {GIT_STATUS_INDEX_MODIFIED, "modified"},
      {GIT_STATUS_INDEX_DELETED, "deleted"},
      {GIT_STATUS_INDEX_RENAMED, "renamed"}};
  static constexpr std::pair<unsigned, const char*> kUnstaged[] = {
      {GIT_STATUS_WT_NEW, "added"},
      {GIT_STATUS_WT_MODIFIED, "modified"},
      {GIT_STATUS_WT_DELETED, "deleted"},
      {GIT_STATUS_WT_RENAMED, "renamed"}};
  for (const auto& e : statuses->entries) {
    const unsigned flags = shown_flags(e, statuses->index.get());
    const auto [path, non_utf8] = entry_path(e);
    for (const auto& [flag, word] : kStaged)
      if ((flags & flag) != 0) info.staged.push_back({path, word, non_utf8});
    for (const auto& [flag, word] : kUnstaged)
      if ((flags & flag) != 0) info.unstaged.push_back({path, word, non_utf8});
  }
  info.conflicts = read_conflicts(statuses->index.get());
  info.operation = read_operation(r);
  return info;
}

Result<GitStatusInfo> get_git_status(std::string repo_path) {
  if (auto ok = validate_repo_path(repo_path); !ok) return tl::unexpected(ok.error());
  return runtime::run_blocking<GitStatusInfo>([path = std::move(repo_path)] { return read_git_status(path); });
}

// ---------------------------------------------------------------------------

StatusCache::Ticket StatusCache::begin_read(const std::string& /*key*/) {
  auto maps = maps_.lock();
  if (!maps) return 0;
  return (*maps)->clock;
}

std::optional<ChangesStatusInfo> StatusCache::get(const std::string& key) {
  auto maps = maps_.lock();
  if (!maps) return std::nullopt;
  auto& entries = (*maps)->entries;
  auto it = entries.find(key);
  if (it == entries.end()) return std::nullopt;
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(clock_() - it->second.stored);
  if (age.count() >= 3) {
    entries.erase(it);
    return std::nullopt;
  }
  return it->second.info;
}

void StatusCache::put(const std::string& key, ChangesStatusInfo info, Ticket ticket) {
  auto maps = maps_.lock();
  if (!maps) return;
  const auto& invalidated = (*maps)->invalidated;
  const auto last = invalidated.find(key);
  if ((last == invalidated.end() ? (*maps)->forgotten : last->second) > ticket) return;  // invalidated meanwhile
  auto& entries = (*maps)->entries;
  if (entries.size() >= kCapacity && !entries.count(key)) {
    auto oldest = entries.begin();
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (it->second.stored < oldest->second.stored) oldest = it;
    entries.erase(oldest);
  }
  entries[key] = Entry{std::move(info), clock_()};
}

void StatusCache::invalidate(const std::string& key) {
  auto maps = maps_.lock();
  if (!maps) return;
  Maps& m = **maps;
  m.entries.erase(key);
  if (m.invalidated.size() >= kInvalidationCapacity && !m.invalidated.count(key)) {
    auto oldest = m.invalidated.begin();
    for (auto it = m.invalidated.begin(); it != m.invalidated.end(); ++it)
      if (it->second < oldest->second) oldest = it;
    m.forgotten = oldest->second;
    m.invalidated.erase(oldest);
  }
  m.invalidated[key] = ++m.clock;
}

std::size_t StatusCache::remembered_invalidations() {
  auto maps = maps_.lock();
  return maps ? (*maps)->invalidated.size() : 0;
}

StatusCache& status_cache() {
  static StatusCache cache;
  return cache;
}

void invalidate_status_cache(const std::string& repo_path) { status_cache().invalidate(repo_path); }

Result<ChangesStatusInfo> get_changes_status(std::string repo_path) {
  if (auto ok = validate_repo_path(repo_path); !ok) return tl::unexpected(ok.error());
  auto& cache = status_cache();
  if (auto hit = cache.get(repo_path)) return std::move(*hit);
  const auto ticket = cache.begin_read(repo_path);
  auto info = runtime::run_blocking<ChangesStatusInfo>([path = repo_path] { return read_changes_status(path); });
  if (info) cache.put(repo_path, *info, ticket);
  return info;
}

Result<void> git_clear_status_cache(std::string repo_path) {
  if (auto ok = validate_repo_path(repo_path); !ok) return tl::unexpected(ok.error());
  invalidate_status_cache(repo_path);
  return {};
}

}  // namespace quorvane::commands
