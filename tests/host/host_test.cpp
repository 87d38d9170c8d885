/*
 * Starts the host program as a child process, sends it JSON request lines and checks the lines it
 * writes back. The first tests read the next line as the answer to the request just sent, so they
 * depend on answers coming in order. The session tests get answers mixed with channel messages, so
 * they look answers up by id and output by channel through HostLines. Their road is the same each
 * time: create_session yields a pane id, later requests embed it, and signal_channel_ready goes
 * out before any input. Other tests check the data folder, the log and the --catalogue listing.
 */
#include <gtest/gtest.h>

#include "db/sqlite.hpp"
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "host_lines.hpp"
#include "host_process.hpp"
#include "json/json.hpp"
#include "test_files.hpp"

namespace quorvane {
namespace {

using testing::HostProcess;

// The expected answers pin the order of the checks. Once an id has been read, later errors carry
// it: `{"id":3}` is refused with id 3, while a missing or array id gives null. Command names match
// exactly, so "Ping" and "ping " are both unknown, and the latter leaves two spaces in its
// message.
TEST(Host, AnswersAndRefusalsLineByLine) {
  struct Case {
    const char* request;
    // Null where the full text is not compared: the parser's own wording follows a fixed prefix,
    // and only that prefix is checked.
    const char* answer;
  } cases[] = {
      {R"({"id":1,"cmd":"ping","args":{}})", R"({"id":1,"ok":"pong"})"},
      {R"({"id":"s","cmd":"ping"})", R"({"id":"s","ok":"pong"})"},
      {R"({"id":2,"cmd":"ping","args":null})", R"({"id":2,"ok":"pong"})"},
      {R"(not json)", nullptr},  // checked by prefix below
      {R"([1,2])", R"({"id":null,"err":"invalid request: expected an object with \"id\" and \"cmd\""})"},
      {R"({"cmd":"ping"})", R"({"id":null,"err":"invalid request: missing \"id\""})"},
      {R"({"id":[1],"cmd":"ping"})", R"({"id":null,"err":"invalid request: \"id\" must be a number or a string"})"},
      {R"({"id":3})", R"({"id":3,"err":"invalid request: missing \"cmd\""})"},
      {R"({"id":4,"cmd":7})", R"({"id":4,"err":"invalid request: \"cmd\" must be a string"})"},
      {R"({"id":5,"cmd":"ping","args":[]})", R"({"id":5,"err":"invalid request: \"args\" must be an object"})"},
      {R"({"id":6,"cmd":"Ping"})", R"({"id":6,"err":"command Ping not found"})"},
      {R"({"id":7,"cmd":"ping "})", R"({"id":7,"err":"command ping  not found"})"},
      {R"({"id":8,"cmd":"apply_update","args":{}})",
       R"({"id":8,"err":"no update endpoint is configured"})"},
  };
  HostProcess host;
  // One request, one answer, in step: a request that gave no line or two would shift every later
  // comparison, which is why a missing line ends the test at once.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    host.send_line(c.request);
    auto line = host.read_line();
    ASSERT_TRUE(line);
    if (c.answer) EXPECT_EQ(*line, c.answer);
    else EXPECT_EQ(line->rfind(R"({"id":null,"err":"invalid request: not JSON: )", 0), 0u) << *line;
  }
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
}

// A line that does not parse keeps the id it gives in its outer object, read
// past nested values however deep; an id it cannot read stays null.
TEST(Host, UnparsableLineKeepsTheIdItCanRead) {
  // 200000 brackets in all. Set inside "args" they form balanced JSON, yet the case still expects
  // a refusal, with the id 10 that follows them. Sent alone they have no outer object, so the id
  // is null.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    std::string request;
    // Raw JSON text, spliced unquoted into the expected prefix: a number stands as it is, a string
    // keeps its quotes and escapes. Where the outer object gives two ids the later one counts, so
    // 1 and then 11 expects 11.
    const char* id;
  } cases[] = {
      {R"({"id":9,"cmd":)", "9"},
      {R"( { "id" : "a\"}" , "cmd":"ping", )", R"("a\"}")"},
      {R"({"cmd":"ping","args":{"s":"]}\"","d":)" + deep + R"(},"id":10})", "10"},
      {R"({"id":1,"cmd":"ping","id":11,)", "11"},
      {R"({"args":{"id":12},"cmd":)", "null"},
      {R"({"id":[13],"cmd":)", "null"},
      {R"({"id":14x,"cmd":"ping"})", "null"},
      {"{\"id\":\"\xff\",\"cmd\":", "null"},
      {R"x({"id":"$(touch P)","cmd":)x", R"x("$(touch P)")x"},
      {deep, "null"},
  };
  HostProcess host;
  for (const auto& c : cases) {
    // Cut to 80 characters, since two of the cases hold 200000 brackets that would swamp a failure
    // message.
    SCOPED_TRACE(c.request.substr(0, 80));
    host.send_line(c.request);
    auto line = host.read_line();
    ASSERT_TRUE(line);
    // A search with rfind from position 0 can match only at the start, so this is a "begins with"
    // check. The parser's reason after the prefix is left open.
    EXPECT_EQ(line->rfind(std::string(R"({"id":)") + c.id + R"(,"err":"invalid request: )", 0), 0u)
        << *line;
  }
  // After all the refusals the same process must still serve a plain request.
  host.send_line(R"({"id":15,"cmd":"ping"})");
  EXPECT_EQ(host.read_line(), R"({"id":15,"ok":"pong"})");
}

