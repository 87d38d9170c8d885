#include "app/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

#include "auth/oauth.hpp"
#include "json/json.hpp"
#include "log/log.hpp"

namespace quorvane::app {
namespace {

spdlog::logger& logger() { return log::get("quorvane_lib::server"); }

constexpr std::string_view kPage =
    "<!doctype html>\n"
    "<html>\n"
    "<head>\n"
    "  <meta charset=\"utf-8\">\n"
    "  <title>Sign-in complete</title>\n"
    "  <style>\n"
    "    body { font-family: -apple-system, BlinkMacSystemFont, \"Segoe UI\", system-ui, sans-serif;\n"
    "           background: #0b0d10; color: #e6e6e6; display: flex; align-items: center;\n"
    "           justify-content: center; height: 100vh; margin: 0; }\n"
    "    .card { text-align: center; padding: 32px 40px; border-radius: 12px;\n"
    "            background: #14171c; box-shadow: 0 10px 30px rgba(0,0,0,0.4); }\n"
    "    h1 { font-size: 18px; margin: 0 0 8px; font-weight: 600; }\n"
    "    p  { font-size: 14px; margin: 0; color: #9aa3ad; }\n"
    "  </style>\n"
    "</head>\n"
    "<body>\n"
    "  <div class=\"card\">\n"
    "    <h1>Sign-in complete</h1>\n"
    "    <p>You can close this tab and return to Quorvane.</p>\n"
    "  </div>\n"
    "  <script>setTimeout(() => window.close(), 800);</script>\n"
    "</body>\n"
    "</html>";

// Same card; says nothing about success when the provider sent an error or no code.
constexpr std::string_view kIncompletePage =
    "<!doctype html>\n"
    "<html>\n"
    "<head>\n"
    "  <meta charset=\"utf-8\">\n"
    "  <title>Sign-in not completed</title>\n"
    "  <style>\n"
    "    body { font-family: -apple-system, BlinkMacSystemFont, \"Segoe UI\", system-ui, sans-serif;\n"
    "           background: #0b0d10; color: #e6e6e6; display: flex; align-items: center;\n"
    "           justify-content: center; height: 100vh; margin: 0; }\n"
    "    .card { text-align: center; padding: 32px 40px; border-radius: 12px;\n"
    "            background: #14171c; box-shadow: 0 10px 30px rgba(0,0,0,0.4); }\n"
    "    h1 { font-size: 18px; margin: 0 0 8px; font-weight: 600; }\n"
    "    p  { font-size: 14px; margin: 0; color: #9aa3ad; }\n"
    "  </style>\n"
    "</head>\n"
    "<body>\n"
    "  <div class=\"card\">\n"
    "    <h1>Sign-in was not completed</h1>\n"
    "    <p>You can close this tab and return to Quorvane.</p>\n"
    "  </div>\n"
    "</body>\n"
    "</html>";

// Bodies of the refused requests; the whole request counts, not only the body.
constexpr std::size_t kMaxPayloadBytes = 64 * 1024;

// Changes ASCII letters only, so the result does not depend on the locale; enough for the host
// names compared here.
std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A connection gets this long, from its accept to the last byte of the
// answer, whatever its pace: a client trickling a header line at a time
// would otherwise hold a worker forever, each line renewing the read time.
constexpr std::chrono::seconds kRequestDeadline{10};
// Workers per listener. With the deadline, slow clients hold a worker for
// at most kRequestDeadline; a few of them still leave the browser's redirect
// and /health one free.
constexpr std::size_t kWorkers = 8;

// The socket of one accepted connection, every wait cut at the deadline.
class DeadlineStream final : public httplib::Stream {
 public:
  // `halt` turning readable ends every wait at once (the server stops).
  DeadlineStream(socket_t sock, std::chrono::steady_clock::time_point deadline, int halt)
      : sock_(sock), deadline_(deadline), halt_(halt) {}

