/*
 * Walks a folder tree depth first and hands each visible entry that the rule files do not exclude
 * to a visitor, a folder before its contents. Rules from above the root are loaded first; each
 * folder then adds its own on the way down and drops them on the way back, so the two rule stacks
 * describe the folder being walked. With more than one thread, pool tasks list kept subfolders
 * ahead of time, but rules are applied and the visitor is called on the caller's thread alone, in
 * the same depth-first scheme. A false return from the visitor ends the walk.
 */
#include "search/walker.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/pools.hpp"
#include "search/ignore.hpp"

namespace quorvane::search {
namespace {

// Ignore and git files larger than this are not rule files anyone writes.
constexpr off_t kMaxRuleFileBytes = 16 * 1024 * 1024;

// The whole content of a small regular file; never blocks on a FIFO or
// reads a device.
std::optional<std::string> read_small_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  // The checks are made on the open descriptor, so they hold for the very file that is then read,
  // even if the path is replaced in between.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxRuleFileBytes) {
    std::string text;
    char buf[16384];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // The text counts only once end of file is reached: a read error or a file that outgrows
        // the limit gives nullopt, not a partial rule list.
        if (n == 0) out = std::move(text);
        break;
      }
      text.append(buf, static_cast<std::size_t>(n));
      // Checked again while reading, because the file can grow after fstat or report a smaller
      // size than it delivers.
      if (text.size() > static_cast<std::size_t>(kMaxRuleFileBytes)) break;
    }
  }
  ::close(fd);
  return out;
}

// Follows links and accepts any kind of entry, which matters for .git: it may be a folder or a
// plain file. A failed stat counts as absent.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Adds a slash only where dir does not end in one, so "/" and "a" give "/a" rather than "//a".
std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// Returns a view into the argument, so the text behind it must outlive the result. Carriage
// returns are dropped at the end, which lets files with CRLF line ends parse the same.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// An unset variable and an empty one both come back as an empty string; callers treat them alike.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

std::string expand_home(std::string path) {
  // Only the "~" goes and the slash stays: "~/x" becomes HOME followed by "/x". Forms such as
  // "~name/x" are left as they are.
  if (path.rfind("~/", 0) == 0) return env("HOME") + path.substr(1);
  return path;
}

// core.excludesFile of one git config file, when it sets one.
std::optional<std::string> excludes_file_of(const std::string& config_path) {
  const auto text = read_small_file(config_path);
  if (!text) return std::nullopt;
  std::optional<std::string> found;
  bool in_core = false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    auto line = trim(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      const auto close = line.find(']');
      // For "[core]" the bracket is at 5, so four characters from index 1 give "core". A header
      // without a closing bracket gives an empty name and so leaves the section. A subsection such
      // as [core "x"] keeps its quoted part and does not match.
      auto name = trim(line.substr(1, close == std::string_view::npos ? 0 : close - 1));
      std::string lower;
      for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      in_core = lower == "core";
      continue;
    }
    if (!in_core) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key;
    for (char c : trim(line.substr(0, eq)))
      key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key != "excludesfile") continue;
    auto value = trim(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // No early return: a later setting in the same file replaces an earlier one, as git itself
    // does.
    found = expand_home(std::string(value));
  }
  return found;
}

// The folder holding info/exclude of the repository whose top is `top`.
std::optional<std::string> common_git_dir(const std::string& top) {
  const std::string dot_git = join(top, ".git");
  struct stat st {};
  if (::stat(dot_git.c_str(), &st) != 0) return std::nullopt;
  std::string git_dir = dot_git;
  // In linked worktrees and submodules .git is a file whose line "gitdir: <path>" points to the
  // real folder; a relative path there is taken from `top`.
  if (!S_ISDIR(st.st_mode)) {
    const auto text = read_small_file(dot_git);
    if (!text) return std::nullopt;
    auto line = trim(std::string_view(*text).substr(0, text->find('\n')));
    if (line.rfind("gitdir:", 0) != 0) return std::nullopt;
    const std::string target(trim(line.substr(7)));
    git_dir = !target.empty() && target.front() == '/' ? target : join(top, target);
  }
  // A linked worktree's git folder names the main one in "commondir", often relatively, as in
  // "../..". info/exclude is shared and lives there, so the step is needed to find it.
  if (const auto common = read_small_file(join(git_dir, "commondir"))) {
    const std::string c(trim(*common));
    if (!c.empty()) return c.front() == '/' ? c : join(git_dir, c);
  }
  return git_dir;
}

