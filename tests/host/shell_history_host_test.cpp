// Command history in real bash, zsh and fish panes through the host: the
// program starts each shell with its integration, the user's own start-up
// file still runs, and what the user types is found by search_history as the
// screen showed it, with exit codes and folders; hidden answers, keys typed
// inside full-screen programs and blank-led commands are not.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "host_lines.hpp"
#include "host_process.hpp"
#include "test_files.hpp"
#include "json/json.hpp"
#include "runtime/text.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::bytes_json;
using testing::HostLines;
using testing::HostProcess;
using testing::pane_of;
using namespace std::chrono_literals;

struct ShellCase {
  const char* name;
  const char* path;
  const char* rc_file;  // under the home folder
  const char* rc_text;  // sets the prompt to "mine> "
  const char* family;   // as the history records it: every POSIX shell is "bash"
};

const ShellCase kShells[] = {
    {"bash", "/usr/bin/bash", ".bashrc", "PS1='mine> '\n", "bash"},
    {"zsh", "/usr/bin/zsh", ".zshrc", "PS1='mine> '\n", "bash"},
    {"fish", "/usr/bin/fish", ".config/fish/config.fish",
     "set -g fish_greeting\nfunction fish_prompt\n    echo -n 'mine> '\nend\n", "bash"},
};

void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.name; }

using testing::write_file;

class ShellHistory : public ::testing::TestWithParam<ShellCase> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quorvane-shells-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    write_file(home() / GetParam().rc_file, GetParam().rc_text);
    fs::create_directories(data());
    fs::create_directories(work());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path home() const { return root_ / "home"; }
  fs::path data() const { return root_ / "data"; }
  fs::path work() const { return root_ / "work"; }

  std::map<std::string, std::string> env() const {
    return {{"SHELL", GetParam().path},
            {"HOME", home().string()},
            {"XDG_CONFIG_HOME", (home() / ".config").string()},
            {"XDG_DATA_HOME", (home() / ".local/share").string()},
            {"ENV", (home() / ".shrc").string()},
            {"QUORVANE_DATA_DIR", data().string()}};
  }

  // Starts a pane in `cwd` on channel `ch` and waits for the user's prompt.
  std::string open_pane(HostProcess& host, HostLines& lines, int& id, int ch, const fs::path& cwd) {
    host.send_line(R"({"id":)" + std::to_string(++id) +
                   R"(,"cmd":"create_session","args":{"workspaceId":"ws","cols":60,"rows":24,"cwd":")" +
                   cwd.string() + R"(","command":null,"envVars":null,"onEvent":{"__channel":)" +
                   std::to_string(ch) + "}}}");
    const auto pane = pane_of(lines.answer(id));
    host.send_line(R"({"id":)" + std::to_string(++id) + R"(,"cmd":"signal_channel_ready","args":{"paneId":")" +
                   pane + R"("}})");
    EXPECT_TRUE(lines.wait_until([&] { return lines.output(ch).find("mine> ") != std::string::npos; }))
        << lines.output(ch);
    return pane;
  }

  void type(HostProcess& host, int& id, const std::string& pane, const std::string& keys) {
    host.send_line(R"({"id":)" + std::to_string(++id) + R"(,"cmd":"write_session","args":{"paneId":")" + pane +
                   R"(","data":)" + bytes_json(keys) + "}}");
  }

  // Types `keys` and waits until `shown` has appeared `times` times in the pane.
  void run(HostProcess& host, HostLines& lines, int& id, const std::string& pane, int ch, const std::string& keys,
           const std::string& shown) {
    const auto count = [&] {
      const std::string out = lines.output(ch);
      std::size_t n = 0;
      for (auto at = out.find(shown); at != std::string::npos; at = out.find(shown, at + 1)) ++n;
      return n;
    };
    const std::size_t before = count();
    type(host, id, pane, keys);
    ASSERT_TRUE(lines.wait_until([&] { return count() > before; })) << keys << "\n" << lines.output(ch);
  }

  // The history search's answer for every row, as the host sent it.
  std::string search_all(HostProcess& host, HostLines& lines, int& id) {
    host.send_line(
        R"({"id":)" + std::to_string(++id) +
        R"(,"cmd":"search_history","args":{"query":"","scope":{"kind":"global"},"limit":100}})");
    return lines.answer(id).value_or("");
  }

  fs::path root_;
};