  // These two also wait: they return once the socket is ready, the deadline has passed or the
  // server halts, and only the first of these gives true.
  bool is_readable() const override { return wait(POLLIN); }
  bool is_writable() const override { return wait(POLLOUT); }
  // Waits first, so recv is called on a socket that already has data or an end to report. A result
  // of 0 means the peer closed its side, and -1 covers a passed deadline and a halt as well as a
  // socket error.
  ssize_t read(char* ptr, size_t size) override {
    if (!wait(POLLIN)) return -1;
    ssize_t n = 0;
    do n = ::recv(sock_, ptr, size, 0);
    while (n < 0 && errno == EINTR);
    return n;
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!wait(POLLOUT)) return -1;
    ssize_t n = 0;
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it SIGPIPE
    // could end the whole process. The count returned may be smaller than size.
    do n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address(::getsockname, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  // True once the socket is ready for `events` before the deadline.
  bool wait(short events) const {
    for (;;) {
      // Worked out anew on each turn, so an interrupted poll does not start the full wait again.
      // With 10 s allowed and 4 s gone, poll gets about 6000 ms; less than a whole millisecond
      // left rounds down to 0 and counts as expired.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      // poll skips a negative descriptor and leaves its revents at 0, so without the halt pipe
      // only the deadline ends the wait.
      pollfd p[2] = {{sock_, events, 0}, {halt_, POLLIN, 0}};
      const int r = ::poll(p, 2, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      // The halt pipe wins even when the socket is ready too. POLLHUP and POLLERR count as ready,
      // so that the following recv or send reports the actual state instead of the wait running
      // on.
      return r > 0 && p[1].revents == 0 && (p[0].revents & (events | POLLHUP | POLLERR)) != 0;
    }
  }
  // get is getpeername or getsockname, which share one signature. When it fails, ip and port keep
  // the values the caller gave them.
  void address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t len = sizeof(a);
    if (get(sock_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
      ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof(text));
      port = ntohs(v6->sin6_port);
    } else {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
      ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text));
      port = ntohs(v4->sin_port);
    }
    ip = text;
  }

  socket_t sock_;
  std::chrono::steady_clock::time_point deadline_;
  int halt_;
};

// httplib's server with one request per connection, read and answered
// within kRequestDeadline of its accept. The library's own read timeout is
// per read, and its keep-alive loop would let one client hold a worker.
class DeadlineServer final : public httplib::Server {
 public:
  DeadlineServer() {
    // Without the pipe the requests still end at their deadline.
    if (::pipe2(halt_, O_CLOEXEC) != 0) halt_[0] = halt_[1] = -1;
  }
  ~DeadlineServer() override {
    for (int fd : halt_)
      if (fd >= 0) ::close(fd);
  }
  // Stops accepting and ends the requests in progress, so that stopping
  // never waits for a slow client's deadline.
  void halt() {
    (void)!::write(halt_[1], "x", 1);
    // The byte written above is never read, so the pipe stays readable and ends every later wait
    // as well as the current ones.
    stop();
  }

 private:
  // The deadline is counted from here, when a worker takes up the socket. The socket belongs to
  // this method, which closes it whether or not the request was served; with close_connection true
  // the answer also tells the client not to reuse it.
  bool process_and_close_socket(socket_t sock) override {
    DeadlineStream stream(sock, std::chrono::steady_clock::now() + kRequestDeadline, halt_[0]);
    bool closed = false;
    const bool served = process_request(stream, /*close_connection=*/true, closed, nullptr);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
  }

  int halt_[2] = {-1, -1};
};

// The server sits behind a pointer, so its address stays the same when a Listener moves into the
// vector; the running thread holds that address.
struct Listener {
  std::unique_ptr<DeadlineServer> server = std::make_unique<DeadlineServer>();
  std::thread thread;
  std::uint16_t reported_port = 0;
};

// SO_REUSEADDR only: with SO_REUSEPORT a port another program holds would
// still bind, and the redirect could reach either process.
void socket_options(int family, socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  if (family == AF_INET6) setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof(yes));
}

