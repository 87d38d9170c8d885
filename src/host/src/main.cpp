// quorvane-host: the native side without a window, driven over standard
// input and output (see stdio_host.hpp for the protocol).

#include <unistd.h>

#include <csignal>
#include <memory>

#include "app/setup.hpp"
#include "bridge/catalogue.hpp"
#include "host/stdio_host.hpp"
#include "log/log.hpp"
#include "runtime/pools.hpp"

int main() {
  using namespace quorvane;
  // A reader that goes away must not kill us halfway through a line.
  std::signal(SIGPIPE, SIG_IGN);

  auto out = std::make_shared<host::LineWriter>(STDOUT_FILENO);
  auto shell = std::make_shared<host::HostShell>(out);
  auto started = app::setup(app::process_env());
  if (!started) {
    log::get("quorvane_lib").error("[setup] {}", started.error().message);
    log::flush();
    return started.error().exit_code;
  }
  auto managed = std::make_shared<bridge::ManagedState>();
  managed->manage(started->state);

  bridge::Dispatcher dispatcher(bridge::command_table(), bridge::App(shell, managed), runtime::task_pool());
  host::Host host(out);
  log::get("quorvane_lib").info("[host] serving on standard input");
  const int status = host.serve(STDIN_FILENO, dispatcher);
  log::flush();
  // Session readers and other workers may still run; leave without waiting.
  ::_exit(status);
}