TEST_P(ShellHistory, TypedCommandsAreFoundAsTheScreenShowedThem) {
  const fs::path sub = work() / "sub";
  HostProcess host(env());
  HostLines lines(host);
  int id = 0;
  const auto pane = open_pane(host, lines, id, 7, work());
  ASSERT_EQ(pane.size(), 36u);
  fs::create_directories(sub);
  write_file(sub / "paged.txt", "PAGED TEXT\n");
  write_file(sub / "edited.txt", "EDITED TEXT\n");

  // Quotes split each marker, so the echoed line never matches the output.
  run(host, lines, id, pane, 7, "echo 'one''-ok'\r", "one-ok");
  run(host, lines, id, pane, 7, "false\r", "mine> ");
  run(host, lines, id, pane, 7, "echo 'ed''itx\x7f" "ed'\r", "edited");
  run(host, lines, id, pane, 7, "echo 'ins''rt'\x1b[D\x1b[D\x1b[De\r", "insert");
  run(host, lines, id, pane, 7, "cd sub\r", "mine> ");
  ASSERT_TRUE(lines.wait_line([&](const std::string& l) {
    return l.find(R"({"type":"CwdChanged","data":{"cwd":")" + sub.string() + "\"}}") != std::string::npos;
  }));
  run(host, lines, id, pane, 7, "echo 'in''side'\r", "inside");
  // A hidden answer: the terminal neither echoes nor edits it.
  type(host, id, pane, "read -s v; echo 'got-'$v\r");
  std::this_thread::sleep_for(300ms);
  run(host, lines, id, pane, 7, "hunter2\r", "got-hunter2");
  // Keys typed inside full-screen programs.
  run(host, lines, id, pane, 7, "less paged.txt\r", "PAGED TEXT");
  type(host, id, pane, "/pagerkey\r");
  std::this_thread::sleep_for(200ms);
  run(host, lines, id, pane, 7, "q", "mine> ");
  run(host, lines, id, pane, 7, "vim -u NONE -N edited.txt\r", "EDITED TEXT");
  type(host, id, pane, "ieditorkey\x1b");
  std::this_thread::sleep_for(200ms);
  run(host, lines, id, pane, 7, ":q!\r", "mine> ");
  run(host, lines, id, pane, 7, " echo 'blank''-led'\r", "blank-led");
  run(host, lines, id, pane, 7, "echo 'la''st'\r", "last");

  using Row = std::tuple<std::string, std::optional<int>, std::string>;
  const std::vector<Row> expected{
      {"echo 'la''st'", 0, sub.string()},
      {"vim -u NONE -N edited.txt", 0, sub.string()},
      {"less paged.txt", 0, sub.string()},
      {"read -s v; echo 'got-'$v", 0, sub.string()},
      {"echo 'in''side'", 0, sub.string()},
      {"cd sub", 0, work().string()},
      {"echo 'ins''ert'", 0, work().string()},
      {"echo 'ed''ited'", 0, work().string()},
      {"false", 1, work().string()},
      {"echo 'one''-ok'", 0, work().string()},
  };
  std::vector<Row> found;
  std::string answer;
  // The last command is complete once the next prompt has been printed.
  const bool settled = lines.wait_until([&] {
    host.send_line(R"({"id":)" + std::to_string(++id) +
                   R"(,"cmd":"search_history","args":{"query":"","scope":{"kind":"global"},"limit":100}})");
    answer = lines.answer(id).value_or("");
    auto v = json::parse(answer);
    if (!v || !(*v)["ok"].is_array()) return false;
    found.clear();
    for (const auto& e : (*v)["ok"]) {
      EXPECT_EQ(e["shell"], GetParam().family) << answer;
      found.emplace_back(e["command"].get<std::string>(),
                         e["exit_code"].is_null() ? std::nullopt : std::optional<int>(e["exit_code"].get<int>()),
                         e["cwd"].is_string() ? e["cwd"].get<std::string>() : std::string());
    }
    return found == expected;
  });
  EXPECT_TRUE(settled) << answer << "\n" << lines.output(7);
  for (const char* secret : {"hunter2", "pagerkey", "editorkey", "blank"})
    EXPECT_EQ(answer.find(secret), std::string::npos) << secret;
}