// A line past the limit is refused without holding it, and the host goes on.
TEST(Host, OverlongLineIsRefusedAndServingContinues) {
  HostProcess host;
  // 17 MiB is 17825792 bytes, past the limit of 16777216 that the answer names.
  const std::string big(17u * 1024 * 1024, 'x');
  // The id 1 stands at the very start of the line, yet the expected answer has a null id: an
  // overlong line is not searched for one. The line break is written out here because the text
  // goes through send, and it is what lets the next request count as a line of its own.
  host.send(R"({"id":1,"cmd":"ping","args":{"pad":")" + big + "\"}}\n");
  host.send_line(R"({"id":2,"cmd":"ping"})");
  EXPECT_EQ(host.read_line(), R"({"id":null,"err":"invalid request: line longer than 16777216 bytes"})");
  EXPECT_EQ(host.read_line(), R"({"id":2,"ok":"pong"})");
}

// The request goes through send with no line break, so closing the input is what marks its end.
// The answer must still come out before the exit with 0.
TEST(Host, LastLineWithoutLineBreakIsServedAndEndOfInputExitsZero) {
  HostProcess host;
  host.send(R"({"id":1,"cmd":"ping"})");
  host.close_input();
  EXPECT_EQ(host.read_line(), R"({"id":1,"ok":"pong"})");
  EXPECT_EQ(host.wait_exit(), 0);
}

// A local.db from a newer build, or damaged, stops the host before
// anything reads or writes it: nobody is there to say whether to move it
// aside, and the reason is logged (standard error and the log file).
TEST(Host, ADatabaseItCannotOpenEndsStartUpAndLeavesTheFileAlone) {
  // Declared outside the block because the bytes outlive the folder they came from; each case
  // below is made from them.
  std::string good;
  {
    char tmpl[] = "/tmp/quorvane-newer-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::filesystem::path dir = tmpl;
    {
      // A first run on an empty folder makes a valid local.db, so the test needs no stored sample
      // that would age with the schema. The host has exited before the file is opened below.
      HostProcess host({{"QUORVANE_DATA_DIR", dir.string()}});
      host.close_input();
      ASSERT_EQ(host.wait_exit(), 0);
    }
    auto conn = db::sqlite::Connection::open(dir / "local.db", db::sqlite::Connection::kReadWrite);
    ASSERT_TRUE(conn);
    // Only the bytes of local.db are copied later, so everything must be in that one file. The
    // checkpoint moves the pages of the write-ahead log into it, and leaving WAL mode means the
    // copy does not expect a log beside it.
    ASSERT_TRUE(
        conn->execute_batch("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE"));
    // Assigning an error destroys the Connection held until now, so that it is gone before the
    // file is read and the folder removed.
    conn = tl::unexpected(db::sqlite::SqliteError{});
    good = testing::read_file(dir / "local.db");
    std::filesystem::remove_all(dir);
  }
  std::string newer = good;
  // SQLite keeps this field as four big-endian bytes at offsets 60 to 63, so index 63 is the
  // lowest one. With the other three at zero the version reads as 99.
  newer[63] = 99;  // the header's user version
  struct Case {
    const char* what;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"newer", newer, "was written by a newer version of Quorvane"},
      {"garbage", std::string(6000, 'x'), "is damaged"},
      {"cut in half", good.substr(0, good.size() / 2), "is damaged"},
  };
  // Each case gets a fresh folder, so that neither the log nor the entry count below can pick up
  // traces of an earlier one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char tmpl[] = "/tmp/quorvane-newer-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::filesystem::path dir = tmpl;
    testing::write_file(dir / "local.db", c.bytes);
    {
      HostProcess host({{"QUORVANE_DATA_DIR", dir.string()}});
      // With the input closed at once a healthy host would leave with 0, as in the first run
      // above. The 1 expected here therefore comes from the failed start and not from the end of
      // input.
      host.close_input();
      EXPECT_EQ(host.wait_exit(), 1);
    }
    // Compared byte for byte, so even a changed header field would show.
    EXPECT_EQ(testing::read_file(dir / "local.db"), c.bytes);
    const auto log = testing::read_file(dir / "logs" / "quorvane.log");
    // The message must name the full path, as nobody sees a dialog and the log is the one place
    // that tells which file to look at.
    EXPECT_NE(log.find("[setup] The file " + (dir / "local.db").string() + " "), std::string::npos)
        << log;
    EXPECT_NE(log.find(c.says), std::string::npos) << log;
    EXPECT_NE(log.find("It was left as it is."), std::string::npos) << log;
    std::size_t entries = 0;
    // Counts everything except the logs folder. A moved copy, a new database or a journal beside
    // local.db would make it 2 or more.
    for (const auto& e : std::filesystem::directory_iterator(dir))
      entries += e.path().filename() != "logs";
    EXPECT_EQ(entries, 1u) << "only local.db, nothing moved or made beside it";
    std::filesystem::remove_all(dir);
  }
}