struct Entry {
  std::string name;
  EntryKind kind;
};

// One folder's visible entries in read order, and which rule files it holds.
struct Listing {
  int error = 0;
  std::vector<Entry> entries;
  bool has_git = false;
  bool has_ignore = false;
  bool has_gitignore = false;
};

Listing read_listing(const std::string& dir) {
  Listing out;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  // From a successful fdopendir on, the stream owns fd and closedir closes it; fd is closed by
  // hand only when no stream was made. errno is saved before that close, which could change it.
  DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
  if (d == nullptr) {
    out.error = errno;
    if (fd >= 0) ::close(fd);
    return out;
  }
  for (;;) {
    const dirent* e = ::readdir(d);
    if (e == nullptr) break;
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    // Dot entries are never listed, so the walk neither visits nor enters them. Three names are
    // noted, which spares the walk from trying to open rule files in folders without them.
    if (name.front() == '.') {
      out.has_git |= name == ".git";
      out.has_ignore |= name == ".ignore";
      out.has_gitignore |= name == ".gitignore";
      continue;
    }
    unsigned char type = e->d_type;
    // Some file systems give no type in the entry. The fallback does not follow links, so a link
    // is still reported as a link, just as d_type would; an entry that has vanished meanwhile is
    // skipped.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    const EntryKind kind = type == DT_DIR   ? EntryKind::kDir
                           : type == DT_REG ? EntryKind::kFile
                           : type == DT_LNK ? EntryKind::kSymlink
                                            : EntryKind::kOther;
    out.entries.push_back(Entry{std::string(name), kind});
  }
  ::closedir(d);
  return out;
}

// Lists requested folders on the blocking pool before the walk reaches
// them; a folder no reader has started is listed by the walk itself.
class Prefetcher {
 public:
  explicit Prefetcher(unsigned threads) : shared_(std::make_shared<Shared>()) {
    for (unsigned i = 0; i < threads; ++i) {
      // Each task owns a share of the state, so it may start or finish after the Prefetcher is
      // gone without touching freed memory.
      runtime::blocking_pool()->spawn([shared = shared_] {
        std::unique_lock lk(shared->m);
        for (;;) {
          shared->work.wait(lk, [&] { return shared->stop || !shared->queue.empty(); });
          if (shared->stop) return;
          std::string dir = std::move(shared->queue.front());
          shared->queue.pop_front();
          auto it = shared->slots.find(dir);
          // The slot is missing when take() claimed the folder first, and no longer queued when a
          // second queue entry for the same path was served already. Either way the queue entry is
          // stale.
          if (it == shared->slots.end() || it->second.state != Slot::kQueued) continue;
          it->second.state = Slot::kRunning;
          // The listing is read without the lock, so that readers work side by side and request()
          // is not held up by the disk.
          lk.unlock();
          Listing listing = read_listing(dir);
          lk.lock();
          // Looked up afresh, since a request() made while the lock was free may have rehashed the
          // map and invalidated `it`. The slot itself is still there: take() waits for a running
          // one instead of erasing it.
          auto& slot = shared->slots[dir];
          slot.listing = std::move(listing);
          slot.state = Slot::kDone;
          shared->done.notify_all();
        }
      });
    }
  }
  // Does not wait for the readers. Idle ones wake and leave, a busy one finishes its current
  // listing first, and folders still queued are dropped.
  ~Prefetcher() {
    std::lock_guard lk(shared_->m);
    shared_->stop = true;
    shared_->work.notify_all();
  }
  Prefetcher(const Prefetcher&) = delete;
  Prefetcher& operator=(const Prefetcher&) = delete;

  void request(std::string dir) {
    std::lock_guard lk(shared_->m);
    // A path that already has a slot is not queued twice. try_emplace copies the key, so `dir` can
    // still be moved into the queue below.
    if (!shared_->slots.try_emplace(dir).second) return;
    shared_->queue.push_back(std::move(dir));
    shared_->work.notify_one();
  }

