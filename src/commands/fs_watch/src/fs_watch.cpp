#include "commands/fs_watch.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/dir_watcher.hpp"
#include "runtime/channel.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::app {

// One watch: the platform watcher and what its forwarding thread shares
// with it. Discarding it stops the watch.
class FileWatcher {
 public:
  struct Link {
    std::mutex emit;  // held while sending, so a stop waits for a send in flight
    bool stopped = false;
  };

  FileWatcher(std::shared_ptr<runtime::BoundedChannel<platform::WatchBatch>> channel, std::shared_ptr<Link> link)
      : channel_(std::move(channel)), link_(std::move(link)) {}

  ~FileWatcher() {
    {
      std::lock_guard lk(link_->emit);
      link_->stopped = true;
    }
    watcher_.reset();  // joins the reader: nothing is sent into the channel after this
    channel_->close();
  }
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  std::unique_ptr<platform::DirWatcher> watcher_;

 private:
  std::shared_ptr<runtime::BoundedChannel<platform::WatchBatch>> channel_;
  std::shared_ptr<Link> link_;
};

}  // namespace quorvane::app

namespace quorvane::commands {
namespace {

// Batches the reader may queue before it waits for the forwarding thread.
constexpr std::size_t kWatchChannelCapacity = 1024;

using Channel = runtime::BoundedChannel<platform::WatchBatch>;

void watcher_forward_loop(std::shared_ptr<Channel> channel, std::shared_ptr<app::FileWatcher::Link> link,
                          bridge::App app, std::string root) {
  std::unordered_set<std::string> pending;
  // Each error text goes out once per watch: a tree grown past the watch
  // limit reports it for every new folder.
  std::unordered_set<std::string> reported;
  auto send = [&](std::string_view event, const json::Value& payload) {
    std::lock_guard lk(link->emit);
    if (!link->stopped) app.emit(event, payload);
  };
  for (;;) {
    platform::WatchBatch batch;
    const auto status = channel->recv_for(kWatchQuietPeriod, batch);
    if (status == runtime::RecvStatus::kClosed) return;  // pending paths go unsent
    if (status == runtime::RecvStatus::kTimeout) {
      if (pending.empty()) continue;
      json::Value paths = json::Value::array();
      for (const auto& p : pending) paths.push_back(p);
      pending.clear();
      send(kChangedEvent, paths);
      continue;
    }
    if (!batch.error.empty() && reported.insert(batch.error).second)
      send(kWatchErrorEvent,
           json::Value{{"path", root}, {"error", batch.error}, {"unwatched", batch.unwatched}});
    for (auto& p : batch.paths) {
      if (is_ignored_watch_path(p)) continue;
      pending.insert(runtime::lossy_utf8(p));
    }
  }
}

bool ignored_name(std::string_view name) {
  return std::find(std::begin(kIgnoredWatchNames), std::end(kIgnoredWatchNames), name) !=
         std::end(kIgnoredWatchNames);
}

}  // namespace

bool is_ignored_watch_path(std::string_view path) {
  while (!path.empty()) {
    const auto slash = path.find('/');
    if (ignored_name(path.substr(0, slash))) return true;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return false;
}

Result<void> start_watching(std::string path, bridge::App app_handle, bridge::Managed<app::AppState> state) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail("Path does not exist: " + path);
  if (!S_ISDIR(st.st_mode)) return fail("Path is not a directory: " + path);

  auto channel = std::make_shared<Channel>(kWatchChannelCapacity);
  auto link = std::make_shared<app::FileWatcher::Link>();
  auto watcher = std::make_shared<app::FileWatcher>(channel, link);
  // Folders of ignored names get no watch: everything they report would be
  // dropped, and node_modules alone can need thousands.
  auto dir_watcher = platform::DirWatcher::create(
      path, ignored_name, [channel](platform::WatchBatch batch) { channel->send(std::move(batch)); });
  if (!dir_watcher) return tl::unexpected(dir_watcher.error());
  watcher->watcher_ = std::move(*dir_watcher);
  try {
    std::thread(watcher_forward_loop, channel, link, app_handle, path).detach();
  } catch (const std::system_error& e) {
    return fail(std::string("Failed to start the watch thread: ") + e.what());
  }

  auto watchers = state->watchers.lock();
  if (!watchers) return tl::unexpected(watchers.error());
  // The replaced watch, if any, stops here, under the lock.
  (**watchers)[path] = std::move(watcher);
  return {};
}

Result<void> stop_watching(std::string path, bridge::Managed<app::AppState> state) {
  auto watchers = state->watchers.lock();
  if (!watchers) return {};
  (*watchers)->erase(path);
  return {};
}

}  // namespace quorvane::commands