// Argument errors name both the argument and the command, and these strings are compared whole.
// Scope kinds are case-sensitive ("Global" is refused), and -1 is refused as an unsigned limit.
// Switching history off and clearing it answer null, the clearing also while history is off.
TEST(Host, HistoryCommands) {
  struct Case {
    const char* request;
    const char* answer;
  } cases[] = {
      {R"({"id":1,"cmd":"search_history","args":{"query":"","scope":{"kind":"global"},"limit":10}})",
       R"({"id":1,"ok":[]})"},
      {R"({"id":2,"cmd":"search_history","args":{"query":"git","scope":{"kind":"Global"},"limit":10,"paneId":null}})",
       R"({"id":2,"err":"invalid args `scope` for command `search_history`: unknown variant `Global`, expected one of `workspace`, `directory`, `global`"})"},
      {R"({"id":3,"cmd":"search_history","args":{"query":"","scope":{"kind":"global"},"limit":-1}})",
       R"({"id":3,"err":"invalid args `limit` for command `search_history`: invalid value: integer `-1`, expected u32"})"},
      {R"({"id":4,"cmd":"set_history_enabled","args":{"enabled":false}})", R"({"id":4,"ok":null})"},
      {R"({"id":5,"cmd":"clear_history"})", R"({"id":5,"ok":null})"},
      {R"({"id":6,"cmd":"set_history_enabled","args":{}})",
       R"({"id":6,"err":"invalid args `enabled` for command `set_history_enabled`: command set_history_enabled missing required key enabled"})"},
  };
  HostProcess host;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    host.send_line(c.request);
    EXPECT_EQ(host.read_line(), c.answer);
  }
}

