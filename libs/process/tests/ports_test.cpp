/*
 * Checks how listening ports are found for a tree of processes, from two sources: text laid out as
 * netstat prints it, and the socket tables under /proc. The parsers are fed text directly, while
 * the last test goes the whole way from a root pid to the sockets held by its tree. Port results
 * are cut down to port, pid and address and compared as whole lists, so order and duplicates count
 * too.
 */
#include "process/ports.hpp"

#include <gtest/gtest.h>

#include "proc_fixture.hpp"

namespace quorvane::process {
namespace {

struct Port {
  std::uint16_t port;
  std::uint32_t pid;
  std::string address;
  friend bool operator==(const Port&, const Port&) = default;
};
std::vector<Port> plain(const std::vector<PortInfo>& in) {
  std::vector<Port> out;
  for (const auto& p : in) out.push_back({p.port, p.pid, p.address});
  return out;
}

// A Windows listing as netstat -ano prints it.
constexpr std::string_view kListing =
    "\r\n"
    "Active Connections\r\n"
    "\r\n"
    "  Proto  Local Address          Foreign Address        State           PID\r\n"
    "  TCP    0.0.0.0:3000           0.0.0.0:0              LISTENING       4242\r\n"
    "  TCP    0.0.0.0:22             0.0.0.0:0              LISTENING       4242\r\n"
    "  TCP    0.0.0.0:5173           0.0.0.0:0              LISTENING       9\r\n"
    "  TCP    127.0.0.1:3000         127.0.0.1:50000        ESTABLISHED     4242\r\n"
    "  TCP    0.0.0.0:4000           0.0.0.0:0              ABHÖREN         4242\r\n"
    "  TCP    0.0.0.0:4001           0.0.0.0:0              listening       4242\r\n"
    "  TCP    0.0.0.0:4002           0.0.0.0:0              LISTENING       +4242\r\n"
    "  TCP    0.0.0.0:4003           0.0.0.0:0              LISTENING       -4242\r\n"
    "  TCP    0.0.0.0:4004           0.0.0.0:0              LISTENING       x\r\n"
    "  TCP    0.0.0.0:4005           0.0.0.0:0              LISTENING       +\r\n"
    "  TCP    nocolon                0.0.0.0:0              LISTENING       4242\r\n"
    "  TCP    0.0.0.0:70000          0.0.0.0:0              LISTENING       4242\r\n"
    "  TCP    0.0.0.0:               0.0.0.0:0              LISTENING       4242\r\n"
    "  TCP    0.0.0.0:4006           0.0.0.0:0              LISTENING\r\n"
    "  UDP    0.0.0.0:5353           *:*                                    4242\r\n"
    "\xE2\x80\x83TCP\xC2\xA0[::]:3000\xE3\x80\x80[::]:0 LISTENING 4242\r\n"
    "  TCP    [::1]:6379             [::]:0                 LISTENING       4242";

TEST(ParseNetstatOutput, KeepsListeningSocketsOfTheTree) {
  const PidSet tree = {4242, 4243};
  // Three rows survive: "+4242" is read as 4242, and the [::] row is split at Unicode spaces.
  // Among the others, pid 9 is outside the tree, "listening" in lower case does not match, 70000
  // does not fit 16 bits, and 22 and 6379 are dropped although state and pid match.
  EXPECT_EQ(
      plain(parse_netstat_output(kListing, tree)),
      (std::vector<Port>{
          {3000, 4242, "0.0.0.0:3000"}, {4002, 4242, "0.0.0.0:4002"}, {3000, 4242, "[::]:3000"}}));
  EXPECT_TRUE(parse_netstat_output(kListing, {}).empty());
  EXPECT_TRUE(parse_netstat_output(kListing, {1}).empty());
}

TEST(ParseNetstatOutput, SkipsWellKnownServicePorts) {
  std::string listing;
  // Each row is listening and belongs to pid 7, which is asked for, so the port alone is left as
  // the reason to drop it.
  for (const auto port : kSkippedPorts)
    listing += "TCP 0.0.0.0:" + std::to_string(port) + " 0.0.0.0:0 LISTENING 7\n";
  EXPECT_TRUE(parse_netstat_output(listing, {7}).empty());
}

TEST(ParseProcNetTcp, DecodesAddressesAndStates) {
  const auto v4 = parse_proc_net_tcp(*ProcFs(proc_fixture()).read_file("net/tcp"), false);
  // Rows that are not listening come back too, marked as such, so picking is left to the caller.
  ASSERT_EQ(v4.size(), 4u);
  EXPECT_EQ(v4[0].local, "0.0.0.0:5173");
  EXPECT_EQ(v4[0].remote, "0.0.0.0:0");
  EXPECT_TRUE(v4[0].listening);
  EXPECT_EQ(v4[0].inode, 5001u);
  EXPECT_EQ(v4[1].local, "127.0.0.1:8080");
  EXPECT_EQ(v4[3].remote, "127.0.0.1:54000");
  EXPECT_FALSE(v4[3].listening);

  const auto v6 = parse_proc_net_tcp(*ProcFs(proc_fixture()).read_file("net/tcp6"), true);
  ASSERT_EQ(v6.size(), 2u);
  EXPECT_EQ(v6[0].local, "[::]:5173");
  EXPECT_EQ(v6[1].local, "[::1]:3000");

  EXPECT_TRUE(parse_proc_net_tcp("   0: 0100007F:XYZ 00000000:0000 0A 0:0 0:0 0 0 0 1\n"
                                 "   1: 01007F:1F90 00000000:0000 0A 0:0 0:0 0 0 0 1\n",
                                 false)
                  .empty());
}

TEST(ListeningPorts, ReportsTheTreeOfTheFixture) {
  const ProcFs fs(proc_fixture(), 4096);
  // The shell's child listens on 5173 over IPv4 and IPv6 (its own child
  // shares one socket) and on 22, which is skipped.
  EXPECT_EQ(plain(listening_ports(100, fs)),
            (std::vector<Port>{{5173, 200, "0.0.0.0:5173"}, {5173, 200, "[::]:5173"}}));
  EXPECT_EQ(plain(listening_ports(300, fs)), (std::vector<Port>{{8080, 300, "127.0.0.1:8080"}}));
  // The grandchild alone: the socket it shares with its parent is its own too.
  EXPECT_EQ(plain(listening_ports(201, fs)), (std::vector<Port>{{5173, 201, "0.0.0.0:5173"}}));
  // An unknown root and a missing /proc both give an empty list, not an error.
  EXPECT_TRUE(listening_ports(999, fs).empty());
  EXPECT_TRUE(listening_ports(100, ProcFs("/nonexistent/proc")).empty());
}

}  // namespace
}  // namespace quorvane::process
