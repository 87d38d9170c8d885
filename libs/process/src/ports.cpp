/*
 * Finds the listening TCP ports of a process tree by joining sockets to processes through socket
 * inodes. The snapshot reads the process table and the socket tables once, when it is built; the
 * descriptors of a tree's members are read afresh at each listing. The result is written as
 * netstat-style text and read back by parse_netstat_output, so the text's layout is a contract
 * between the two.
 */
#include "process/ports.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>

namespace quorvane::process {
namespace {

// The byte length of a Unicode White_Space character at s[i], else 0.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  // Bytes past the end read as 0, so a sequence cut short matches nothing and the view is never
  // overrun.
  const auto b = [&](std::size_t k) {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
  };
  const unsigned c = b(0);
  if (c == 0x20 || (c >= 0x09 && c <= 0x0D)) return 1;
  // U+0085 and U+00A0.
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;                    // U+1680
  if (c == 0xE2 && b(1) == 0x80 && (b(2) <= 0x8A && b(2) >= 0x80)) return 3;  // U+2000..200A
  // U+2028, U+2029 and U+202F.
  if (c == 0xE2 && b(1) == 0x80 && (b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF)) return 3;
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size()) {
      const auto n = white_space_at(s, i);
      if (n == 0) break;
      i += n;
    }
    const std::size_t start = i;
    while (i < s.size() && white_space_at(s, i) == 0) ++i;
    // Trailing blanks leave start at the end of the text, where no empty field may be added.
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// An optional "+" then decimal digits only, within T's range.
template <class T>
std::optional<T> parse_unsigned(std::string_view s) {
  // Just one sign is taken off: "++5" still begins with "+" and is refused below.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  T v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Overflow is refused, not wrapped: "70000" read as a 16-bit port gives nothing rather than
  // 4464.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::uint32_t> hex32(std::string_view s) {
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// "0100007F:1F90" (the kernel prints each 32-bit word of the address in
// host order, the port as a number) to "127.0.0.1:8080" or "[::1]:8080".
std::optional<std::string> decode_endpoint(std::string_view text, bool ipv6) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto addr = text.substr(0, colon);
  const auto port = hex32(text.substr(colon + 1));
  // Eight hex digits make one 32-bit word: one word for IPv4, four for IPv6.
  if (!port || *port > 0xFFFF || addr.size() != (ipv6 ? 32u : 8u)) return std::nullopt;
  unsigned char bytes[16];
  for (std::size_t w = 0; w < addr.size() / 8; ++w) {
    auto word = hex32(addr.substr(w * 8, 8));
    if (!word) return std::nullopt;
    // Copying the word in host order undoes the kernel's printing and restores network byte order.
    // On a little-endian machine 0x0100007F is stored as 7F 00 00 01, which inet_ntop prints as
    // 127.0.0.1.
    std::memcpy(bytes + w * 4, &*word, 4);
  }
  char buf[INET6_ADDRSTRLEN];
  if (::inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes, buf, sizeof buf) == nullptr)
    return std::nullopt;
  std::string out;
  if (ipv6) out += '[';
  out += buf;
  if (ipv6) out += ']';
  out += ':';
  out += std::to_string(*port);
  return out;
}

// The kernel prints the state as two uppercase hex digits, compared here as text.
constexpr std::string_view kListenState = "0A";

}  // namespace

std::vector<TcpSocket> parse_proc_net_tcp(std::string_view text, bool ipv6) {
  std::vector<TcpSocket> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    // The heading line begins with "sl", without the colon of a slot number such as "0:", so the
    // check below drops it.
    const auto f = split_white_space(text.substr(pos, nl - pos));
    pos = nl + 1;
    // sl local remote st tx:rx tr:when retrnsmt uid timeout inode ...
    if (f.size() < 10 || !f[0].ends_with(':')) continue;
    auto local = decode_endpoint(f[1], ipv6);
    auto remote = decode_endpoint(f[2], ipv6);
    auto inode = parse_unsigned<std::uint64_t>(f[9]);
    if (!local || !remote || !inode) continue;
    out.push_back(TcpSocket{std::move(*local), std::move(*remote), f[3] == kListenState, *inode});
  }
  return out;
}

std::vector<PortInfo> parse_netstat_output(std::string_view listing, const PidSet& members) {
  std::vector<PortInfo> out;
  if (members.empty()) return out;
  std::size_t pos = 0;
  while (pos < listing.size()) {
    auto nl = listing.find('\n', pos);
    if (nl == std::string_view::npos) nl = listing.size();
    auto line = listing.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto f = split_white_space(line);
    // Proto, Local Address, Foreign Address, State, PID.
    if (f.size() < 5 || !f[0].starts_with("TCP") || f[3] != "LISTENING") continue;
    auto pid = parse_unsigned<std::uint32_t>(f[4]);
    if (!pid || !members.count(*pid)) continue;
    // The last colon, since an IPv6 address has colons of its own: "[::1]:8080" gives port 8080.
    const auto colon = f[1].rfind(':');
    if (colon == std::string_view::npos) continue;
    auto port = parse_unsigned<std::uint16_t>(f[1].substr(colon + 1));
    if (!port ||
        std::find(kSkippedPorts.begin(), kSkippedPorts.end(), *port) != kSkippedPorts.end())
      continue;
    // Nothing is merged: a port open on both IPv4 and IPv6 gives two entries that differ in
    // address.
    out.push_back(PortInfo{*port, *pid, std::string(f[1])});
  }
  return out;
}

PortSnapshot::PortSnapshot(const ProcFs& fs) : fs_(fs) {
  // Only pids and parents matter here, so the statm files are not read.
  table_.refresh(fs_.read_system(false));
  for (const bool ipv6 : {false, true}) {
    auto text = fs_.read_file(ipv6 ? "net/tcp6" : "net/tcp");
    // A missing table, such as tcp6 on a system without IPv6, leaves the other one in use.
    if (!text) continue;
    for (auto& s : parse_proc_net_tcp(*text, ipv6))
      if (s.listening) listening_.push_back(std::move(s));
  }
}

std::string PortSnapshot::listing(std::uint32_t root) const {
  // Processes that share a socket after a fork show the same inode. try_emplace keeps the first
  // holder: if root 100 and child 120 both hold inode 9001, the one line names 100.
  std::unordered_map<std::uint64_t, std::uint32_t> owner;
  if (!listening_.empty())
    for (const auto pid : descendant_pids(table_, root))
      for (const auto inode : fs_.socket_inodes(pid)) owner.try_emplace(inode, pid);
  std::string out;
  for (const auto& s : listening_) {
    auto it = owner.find(s.inode);
    if (it == owner.end()) continue;
    // Five fields in the order the parser expects; neither endpoint contains blanks, so the split
    // gives them back whole.
    out += "  TCP    " + s.local + "    " + s.remote + "    LISTENING    " +
           std::to_string(it->second) + "\n";
  }
  return out;
}

std::vector<PortInfo> PortSnapshot::listening_ports(std::uint32_t root) const {
  const auto members = descendant_pids(table_, root);
  if (members.empty()) return {};
  PidSet set(members.begin(), members.end(), members.size());
  // listing already names members only, so what the parser still removes here are the skipped
  // ports.
  return parse_netstat_output(listing(root), set);
}

std::vector<PortInfo> listening_ports(std::uint32_t root, const ProcFs& fs) {
  return PortSnapshot(fs).listening_ports(root);
}

}  // namespace quorvane::process