TEST(Host, ProcessAndSavedTabCommands) {
  // layout_json and panes_json are strings that themselves hold JSON, hence the double escaping.
  // They must come back unchanged, while the restore adds a "panes" list read from panes_json. The
  // saved pane gives no size, and the expected list shows it as 80 by 24.
  const std::string tab =
      R"({"tab_id":"t1","workspace_id":"w","name":"one","tab_order":3,"layout_json":"\"p1\"","is_active":true,)"
      R"("panes_json":"[{\"id\":\"p1\",\"cwd\":\"/\"}]"})";
  struct Case {
    std::string request;
    std::string answer;
  } cases[] = {
      // No session is known, so no pane is chosen.
      {R"({"id":1,"cmd":"get_process_metrics","args":{"paneIds":[]}})", R"({"id":1,"ok":{}})"},
      {R"({"id":2,"cmd":"get_process_metrics","args":{"paneIds":["p1","p1"]}})", R"({"id":2,"ok":{}})"},
      {R"({"id":3,"cmd":"get_detected_ports","args":{"paneIds":["p1"]}})", R"({"id":3,"ok":{}})"},
      {R"({"id":4,"cmd":"get_detected_ports","args":{"paneIds":"p1"}})",
       R"({"id":4,"err":"invalid args `paneIds` for command `get_detected_ports`: invalid type: string \"p1\", expected a sequence"})"},
      {R"({"id":5,"cmd":"save_session_state","args":{"tabs":[{"tab_id":"t1","workspace_id":"w","name":"one",)"
       R"("tab_order":0,"layout_json":"","is_active":true}]}})",
       R"({"id":5,"err":"invalid args `tabs` for command `save_session_state`: missing field `panes_json`"})"},
      {R"({"id":6,"cmd":"save_session_state","args":{"tabs":[{"tab_id":"t1","workspace_id":"w","name":"one",)"
       R"("tab_order":1.5,"layout_json":"","is_active":true,"panes_json":""}]}})",
       R"({"id":6,"err":"invalid args `tabs` for command `save_session_state`: invalid type: floating point `1.5`, expected i64"})"},
      {R"({"id":7,"cmd":"save_session_state","args":{"tabs":[)" + tab + "]}}", R"({"id":7,"ok":null})"},
      {R"({"id":8,"cmd":"restore_session_state"})",
       R"({"id":8,"ok":{"tabs":[{"tab_id":"t1","workspace_id":"w","name":"one","tab_order":3,)"
       R"("layout_json":"\"p1\"","panes_json":"[{\"id\":\"p1\",\"cwd\":\"/\"}]","is_active":true,)"
       R"("panes":[{"pane_id":"p1","cwd":"/","cols":80,"rows":24}]}]}})"},
      // Kept until the next save.
      {R"({"id":9,"cmd":"restore_session_state"})",
       R"({"id":9,"ok":{"tabs":[{"tab_id":"t1","workspace_id":"w","name":"one","tab_order":3,)"
       R"("layout_json":"\"p1\"","panes_json":"[{\"id\":\"p1\",\"cwd\":\"/\"}]","is_active":true,)"
       R"("panes":[{"pane_id":"p1","cwd":"/","cols":80,"rows":24}]}]}})"},
  };
  // One host for all cases, since they build on each other: saves 5 and 6 are refused, 7 stores
  // the tab, and 8 and 9 read it back. The restored list holding just that one tab also shows that
  // the refused saves left nothing behind.
  HostProcess host;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    host.send_line(c.request);
    EXPECT_EQ(host.read_line(), c.answer);
  }
}

