// The MCP client: round trips of a trivial tools/call to a scripted python3
// server, in rounds with the same exchange written straight to another such
// server's pipes (the anchor: what the server and the pipes cost alone); and
// the memory this process spends on each idle started server.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app_state.hpp"
#include "commands/mcp.hpp"
#include "db/database.hpp"
#include "log/log.hpp"
#include "process/child.hpp"
#include "support/rounds.hpp"

namespace {

using namespace quorvane;

constexpr const char* kPythonServer = R"PY(
import json, sys
for line in sys.stdin:
    msg = json.loads(line)
    if "id" not in msg:
        continue
    m = msg["method"]
    result = {"tools": []} if m == "tools/list" else {"content": "ok"} if m == "tools/call" else {}
    sys.stdout.write(json.dumps({"jsonrpc": "2.0", "id": msg["id"], "result": result}) + "\n")
    sys.stdout.flush()
)PY";

constexpr const char* kShellServer = R"SH(
while IFS= read -r line; do
  case $line in
    '{"id":'*) id=${line#'{"id":'}; id=${id%%,*}
      printf '{"jsonrpc":"2.0","id":%s,"result":{"tools":[]}}\n' "$id" ;;
  esac
done
)SH";

struct Fixture {
  Fixture() {
    log::set_console(false);
    log::set_level(log::Level::kWarn);
    std::string templ =
        (std::filesystem::temp_directory_path() / "quorvane-mcp-bench-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    dir = templ;
    std::ofstream(dir / "server.py") << kPythonServer;
    std::ofstream(dir / "server.sh") << kShellServer;
    auto db = db::Database::open(dir / "local.db");
    if (!db) std::abort();
    app::AppStateParts parts;
    parts.db = db::share(std::move(*db));
    state = app::make_app_state(std::move(parts));
  }
  ~Fixture() {
    state.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  bridge::Managed<app::AppState> managed() const { return bridge::Managed(state); }
  commands::McpServerConfigInput config(const std::string& id, bool python) const {
    if (python) return {id, id, "python3", {(dir / "server.py").string()}, {}, true};
    return {id, id, "sh", {(dir / "server.sh").string()}, {}, true};
  }

  std::filesystem::path dir;
  std::shared_ptr<app::AppState> state;
};

std::size_t rss_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoul(line.c_str() + 6, nullptr, 10);
  return 0;
}

// Round trips per run, and rounds of the client against the bare pipes.
constexpr int kCallsPerRun = 200;
constexpr int kRounds = 7;

void BM_McpToolCall(benchmark::State& st) {
  Fixture f;
  if (!commands::mcp_start_server(f.config("bench", true), f.managed())) {
    st.SkipWithError("server did not start");
    return;
  }
  auto child = process::PipedChild::spawn({"python3", {(f.dir / "server.py").string()}, {}});
  if (!child) {
    st.SkipWithError("server did not start");
    return;
  }
  auto in = (*child)->take_stdin();
  auto out = (*child)->take_stdout();
  const std::string request =
      R"({"id":1,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"text":"x"},"name":"t"}})"
      "\n";
  char buffer[8192];
  const auto round_trip = [&] {
    if (!process::write_all(in.get(), request)) return false;
    for (;;) {
      auto n = process::read_some(out.get(), buffer);
      if (!n || *n == 0) return false;
      if (buffer[*n - 1] == '\n') return true;
    }
  };
  // The first answer waits for the interpreter to start.
  if (!round_trip()) {
    st.SkipWithError("server did not answer");
    return;
  }
  const auto client = bench::timed("tool_call", [&] {
    for (int i = 0; i < kCallsPerRun; ++i) {
      auto r = commands::mcp_call_tool("bench", "t", R"({"text":"x"})", f.managed());
      if (!r || r->content != "ok") return false;
    }
    return true;
  });
  const auto raw = bench::timed("raw_pipe", [&] {
    for (int i = 0; i < kCallsPerRun; ++i)
      if (!round_trip()) return false;
    return true;
  });
  for (auto _ : st) bench::compare(st, "mcp", {client, raw}, {{"tool_call", "raw_pipe"}}, kRounds);
  st.counters["calls_per_run"] = kCallsPerRun;
  commands::stop_mcp_server(*f.state, "bench");
}

// Memory of this process per idle started server (two reader threads, the
// ring, the pipes), over 32 servers.
void BM_McpIdleServerMemory(benchmark::State& st) {
  constexpr int kServers = 32;
  for (auto _ : st) {
    Fixture f;
    // One start and stop first, so that what lasts for the process (the
    // logger, the database) is counted before.
    (void)commands::mcp_start_server(f.config("warm", false), f.managed());
    commands::stop_mcp_server(*f.state, "warm");
    const std::size_t before = rss_kib();
    for (int i = 0; i < kServers; ++i) {
      if (!commands::mcp_start_server(f.config("idle" + std::to_string(i), false), f.managed())) {
        st.SkipWithError("server did not start");
        return;
      }
    }
    const std::size_t after = rss_kib();
    st.counters["kib_per_server"] = static_cast<double>(after - before) / kServers;
    for (int i = 0; i < kServers; ++i)
      commands::stop_mcp_server(*f.state, "idle" + std::to_string(i));
  }
}

BENCHMARK(BM_McpToolCall)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_McpIdleServerMemory)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