  // Hands over a folder's listing and forgets it. It waits only for a reader that is already
  // running; a folder still queued is listed here instead, so the walk moves on even when the pool
  // is too busy to start any reader.
  Listing take(const std::string& dir) {
    std::unique_lock lk(shared_->m);
    auto it = shared_->slots.find(dir);
    if (it == shared_->slots.end() || it->second.state == Slot::kQueued) {
      // Erasing the slot cancels the request: the path stays in the queue, and the reader that
      // pops it finds no slot.
      if (it != shared_->slots.end()) shared_->slots.erase(it);
      lk.unlock();
      return read_listing(dir);
    }
    // `done` is signalled for whichever folder was finished, so the state of this one has to be
    // checked at each wake-up.
    shared_->done.wait(lk, [&] { return shared_->slots[dir].state == Slot::kDone; });
    it = shared_->slots.find(dir);
    Listing out = std::move(it->second.listing);
    shared_->slots.erase(it);
    return out;
  }

 private:
  struct Slot {
    enum State { kQueued, kRunning, kDone } state = kQueued;
    Listing listing;
  };
  struct Shared {
    std::mutex m;
    std::condition_variable work;
    std::condition_variable done;
    std::unordered_map<std::string, Slot> slots;
    std::deque<std::string> queue;
    bool stop = false;
  };
  std::shared_ptr<Shared> shared_;
};

// One rule file and how a root-relative path becomes relative to its folder:
// `prefix` + path with its first `strip` bytes removed.
struct RuleSet {
  IgnoreRules rules;
  std::string prefix;
  std::size_t strip = 0;

  // For root /a/b/c, a rule file in /a has prefix "b/c/", so "x.txt" is tested as "b/c/x.txt". For
  // one in the subfolder "src", strip is 4 and "src/lib/x.c" is tested as "lib/x.c".
  [[nodiscard]] IgnoreMatch match(const std::string& relative, bool is_dir) const {
    if (prefix.empty() && strip == 0) return rules.match(relative, is_dir);
    return rules.match(prefix + relative.substr(strip), is_dir);
  }
};

// The git rules in force for one repository. Entering a nested repository replaces the whole
// scope, so rules of the outer one do not reach into it.
struct GitScope {
  std::vector<RuleSet> gitignores;  // shallowest first
  std::optional<RuleSet> exclude;
  std::optional<RuleSet> global;
};

class Walk {
 public:
  Walk(const WalkOptions& options, const std::function<bool(const WalkItem&)>& visit)
      : visit_(visit) {
    // With one thread there is no prefetcher, and walk_dir lists each folder itself.
    if (options.threads > 1) prefetch_ = std::make_unique<Prefetcher>(options.threads);
    const std::string global_path =
        !options.global_excludes.empty()
            ? options.global_excludes
            : (options.locate_global_excludes ? locate_global_excludes() : std::string());
    if (!global_path.empty()) {
      if (const auto text = read_small_file(global_path)) global_ = IgnoreRules::parse(*text);
    }
  }

  void run(const std::string& root) {
    struct stat st {};
    // stat follows links, so a root that is a link to a folder is walked, while links met further
    // down are visited but not entered.
    if (::stat(root.c_str(), &st) != 0) {
      visit_(WalkItem{root, "", EntryKind::kOther, errno});
      return;
    }
    if (!S_ISDIR(st.st_mode)) {
      // A root that is not a folder is the only item, with an empty relative path, and no ignore
      // rule is applied to it.
      visit_(WalkItem{root, "", S_ISREG(st.st_mode) ? EntryKind::kFile : EntryKind::kOther, 0});
      return;
    }
    load_ancestors(root);
    walk_dir(root, "");
  }