TEST(Host, DataFolderOverrideIsTrimmedAndCreated) {
  char tmpl[] = "/tmp/quorvane-override-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  // Only the temporary folder exists at this point; both "nested" and "data" are left for the host
  // to make.
  const std::filesystem::path dir = std::filesystem::path(tmpl) / "nested" / "data";
  {
    // Two leading spaces and a trailing tab surround the path. Were they kept, the files would
    // land under another name and the checks below would not find them.
    HostProcess host({{"QUORVANE_DATA_DIR", "  " + dir.string() + "\t"}});
    host.send_line(R"({"id":1,"cmd":"ping"})");
    EXPECT_EQ(host.read_line(), R"({"id":1,"ok":"pong"})");
  }
  // Checked after the host object is gone; the files must outlast the process that made them.
  EXPECT_TRUE(std::filesystem::exists(dir / "local.db"));
  EXPECT_TRUE(std::filesystem::exists(dir / "command-history.sqlite"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "terminal-history"));
  // Removes the outer temporary folder, not just `dir`, which would leave "nested" behind.
  std::filesystem::remove_all(tmpl);
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// The progress report of the catalogue: one line per command, in order.
TEST(Host, CatalogueListsEveryCommandWithItsArguments) {
  // The listing is a run of its own that ends by itself, so it is read through a pipe instead of a
  // HostProcess.
  const std::string command =
      testing::path_from_env("QUORVANE_TEST_HOST_PATH").string() + " --catalogue";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> lines;
  char buf[4096];
  std::string line;
  // fgets hands over at most 4095 characters, so a long row arrives in pieces. They are joined in
  // `line` until the line break comes; a last row without one is never added and would show as a
  // wrong count.
  while (std::fgets(buf, sizeof buf, p) != nullptr) {
    line += buf;
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      lines.push_back(line);
      line.clear();
    }
  }
  // Zero means the program ended normally with status 0. It is read after the output is drained,
  // so the program cannot be stuck on a full pipe.
  EXPECT_EQ(::pclose(p), 0);
  // Adding or removing a command changes this count, and one placed earlier in the list also
  // shifts the fixed row numbers used below. The check must come first, because those rows are
  // indexed without a further test.
  ASSERT_EQ(lines.size(), 130u);
  std::vector<json::Value> rows;
  for (const auto& l : lines) {
    auto row = json::parse(l);
    ASSERT_TRUE(row) << l;
    ASSERT_TRUE((*row)["available"].is_boolean()) << l;
    rows.push_back(std::move(*row));
  }
  EXPECT_EQ(lines[0], R"({"name":"ping","args":[],"available":true})");
  EXPECT_EQ(
      json::dump(rows[3]["args"]),
      R"([{"key":"paneId","type":"String","optional":false},{"key":"data","type":"list<u8>","optional":false}])");
  // Rows picked by position pin the order of the list as well as its content: a command inserted
  // before number 86 makes this fail.
  EXPECT_EQ(rows[86]["name"], "set_terminal_ai_base_url");
  EXPECT_EQ(json::dump(rows[86]["args"]),
            R"([{"key":"baseUrl","type":"optional<String>","optional":true}])");
  EXPECT_EQ(rows[128]["name"], "apply_update");
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

using namespace std::chrono_literals;

using testing::HostLines;
using testing::bytes_json;
using testing::pane_of;

// The parameter is the path of a shell. It goes to the host as SHELL and comes back at the end as
// the expected answer of detect_shell.
class HostSessions : public ::testing::TestWithParam<const char*> {};

// One session through the host: start command, input, folder report,
// listing, resize, scrollback, kill, Exit last.
TEST_P(HostSessions, RoadOfOneSession) {
  testing::HostProcess host(std::map<std::string, std::string>{{"SHELL", GetParam()}});
  HostLines lines(host);
  const std::string dir = host.data_dir();
  // The shell prints START2, whereas the command as typed holds START$((1+1)). Waiting for START2
  // thus proves that the command ran and was not merely echoed. The j in the raw string's
  // delimiter is needed because the text itself contains a parenthesis followed by a quote.
  host.send_line(R"({"id":1,"cmd":"create_session","args":{"workspaceId":"ws","cols":80,"rows":24,"cwd":")" + dir +
                 R"j(","command":"echo START$((1+1))","envVars":null,"onEvent":{"__channel":7}}})j");
  const auto pane = pane_of(lines.answer(1));
  // Asserted before going on, since every later request embeds this id and would fail in a less
  // telling way.
  ASSERT_EQ(pane.size(), 36u);
  host.send_line(R"({"id":2,"cmd":"signal_channel_ready","args":{"paneId":")" + pane + R"("}})");
  EXPECT_EQ(lines.answer(2), R"({"id":2,"ok":null})");
  ASSERT_TRUE(lines.wait_until([&] { return lines.output(7).find("START2") != std::string::npos; }));
  ASSERT_TRUE(lines.wait_line([](const std::string& l) { return l.find(R"("message":{"type":"ShellReady"})") != std::string::npos; }));

  // The doubled backslashes leave `\033` and `\007` for the shell's printf, which turns them into
  // the escape sequence that reports a folder. It names a host, h, and the path /tmp; only the
  // path is expected in CwdChanged. The final carriage return acts as the Enter key.
  host.send_line(R"({"id":3,"cmd":"write_session","args":{"paneId":")" + pane + R"(","data":)" +
                 bytes_json("cd /tmp; echo MARK$((2+3)); printf '\\033]7;file://h/tmp\\007'; seq 1 3000\r") + "}}");
  EXPECT_EQ(lines.answer(3), R"({"id":3,"ok":null})");
  ASSERT_TRUE(lines.wait_line([](const std::string& l) {
    return l.find(R"({"type":"CwdChanged","data":{"cwd":"/tmp"}})") != std::string::npos;
  }));
  // The line break before 3000 tells the last line of seq from the typed `seq 1 3000`, where a
  // space stands before it.
  ASSERT_TRUE(lines.wait_until([&] { return lines.output(7).find("\n3000") != std::string::npos; }));

  // Zero columns must not fail the call; the answer is the same as for a usable size.
  host.send_line(R"({"id":4,"cmd":"resize_session","args":{"paneId":")" + pane + R"(","cols":0,"rows":30}})");
  EXPECT_EQ(lines.answer(4), R"({"id":4,"ok":null})");
  host.send_line(R"({"id":5,"cmd":"list_sessions","args":{"workspaceId":"ws"}})");
  // The folder is now /tmp and no longer the one given at creation, so the listing follows the
  // folder report.
  EXPECT_EQ(lines.answer(5), R"({"id":5,"ok":[{"pane_id":")" + pane + R"(","workspace_id":"ws","is_alive":true,"cwd":"/tmp"}]})");
  host.send_line(R"({"id":6,"cmd":"get_session_scrollback","args":{"paneId":")" + pane + R"(","workspaceId":"ws"}})");
  auto scrollback = json::parse(lines.answer(6).value_or("{}"));
  ASSERT_TRUE(scrollback && (*scrollback)["ok"].is_array());
  // The numbers from 1 to 3000 have 10893 digits, and with a line break each they come to at least
  // 13893 bytes, so 8192 is passed by a wide margin without fixing an exact size.
  EXPECT_GE((*scrollback)["ok"].size(), 8192u);
  // One more than a byte can hold. The list must be refused as a bad argument, not cut down to 0.
  host.send_line(R"({"id":7,"cmd":"write_session","args":{"paneId":")" + pane + R"(","data":[256]}})");
  EXPECT_NE(lines.answer(7)->find("\"err\":\"invalid args `data`"), std::string::npos);

  host.send_line(R"({"id":8,"cmd":"kill_session","args":{"paneId":")" + pane + R"("}})");
  EXPECT_EQ(lines.answer(8), R"({"id":8,"ok":null})");
  // Waiting for the end of the channel first makes the message list complete, so that its last
  // entry can be tested as the final one.
  ASSERT_TRUE(lines.wait_line([](const std::string& l) { return l.rfind(R"({"channel":7,"end":true)", 0) == 0; }));
  const auto msgs = lines.channel(7);
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs.back()["type"], "Exit");
  // A killed session is not forgotten: its scrollback is refused with an error of its own, while
  // the listing still shows it, marked as not alive.
  host.send_line(R"({"id":9,"cmd":"get_session_scrollback","args":{"paneId":")" + pane + R"(","workspaceId":"ws"}})");
  EXPECT_EQ(lines.answer(9), R"({"id":9,"err":"Session has been killed (tombstoned): )" + pane + R"("})");
  host.send_line(R"({"id":10,"cmd":"list_sessions","args":{"workspaceId":"ws"}})");
  EXPECT_NE(lines.answer(10)->find(R"("is_alive":false)"), std::string::npos);
  host.send_line(R"({"id":11,"cmd":"detect_shell"})");
  EXPECT_EQ(lines.answer(11), "{\"id\":11,\"ok\":\"" + std::string(GetParam()) + "\"}");
}

