#pragma once
// Ports on 127.0.0.1 for tests that must name one before a server binds it:
// one free at the time of asking, or one held by a socket of the test's own
// (another program on the port).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace quorvane::testing {

// A listening socket on 127.0.0.1:`port` (0: one the system picks), or -1.
inline int hold_loopback_port(std::uint16_t port = 0, int backlog = 1) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(s, backlog) != 0) {
    if (s >= 0) ::close(s);
    return -1;
  }
  return s;
}

inline std::uint16_t port_of(int socket) {
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// A port free on 127.0.0.1 when asked.
inline std::uint16_t free_loopback_port() {
  const int s = hold_loopback_port();
  const auto port = port_of(s);
  ::close(s);
  return port;
}

}  // namespace quorvane::testing