 private:
  // The rule files of the folders above the root, and the repository that
  // the root lies in, if any.
  void load_ancestors(const std::string& root) {
    std::vector<std::string> names;
    std::string_view rest = root;
    while (!rest.empty()) {
      const auto slash = rest.find('/');
      const auto name = rest.substr(0, slash);
      if (!name.empty() && name != ".") {
        // Resolved on the text alone: "/a/./b/../c" gives the names a and c. A ".." with nothing
        // left to remove is dropped.
        if (name == ".." && !names.empty())
          names.pop_back();
        else if (name != "..")
          names.emplace_back(name);
      }
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
    if (root.empty() || root.front() != '/') return;  // relative roots: no ancestors read
    // ancestor k is "/" + names[0..k); its prefix is names[k..) + "/".
    auto ancestor = [&](std::size_t k) {
      std::string p = "/";
      for (std::size_t i = 0; i < k; ++i) p = join(p, names[i]);
      return p;
    };
    auto prefix_of = [&](std::size_t k) {
      std::string p;
      for (std::size_t i = k; i < names.size(); ++i) p += names[i] + "/";
      return p;
    };
    std::optional<std::size_t> repo_top;
    // Searches from the root itself up to "/", so the nearest repository wins. For /a/b, k runs 2,
    // 1, 0; starting at size + 1 lets the unsigned counter stop after 0 without wrapping.
    for (std::size_t k = names.size() + 1; k-- > 0;) {
      if (exists(join(ancestor(k), ".git"))) {
        repo_top = k;
        break;
      }
    }
    // Stops short of the root, whose own .ignore is read by walk_dir. Going from the top down
    // keeps the stack shallowest first, as ignored() needs.
    for (std::size_t k = 0; k < names.size(); ++k) {
      const std::string dir = ancestor(k);
      if (auto text = read_small_file(join(dir, ".ignore")))
        ignores_.push_back(RuleSet{IgnoreRules::parse(*text), prefix_of(k), 0});
    }
    if (!repo_top) return;
    if (*repo_top < names.size()) {
      // Must come before the loop, since it replaces git_ with a fresh scope that the .gitignore
      // files are then added to.
      enter_repo(ancestor(*repo_top), prefix_of(*repo_top), 0);
      for (std::size_t k = *repo_top; k < names.size(); ++k) {
        if (auto text = read_small_file(join(ancestor(k), ".gitignore")))
          git_->gitignores.push_back(RuleSet{IgnoreRules::parse(*text), prefix_of(k), 0});
      }
    }
    // A repository whose top is the root itself is entered by walk_dir.
  }

  void enter_repo(const std::string& top, std::string prefix, std::size_t strip) {
    GitScope scope;
    if (const auto common = common_git_dir(top)) {
      if (auto text = read_small_file(join(join(*common, "info"), "exclude")))
        scope.exclude = RuleSet{IgnoreRules::parse(*text), prefix, strip};
    }
    if (!global_.empty()) scope.global = RuleSet{global_, prefix, strip};
    git_ = std::move(scope);
  }

  // The first rule set with an opinion decides, the deepest folder first, so a nested file can
  // readmit what an outer one excludes. All .ignore files outrank git's rules at any depth; after
  // them come .gitignore files, then info/exclude, then the global file.
  [[nodiscard]] bool ignored(const std::string& relative, bool is_dir) const {
    for (auto it = ignores_.rbegin(); it != ignores_.rend(); ++it) {
      const auto m = it->match(relative, is_dir);
      if (m != IgnoreMatch::kNone) return m == IgnoreMatch::kIgnore;
    }
    if (!git_) return false;
    for (auto it = git_->gitignores.rbegin(); it != git_->gitignores.rend(); ++it) {
      const auto m = it->match(relative, is_dir);
      if (m != IgnoreMatch::kNone) return m == IgnoreMatch::kIgnore;
    }
    for (const auto* rs : {&git_->exclude, &git_->global}) {
      if (!*rs) continue;
      const auto m = (*rs)->match(relative, is_dir);
      if (m != IgnoreMatch::kNone) return m == IgnoreMatch::kIgnore;
    }
    return false;
  }

  // Returns false when the visitor ended the walk.
  bool walk_dir(const std::string& dir, const std::string& relative) {
    Listing listing = prefetch_ ? prefetch_->take(dir) : read_listing(dir);
    // A subfolder that cannot be listed reaches the visitor a second time, now with the error. The
    // visitor's answer decides whether the walk goes on.
    if (listing.error != 0) return visit_(WalkItem{dir, relative, EntryKind::kDir, listing.error});
    auto& entries = listing.entries;
    const bool has_git = listing.has_git, has_ignore = listing.has_ignore, has_gitignore = listing.has_gitignore;

    const std::size_t ignores_before = ignores_.size();
    std::optional<GitScope> saved_git;
    // Kept apart from saved_git, which is also empty when this repository is not inside another
    // one.
    bool swapped_git = false;
    // Counts the slash too: for "src" it is 4, which turns "src/x" into "x".
    const std::size_t strip = relative.empty() ? 0 : relative.size() + 1;
    if (has_git) {
      saved_git = std::move(git_);
      swapped_git = true;
      // Comes before this folder's .gitignore is read, so that the file joins the new repository's
      // scope and not the outer one.
      enter_repo(dir, "", strip);
    }
    const std::size_t gitignores_before = git_ ? git_->gitignores.size() : 0;
    if (has_ignore) {
      if (auto text = read_small_file(join(dir, ".ignore")))
        ignores_.push_back(RuleSet{IgnoreRules::parse(*text), "", strip});
    }
    if (has_gitignore && git_) {
      if (auto text = read_small_file(join(dir, ".gitignore")))
        git_->gitignores.push_back(RuleSet{IgnoreRules::parse(*text), "", strip});
    }

    // Which entries count, decided before the first is visited, so that the
    // folders among them can be listed ahead.
    std::vector<std::string> relatives(entries.size());
    std::vector<bool> kept(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      relatives[i] = relative.empty() ? entries[i].name : relative + "/" + entries[i].name;
      kept[i] = !ignored(relatives[i], entries[i].kind == EntryKind::kDir);
      // The string must equal the one walk_dir later passes to take(), as slots are found by path;
      // both are built by the same join.
      if (prefetch_ && kept[i] && entries[i].kind == EntryKind::kDir) prefetch_->request(join(dir, entries[i].name));
    }

    // A stop leaves the loop by break rather than return, so the rule stacks below are still
    // restored.
    bool go_on = true;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!kept[i]) continue;
      const Entry& entry = entries[i];
      WalkItem item;
      item.relative = std::move(relatives[i]);
      const bool is_dir = entry.kind == EntryKind::kDir;
      item.path = join(dir, entry.name);
      item.kind = entry.kind;
      if (!visit_(item)) {
        go_on = false;
        break;
      }
      if (is_dir && !walk_dir(item.path, item.relative)) {
        go_on = false;
        break;
      }
    }

