#pragma once
// The loopback HTTP server that receives the browser redirects ending an
// OAuth sign-in.
//
// Listeners: 127.0.0.1 on a port the system chooses (the main listener), and
// port 1455 on 127.0.0.1 and [::1] for the Codex redirect when those are
// free. Each serves GET /health and GET /auth/callback; a callback becomes
// the broadcast event "oauth:callback" with the rebuilt URL while a sign-in is
// in progress (any other is answered plainly and raises nothing: any web page
// can send one); the completion commands check state and code. It refuses
// requests whose Host header does not name the loopback listener (so no web
// page can reach it through a rebound DNS name) and oversized requests, and
// never logs a query (it holds the code). One request per connection, read
// and answered within 10 s of its accept, on a few workers per listener, so
// a slow local client cannot hold the redirect back.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace quorvane::app {

// Delivers a broadcast event with its JSON payload; callable from any thread.
using EmitFn = std::function<void(std::string_view event, std::string payload_json)>;

inline constexpr std::uint16_t kCodexCallbackPort = 1455;

// The port the Codex redirect comes back to: that of `redirect_uri` (the
// redirect override) when it is plain http on a loopback host with a port
// of its own, else kCodexCallbackPort. Lets a second instance, or a test,
// sign in beside one that holds the fixed port.
std::uint16_t codex_callback_port(std::optional<std::string_view> redirect_uri);

struct LocalServerOptions {
  // The fixed port of the Codex redirect; 0 leaves those listeners out.
  std::uint16_t codex_port = kCodexCallbackPort;
  // Receives the "[quorvane] ... listening on ..." lines.
  std::function<void(std::string_view line)> announce;
  // Whether a sign-in waits for its redirect; called from the listeners'
  // threads. Unset: always.
  std::function<bool()> sign_in_pending;
};

class LocalServer {
 public:
  // Binds and starts every listener; returns once all are serving. Fails
  // with "Failed to bind auth callback server on 127.0.0.1:0: " + the cause
  // when the main listener cannot be bound; a busy Codex port is a warning.
  static Result<std::unique_ptr<LocalServer>> start(EmitFn emit, LocalServerOptions options = {});
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;
  // Stops the listeners and waits for their threads.
  ~LocalServer();

  // The main listener's port.
  [[nodiscard]] std::uint16_t port() const;
  // How many Codex listeners could bind (0, 1 or 2).
  [[nodiscard]] int codex_listeners() const;
  // Why a Codex redirect would not reach this process, as a phrase for the
  // user: another program holds the port on one of the addresses (the
  // browser may reach that one), or no Codex listener could bind. None when
  // the redirect reaches us, or when the Codex listeners were left out.
  [[nodiscard]] const std::optional<std::string>& codex_unavailable() const;

  struct Impl;

 private:
  explicit LocalServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// "http://127.0.0.1:" + port + "/auth/callback", then "?" and the query's
// pairs re-encoded, a repeated key keeping its last value.
std::string rebuild_callback_url(std::uint16_t port, std::string_view query);

// The page a callback with a code shows, and the one shown when the
// provider sent an error or no code.
std::string_view callback_page();
std::string_view callback_incomplete_page();

}  // namespace quorvane::app
