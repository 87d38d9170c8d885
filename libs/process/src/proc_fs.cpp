/*
 * Reads processes, CPU counters and socket inodes from the text files and links of a /proc tree.
 * Each file goes through read_file and then a small parser that returns nothing on malformed text,
 * which lets read_system drop a single process and go on. Only a shortage of descriptors or memory
 * ends the reading early, with its failure set. CPU figures stay raw ticks since boot, and nothing
 * is cached: a ProcFs holds just its root and page size.
 */
#include "process/proc_fs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>

namespace quorvane::process {
namespace {

// The whole field must be decimal digits: "12a", "-1", an empty field and a number beyond 64 bits
// all give nothing.
std::optional<std::uint64_t> to_u64(std::string_view s) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// Splits at runs of ASCII blanks; /proc never writes anything else between fields.
std::vector<std::string_view> fields_of(std::string_view s) {
  // The fields are views into s, so the text must outlive them.
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != '\n') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

std::uint64_t system_page_size() {
  const long size = ::sysconf(_SC_PAGESIZE);
  // Falls back to 4096 bytes when the system gives no page size.
  return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
}

}  // namespace

std::optional<StatFields> parse_stat(std::string_view text) {
  const auto close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  // After the name: state(3) ppid(4) ... utime(14) stime(15) ... starttime(22).
  const auto f = fields_of(text.substr(close + 1));
  // Fields are numbered from 1 and the list starts at field 3, so field n is at n - 3: the start
  // time is at index 19 and at least 20 fields are needed.
  constexpr std::size_t kStartTimeIndex = 22 - 3;
  if (f.size() <= kStartTimeIndex) return std::nullopt;
  auto ppid = to_u64(f[4 - 3]);
  auto utime = to_u64(f[14 - 3]);
  auto stime = to_u64(f[15 - 3]);
  auto start = to_u64(f[kStartTimeIndex]);
  if (!ppid || !utime || !stime || !start || *ppid > UINT32_MAX) return std::nullopt;
  StatFields out;
  // Parent 0 stands for no parent, so it is left absent and never matched against a pid.
  if (*ppid != 0) out.ppid = static_cast<std::uint32_t>(*ppid);
  out.cpu_ticks = *utime + *stime;
  out.start_ticks = *start;
  return out;
}

std::optional<std::uint64_t> parse_statm_resident(std::string_view text) {
  const auto f = fields_of(text);
  if (f.size() < 2) return std::nullopt;
  // The first field is the total size, the second the resident one. Both are in pages; read_system
  // turns them into bytes.
  return to_u64(f[1]);
}

std::optional<CpuTimes> parse_cpu_times(std::string_view text) {
  std::optional<CpuTimes> out;
  std::size_t pos = 0;
  unsigned cpus = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    const auto line = text.substr(pos, nl - pos);
    pos = nl + 1;
    const auto f = fields_of(line);
    if (f.empty() || !f[0].starts_with("cpu")) continue;
    if (f[0] == "cpu") {
      // user nice system idle iowait irq softirq steal; guest time is
      // already counted in user.
      CpuTimes t;
      // Stopping at the eighth value keeps guest time from counting twice: "cpu 10 0 5 85 0 0 0 0
      // 4 0" sums to 100, not 104. A line with fewer values is summed as far as it goes.
      for (std::size_t i = 1; i < f.size() && i <= 8; ++i) {
        auto v = to_u64(f[i]);
        if (!v) return std::nullopt;
        t.total_ticks += *v;
      }
      out = t;
    } else if (to_u64(f[0].substr(3))) {
      // "cpu0" and "cpu12" count here, since digits alone follow the prefix.
      ++cpus;
    }
  }
  // At least 1, because CPU usage is multiplied by this count and 0 would turn every figure into
  // 0.
  if (out) out->cpus = std::max(cpus, 1u);
  return out;
}

ProcFs::ProcFs(std::filesystem::path root) : ProcFs(std::move(root), system_page_size()) {}
ProcFs::ProcFs(std::filesystem::path root, std::uint64_t page_size)
    : root_(std::move(root)), page_size_(page_size) {}