// Runs the test once per shell; both paths must exist on the machine.
INSTANTIATE_TEST_SUITE_P(Shells, HostSessions, ::testing::Values("/bin/sh", "/bin/bash"));

// The little output of an idle pane reaches its scrollback file soon after
// the output stops, without more output or a kill.
TEST(HostSessionsScrollback, AnIdlePanesNewestOutputReachesTheFile) {
  testing::HostProcess host(std::map<std::string, std::string>{{"SHELL", "/bin/sh"}});
  HostLines lines(host);
  const std::string dir = host.data_dir();
  host.send_line(
      R"({"id":1,"cmd":"create_session","args":{"workspaceId":"ws","cols":80,"rows":24,"cwd":")" +
      dir + R"(","onEvent":{"__channel":4}}})");
  const auto pane = pane_of(lines.answer(1));
  ASSERT_EQ(pane.size(), 36u);
  host.send_line(R"({"id":2,"cmd":"signal_channel_ready","args":{"paneId":")" + pane + R"("}})");
  host.send_line(R"({"id":3,"cmd":"write_session","args":{"paneId":")" + pane + R"(","data":)" +
                 bytes_json("echo IDLE$((6*7))\r") + "}}");
  // From here on nothing more is written to the pane, so whatever reaches the scrollback has to
  // get there without a push from new output.
  ASSERT_TRUE(
      lines.wait_until([&] { return lines.output(4).find("IDLE42") != std::string::npos; }));
  // Raised before each request, so the first poll uses 11. Answers are looked up by id, and a
  // reused one could match the answer of an earlier poll.
  int id = 10;
  // Asks for the scrollback and rebuilds the text from its list of byte values. A missing or
  // failed answer counts as "not yet" and the poll goes on.
  const auto on_disk = [&] {
    host.send_line(R"({"id":)" + std::to_string(++id) +
                   R"(,"cmd":"get_session_scrollback","args":{"paneId":")" + pane +
                   R"(","workspaceId":"ws"}})");
    auto answer = json::parse(lines.answer(id).value_or("{}"));
    std::string bytes;
    if (answer && (*answer)["ok"].is_array())
      for (const auto& b : (*answer)["ok"]) bytes.push_back(static_cast<char>(b.get<int>()));
    return bytes.find("IDLE42") != std::string::npos;
  };
  EXPECT_TRUE(lines.wait_until(on_disk, 20s));
}

