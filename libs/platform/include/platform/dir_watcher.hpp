#pragma once
// A recursive watch on one folder through its own inotify instance.
//
// Every folder below the root is watched, and folders created or moved in
// later are added (and scanned, so that files made before their watch was
// placed are reported too). Reads and listings raise nothing: access, open
// and close-without-write events are not asked for. Links are not followed.
// When the kernel's watch limit is reached, or its event queue overflows,
// the handler gets an error with the affected folders among the paths, so a
// caller never misses changes silently. A watch that hits the limit goes on
// with the folders it could place.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace quorvane::platform {

struct WatchBatch {
  std::vector<std::string> paths;  // the root text, "/", then the path below it
  std::string error;               // set when changes may have gone unseen
  // Folders among `paths` were left without a watch at the kernel's limit;
  // `error` is then "the system allows N watches
  // (fs.inotify.max_user_watches)", the same text every time.
  bool unwatched = false;
};

class DirWatcher {
 public:
  using Handler = std::function<void(WatchBatch)>;
  // Folder names whose contents need no watch (their changes are of no use
  // to the caller); the folders themselves are still reported.
  using SkipDir = std::function<bool(std::string_view name)>;

  // Fails with the system's message when the root cannot be watched for any
  // reason but the watch limit; at the limit the first batch reports it.
  // `handler` runs on the watcher's own thread.
  static Result<std::unique_ptr<DirWatcher>> create(std::string root, SkipDir skip_dir, Handler handler);

  // Stops the watch; once it returns the handler is never called again.
  ~DirWatcher();
  DirWatcher(const DirWatcher&) = delete;
  DirWatcher& operator=(const DirWatcher&) = delete;

 private:
  class Impl;
  explicit DirWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::platform
