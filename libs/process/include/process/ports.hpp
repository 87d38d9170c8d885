#pragma once
// TCP ports on which a process tree listens.
//
// The listening sockets come from /proc/net/tcp and /proc/net/tcp6; a socket
// belongs to the tree member that holds its inode among its descriptors.
// They are written as the lines of a Windows "netstat -ano" listing
// ("TCP <local> <foreign> LISTENING <pid>") and filtered by one parser, which
// also reads such listings as they are.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "process/metrics.hpp"
#include "process/proc_fs.hpp"

namespace quorvane::process {

// Well-known services a developer's own tree does not start: never reported.
inline constexpr std::array<std::uint16_t, 7> kSkippedPorts = {22,   80,   443,  3306,
                                                               5432, 6379, 27017};

using PidSet = std::unordered_set<std::uint32_t>;

// One socket of /proc/net/tcp or tcp6.
struct TcpSocket {
  std::string local;   // "0.0.0.0:5173", "[::]:5173"
  std::string remote;  // the same form
  bool listening = false;
  std::uint64_t inode = 0;
};

// The sockets of one /proc/net/tcp (`ipv6` false) or tcp6 text; malformed
// lines are skipped.
[[nodiscard]] std::vector<TcpSocket> parse_proc_net_tcp(std::string_view text, bool ipv6);

// The listing's lines that are listening TCP sockets owned by a member of
// `members`, on a port that is not skipped, in the listing's order. Lines
// end at a line feed; a carriage return before it is dropped.
[[nodiscard]] std::vector<PortInfo> parse_netstat_output(std::string_view listing,
                                                         const PidSet& members);

// One reading of the process table (its own, not the monitor's) and of the
// listening sockets, from which the ports of several trees are taken: one
// command call reads /proc once, however many panes it asks about.
class PortSnapshot {
 public:
  // Reads the table and /proc/net/tcp and tcp6. Blocks on /proc reads only.
  explicit PortSnapshot(const ProcFs& fs);

  // The listening sockets of `root`'s tree as a listing, IPv4 first. A
  // socket held by several members is written once, for the first member
  // in tree order (root first) that holds it.
  [[nodiscard]] std::string listing(std::uint32_t root) const;
  // The ports on which `root` or a descendant listens. Empty when the root
  // is not running or nothing can be read.
  [[nodiscard]] std::vector<PortInfo> listening_ports(std::uint32_t root) const;

 private:
  ProcFs fs_;
  ProcessTable table_;
  std::vector<TcpSocket> listening_;  // IPv4 first
};

// A snapshot of its own for one root.
[[nodiscard]] std::vector<PortInfo> listening_ports(std::uint32_t root,
                                                    const ProcFs& fs = ProcFs());

}  // namespace quorvane::process
