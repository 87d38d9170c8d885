/*
 * Reports changes below a root folder through inotify. A watch covers a single folder, so each
 * folder not skipped gets its own, and `dirs_` maps the watch descriptor back to a path relative
 * to the root. create() runs start(), which places the first watches and then starts the thread;
 * from then on only that thread touches `dirs_` and calls the handler. It polls, reads a buffer of
 * events and folds them into one batch of full paths, adding or dropping watches as folders come
 * and go. The destructor stops it through an eventfd.
 */
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>
#include <unordered_map>

#include "platform/dir_watcher.hpp"
#include "runtime/unique_fd.hpp"

namespace quorvane::platform {
namespace {

// With IN_ONLYDIR a path that has turned into a file fails instead of being watched, and
// IN_DONT_FOLLOW keeps a symbolic link from leading out of the tree. IN_EXCL_UNLINK ends events
// for entries already unlinked but still open.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                                IN_EXCL_UNLINK;

std::optional<long long> read_count(const char* file) {
  std::ifstream in(file);
  long long n = 0;
  if (in >> n && n >= 0) return n;
  return std::nullopt;
}

// The smaller of the two, since both bind: the global knob and the one of
// the user namespace the program runs in (a container's, a sandbox's).
std::optional<long long> watch_limit() {
  const auto global = read_count("/proc/sys/fs/inotify/max_user_watches");
  const auto in_namespace = read_count("/proc/sys/user/max_inotify_watches");
  // With 524288 globally and 8192 in the namespace the result is 8192; with one file unreadable
  // the other value stands alone.
  if (global && in_namespace) return std::min(*global, *in_namespace);
  return global ? global : in_namespace;
}

// One text however many folders hit the limit, so callers can fold them.
std::string limit_message() {
  const auto limit = watch_limit();
  if (!limit) return "the system's watch limit is reached (fs.inotify.max_user_watches)";
  return "the system allows " + std::to_string(*limit) + " watches (fs.inotify.max_user_watches)";
}

WatchBatch limit_batch(std::string path) {
  WatchBatch batch;
  batch.paths.push_back(std::move(path));
  batch.error = limit_message();
  batch.unwatched = true;
  return batch;
}

// Keeps the first limit error of a batch and adds the folder it left out.
void add_limit(WatchBatch& batch, std::string path) {
  // An overflow text already in the batch is replaced here, while a later overflow leaves the
  // limit text alone, since handle() sets its own only on an empty error.
  if (!batch.unwatched) {
    batch.error = limit_message();
    batch.unwatched = true;
  }
  batch.paths.push_back(std::move(path));
}

}  // namespace

class DirWatcher::Impl {
 public:
  Impl(std::string root, SkipDir skip, Handler handler)
      : root_(std::move(root)), skip_(std::move(skip)), handler_(std::move(handler)) {}

  ~Impl() {
    // Joining comes before closing, because the thread still polls both descriptors. After a
    // failed start() there is no thread to join, and only descriptors that were opened are closed.
    // The handler must not destroy the watcher: the thread would be joining itself.
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      (void)!::write(stop_fd_, &one, sizeof one);
      thread_.join();
    }
    if (stop_fd_ >= 0) ::close(stop_fd_);
    if (fd_ >= 0) ::close(fd_);
  }