// A folder changed by `cd` survives quitting: the interface saves the folder
// the pane reported, and the pane reopens there after a restart.
TEST_P(ShellHistory, APaneReopensInTheFolderItWasLeftIn) {
  const fs::path sub = work() / "moved here";
  fs::create_directories(sub);
  std::string cwd;
  {
    HostProcess host(env());
    HostLines lines(host);
    int id = 0;
    const auto pane = open_pane(host, lines, id, 7, work());
    run(host, lines, id, pane, 7, "cd 'moved here'\r", "mine> ");
    const auto report = lines.wait_line(
        [&](const std::string& l) { return l.find(R"({"type":"CwdChanged")") != std::string::npos &&
                                           l.find("moved here") != std::string::npos; });
    ASSERT_TRUE(report);
    cwd = (*json::parse(*report))["message"]["data"]["cwd"].get<std::string>();
    ASSERT_EQ(cwd, sub.string());
    const std::string panes = "[{\\\"id\\\":\\\"" + pane + "\\\",\\\"cwd\\\":\\\"" + cwd + "\\\"}]";
    host.send_line(R"({"id":100,"cmd":"save_session_state","args":{"tabs":[{"tab_id":"t1","workspace_id":"ws",)"
                   R"("name":"one","tab_order":0,"layout_json":"","is_active":true,"panes_json":")" +
                   panes + "\"}]}}");
    ASSERT_EQ(lines.answer(100), R"({"id":100,"ok":null})");
    host.close_input();
    EXPECT_EQ(host.wait_exit(), 0);
  }
  HostProcess host(env());
  HostLines lines(host);
  host.send_line(R"({"id":1,"cmd":"restore_session_state"})");
  const auto restored = json::parse(lines.answer(1).value_or("{}"));
  ASSERT_TRUE(restored && (*restored)["ok"]["tabs"].size() == 1u);
  const std::string folder = (*restored)["ok"]["tabs"][0]["panes"][0]["cwd"].get<std::string>();
  EXPECT_EQ(folder, sub.string());
  int id = 1;
  const auto pane = open_pane(host, lines, id, 8, folder);
  run(host, lines, id, pane, 8, "pwd\r", sub.string() + "\r\n");
}

// A background job that prints on the prompt's line before the user types:
// its text is the screen's, not the command's, so the row is what was typed
// and inserting it types nothing else.
TEST_P(ShellHistory, OutputLandingOnThePromptIsNotRecorded) {
  HostProcess host(env());
  HostLines lines(host);
  int id = 0;
  const auto pane = open_pane(host, lines, id, 7, work());
  run(host, lines, id, pane, 7, "sh -c 'sleep 1; echo LA''TE-OUT' &\r", "mine> ");
  ASSERT_TRUE(lines.wait_until([&] {
    return lines.output(7).find("LATE-OUT") != std::string::npos;
  })) << lines.output(7);
  std::this_thread::sleep_for(300ms);
  run(host, lines, id, pane, 7, "echo 'al''ive'\r", "alive");
  std::string answer;
  const bool settled = lines.wait_until([&] {
    answer = search_all(host, lines, id);
    auto v = json::parse(answer);
    return v && (*v)["ok"].is_array() && (*v)["ok"].size() == 2u &&
           (*v)["ok"][0]["command"] == "echo 'al''ive'";
  });
  EXPECT_TRUE(settled) << answer << "\n" << lines.output(7);
  EXPECT_EQ(answer.find("LATE-OUT"), std::string::npos) << answer;
}