    // Drops what this folder added, so its siblings are judged by the parent's rules alone.
    ignores_.resize(ignores_before);
    if (swapped_git) {
      git_ = std::move(saved_git);
    } else if (git_) {
      git_->gitignores.resize(gitignores_before);
    }
    return go_on;
  }

  // Only a reference: the caller's visitor must outlive the Walk, which holds in walk(), where the
  // Walk lasts for one statement.
  const std::function<bool(const WalkItem&)>& visit_;
  std::unique_ptr<Prefetcher> prefetch_;
  IgnoreRules global_;
  std::vector<RuleSet> ignores_;  // shallowest first
  std::optional<GitScope> git_;
};

}  // namespace

std::string locate_global_excludes() {
  const std::string xdg = env("XDG_CONFIG_HOME");
  const std::string home = env("HOME");
  const std::string xdg_git = !xdg.empty() ? xdg + "/git" : (home.empty() ? "" : home + "/.config/git");
  std::optional<std::string> configured;
  if (!xdg_git.empty()) configured = excludes_file_of(xdg_git + "/config");
  if (!home.empty()) {
    // Read second, so a value in ~/.gitconfig replaces one from the XDG config file, which is
    // git's own order.
    if (auto v = excludes_file_of(home + "/.gitconfig")) configured = std::move(v);
  }
  if (configured) return *configured;
  // With nothing configured, git's default place is used: for HOME=/home/u and no XDG_CONFIG_HOME
  // that is /home/u/.config/git/ignore. The result is empty when neither variable is set, and the
  // file need not exist.
  return xdg_git.empty() ? std::string() : xdg_git + "/ignore";
}

void walk(const std::string& root, const WalkOptions& options,
          const std::function<bool(const WalkItem&)>& visit) {
  Walk(options, visit).run(root);
}

}  // namespace quorvane::search