  Result<void> start() {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
      return fail("Failed to create the file watcher: " + runtime::describe_errno(errno));
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd_ < 0) return fail("Failed to create the file watcher: " + runtime::describe_errno(errno));
    // At the limit the watch still starts, with the folders it could place
    // (maybe none); the first batch says so.
    const int wd = ::inotify_add_watch(fd_, root_.c_str(), kMask);
    if (wd >= 0) {
      dirs_[wd] = "";
      if (add_below("").unwatched) initial_ = limit_batch(root_);
    } else if (errno == ENOSPC) {
      initial_ = limit_batch(root_);
    } else {
      return fail(runtime::describe_errno(errno));
    }
    try {
      // `dirs_` and `initial_` must be complete by now, as the thread uses them without a lock.
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      return fail(std::string("Failed to start the watch thread: ") + e.what());
    }
    return {};
  }

 private:
  std::string full(const std::string& relative) const {
    if (relative.empty()) return root_;
    return root_.back() == '/' ? root_ + relative : root_ + "/" + relative;
  }

  static std::string child(const std::string& dir, std::string_view name) {
    return dir.empty() ? std::string(name) : dir + "/" + std::string(name);
  }

  // Watches every folder below `relative` (already watched itself). With
  // `report`, every entry found goes into the batch: they may have appeared
  // before their folder's watch.
  WatchBatch add_below(const std::string& relative, WatchBatch* report = nullptr) {
    WatchBatch out;
    std::vector<std::string> stack{relative};
    while (!stack.empty()) {
      const std::string dir = std::move(stack.back());
      stack.pop_back();
      DIR* d = ::opendir(full(dir).c_str());
      if (d == nullptr) continue;
      while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string rel = child(dir, name);
        if (report != nullptr) report->paths.push_back(full(rel));
        bool is_dir = e->d_type == DT_DIR;
        // Some file systems leave the type out. lstat rather than stat, so that a link to a folder
        // does not count as a folder.
        if (e->d_type == DT_UNKNOWN) {
          struct stat st {};
          is_dir = ::lstat(full(rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (!is_dir || skip_(name)) continue;
        // The watch is placed before the folder is pushed and read, so an entry created in between
        // shows up in the listing, as an event, or both.
        const int wd = ::inotify_add_watch(fd_, full(rel).c_str(), kMask);
        if (wd < 0) {
          if (errno == ENOSPC) add_limit(out, full(rel));
          continue;  // vanished or unreadable folders are simply not watched
        }
        dirs_[wd] = rel;
        stack.push_back(rel);
      }
      ::closedir(d);
    }
    return out;
  }

  void forget_below(const std::string& relative) {
    // The slash keeps siblings apart: for "src", "src/lib" matches and "src2" does not.
    const std::string prefix = relative + "/";
    for (auto it = dirs_.begin(); it != dirs_.end();) {
      if (it->second == relative || it->second.rfind(prefix, 0) == 0) {
        ::inotify_rm_watch(fd_, it->first);
        // Removing the watch queues an IN_IGNORED event; handle() finds no entry for it any more
        // and passes over it.
        it = dirs_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void run() {
    alignas(inotify_event) char buffer[64 * 1024];
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (initial_) handler_(std::move(*initial_));
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Checked before reading, so a stop drops events still queued.
      if (fds[1].revents != 0) return;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        return;
      }
      WatchBatch batch;
      for (ssize_t off = 0; off < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buffer + off);
        // `len` counts the name's padding too: with 16 bytes of name the next event starts 32
        // bytes on.
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        handle(*ev, batch);
      }
      if (!batch.paths.empty() || !batch.error.empty()) handler_(std::move(batch));
    }
  }

  void handle(const inotify_event& ev, WatchBatch& batch) {
    // An overflow event carries descriptor -1, so it has to be handled before the lookup. Events
    // were lost, so the root itself is reported as changed.
    if (ev.mask & IN_Q_OVERFLOW) {
      if (batch.error.empty()) batch.error = "file watcher event queue overflowed";
      batch.paths.push_back(root_);
      return;
    }
    const auto it = dirs_.find(ev.wd);
    if (it == dirs_.end()) return;
    if (ev.mask & IN_IGNORED) {
      dirs_.erase(it);
      return;
    }
    const std::string dir = it->second;
    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
      if (dir.empty()) batch.paths.push_back(root_);  // others are reported by their parent
      return;
    }
    if (ev.len == 0) return;
    const std::string_view name(ev.name);
    const std::string rel = child(dir, name);
    batch.paths.push_back(full(rel));
    if (!(ev.mask & IN_ISDIR)) return;
    // A moved folder keeps its watches, which would go on reporting under the old path. A move
    // inside the tree also brings IN_MOVED_TO, and the folder is then watched afresh under its new
    // name.
    if (ev.mask & IN_MOVED_FROM) forget_below(rel);
    if ((ev.mask & (IN_CREATE | IN_MOVED_TO)) && !skip_(name)) {
      const int wd = ::inotify_add_watch(fd_, full(rel).c_str(), kMask);
      if (wd < 0) {
        if (errno == ENOSPC) add_limit(batch, full(rel));
        return;
      }
      dirs_[wd] = rel;
      auto added = add_below(rel, &batch);
      for (auto& path : added.paths) add_limit(batch, std::move(path));
    }
  }

  const std::string root_;
  const SkipDir skip_;
  const Handler handler_;
  int fd_ = -1;
  int stop_fd_ = -1;
  std::unordered_map<int, std::string> dirs_;  // watch descriptor to folder below the root
  std::optional<WatchBatch> initial_;          // delivered first by the watch thread
  std::thread thread_;
};

DirWatcher::DirWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DirWatcher::~DirWatcher() = default;

Result<std::unique_ptr<DirWatcher>> DirWatcher::create(std::string root, SkipDir skip_dir, Handler handler) {
  if (!skip_dir) skip_dir = [](std::string_view) { return false; };
  auto impl = std::make_unique<Impl>(std::move(root), std::move(skip_dir), std::move(handler));
  if (auto r = impl->start(); !r) return tl::unexpected(r.error());
  return std::unique_ptr<DirWatcher>(new DirWatcher(std::move(impl)));
}

}  // namespace quorvane::platform
