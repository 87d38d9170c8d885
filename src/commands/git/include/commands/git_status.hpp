#pragma once
// Repository status through libgit2, in two shapes, and the short-lived
// status cache of the changes panel. Reads only: nothing here writes to a
// repository or starts a program.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "commands/git_types.hpp"
#include "runtime/guarded.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

// Blocking. The folder must be the working folder (or git folder) itself;
// parent folders are not searched. A folder that is no repository answers
// is_git_repo false; a status list that cannot be built fails with "Failed
// to get git statuses: " and the library's text.
Result<GitStatusInfo> read_git_status(const std::string& repo_path);
Result<ChangesStatusInfo> read_changes_status(const std::string& repo_path);

// The folder check, then read_git_status on the blocking pool. The one way
// other commands (the file listings' git marks) read a repository's status.
Result<GitStatusInfo> get_git_status(std::string repo_path);

// Keyed by the path text exactly as received. An entry is served while its
// age in whole seconds is below 3; at most 32 entries, the oldest evicted.
// A read that began before the key's last invalidation stores nothing, so a
// write's effect is never hidden behind a stale entry. The invalidations are
// remembered for at most kInvalidationCapacity keys; past that the oldest is
// forgotten and counts as just made for every key not remembered, so a read
// that began before it stores nothing either.
class StatusCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::size_t kCapacity = 32;
  static constexpr std::size_t kInvalidationCapacity = 64;

  explicit StatusCache(Clock clock = std::chrono::steady_clock::now) : clock_(std::move(clock)) {}

  // Taken before a read; hand it back to put().
  using Ticket = std::uint64_t;
  [[nodiscard]] Ticket begin_read(const std::string& key);
  [[nodiscard]] std::optional<ChangesStatusInfo> get(const std::string& key);
  void put(const std::string& key, ChangesStatusInfo info, Ticket ticket);
  void invalidate(const std::string& key);
  // How many keys' invalidations are remembered.
  [[nodiscard]] std::size_t remembered_invalidations();

 private:
  struct Entry {
    ChangesStatusInfo info;
    std::chrono::steady_clock::time_point stored;
  };
  struct Maps {
    std::map<std::string, Entry> entries;
    std::uint64_t clock = 0;  // counts invalidations; a ticket is its value
    std::map<std::string, std::uint64_t> invalidated;  // key: its last invalidation's count
    std::uint64_t forgotten = 0;  // the latest count dropped from `invalidated`
  };
  Clock clock_;
  runtime::Guarded<Maps> maps_;
};

// The process-wide cache the commands share.
StatusCache& status_cache();
void invalidate_status_cache(const std::string& repo_path);

// Commands (catalogue rows). All check the folder first.
Result<ChangesStatusInfo> get_changes_status(std::string repo_path);
Result<void> git_clear_status_cache(std::string repo_path);

}  // namespace quorvane::commands