// Long lines printed at 80 columns, the pane narrowed to 50 while nothing
// redraws, then a flood the interface does not keep up with: the catch-up it
// is given draws those lines rewrapped whole, not cut at the new margin.
TEST(HostSessionsCatchUp, ACatchUpAfterANarrowingHoldsTheLinesRewrapped) {
  testing::HostProcess host(std::map<std::string, std::string>{{"SHELL", "/bin/bash"}});
  HostLines lines(host);
  const std::string dir = host.data_dir();
  host.send_line(R"({"id":1,"cmd":"create_session","args":{"workspaceId":"ws","cols":80,"rows":24,"cwd":")" + dir +
                 R"(","onEvent":{"__channel":5}}})");
  const auto pane = pane_of(lines.answer(1));
  ASSERT_EQ(pane.size(), 36u);
  // `parsed` is a running total of the channel's output bytes, not the size of the latest piece:
  // the later call passes the whole size received so far.
  const auto report = [&](int id, std::uint64_t parsed) {
    host.send_line(R"({"id":)" + std::to_string(id) + R"(,"cmd":"report_output_parsed","args":{"paneId":")" + pane +
                   R"(","parsed":)" + std::to_string(parsed) + R"(,"scrollback":1000}})");
    EXPECT_EQ(lines.answer(id), "{\"id\":" + std::to_string(id) + ",\"ok\":null}");
  };
  // Tells the host that nothing has been parsed yet. No further report follows until the catch-up
  // marker is seen, so the flood stays unacknowledged.
  report(2, 0);
  host.send_line(R"({"id":3,"cmd":"signal_channel_ready","args":{"paneId":")" + pane + R"("}})");
  ASSERT_TRUE(lines.wait_line([](const std::string& l) { return l.find(R"("message":{"type":"ShellReady"})") != std::string::npos; }));
  // printf reuses its format for each pair, giving LONG001 to LONG003 with 196 zeros each. That is
  // 203 characters: 3 rows at 80 columns, 5 at 50. The first sleep leaves time for the resize
  // while no prompt is redrawn. The two million carriage returns only move the cursor to the row's
  // start, so they add output without wiping the lines, and the last sleep holds the prompt back.
  host.send_line(R"({"id":4,"cmd":"write_session","args":{"paneId":")" + pane + R"(","data":)" +
                 bytes_json("printf 'LONG%03d%0196d\\n' 1 0 2 0 3 0; sleep 2; "
                            "head -c 2000000 /dev/zero | tr '\\0' '\\r'; sleep 5\r") +
                 "}}");
  // The typed command has LONG%03d, so LONG003 can only be printed output. The resize has to
  // follow within the two seconds of sleep.
  ASSERT_TRUE(lines.wait_until([&] { return lines.output(5).find("LONG003") != std::string::npos; }));
  host.send_line(R"({"id":5,"cmd":"resize_session","args":{"paneId":")" + pane + R"(","cols":50,"rows":24}})");
  EXPECT_EQ(lines.answer(5), R"({"id":5,"ok":null})");
  // Position of the first CatchUp marker in the channel, or nothing while none has come.
  const auto catch_up_at = [&]() -> std::optional<std::size_t> {
    const auto msgs = lines.channel(5);
    for (std::size_t i = 0; i < msgs.size(); ++i)
      if (msgs[i]["type"] == "CatchUp") return i;
    return std::nullopt;
  };
  ASSERT_TRUE(lines.wait_until([&] { return catch_up_at().has_value(); }, 30s));
  // Everything before the marker parsed: the catch-up follows.
  report(6, lines.output(5).size());
  std::string catch_up;
  // Takes the first Output message after the marker and stops there. The text is appended only in
  // the pass that returns true, so repeated polling does not fill it twice.
  ASSERT_TRUE(lines.wait_until([&] {
    const auto msgs = lines.channel(5);
    for (std::size_t i = *catch_up_at() + 1; i < msgs.size(); ++i)
      if (msgs[i]["type"] == "Output") {
        for (const auto& b : msgs[i]["data"]) catch_up.push_back(static_cast<char>(b.get<int>()));
        return true;
      }
    return false;
  }, 30s));
  // Each line is drawn as one run that wraps at the margin by itself.
  for (const char* n : {"001", "002", "003"})
    EXPECT_NE(catch_up.find("LONG" + std::string(n) + std::string(196, '0')), std::string::npos)
        << n << " in " << ::testing::PrintToString(catch_up);
  host.send_line(R"({"id":7,"cmd":"kill_session","args":{"paneId":")" + pane + R"("}})");
  EXPECT_EQ(lines.answer(7), R"({"id":7,"ok":null})");
}