std::optional<std::string> ProcFs::read_file(const std::filesystem::path& relative,
                                             int* error) const {
  // /proc files report no size, so read until the end.
  const int fd = ::open((root_ / relative).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error != nullptr) *error = errno;
    return std::nullopt;
  }
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, which may overwrite it. Text read so far is discarded.
      if (error != nullptr) *error = errno;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

SystemReading ProcFs::read_system(bool memory) const {
  SystemReading out;
  out.taken_at = std::chrono::steady_clock::now();
  // A process that ends while it is read leaves ENOENT or ESRCH, one that
  // is not ours to read EACCES: those are skipped. Running out of
  // descriptors or memory leaves the table unread instead.
  const auto failed = [&](int error) {
    // Returns whether the caller must stop. Only these three errors set a failure, and the first
    // one is kept; 0 and other errors let the reading go on.
    const bool shortage = error == EMFILE || error == ENFILE || error == ENOMEM;
    if (!shortage || out.failure) return out.failure.has_value();
    out.failure =
        "Process table unreadable: " + std::error_code(error, std::generic_category()).message();
    return true;
  };
  int error = 0;
  // If this file is missing or malformed, the total stays 0 and the count 1; the processes are
  // still read.
  if (auto stat = read_file("stat", &error)) {
    if (auto times = parse_cpu_times(*stat)) {
      out.total_ticks = times->total_ticks;
      out.cpus = times->cpus;
    }
  }
  if (failed(error)) return out;
  std::error_code ec;
  // The error_code forms report a failed open or step through ec instead of throwing, and either
  // one ends the loop.
  for (std::filesystem::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    auto pid = to_u64(name);
    // Drops entries that are not processes, such as "self" and "net".
    if (!pid || *pid == 0 || *pid > UINT32_MAX) continue;
    // read_file writes the error only when it fails, so one left from an earlier process has to be
    // cleared first.
    error = 0;
    auto stat_text = read_file(std::filesystem::path(name) / "stat", &error);
    if (failed(error)) return out;
    if (!stat_text) continue;  // ended while we looked
    auto stat = parse_stat(*stat_text);
    if (!stat) continue;
    ProcessReading p;
    p.pid = static_cast<std::uint32_t>(*pid);
    p.ppid = stat->ppid;
    p.cpu_ticks = stat->cpu_ticks;
    p.start_ticks = stat->start_ticks;
    if (memory) {
      error = 0;
      if (auto statm = read_file(std::filesystem::path(name) / "statm", &error)) {
        // 250 resident pages of 4096 bytes make 1024000 bytes.
        if (auto pages = parse_statm_resident(*statm)) p.memory_bytes = *pages * page_size_;
      }
      if (failed(error)) return out;
    }
    out.processes.push_back(p);
  }
  // A shortage while walking the directory fails the reading too; another error, such as a missing
  // root, keeps what was gathered.
  if (ec && failed(ec.value())) return out;
  // Directory order is not specified, and callers are promised ascending pids.
  std::sort(out.processes.begin(), out.processes.end(),
            [](const ProcessReading& a, const ProcessReading& b) { return a.pid < b.pid; });
  return out;
}

std::vector<std::uint64_t> ProcFs::socket_inodes(std::uint32_t pid) const {
  std::vector<std::uint64_t> out;
  std::error_code ec;
  const auto dir = root_ / std::to_string(pid) / "fd";
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code: a descriptor closed during the walk skips its own entry without
    // ending the loop.
    std::error_code link_ec;
    const auto target = std::filesystem::read_symlink(it->path(), link_ec).string();
    if (link_ec) continue;
    constexpr std::string_view kPrefix = "socket:[";
    // Both ends must match, so the text has at least 9 characters and the length below cannot go
    // negative. "socket:[12345]" has 14, which leaves 14 - 8 - 1 = 5 digits. Links to files and
    // pipes are passed over.
    if (!target.starts_with(kPrefix) || !target.ends_with(']')) continue;
    if (auto inode = to_u64(
            std::string_view(target).substr(kPrefix.size(), target.size() - kPrefix.size() - 1)))
      out.push_back(*inode);
  }
  return out;
}

}  // namespace quorvane::process
