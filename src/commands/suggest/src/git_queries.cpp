// Git names for suggestions, read through libgit2. Unlike the git panel,
// these search upward: a pane deep inside a repository still gets its
// branches. Nothing here runs the repository's configured programs.

#include <git2.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

#include "commands/suggest_providers.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::commands {
namespace {

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
template <class T, void (*Free)(T*)>
using Handle = std::unique_ptr<T, Deleter<T, Free>>;
using Repository = Handle<git_repository, git_repository_free>;

struct StrArray {
  git_strarray value{};
  ~StrArray() { git_strarray_dispose(&value); }
};

bool valid_utf8(const char* text) {
  if (text == nullptr) return false;
  const std::string_view s(text);
  return runtime::lossy_utf8(s) == s;
}

Repository discover(std::string_view folder) {
  static std::once_flag once;
  std::call_once(once, [] { git_libgit2_init(); });
  git_buf found = GIT_BUF_INIT;
  const std::string start(folder);
  if (git_repository_discover(&found, start.c_str(), 1, nullptr) != 0) {
    git_buf_dispose(&found);
    return nullptr;
  }
  git_repository* raw = nullptr;
  const int opened = git_repository_open(&raw, found.ptr);
  git_buf_dispose(&found);
  return Repository(opened == 0 ? raw : nullptr);
}

std::vector<std::string> names_of(const git_strarray& list) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.count; ++i)
    if (valid_utf8(list.strings[i])) out.emplace_back(list.strings[i]);
  return out;
}

}  // namespace

std::vector<std::string> git_branches(std::string_view folder) {
  std::vector<std::string> out;
  auto repo = discover(folder);
  if (!repo) return out;
  git_branch_iterator* raw = nullptr;
  if (git_branch_iterator_new(&raw, repo.get(), GIT_BRANCH_LOCAL) != 0) return out;
  Handle<git_branch_iterator, git_branch_iterator_free> it(raw);
  git_reference* ref = nullptr;
  git_branch_t type{};
  int rc = 0;
  while ((rc = git_branch_next(&ref, &type, it.get())) != GIT_ITEROVER) {
    if (rc != 0) {
      // An unreadable branch is skipped; a failing iterator would repeat forever.
      if (ref == nullptr) break;
      continue;
    }
    Handle<git_reference, git_reference_free> owned(ref);
    const char* name = nullptr;
    if (git_branch_name(&name, owned.get()) == 0 && valid_utf8(name)) out.emplace_back(name);
  }
  return out;
}

std::vector<std::string> git_tags(std::string_view folder) {
  auto repo = discover(folder);
  if (!repo) return {};
  StrArray tags;
  if (git_tag_list(&tags.value, repo.get()) != 0) return {};
  return names_of(tags.value);
}

// The names of remote.NAME.url and remote.NAME.pushurl entries, sorted, each
// once: what git_remote_list answers, read without the configuration regex
// that leaks a match block per entry in this libgit2.
std::vector<std::string> git_remotes(std::string_view folder) {
  auto repo = discover(folder);
  if (!repo) return {};
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repo.get()) != 0) return {};
  Handle<git_config, git_config_free> config(raw);
  std::set<std::string> names;
  git_config_foreach(
      config.get(),
      [](const git_config_entry* entry, void* into) {
        std::string_view key(entry->name);
        if (!key.starts_with("remote.")) return 0;
        key.remove_prefix(7);
        for (std::string_view suffix : {".url", ".pushurl"})
          if (key.size() > suffix.size() && key.ends_with(suffix)) {
            const std::string name(key.substr(0, key.size() - suffix.size()));
            if (valid_utf8(name.c_str())) static_cast<std::set<std::string>*>(into)->insert(name);
          }
        return 0;
      },
      &names);
  return {names.begin(), names.end()};
}

namespace {

// Turns paths relative to the repository's top into paths from the pane's
// folder, the form git takes on its command line there. Identity at the top.
class FromFolder {
 public:
  FromFolder(std::string_view folder, const char* top) {
    if (top == nullptr) return;
    std::error_code ec;
    base_ = std::filesystem::weakly_canonical(std::filesystem::path(folder), ec);
    if (ec) return;
    top_ = std::filesystem::weakly_canonical(top, ec);
    if (ec || top_ == base_) top_.clear();
  }
  [[nodiscard]] std::string operator()(std::string path) const {
    if (top_.empty()) return path;
    const bool folder = path.ends_with('/');
    if (folder) path.pop_back();
    std::string out = (top_ / path).lexically_relative(base_).string();
    if (out.empty()) return path;
    if (folder) out.push_back('/');
    return out;
  }

 private:
  std::filesystem::path base_, top_;
};

// Changed paths, each once: every change, or only those the working folder
// holds against the index (what `git add` would stage), untracked included.
std::vector<std::string> changed_paths(std::string_view folder, bool unstaged_only) {
  std::vector<std::string> out;
  auto repo = discover(folder);
  if (!repo) return out;
  const FromFolder from_folder(folder, git_repository_workdir(repo.get()));
  git_status_options options;
  git_status_options_init(&options, GIT_STATUS_OPTIONS_VERSION);
  options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED;
  git_status_list* raw = nullptr;
  if (git_status_list_new(&raw, repo.get(), &options) != 0) return out;
  Handle<git_status_list, git_status_list_free> list(raw);
  std::set<std::string, std::less<>> seen;
  const std::size_t count = git_status_list_entrycount(list.get());
  for (std::size_t i = 0; i < count; ++i) {
    const git_status_entry* e = git_status_byindex(list.get(), i);
    if (e == nullptr) continue;
    const git_diff_delta* d = unstaged_only                 ? e->index_to_workdir
                              : e->head_to_index != nullptr ? e->head_to_index
                                                            : e->index_to_workdir;
    if (d == nullptr) continue;
    const char* path = d->new_file.path != nullptr ? d->new_file.path : d->old_file.path;
    if (!valid_utf8(path) || seen.count(std::string_view(path))) continue;
    seen.emplace(path);
    out.push_back(from_folder(path));
  }
  return out;
}

}  // namespace

std::vector<std::string> git_modified_files(std::string_view folder) {
  return changed_paths(folder, false);
}

std::vector<std::string> git_unstaged_files(std::string_view folder) {
  return changed_paths(folder, true);
}

}  // namespace quorvane::commands
