// quorvane-host: the native side without a window, driven over standard
// input and output (see stdio_host.hpp for the protocol).
//
// `quorvane-host --catalogue` prints one JSON line per command instead, in
// the catalogue's order: its name, its arguments (camelCase key, data type,
// whether it may be left out) and whether its handler is built yet.

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>

#include "app/panic.hpp"
#include "app/required_update.hpp"
#include "app/setup.hpp"
#include "app/updater.hpp"
#include "catalogue/catalogue.hpp"
#include "commands/mcp.hpp"
#include "commands/updates.hpp"
#include "host/stdio_host.hpp"
#include "log/log.hpp"
#include "process/metrics.hpp"
#include "runtime/pools.hpp"

namespace {

int print_catalogue() {
  using namespace quorvane;
  const auto registry = catalogue::build_registry();
  const auto table = catalogue::command_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    json::Value args = json::Value::array();
    for (const auto& [name, type] : registry.commands[i].arguments) {
      json::Value arg = json::Value::object();
      arg["key"] = bridge::camel_case(name);
      arg["type"] = bridge::notation(type);
      arg["optional"] = type.kind == bridge::DataType::Kind::kOptional;
      args.push_back(std::move(arg));
    }
    json::Value line = json::Value::object();
    line["name"] = std::string(table[i].name);
    line["args"] = std::move(args);
    line["available"] = table[i].available;
    std::cout << json::dump(line) << '\n';
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvane;
  if (argc > 1 && std::strcmp(argv[1], "--catalogue") == 0) return print_catalogue();
  // A reader that goes away must not kill us halfway through a line.
  std::signal(SIGPIPE, SIG_IGN);

  auto out = std::make_shared<host::LineWriter>(STDOUT_FILENO);
  // Read before anything could replace our executable.
  auto update_config = app::updater_config();
  auto shell = std::make_shared<host::HostShell>(out, [] {
    auto failed = app::restart_self();
    log::get("quorvane_lib").error("[host] {}", failed.text);
    log::flush();
  });
  auto started =
      app::setup(app::process_env(), [shell](std::string_view event, std::string payload) {
        shell->emit(event, std::move(payload));
      });
  if (!started) {
    // Without a window there is no one to ask: the gate only reports, and a
    // local.db that cannot be opened is left as it is.
    if (started.error().schema_too_new)
      (void)app::required_update_gate(update_config, std::string(app::kSchemaTooNewReason), {});
    log::get("quorvane_lib").error("[setup] {}", started.error().message);
    log::flush();
    return started.error().exit_code;
  }
  app::install_panic_hook(started->state->db);
  // Every road out ends the MCP servers by their stop road first; their
  // group guards cover the roads that run no code of ours (a kill -9).
  const auto end_started = [state = started->state] { commands::stop_all_mcp_servers(*state); };
  shell->set_ending(end_started);
  auto managed = std::make_shared<bridge::ManagedState>();
  managed->manage(started->state);
  // The one process table, kept beside AppState: CPU use is measured
  // between its refreshes.
  managed->manage(started->monitor);
  managed->manage(started->server);
  managed->manage(std::make_shared<commands::UpdaterState>(std::move(update_config)));

  bridge::Dispatcher dispatcher(catalogue::command_table(), bridge::App(shell, managed),
                                runtime::task_pool());
  host::Host host(out);
  log::get("quorvane_lib").info("[host] serving on standard input");
  const int status = host.serve(STDIN_FILENO, dispatcher);
  end_started();
  log::flush();
  // Session readers and other workers may still run; leave without waiting.
  ::_exit(status);
}
