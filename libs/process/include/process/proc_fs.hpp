#pragma once
// Reading the process table from a /proc tree.
//
// The root is a parameter so tests can point it at a fixture tree. Nothing
// here fails: an unreadable root gives an empty reading, a process that
// vanishes while it is read is left out, and one whose memory cannot be read
// counts 0 bytes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::process {

// One process as /proc/PID/stat and /proc/PID/statm show it.
struct ProcessReading {
  std::uint32_t pid = 0;
  std::optional<std::uint32_t> ppid;  // absent when the system reports 0
  std::uint64_t start_ticks = 0;      // start time after boot; tells reused pids apart
  std::uint64_t cpu_ticks = 0;        // user plus system time
  std::uint64_t memory_bytes = 0;     // resident set
};

// The whole table at one moment.
struct SystemReading {
  std::vector<ProcessReading> processes;  // by ascending pid
  std::uint64_t total_ticks = 0;          // every processor's time since boot, idle included
  unsigned cpus = 1;                      // logical processors
  std::chrono::steady_clock::time_point taken_at;
  // Set when the table could not be read whole for a reason other than a
  // process that ended while it was read (no descriptor left, say): its
  // processes are then not to be taken as all there are.
  std::optional<std::string> failure;
};

// The fields of /proc/PID/stat this layer uses.
struct StatFields {
  std::optional<std::uint32_t> ppid;
  std::uint64_t cpu_ticks = 0;
  std::uint64_t start_ticks = 0;
};

// Parses /proc/PID/stat; nothing when it is malformed. The command name may
// hold blanks and parentheses, so fields are counted after its last ")".
[[nodiscard]] std::optional<StatFields> parse_stat(std::string_view text);
// The resident page count of /proc/PID/statm.
[[nodiscard]] std::optional<std::uint64_t> parse_statm_resident(std::string_view text);
// The first "cpu" line of /proc/stat summed, and the number of "cpuN" lines.
struct CpuTimes {
  std::uint64_t total_ticks = 0;
  unsigned cpus = 0;
};
[[nodiscard]] std::optional<CpuTimes> parse_cpu_times(std::string_view text);

class ProcFs {
 public:
  explicit ProcFs(std::filesystem::path root = "/proc");
  ProcFs(std::filesystem::path root, std::uint64_t page_size);

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }

  // Every process, by ascending pid; without `memory` the statm files are
  // not read and every process counts 0 bytes.
  [[nodiscard]] SystemReading read_system(bool memory = true) const;
  // The socket inodes among the open descriptors of `pid` (/proc/PID/fd
  // entries that link to "socket:[INODE]"). Empty when they cannot be read.
  [[nodiscard]] std::vector<std::uint64_t> socket_inodes(std::uint32_t pid) const;
  // The text of a file under the root; nothing when it cannot be read, with
  // the errno in `error` when given.
  [[nodiscard]] std::optional<std::string> read_file(const std::filesystem::path& relative,
                                                     int* error = nullptr) const;

 private:
  std::filesystem::path root_;
  std::uint64_t page_size_;
};

}  // namespace quorvane::process