// What a Linux user reads in the log speaks of this system: a pane's start
// once logged a resize "kick" in another platform's words.
TEST(HostLog, APanesStartIsLoggedInThisSystemsWords) {
  char tmpl[] = "/tmp/quorvane-log-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path root = tmpl;
  write_file(root / "home/.bashrc", "PS1='mine> '\n");
  {
    HostProcess host({{"SHELL", "/usr/bin/bash"},
                      {"HOME", (root / "home").string()},
                      {"QUORVANE_DATA_DIR", (root / "data").string()}});
    HostLines lines(host);
    host.send_line(
        R"({"id":1,"cmd":"create_session","args":{"workspaceId":"ws","cols":60,"rows":24,"cwd":")" +
        root.string() + R"(","command":null,"envVars":null,"onEvent":{"__channel":7}}})");
    const auto pane = pane_of(lines.answer(1));
    host.send_line(R"({"id":2,"cmd":"signal_channel_ready","args":{"paneId":")" + pane + R"("}})");
    ASSERT_TRUE(
        lines.wait_until([&] { return lines.output(7).find("mine> ") != std::string::npos; }));
    std::this_thread::sleep_for(500ms);  // past the start-up redraw
    host.close_input();
    EXPECT_EQ(host.wait_exit(), 0);
  }
  std::ifstream in(root / "data/logs/quorvane.log");
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(log.find("redraw resize sent"), std::string::npos) << log;
  for (const char* word : {"ConPTY", "Windows", "APPDATA", "registry"})
    EXPECT_EQ(log.find(word), std::string::npos) << word << "\n" << log;
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellHistory, ::testing::ValuesIn(kShells),
                         [](const auto& info) { return std::string(info.param.name); });

// A shell that reports neither marks nor the command's text: rows come from
// the typed line, and a line the shell's editor changed (completion) is read
// from the screen. Judged by the shell's own history.
class TypedLineShell : public ShellHistory {};

TEST_P(TypedLineShell, RowsAreWhatTheShellRanAfterCompletionAndCancel) {
  write_file(work() / "tablet-notes.txt", "TABLET-MARKER\n");
  HostProcess host(env());
  HostLines lines(host);
  int id = 0;
  const auto pane = open_pane(host, lines, id, 7, work());
  const auto prompts = [&] {
    const std::string out = lines.output(7);
    std::size_t n = 0;
    for (auto at = out.find("mine> "); at != std::string::npos; at = out.find("mine> ", at + 1))
      ++n;
    return n;
  };
  // bash without its start-up files keeps no integration; the echo shows the
  // prompt once, bash's own prompt is the second.
  const std::size_t before = prompts();
  type(host, id, pane, "PS1='mine> ' exec bash --norc --noprofile\r");
  ASSERT_TRUE(lines.wait_until([&] { return prompts() >= before + 2; })) << lines.output(7);
  run(host, lines, id, pane, 7, "printe\tHOME\r", home().string());
  run(host, lines, id, pane, 7, "cat tabl\t\r", "TABLET-MARKER");
  run(host, lines, id, pane, 7, "echo 'CANCEL''LED'\x03", "mine> ");
  run(host, lines, id, pane, 7, "echo 'al''ive'\r", "alive");
  run(host, lines, id, pane, 7, "fc -ln 1 >../fc.txt\r", "mine> ");

  std::vector<std::string> kept;  // bash's history, oldest first
  ASSERT_TRUE(lines.wait_until([&] {
    std::ifstream in(root_ / "fc.txt");
    kept.clear();
    for (std::string l; std::getline(in, l);)
      if (const auto t = runtime::trim(l); !t.empty() && !t.starts_with("fc "))
        kept.emplace_back(t);
    return kept.size() == 3;
  }));
  const std::vector<std::string> expected{"fc -ln 1 >../fc.txt", kept[2], kept[1], kept[0],
                                          "PS1='mine> ' exec bash --norc --noprofile"};
  EXPECT_EQ(kept,
            (std::vector<std::string>{"printenv HOME", "cat tablet-notes.txt", "echo 'al''ive'"}));
  std::vector<std::string> found;
  std::string answer;
  const bool settled = lines.wait_until([&] {
    answer = search_all(host, lines, id);
    auto v = json::parse(answer);
    if (!v || !(*v)["ok"].is_array()) return false;
    found.clear();
    for (const auto& e : (*v)["ok"]) found.push_back(e["command"].get<std::string>());
    return found == expected;
  });
  EXPECT_TRUE(settled) << answer << "\n" << lines.output(7);
  EXPECT_EQ(answer.find("CANCEL"), std::string::npos) << answer;
}

const ShellCase kTypedLineShells[] = {{"dash", "/usr/bin/dash", ".shrc", "PS1='mine> '\n", "bash"}};

INSTANTIATE_TEST_SUITE_P(NoIntegration, TypedLineShell, ::testing::ValuesIn(kTypedLineShells),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane
