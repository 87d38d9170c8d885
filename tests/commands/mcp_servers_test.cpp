// The MCP commands against real server processes (scripted python3 servers)
// and a real local.db.

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "mcp_fixture.hpp"
#include "test_env.hpp"

namespace quorvane::commands {
namespace {

using namespace std::chrono_literals;
using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Drives the MCP commands against child processes and compares their results with the stored rows,
// the runtime table, the log and what is left in /proc. A typical test writes a script with
// write_server, wraps it with config, starts it, then reads back through received what the server
// was sent and through entry what the table holds. Output readers and dying processes finish in
// their own time, so such outcomes are polled with eventually. A start spends request id 1 on
// "initialize" and the ids from 2 on its own tool listing, so the literal ids expected later shift
// when a request is added.
class Mcp : public testing::McpFixture {};

// A process that no longer exists has no stat file; the stream then fails to open and the result
// is an empty string, which ended() reads as gone.
std::string stat_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  return std::string((std::istreambuf_iterator<char>(in)), {});
}
char state_of(const std::string& stat) {
  // The program name stands in parentheses and may itself hold spaces or a ')', so fields are
  // counted from the last one. In "12 (a) b) S 1" the state letter S lies two characters after
  // that last parenthesis. A text too short to reach it gives '?', which matches no state.
  const auto close = stat.rfind(')');
  return close == std::string::npos || stat.size() < close + 3 ? '?' : stat[close + 2];
}
// Gone, or a zombie of some other parent: it runs no more.
bool ended(pid_t pid) {
  const auto stat = stat_of(pid);
  return stat.empty() || state_of(stat) == 'Z';
}

std::vector<pid_t> our_zombies() {
  std::vector<pid_t> out;
  DIR* proc = ::opendir("/proc");
  // Entries of /proc that are not processes have names atoi turns into 0, and these are skipped. A
  // process may vanish between readdir and the read of its stat; the text is then empty, has no
  // ')' and is passed over too.
  while (dirent* e = ::readdir(proc)) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    const auto stat = stat_of(pid);
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // After the last ')' come a space, the state, a space and the parent's pid, hence the offset
    // of 4; atoi stops at the blank behind it. Only zombies whose parent is this test process
    // count, since those are the ones the code under test has to reap.
    if (state_of(stat) == 'Z' && std::atoi(stat.c_str() + close + 4) == ::getpid()) out.push_back(pid);
  }
  ::closedir(proc);
  return out;
}

// Used only for the failure message of the descriptor count, to show which descriptors stayed open
// and what they point to.
std::string descriptor_list() {
  std::string out;
  DIR* fds = ::opendir("/proc/self/fd");
  while (dirent* e = ::readdir(fds)) {
    // readlink writes no terminating zero. The zeroed buffer together with the size less one
    // guarantees one, and an entry that is no link, such as ".", shows an empty target.
    char target[256] = {};
    (void)::readlink((std::string("/proc/self/fd/") + e->d_name).c_str(), target, sizeof target - 1);
    out += std::string(e->d_name) + "=" + target + " ";
  }
  ::closedir(fds);
  return out;
}

// The number includes ".", ".." and the descriptor opendir itself holds, so it is a little higher
// than the true count. The surplus is the same on each call, so two results can be compared with
// each other but not with an absolute number.
std::size_t open_descriptors() {
  std::size_t n = 0;
  DIR* fds = ::opendir("/proc/self/fd");
  while (::readdir(fds) != nullptr) ++n;
  ::closedir(fds);
  return n;
}

template <class F>
bool eventually(F&& condition, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so it runs at least once, and once more after the
  // last sleep: something that came true during that sleep still counts. The limit does not
  // interrupt a condition that blocks.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// --- configuration and storage -------------------------------------------

TEST(McpConfig, EachTextMustHoldMoreThanWhiteSpaceInOrder) {
  // Gives the error text, or "ok", so that each expectation pins down which of the three texts was
  // reported. The other fields stay empty because only id, name and command are under test.
  const auto check = [](std::string id, std::string name, std::string command) {
    auto r = validate_mcp_config({id, name, command, {}, {}, false});
    return r ? std::string("ok") : r.error().text;
  };
  EXPECT_EQ(check(" ", "n", "c"), "MCP server id cannot be empty.");
  EXPECT_EQ(check("", "", ""), "MCP server id cannot be empty.");
  // The blanks around the id do not make it invalid, so the check moves on to the name. That one
  // consists of an ideographic space, which must count as white space although it is not ASCII;
  // the no-break space below does the same for the command.
  EXPECT_EQ(check(" x ", "\u3000", "c"), "MCP server name cannot be empty.");
  EXPECT_EQ(check("x", "n", "\t\n"), "MCP server command cannot be empty.");
  EXPECT_EQ(check("x", "n", "\u00A0"), "MCP server command cannot be empty.");
  EXPECT_EQ(check(" x ", "n", "c"), "ok");
}

TEST_F(Mcp, SavingAgainKeepsCreationTimeAndPlaceAndStartsNothing) {
  auto empty = mcp_list_servers(state());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  McpServerConfigInput a{" a ", "A", "prog", {"-y", "server"}, {{"TOKEN", "t"}}, true};
  McpServerConfigInput b{"b", "B", "prog", {}, {}, false};
  ASSERT_TRUE(mcp_save_server(a, state()));
  // With creation times this close, an order by whole seconds could not tell the two rows apart;
  // the listing must still give " a " before "b".
  ASSERT_TRUE(mcp_save_server(b, state()));  // within the same second as a
  auto first = load_mcp_server_record(*state_, " a ");
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(first->args_json, R"(["-y","server"])");
  EXPECT_EQ(first->env_json, R"({"TOKEN":"t"})");
  EXPECT_THAT(first->created_at,
              ::testing::MatchesRegex(R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]{3}|\.[0-9]{6}|\.[0-9]{9})?\+00:00)"));

  // Makes the two saves fall on different instants, so that updated_at can be seen to change while
  // created_at stays.
  std::this_thread::sleep_for(5ms);
  a.name = "A2";
  ASSERT_TRUE(mcp_save_server(a, state()));
  auto again = load_mcp_server_record(*state_, " a ");
  EXPECT_EQ(again->created_at, first->created_at);
  EXPECT_NE(again->updated_at, first->updated_at);

  auto list = mcp_list_servers(state());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, " a ");
  EXPECT_EQ((*list)[0].name, "A2");
  EXPECT_EQ((*list)[1].id, "b");
  EXPECT_FALSE((*list)[1].enabled);
  // Compares the whole encoded text, so the names, their order and the nulls are all fixed. The
  // server is enabled and still "stopped" without a pid, which shows that saving starts nothing.
  EXPECT_EQ(json::dump(json::encode((*list)[0])),
            R"({"id":" a ","name":"A2","command":"prog","args":["-y","server"],"env":{"TOKEN":"t"},)"
            R"("enabled":true,"status":"stopped","pid":null,"last_error":null,"stderr_line_count":0,)"
            R"("stderr_preview":[],"updated_at":")" + again->updated_at + R"("})");

  // The id is stored with its blanks and looked up exactly as given: " a " exists, "a" does not.
  // Trimming on one side only would make rows unreachable.
  EXPECT_FALSE(load_mcp_server_record(*state_, "a"));
  EXPECT_EQ(load_mcp_server_record(*state_, "A").error().text, "Unknown MCP server 'A'.");
  // Removing an id that was never stored is a success, so callers need not check for it first.
  EXPECT_TRUE(mcp_remove_server("never-stored", state()));
  ASSERT_TRUE(mcp_remove_server("b", state()));
  EXPECT_EQ(mcp_list_servers(state())->size(), 1u);
}

TEST_F(Mcp, ARowDamagedOutsideFailsTheListingWithTheArgsMessageFirst) {
  ASSERT_TRUE(mcp_save_server({"x", "X", "prog", {}, {}, true}, state()));
  // '[1]' is valid JSON but not the object the environment needs, so the shape is checked as well
  // as the syntax. One such row fails the whole listing instead of being left out.
  exec("UPDATE mcp_servers SET env_json = '[1]' WHERE id = 'x'");
  auto env_bad = mcp_list_servers(state());
  ASSERT_FALSE(env_bad);
  EXPECT_THAT(env_bad.error().text, StartsWith("Failed to parse MCP env JSON: "));
  // Now both columns are wrong, the arguments being an object instead of an array. Only the args
  // message comes back, which shows that args_json is decoded before env_json.
  exec("UPDATE mcp_servers SET args_json = '{\"a\":1}' WHERE id = 'x'");
  auto both_bad = mcp_list_servers(state());
  ASSERT_FALSE(both_bad);
  EXPECT_THAT(both_bad.error().text, StartsWith("Failed to parse MCP args JSON: "));
  // The damaged row can still be removed.
  EXPECT_TRUE(mcp_remove_server("x", state()));
  EXPECT_TRUE(mcp_list_servers(state())->empty());
}

// --- starting, tools, stopping ---------------------------------------------

TEST_F(Mcp, StartListCallAndStopARealServer) {
  const auto script = write_server("s1", R"PY(
sys.stderr.write("booting\n")
sys.stderr.flush()
)PY");
  auto c = config("s1", script, {"secret-arg-value"});
  c.env = {{"MCP_TEST_TOKEN", "secret-env-value"}};
  auto started = mcp_start_server(c, state());
  ASSERT_TRUE(started) << started.error().text;
  EXPECT_EQ(started->status, "running");
  ASSERT_TRUE(started->pid);
  EXPECT_FALSE(started->last_error);
  EXPECT_EQ(started->command, "python3");
  const pid_t pid = static_cast<pid_t>(*started->pid);

  // The start sequence as the server saw it.
  EXPECT_THAT(received(script),
              ElementsAre(R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"quorvane","version":"0.3.0"},"protocolVersion":"2024-11-05"}})",
                          R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
                          R"({"id":2,"jsonrpc":"2.0","method":"tools/list","params":{}})"));

  // An explicit listing asks the server again and takes id 3, which is why the tool call below is
  // sent with id 4 and the shutdown with id 5.
  auto tools = mcp_list_tools("s1", state());
  ASSERT_TRUE(tools) << tools.error().text;
  ASSERT_EQ(tools->size(), 1u);
  EXPECT_EQ((*tools)[0].name, "echo");
  EXPECT_EQ((*tools)[0].input_schema,
            R"({"properties":{"text":{"type":"string"}},"required":["text"],"type":"object"})");

  auto called = mcp_call_tool("s1", "echo", R"({"text":"héllo"})", state());
  ASSERT_TRUE(called) << called.error().text;
  EXPECT_FALSE(called->is_error);
  // Content that is not a plain string comes back as JSON text indented by two blanks, with
  // non-ASCII letters left unescaped. A string is handed on as it is, without quotes, as the
  // environment test shows.
  EXPECT_EQ(called->content, "[\n  {\n    \"text\": \"héllo\",\n    \"type\": \"text\"\n  }\n]");
  EXPECT_EQ(called->meta, R"({"server_id":"s1"})");
  EXPECT_EQ(received(script).back(),
            R"({"id":4,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"text":"héllo"},"name":"echo"}})");

  // Error output arrives on its own stream, with no fixed order against the replies, so the line
  // may come later than the answer to the call.
  ASSERT_TRUE(eventually([&] { return !mcp_get_server_stderr("s1", state())->empty(); }));
  EXPECT_THAT(*mcp_get_server_stderr("s1", state()), ElementsAre("booting"));

  ASSERT_TRUE(mcp_stop_server("s1", state()));
  EXPECT_EQ(received(script).back(), R"({"id":5,"jsonrpc":"2.0","method":"shutdown","params":{}})");
  // Signal 0 delivers nothing and only asks whether the pid exists. It would still succeed for a
  // zombie, so a failure here proves that the process was also waited for.
  EXPECT_NE(::kill(pid, 0), 0);  // ended and reaped
  auto list = mcp_list_servers(state());
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)[0].status, "stopped");
  // The entry outlives the stop and keeps its last pid and its error output. A pid in the status
  // is therefore no sign of a running process; the status text is.
  EXPECT_EQ((*list)[0].pid, std::optional<std::uint32_t>(pid));
  EXPECT_EQ((*list)[0].stderr_preview, std::vector<std::string>{"booting"});
  // The stopped server is still in the table, so the call gets as far as writing to the closed
  // pipe and reports that. An id with no entry is refused by name instead, while stopping it or
  // reading its error output succeeds.
  EXPECT_EQ(mcp_call_tool("s1", "echo", "{}", state()).error().text,
            "Failed to write MCP tools/call request: Broken pipe (os error 32)");
  EXPECT_EQ(mcp_call_tool("nobody", "echo", "{}", state()).error().text,
            "Unknown MCP server 'nobody'.");
  EXPECT_TRUE(mcp_stop_server("nobody", state()));
  EXPECT_TRUE(mcp_get_server_stderr("nobody", state())->empty());

  const auto logged = log_lines();
  EXPECT_THAT(logged, Contains("[mcp] server=s1 spawn pid=" + std::to_string(pid)));
  EXPECT_THAT(logged, Contains("[mcp] server=s1 initialize ok tools=1"));
  // Error output is kept in the ring only.
  EXPECT_THAT(logged, Not(Contains(HasSubstr("booting"))));
  EXPECT_THAT(logged, Contains(::testing::MatchesRegex(
                          R"(\[mcp\] server=s1 method=tools/call id=4 duration_ms=[0-9]+)")));
  // The start and the call above are logged, but the values of arguments and environment variables
  // may hold credentials and must not appear in any line.
  for (const auto& line : logged) {
    EXPECT_THAT(line, Not(HasSubstr("secret-arg-value")));
    EXPECT_THAT(line, Not(HasSubstr("secret-env-value")));
  }
}

TEST_F(Mcp, TheEnvironmentReachesTheServer) {
  const auto script = write_server("env", R"PY(
def on_tools_call(msg):
    reply(msg, {"content": os.environ.get("MCP_TEST_VALUE", "unset") + "|" + os.environ.get("HOME", "")})
)PY");
  auto c = config("env", script);
  // The configured variable is added to the inherited environment and does not replace it: HOME
  // must still arrive with the test's own value, or empty on both sides when it is unset.
  c.env = {{"MCP_TEST_VALUE", "set"}};
  ASSERT_TRUE(mcp_start_server(c, state()));
  // Empty argument text is accepted, so a tool can be called without arguments.
  auto called = mcp_call_tool("env", "t", "", state());
  ASSERT_TRUE(called) << called.error().text;
  EXPECT_EQ(called->content, std::string("set|") + (std::getenv("HOME") ? std::getenv("HOME") : ""));
}

TEST_F(Mcp, ToolListingsFollowTheServersPages) {
  const auto script = write_server("paged", R"PY(
def on_tools_list(msg):
    cursor = msg["params"].get("cursor")
    if cursor is None:
        reply(msg, {"tools": [{"name": "a"}, {"name": "b"}], "nextCursor": "p2"})
    elif cursor == "p2":
        reply(msg, {"tools": [{"name": "c", "inputSchema": {"type": "object"}}], "nextCursor": "p3"})
    else:
        reply(msg, {"tools": [{"name": "a"}]})
)PY");
  ASSERT_TRUE(mcp_start_server(config("paged", script), state()));
  auto tools = mcp_list_tools("paged", state());
  ASSERT_TRUE(tools) << tools.error().text;
  std::vector<std::string> names;
  for (const auto& t : *tools) names.push_back(t.name);
  // Pages are joined in the order they arrive and a name that returns on a later page is kept, so
  // "a" stands here twice. Tools without an inputSchema are listed too.
  EXPECT_THAT(names, ElementsAre("a", "b", "c", "a"));
  // The listing inside the start already walks the three pages with ids 2, 3 and 4. The explicit
  // one uses 5, 6 and 7, the last of them asking for cursor "p3"; the answer without nextCursor
  // ends it.
  EXPECT_EQ(received(script).back(),
            R"({"id":7,"jsonrpc":"2.0","method":"tools/list","params":{"cursor":"p3"}})");
}

TEST_F(Mcp, ErrorAnswersFailTheListingButAreResultsOfACall) {
  const auto script = write_server("err", R"PY(
def on_tools_list(msg):
    if os.path.exists(os.path.join(HERE, "fail")):
        error(msg, -32000, "x" * 600)
    else:
        reply(msg, {"tools": []})
def on_tools_call(msg):
    error(msg, -32602, "Unknown tool")
def on_initialize(msg):
    error(msg, -1, "refused")
)PY");
  // An error answer to "initialize" still counts as a start.
  auto started = mcp_start_server(config("err", script), state());
  ASSERT_TRUE(started) << started.error().text;
  EXPECT_EQ(started->status, "running");

  // An error answer to a call is the tool's outcome, not a failure of the command. The result is a
  // success with is_error set, "kind" in meta marks it as a protocol error, and the server stays
  // "running".
  auto called = mcp_call_tool("err", "nope", "{}", state());
  ASSERT_TRUE(called);
  EXPECT_TRUE(called->is_error);
  EXPECT_EQ(called->content, R"(MCP tool failed: {"code":-32602,"message":"Unknown tool"})");
  EXPECT_EQ(called->meta, R"({"server_id":"err","kind":"rpc-error"})");
  EXPECT_EQ(entry("err")->status, "running");

  // The script looks for this file on each listing, so the listing during the start succeeds and
  // only the next one fails.
  std::ofstream(script.parent_path() / "fail") << "";
  auto listed = mcp_list_tools("err", state());
  ASSERT_FALSE(listed);
  const std::string expected =
      "MCP tools/list failed: " + mcp::log_preview(R"({"code":-32000,"message":")" +
                                                  std::string(600, 'x') + "\"}");
  EXPECT_EQ(listed.error().text, expected);
  // Makes sure the 600 letters really were shortened, as the text ends in an ellipsis. Without
  // this, the comparison above would also hold if log_preview cut nothing.
  EXPECT_THAT(expected, ::testing::EndsWith("\xE2\x80\xA6"));
  EXPECT_EQ(entry("err")->status, "error");
  EXPECT_EQ(entry("err")->last_error, expected);
}

// What broke: a server whose start failed was left running, with its
// children, until the user stopped it by hand.
TEST_F(Mcp, AServerThatNeverAnswersIsMarkedAndEndedByTheStopRoad) {
  const auto script = write_server("mute", R"PY(
import subprocess
child = subprocess.Popen(["sleep", "300"])
open(os.path.join(HERE, "child"), "w").write(str(child.pid))
def handle(msg):
    pass
)PY");
  auto started = mcp_start_server(config("mute", script), state());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text, "MCP method initialize timed out after 10000ms");
  auto e = entry("mute");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->status, "error");
  // The cleanup that follows the timeout must not replace the first error: status and message
  // still tell why the start failed, although the process is gone.
  EXPECT_EQ(e->last_error, "MCP method initialize timed out after 10000ms");
  const pid_t pid = static_cast<pid_t>(*e->pid);
  EXPECT_NE(::kill(pid, 0), 0);  // ended and reaped
  pid_t child = 0;
  std::ifstream(script.parent_path() / "child") >> child;
  ASSERT_GT(child, 0);
  // The child belongs to the server and not to this test, so after the server's death it may stay
  // a zombie until its new parent reaps it. That is why ended() is used here and not kill with
  // signal 0.
  EXPECT_TRUE(eventually([&] { return ended(child); }));
  // After "initialize", "shutdown" was asked before the kill.
  EXPECT_THAT(received(script), Contains(HasSubstr(R"("method":"shutdown")")));
  ASSERT_TRUE(mcp_stop_server("mute", state()));
  EXPECT_EQ(entry("mute")->status, "stopped");
}

TEST_F(Mcp, AFailedFirstToolListingEndsTheStartToo) {
  const auto script = write_server("badlist", R"PY(
def on_tools_list(msg):
    error(msg, -32000, "nope")
)PY");
  auto started = mcp_start_server(config("badlist", script), state());
  // Unlike an error answer to "initialize", which is let pass, an error to the first tools/list
  // fails the start, and the process is ended and reaped.
  ASSERT_FALSE(started);
  const std::string failed = R"(MCP tools/list failed: {"code":-32000,"message":"nope"})";
  EXPECT_EQ(started.error().text, failed);
  EXPECT_EQ(entry("badlist")->status, "error");
  EXPECT_EQ(entry("badlist")->last_error, failed);
  EXPECT_NE(::kill(static_cast<pid_t>(*entry("badlist")->pid), 0), 0);
}

// What broke: every page had 20 s of its own, so a server handing out a
// new cursor every 15 s held the table (every MCP command) for minutes.
TEST_F(Mcp, AToolListingOfManyPagesIsBoundAsAWhole) {
  const auto script = write_server("pages", R"PY(
import time
def on_tools_list(msg):
    cursor = msg["params"].get("cursor")
    if os.path.exists(os.path.join(HERE, "slow")):
        time.sleep(12)
    page = {"tools": [{"name": "t"}]}
    if len(cursor or "") < 3:
        page["nextCursor"] = (cursor or "") + "x"
    reply(msg, page)
)PY");
  ASSERT_TRUE(mcp_start_server(config("pages", script), state()));
  // Created after the start, so its own listing is quick. From now on a page takes 12 s and the
  // cursors run "", "x", "xx", "xxx": four pages, 48 s in all. No single page reaches 20 s, so
  // only a limit on the sum can stop the listing, during the second page.
  std::ofstream(script.parent_path() / "slow") << "";
  const auto began = std::chrono::steady_clock::now();
  auto listed = mcp_list_tools("pages", state());
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().text, "MCP method tools/list timed out after 20000ms");
  // The second page would be complete at 24 s, so staying below 23 s shows that the listing gave
  // up without waiting for it.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 23s);
  // A listing that times out leaves the status alone, while an error answer to tools/list sets it
  // to "error".
  EXPECT_EQ(entry("pages")->status, "running");
}