// Thousands of write_session calls sent at once reach the shell in the
// order sent: `cat` writes them to a file, one per line.
TEST(HostSessionsOrder, KeystrokesKeepTheirOrder) {
  testing::HostProcess host(std::map<std::string, std::string>{{"SHELL", "/bin/sh"}});
  HostLines lines(host);
  const std::string dir = host.data_dir();
  host.send_line(R"({"id":1,"cmd":"create_session","args":{"workspaceId":"ws","cols":80,"rows":24,"cwd":")" + dir +
                 R"(","onEvent":{"__channel":1}}})");
  const auto pane = pane_of(lines.answer(1));
  ASSERT_EQ(pane.size(), 36u);
  host.send_line(R"({"id":2,"cmd":"signal_channel_ready","args":{"paneId":")" + pane + R"("}})");
  // Ends each request with its own line break, so that many can be joined and sent in one go.
  const auto write = [&](int id, const std::string& text) {
    return R"({"id":)" + std::to_string(id) + R"(,"cmd":"write_session","args":{"paneId":")" + pane +
           R"(","data":)" + bytes_json(text) + "}}\n";
  };
  // The writes use ids 100 to 3099, clear of 1 to 3 and of 99, which the other requests take.
  constexpr int kWrites = 3000;
  // Echo is switched off so the terminal does not send thousands of numbers back. The file name is
  // relative and lands in the session's folder, where the loop below looks for it.
  std::string burst = write(3, "stty -echo; cat > order.txt\r");
  for (int i = 0; i < kWrites; ++i) burst += write(100 + i, std::to_string(i) + "\r");
  // Ctrl+D on an empty line ends the input of cat.
  burst += write(99, "\x04");
  host.send(burst);

  std::string expected;
  for (int i = 0; i < kWrites; ++i) expected += std::to_string(i) + "\n";
  std::string got;
  // The file is read afresh on each pass, and one that does not exist yet reads as empty. Length
  // alone ends the wait; order and content are left to the comparison, which after a timeout also
  // shows how far the text got.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(std::filesystem::path(dir) / "order.txt");
    got.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (got.size() >= expected.size()) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(got, expected);
}

// A live pane is known to the process commands: text inserted into it runs
// in its shell, and its shell's tree is measured.
TEST(HostSessionsProcesses, InsertIntoPaneAndMetricsOfALivePane) {
  testing::HostProcess host(std::map<std::string, std::string>{{"SHELL", "/bin/sh"}});
  HostLines lines(host);
  const std::string dir = host.data_dir();
  host.send_line(R"({"id":1,"cmd":"create_session","args":{"workspaceId":"ws","cols":80,"rows":24,"cwd":")" + dir +
                 R"(","onEvent":{"__channel":3}}})");
  const auto pane = pane_of(lines.answer(1));
  ASSERT_EQ(pane.size(), 36u);
  host.send_line(R"({"id":2,"cmd":"signal_channel_ready","args":{"paneId":")" + pane + R"("}})");
  // The \r stays as two characters in the raw string and becomes a carriage return when the host
  // parses the JSON, so the inserted command is run and not just typed.
  host.send_line(R"({"id":3,"cmd":"insert_into_pane","args":{"paneId":")" + pane +
                 R"j(","text":"echo INS$((20+3))\r"}})j");
  EXPECT_EQ(lines.answer(3), R"({"id":3,"ok":null})");
  ASSERT_TRUE(lines.wait_until([&] { return lines.output(3).find("INS23") != std::string::npos; }));
  // The unknown id "nope" must not spoil the answer for the live pane. Inserting text into it,
  // below, is an error instead.
  host.send_line(R"({"id":4,"cmd":"get_process_metrics","args":{"paneIds":[")" + pane + R"(","nope"]}})");
  auto metrics = json::parse(lines.answer(4).value_or("{}"));
  ASSERT_TRUE(metrics && (*metrics)["ok"].is_object()) << lines.answer(4).value_or("");
  EXPECT_GT((*metrics)["ok"][pane]["total_memory_bytes"].get<std::uint64_t>(), 0u);
  EXPECT_FALSE((*metrics)["ok"][pane]["processes"].empty());
  host.send_line(R"({"id":5,"cmd":"insert_into_pane","args":{"paneId":"nope","text":"x"}})");
  EXPECT_EQ(lines.answer(5), R"({"id":5,"err":"Unknown session: nope"})");
}

}  // namespace
}  // namespace quorvane
