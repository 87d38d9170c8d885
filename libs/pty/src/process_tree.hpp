#pragma once
// Ending a shell's process tree through /proc.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace quorvane::pty::process_tree {

struct ProcessInfo {
  pid_t pid = 0;
  pid_t ppid = 0;
  pid_t session = 0;
  unsigned long long start_time = 0;  // clock ticks after boot; tells reused pids apart
};

// Parses the text of /proc/PID/stat; nothing when it is malformed.
[[nodiscard]] std::optional<ProcessInfo> parse_stat(std::string_view text);

// The processes descended from `root` (through parent links) or in the
// session that `root` leads, `root` itself excluded. Pure.
[[nodiscard]] std::vector<ProcessInfo> members(const std::vector<ProcessInfo>& all, pid_t root);

// Stops and then kills `root` and its members. `root` must be an unreaped
// child of this process (so its pid cannot have been reused); a descendant is
// signalled only when its start time still matches, through a pidfd where
// the kernel has them. Fails only when `root` could not be signalled.
[[nodiscard]] tl::expected<void, std::string> kill_tree(pid_t root);

}  // namespace quorvane::pty::process_tree