TEST_F(Mcp, AServerThatExitsAtOnceIsAnErrorAndLeavesNoZombie) {
  auto c = config("gone", write_server("gone", "sys.exit(3)"));
  auto started = mcp_start_server(c, state());
  ASSERT_FALSE(started);
  // Which message comes depends on timing. If the program has already exited, the write finds the
  // pipe closed; if the request still fits into the pipe before the exit, nobody answers it and
  // the wait runs out.
  EXPECT_THAT(started.error().text,
              AnyOf("Failed to write MCP initialize request: Broken pipe (os error 32)",
                    "MCP method initialize timed out after 10000ms"));
  EXPECT_EQ(entry("gone")->status, "error");
  const pid_t pid = static_cast<pid_t>(*entry("gone")->pid);
  EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; }));
}

TEST_F(Mcp, RepliesAreMatchedByIdPastJunkAndBadIds) {
  const auto script = write_server("junk", R"PY(
def handle(msg):
    m = msg.get("method")
    if m == "initialize": on_initialize(msg)
    elif m == "tools/list": on_tools_list(msg)
    elif m == "banner":
        sys.stdout.write("server ready\n\n")
        send({"jsonrpc": "2.0", "method": "notifications/message", "params": {}})
        send({"jsonrpc": "2.0", "id": msg["id"] + 100, "result": "nobody waits"})
        reply(msg, {"ok": True})
    elif m == "text-id":
        send({"jsonrpc": "2.0", "id": str(msg["id"]), "result": 1})
    elif m == "bytes":
        sys.stdout.buffer.write(b'{"id": 1, "result": "\xff"}\n')
        sys.stdout.flush()
        reply(msg, "after bad bytes")
    elif m == "secret":
        sys.stdout.write("TOKEN=sk-mcp-canary-7f3a\n")
        sys.stdout.buffer.write(b'{"id": "\xff sk-mcp-canary-7f3a"}\n')
        send({"jsonrpc": "2.0", "id": msg["id"], "result": ["sk-mcp-canary-7f3a", 1]})
        sys.stdout.flush()
)PY");
  ASSERT_TRUE(mcp_start_server(config("junk", script), state()));
  // The guard is kept to the end of the test because e refers into the table. The made-up methods
  // go straight to send_mcp_request, as no command would send them.
  auto table = state_->mcp_runtimes.lock();
  ASSERT_TRUE(table);
  auto& e = *(*table)->at("junk");
  auto banner = mcp::send_mcp_request(e, "junk", "banner", mcp::Json::object(), 5s);
  ASSERT_TRUE(banner) << banner.error().text;
  EXPECT_EQ(mcp::compact(*banner), R"({"ok":true})");
  // The server answers request 4 with the id "4" as text. That is not the number waited for, so
  // the reply is logged as an invalid id and the request runs into its short limit.
  auto text_id = mcp::send_mcp_request(e, "junk", "text-id", mcp::Json::object(), 300ms);
  ASSERT_FALSE(text_id);
  EXPECT_EQ(text_id.error().text, "MCP method text-id timed out after 300ms");
  // Bytes that are not UTF-8 cost that line only.
  auto bytes = mcp::send_mcp_request(e, "junk", "bytes", mcp::Json::object(), 5s);
  ASSERT_TRUE(bytes) << bytes.error().text;
  EXPECT_EQ(*bytes, "after bad bytes");
  auto secret = mcp::send_mcp_request(e, "junk", "secret", mcp::Json::object(), 5s);
  ASSERT_TRUE(secret) << secret.error().text;
  // Despite its name, next_id holds the last id given out: the start used 1 and 2, and the four
  // requests here 3 to 6.
  EXPECT_EQ(e.next_id, 6u);
  // The request that timed out must have taken its slot away as well, or slots would pile up with
  // each unanswered request.
  EXPECT_TRUE(e.pending->slots.empty());

  const auto logged = log_lines();
  const auto count = [&](const std::string& prefix) {
    return std::count_if(logged.begin(), logged.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  // Banner, blank line, bad bytes, and the secret's two lines.
  EXPECT_EQ(count("[mcp] server=junk malformed_response="), 5);
  // Only the text id counts here. The reply with the unused number 103, sent during "banner", is
  // dropped without this message.
  EXPECT_EQ(count("[mcp] server=junk invalid_response_id"), 1);
  EXPECT_THAT(logged, Not(Contains(HasSubstr("nobody waits"))));
  // What broke: the reader's message quotes what it last read.
  EXPECT_THAT(logged, Not(Contains(HasSubstr("canary"))));
  EXPECT_THAT(logged, Not(Contains(HasSubstr("\xFF"))));
}

// What broke: a request from the server that reused the id of our pending
// call completed that call with null, reported as success, and the real
// answer was dropped; the server's own requests were never answered.
TEST_F(Mcp, ServerRequestsAreAnsweredAndNeverTakenForReplies) {
  const auto script = write_server("asks", R"PY(
def on_tools_call(msg):
    if msg["params"]["name"] == "flood":
        # Never reads its input: answers that find no room are dropped, and
        # reading goes on.
        for i in range(20000):
            send({"jsonrpc": "2.0", "id": "p%d" % i, "method": "ping"})
        reply(msg, {"content": "after the flood"})
        return
    send({"jsonrpc": "2.0", "method": "notifications/progress", "params": {"progress": 1}})
    send({"jsonrpc": "2.0", "id": msg["id"], "method": "ping"})
    send({"jsonrpc": "2.0", "id": "s-1", "method": "sampling/createMessage", "params": {}})
    send({"jsonrpc": "2.0", "id": msg["id"], "method": 7, "result": "not a reply"})
    send({"jsonrpc": "2.0", "id": {"x": 1}, "method": "ping"})
    answers = []
    for _ in range(3):
        line = sys.stdin.readline()
        answers.append(json.loads(line))
    reply(msg, {"content": json.dumps(answers, sort_keys=True)})
)PY");
  ASSERT_TRUE(mcp_start_server(config("asks", script), state()));
  auto called = mcp_call_tool("asks", "t", "{}", state());
  ASSERT_TRUE(called) << called.error().text;
  // The call has id 3 and the server reuses that number for its own messages. Its ping gets an
  // empty result, the unknown method -32601, and the message whose method is the number 7 gets
  // -32600 although it also carries a result. The notification and the ping with an object as id
  // have no answer among the three.
  EXPECT_EQ(called->content,
            R"([{"id": 3, "jsonrpc": "2.0", "result": {}}, )"
            R"({"error": {"code": -32601, "message": "Method not found"}, "id": "s-1", "jsonrpc": "2.0"}, )"
            R"({"error": {"code": -32600, "message": "Invalid Request"}, "id": 3, "jsonrpc": "2.0"}])");
  // The server sends 20000 pings without reading. If answering waited for room in the pipe, the
  // client would stop reading, the server would block on its own output, and neither would move
  // again.
  auto flooded = mcp_call_tool("asks", "flood", "{}", state());
  ASSERT_TRUE(flooded) << flooded.error().text;
  EXPECT_EQ(flooded->content, "after the flood");
}

// Living processes whose command line holds `arg`.
std::vector<pid_t> running_with(const std::string& arg) {
  std::vector<pid_t> out;
  DIR* proc = ::opendir("/proc");
  while (dirent* e = ::readdir(proc)) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0 || ended(pid)) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    // The arguments are separated by zero bytes, which the string keeps, so a match has to lie
    // within a single argument.
    const std::string cmdline((std::istreambuf_iterator<char>(in)), {});
    if (cmdline.find(arg) != std::string::npos) out.push_back(pid);
  }
  ::closedir(proc);
  return out;
}

// What broke: a removal while the program was being spawned stopped only the
// start's placeholder; the start then registered the server, which ran on
// with its configuration deleted.
TEST_F(Mcp, ARemovalWhileTheServerIsStartingIsNotLost) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE(attempt);
    const std::string id = "early" + std::to_string(attempt);
    const auto script = write_server(id);
    Result<McpServerStatus> started = fail("");
    // The thread writes to started, so the variable may be read only after the join.
    std::thread start([&] { started = mcp_start_server(config(id, script), state()); });
    // The removal lands while the start's entry has no process yet.
    for (;;) {
      // Polls without a pause because the time in which the entry has no process is short. Either
      // break ends the wait; an attempt that comes too late simply tests a removal after the
      // spawn, and the five rounds make it likelier that the early case is hit.
      auto e = entry(id);
      if (e && !e->child) break;
      if (e && e->child) break;  // missed: the removal comes a little later
    }
    ASSERT_TRUE(mcp_remove_server(id, state()));
    start.join();
    EXPECT_TRUE(mcp_list_servers(state())->empty());
    // The start itself may end in success or failure, depending on which side came first. Fixed
    // are only the outcomes: no stored row, no entry marked running and no process left with this
    // script on its command line.
    EXPECT_NE(entry(id)->status, "running");
    EXPECT_TRUE(eventually([&] { return running_with(script.string()).empty(); }))
        << (started ? std::string("started") : started.error().text);
  }
}

TEST_F(Mcp, ErrorOutputIsKeptInABoundedRingThatOutlivesTheStop) {
  const auto script = write_server("noisy", R"PY(
for i in range(1, 1002):
    sys.stderr.write("line %d\r\n" % i)
sys.stderr.buffer.write(b"bad \xff byte\n" + b"y" * 600 + b"\n\nweird\rcarriage\n")
sys.stderr.write("z" * 20000 + "\nlast without newline")
sys.stderr.flush()
sys.stderr.close()
)PY");
  ASSERT_TRUE(mcp_start_server(config("noisy", script), state()));
  ASSERT_TRUE(mcp_stop_server("noisy", state()));
  // The reader may still be working through the pipe when the stop returns. The last line has no
  // newline and is handed over when the stream ends, so its arrival means that the rest is in.
  ASSERT_TRUE(eventually([&] {
    auto lines = mcp_get_server_stderr("noisy", state());
    return !lines->empty() && lines->back() == "last without newline";
  }));
  const auto lines = *mcp_get_server_stderr("noisy", state());
  ASSERT_EQ(lines.size(), 1000u);
  // 1001 numbered lines and 6 more: the oldest 7 went.
  EXPECT_EQ(lines.front(), "line 8");
  EXPECT_EQ(lines[993], "line 1001");
  EXPECT_EQ(lines[994], "bad \xEF\xBF\xBD byte");
  EXPECT_EQ(lines[995], std::string(600, 'y'));
  EXPECT_EQ(lines[996], "");
  EXPECT_EQ(lines[997], "weird\rcarriage");
  // The 20000 letters are cut to the limit and the remainder is thrown away, not carried over into
  // a further line: the next entry is already the last one.
  EXPECT_EQ(lines[998], std::string(mcp::kMaxStderrLineBytes, 'z'));
  EXPECT_EQ(lines[999], "last without newline");

  auto list = mcp_list_servers(state());
  ASSERT_TRUE(list);
  // Counts the lines held in the ring, not the 1007 that were written. The preview is the last 50
  // of them, from index 950 on.
  EXPECT_EQ((*list)[0].stderr_line_count.value, 1000u);
  EXPECT_EQ((*list)[0].stderr_preview, std::vector<std::string>(lines.begin() + 950, lines.end()));
  // What broke: every line was logged at error level, so a chatty server
  // rotated the rest of the application's log away.
  EXPECT_THAT(log_lines(), Not(Contains(HasSubstr("line 1"))));
}

TEST_F(Mcp, ABurstOnErrorOutputDoesNotHoldUpAPendingAnswer) {
  const auto script = write_server("burst", R"PY(
def on_tools_call(msg):
    chunk = ("e" * 1023 + "\n") * 1024
    for _ in range(10):
        sys.stderr.write(chunk)
    sys.stderr.flush()
    reply(msg, {"content": "done"})
)PY");
  ASSERT_TRUE(mcp_start_server(config("burst", script), state()));
  // Each chunk is 1024 lines of 1024 bytes, so ten make 10 MiB, far more than a pipe holds. The
  // reply is sent only after that, so it arrives only if the error output is drained while the
  // call waits.
  auto called = mcp_call_tool("burst", "t", "{}", state());
  ASSERT_TRUE(called) << called.error().text;
  EXPECT_EQ(called->content, "done");
  EXPECT_TRUE(eventually([&] { return mcp_get_server_stderr("burst", state())->size() == 1000u; }));
}

TEST_F(Mcp, StartingARunningServerStoresTheConfigurationOnly) {
  const auto script = write_server("twice");
  auto c = config("twice", script);
  auto first = mcp_start_server(c, state());
  ASSERT_TRUE(first) << first.error().text;
  // This program could not be spawned, so the success of the second start proves that none was
  // tried. The status shows the new configuration beside the pid of the old process, and the new
  // command takes effect only at a later start.
  c.command = "/nonexistent/python";
  c.name = "Renamed";
  auto second = mcp_start_server(c, state());
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_EQ(second->pid, first->pid);
  EXPECT_EQ(second->status, "running");
  EXPECT_EQ(second->command, "/nonexistent/python");
  EXPECT_EQ(second->name, "Renamed");
  EXPECT_EQ(received(script).size(), 3u);  // nothing more was sent
}

TEST_F(Mcp, OverlappingStartsOfOneIdSpawnOneProcess) {
  const auto script = write_server("race");
  // Sized before the threads begin, so the elements do not move and each thread writes to its own
  // one.
  std::vector<Result<McpServerStatus>> results(4, fail(""));
  std::vector<std::thread> starts;
  for (auto& r : results)
    starts.emplace_back([&] { r = mcp_start_server(config("race", script), state()); });
  for (auto& t : starts) t.join();
  std::set<std::optional<std::uint32_t>> pids;
  for (auto& r : results) {
    ASSERT_TRUE(r) << r.error().text;
    // A start that meets another one still under way may succeed without a pid. Such results are
    // left out, and the ones with a pid must name the same process.
    if (r->pid) pids.insert(r->pid);
  }
  EXPECT_EQ(pids.size(), 1u);
  auto lines = received(script);
  // The quotes belong to the search: the "notifications/initialized" message does not contain the
  // word in this form, so only real "initialize" requests are counted.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("\"initialize\"") != l.npos; }),
            1);
}

TEST_F(Mcp, AProgramThatCannotBeStartedLeavesTheTableAsItWas) {
  auto c = config("missing", write_server("missing"));
  c.command = "quorvane-no-such-program";
  auto started = mcp_start_server(c, state());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text,
            "Failed to spawn MCP server 'missing': No such file or directory (os error 2)");
  // The configuration is stored before the spawn is tried. The failure takes back the table entry
  // but not the row, so the user can correct the command and start again.
  EXPECT_FALSE(entry("missing"));
  EXPECT_TRUE(load_mcp_server_record(*state_, "missing"));  // stored all the same

  // An earlier run's entry keeps its status and its error output.
  const auto script = write_server("again", "sys.stderr.write('old run\\n'); sys.stderr.flush()");
  ASSERT_TRUE(mcp_start_server(config("again", script), state()));
  ASSERT_TRUE(mcp_stop_server("again", state()));
  auto broken = config("again", script);
  broken.command = "quorvane-no-such-program";
  // The failed start has to put the earlier entry back. Otherwise the status and the output of the
  // old run would be lost to a program that never ran.
  ASSERT_FALSE(mcp_start_server(broken, state()));
  EXPECT_EQ(entry("again")->status, "stopped");
  EXPECT_THAT(entry("again")->stderr_ring->lines(), ElementsAre("old run"));

  // A new start of a stopped server is a new entry.
  auto restarted = mcp_start_server(config("again", script), state());
  ASSERT_TRUE(restarted) << restarted.error().text;
  EXPECT_EQ(restarted->status, "running");
  // Ids begin anew with the new entry: 1 for "initialize" and 2 for the listing, nothing carried
  // over from the earlier run.
  EXPECT_EQ(entry("again")->next_id, 2u);
}

TEST_F(Mcp, RemovingARunningServerStopsItFirst) {
  auto started = mcp_start_server(config("rm", write_server("rm")), state());
  ASSERT_TRUE(started);
  ASSERT_TRUE(mcp_remove_server("rm", state()));
  EXPECT_NE(::kill(static_cast<pid_t>(*started->pid), 0), 0);
  EXPECT_TRUE(mcp_list_servers(state())->empty());
  // The row is deleted but the runtime entry stays behind as "stopped"; the listing goes by the
  // rows and is therefore empty.
  EXPECT_EQ(entry("rm")->status, "stopped");
}

TEST_F(Mcp, HundredStartsAndStopsOfAServerThatIgnoresTermAndForksLeaveNothingBehind) {
  // A shell script, not python: a hundred interpreter start-ups would take
  // minutes on a busy machine, and the process handling is what is tested.
  const auto folder = dir_ / "stubborn";
  std::filesystem::create_directories(folder);
  const auto script = folder / "server.sh";
  // The ignored TERM is inherited by the sleep, so only a kill that reaches both processes clears
  // them. The sleep also keeps the error output open, so its reader sees no end while it lives.
  // For the id, '{"id":2,"jsonrpc"...' loses its prefix and all from the first comma on, leaving
  // 2; this relies on "id" being the first member. Notifications do not begin with it and get no
  // answer.
  std::ofstream(script) << R"SH(
trap '' TERM
sleep 300 </dev/null >/dev/null &
echo $! >> "$(dirname "$0")/grandchildren"
while IFS= read -r line; do
  case $line in
    '{"id":'*)
      id=${line#'{"id":'}
      id=${id%%,*}
      case $line in
        *'"method":"tools/list"'*) printf '{"jsonrpc":"2.0","id":%s,"result":{"tools":[]}}\n' "$id" ;;
        *) printf '{"jsonrpc":"2.0","id":%s,"result":{}}\n' "$id" ;;
      esac ;;
  esac
done
)SH";
  auto c = config("stubborn", script);
  c.command = "sh";
  c.args = {script.string()};
  // Warm up threads and descriptors the first start opens for good (the
  // logger, the database) before counting.
  ASSERT_TRUE(mcp_start_server(c, state()));
  stop_mcp_server(*state_, "stubborn");
  // Without this wait, a process or descriptor of the warm-up run could slip into the count below
  // and hide a leak later on.
  ASSERT_TRUE(eventually([&] { return our_zombies().empty(); }));
  const std::size_t fds_before = open_descriptors();

  for (int i = 0; i < 100; ++i) {
    auto started = mcp_start_server(c, state());
    ASSERT_TRUE(started) << i << ": " << started.error().text;
    stop_mcp_server(*state_, "stubborn");
  }
  std::vector<pid_t> grandchildren;
  {
    std::ifstream in(folder / "grandchildren");
    for (pid_t p; in >> p;) grandchildren.push_back(p);
  }
  // One from the warm-up and a hundred from the loop. The script notes its child before it reads
  // any input, so each start that succeeded has left a line.
  EXPECT_EQ(grandchildren.size(), 101u);
  for (pid_t p : grandchildren) EXPECT_TRUE(eventually([&] { return ended(p); })) << p;
  EXPECT_TRUE(eventually([&] { return our_zombies().empty(); }));
  // The readers close their pipes as the streams end.
  EXPECT_TRUE(eventually([&] { return open_descriptors() <= fds_before; }))
      << open_descriptors() << " open, " << fds_before << " before: " << descriptor_list();
}
TEST_F(Mcp, ARealServerFromTheNpmRegistryListsAndCallsItsTools) {
  const auto shared = dir_ / "shared";
  std::filesystem::create_directories(shared);
  std::ofstream(shared / "note.txt") << "from the test\n";
  const auto server = quorvane::testing::path_from_env("QUORVANE_TEST_MCP_NPM_SERVER").string();
  // The folder is passed as the server's argument and is the area it may read, which the refused
  // call at the end depends on.
  McpServerConfigInput c{"fs", "Files", "node", {server, shared.string()}, {}, true};
  auto started = mcp_start_server(c, state());
  ASSERT_TRUE(started) << started.error().text;
  EXPECT_EQ(started->status, "running");

  auto tools = mcp_list_tools("fs", state());
  ASSERT_TRUE(tools) << tools.error().text;
  const auto read = std::find_if(tools->begin(), tools->end(),
                                 [](const McpToolDefinition& t) { return t.name == "read_text_file"; });
  ASSERT_NE(read, tools->end());
  // The schema as the server sent it, its member for the path included.
  auto schema = mcp::parse_json(read->input_schema);
  ASSERT_TRUE(schema);
  EXPECT_EQ((*schema)["properties"]["path"]["type"], "string");
  // Compares the decoded schema, not its text, so the order of members does not matter; path has
  // to be the only required one.
  EXPECT_EQ((*schema)["required"], mcp::Json::array({"path"}));

  auto called = mcp_call_tool(
      "fs", "read_text_file", mcp::compact(mcp::Json{{"path", (shared / "note.txt").string()}}), state());
  ASSERT_TRUE(called) << called.error().text;
  EXPECT_FALSE(called->is_error);
  // The content is JSON text, so the file's newline appears in it as a backslash and an n.
  EXPECT_THAT(called->content, HasSubstr("from the test\\n"));

  // Outside its folder the tool itself reports the failure.
  auto refused = mcp_call_tool("fs", "read_text_file", R"({"path":"/etc/hostname"})", state());
  // The command succeeds and the refusal is told by is_error. Callers have to look at both,
  // because a good Result alone does not mean that the tool did its work.
  ASSERT_TRUE(refused) << refused.error().text;
  EXPECT_TRUE(refused->is_error);
  EXPECT_TRUE(mcp_stop_server("fs", state()));
}

}  // namespace
}  // namespace quorvane::commands