// Must run before the listener starts serving, and needs the bound port, because the Host check
// and the rebuilt URL both contain it.
void install_routes(httplib::Server& server, std::uint16_t port, const EmitFn& emit,
                    const std::function<bool()>& sign_in_pending) {
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  server.set_payload_max_length(kMaxPayloadBytes);
  // A Host other than our own loopback listener means the request came through
  // some other name (DNS rebinding); such pages must not reach the routes.
  server.set_pre_routing_handler([port](const httplib::Request& req, httplib::Response& res) {
    // The port has to match too: on port 8123, "LOCALHOST:8123" passes once lowered, while
    // "localhost" alone or "example.com:8123" gets 403 and reaches no route.
    const auto host = lower(req.get_header_value("Host"));
    const auto p = std::to_string(port);
    if (host == "127.0.0.1:" + p || host == "localhost:" + p || host == "[::1]:" + p)
      return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_content("Forbidden: unexpected Host header", "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  });
  server.Get("/health", [port](const httplib::Request&, httplib::Response& res) {
    json::Value body = json::Value::object();
    body["status"] = "ok";
    body["port"] = port;
    res.set_content(json::dump(body), "application/json");
  });
  server.Get("/auth/callback", [port, emit, sign_in_pending](const httplib::Request& req, httplib::Response& res) {
    // With no sign_in_pending function each callback is taken. Otherwise a request outside a
    // sign-in gets a plain text answer and nothing is emitted.
    if (sign_in_pending && !sign_in_pending()) {
      res.set_content("No sign-in is in progress.", "text/plain; charset=utf-8");
      return;
    }
    // The query is taken raw from the target, still percent-encoded, as form_map and
    // rebuild_callback_url both start from that form.
    const auto q = req.target.find('?');
    const std::string_view query =
        q == std::string::npos ? std::string_view() : std::string_view(req.target).substr(q + 1);
    const auto url = rebuild_callback_url(port, query);
    // Emitted for refusals too, so that the receiver also learns of a sign-in the provider ended
    // with an error. The payload is the URL as a JSON string, quotes included.
    if (emit) emit("oauth:callback", json::dump(json::Value(url)));
    const auto params = auth::form_map(query);
    // Judges only which parameters are present: "code=x" gets the completed page, "code=x&error=y"
    // and an empty query the other one. The page does not wait for the code to be exchanged.
    const bool completed = params.count("code") != 0 && params.count("error") == 0;
    res.set_content(std::string(completed ? kPage : kIncompletePage), "text/html; charset=utf-8");
  });
}

}  // namespace

struct LocalServer::Impl {
  std::vector<Listener> listeners;
  std::uint16_t port = 0;
  int codex = 0;
  std::optional<std::string> codex_unavailable;

  ~Impl() {
    // All listeners are halted before the first join, so they wind down together. Each thread must
    // be joined, as destroying a joinable std::thread ends the program.
    for (auto& l : listeners) l.server->halt();
    for (auto& l : listeners)
      if (l.thread.joinable()) l.thread.join();
  }

  // Expects a server already bound and with its routes installed. It returns only once the server
  // runs, so a stop that follows finds a running server to stop.
  void serve(Listener listener) {
    auto* server = listener.server.get();
    listener.thread = std::thread([server] { server->listen_after_bind(); });
    listeners.push_back(std::move(listener));
    // listen_after_bind flips is_running once it accepts.
    while (!server->is_running()) std::this_thread::yield();
  }
};

LocalServer::LocalServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LocalServer::~LocalServer() = default;
std::uint16_t LocalServer::port() const { return impl_->port; }
int LocalServer::codex_listeners() const { return impl_->codex; }
const std::optional<std::string>& LocalServer::codex_unavailable() const { return impl_->codex_unavailable; }

// Only a failure of the main listener is returned as an error. Codex listeners that cannot bind
// are logged, and the reason is kept for codex_unavailable.
Result<std::unique_ptr<LocalServer>> LocalServer::start(EmitFn emit, LocalServerOptions options) {
  auto impl = std::make_unique<Impl>();
  const auto announce = [&](const std::string& line) {
    if (options.announce) options.announce(line);
  };

  Listener main;
  // Set before the bind, since the options act on the socket while it is being bound; they replace
  // the library's defaults.
  main.server->set_socket_options([](socket_t s) { socket_options(AF_INET, s); });
  const int bound = main.server->bind_to_any_port("127.0.0.1");
  if (bound <= 0)
    return fail("Failed to bind auth callback server on 127.0.0.1:0: " + std::string(std::strerror(errno)));
  impl->port = static_cast<std::uint16_t>(bound);
  main.reported_port = impl->port;
  install_routes(*main.server, impl->port, emit, options.sign_in_pending);
  announce("[quorvane] Local HTTP server listening on 127.0.0.1:" + std::to_string(impl->port));
  impl->serve(std::move(main));

  if (options.codex_port != 0) {
    const auto port_text = std::to_string(options.codex_port);
    std::optional<std::string> in_use;
    std::string causes;
    for (const auto& [host, shown, family] :
         {std::tuple{"127.0.0.1", std::string("127.0.0.1:"), AF_INET}, std::tuple{"::1", std::string("[::1]:"), AF_INET6}}) {
      Listener codex;
      codex.reported_port = options.codex_port;
      const int fam = family;
      codex.server->set_socket_options([fam](socket_t s) { socket_options(fam, s); });
      if (fam == AF_INET6) codex.server->set_address_family(AF_INET6);
      // bind_to_port returns only true or false, so errno is cleared first; otherwise an older
      // error could be named as the cause.
      errno = 0;
      if (!codex.server->bind_to_port(host, options.codex_port)) {
        const int err = errno;
        const std::string cause = err != 0 ? std::strerror(err) : "bind failed";
        logger().warn("[server] Codex OAuth callback server unavailable on {}{}: {}", shown, port_text, cause);
        if (err == EADDRINUSE && !in_use)
          in_use = "port " + port_text + " on " + shown.substr(0, shown.size() - 1) +
                   " is in use by another program (another Quorvane, perhaps). The browser returns to that port: "
                   "close the program that holds it, then restart Quorvane.";
        causes += (causes.empty() ? "" : "; ") + shown + port_text + ": " + cause;
        continue;
      }
      install_routes(*codex.server, options.codex_port, emit, options.sign_in_pending);
      announce("[quorvane] Codex OAuth callback listening on " + shown + port_text);
      impl->serve(std::move(codex));
      ++impl->codex;
    }
    if (in_use)
      impl->codex_unavailable = std::move(in_use);
    else if (impl->codex == 0)
      impl->codex_unavailable = "the callback port " + port_text + " could not be opened (" + causes + ").";
  }
  return std::unique_ptr<LocalServer>(new LocalServer(std::move(impl)));
}

std::uint16_t codex_callback_port(std::optional<std::string_view> redirect_uri) {
  if (!redirect_uri || !redirect_uri->starts_with("http://")) return kCodexCallbackPort;
  auto authority = redirect_uri->substr(7);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // The last colon, since an IPv6 host has colons of its own: "[::1]:9000" splits into "[::1]" and
  // "9000". A bare "[::1]" splits inside the brackets, matches no host and falls back.
  const auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) return kCodexCallbackPort;
  const auto host = lower(std::string(authority.substr(0, colon)));
  if (host != "localhost" && host != "127.0.0.1" && host != "[::1]") return kCodexCallbackPort;
  const auto digits = authority.substr(colon + 1);
  std::uint16_t port = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // The whole text must be a number from 1 to 65535: "80a" stops early at the letter, "70000" does
  // not fit in 16 bits, and both give the default.
  if (ec != std::errc() || end != digits.data() + digits.size() || port == 0) return kCodexCallbackPort;
  return port;
}

std::string rebuild_callback_url(std::uint16_t port, std::string_view query) {
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/auth/callback";
  const auto params = auth::form_map(query);
  std::string joined;
  for (const auto& [k, v] : params) {
    if (!joined.empty()) joined.push_back('&');
    joined += auth::percent_encode(k) + "=" + auth::percent_encode(v);
  }
  if (!joined.empty()) url += "?" + joined;
  return url;
}

std::string_view callback_page() { return kPage; }
std::string_view callback_incomplete_page() { return kIncompletePage; }

}  // namespace quorvane::app
