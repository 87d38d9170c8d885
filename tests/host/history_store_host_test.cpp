// The command history through the host, as the window uses it, beside a
// real bash pane that records: two programs on one data folder, a damaged
// file at start, searches the store refuses, and command lines that wrap at
// a narrow pane's edge, judged by bash's own history.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "command_history/sqlite_store.hpp"
#include "db/sqlite.hpp"
#include "host_lines.hpp"
#include "host_process.hpp"
#include "json/json.hpp"
#include "test_files.hpp"

namespace quorvane::store_host {
namespace {

namespace fs = std::filesystem;
using testing::bytes_json;
using testing::HostLines;
using testing::HostProcess;
using testing::pane_of;
using namespace std::chrono_literals;

using testing::read_file;
using testing::write_file;

class Folder {
 public:
  explicit Folder(const std::string& bashrc = "PS1='mine> '\n") {
    char tmpl[] = "/tmp/quorvane-store-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = tmpl;
    write_file(home() / ".bashrc", bashrc);
    fs::create_directories(data());
  }
  ~Folder() { fs::remove_all(root_); }
  [[nodiscard]] const fs::path& root() const { return root_; }
  [[nodiscard]] fs::path home() const { return root_ / "home"; }
  [[nodiscard]] fs::path data() const { return root_ / "data"; }
  [[nodiscard]] std::map<std::string, std::string> env() const {
    return {{"SHELL", "/usr/bin/bash"},
            {"HOME", home().string()},
            {"QUORVANE_DATA_DIR", data().string()}};
  }

 private:
  fs::path root_;
};

// A host with one bash pane, driven as the interface drives it.
class BashHost {
 public:
  explicit BashHost(const Folder& folder, int cols = 80) : host_(folder.env()), lines_(host_) {
    const int ch = 7;
    send("create_session", R"({"workspaceId":"ws","cols":)" + std::to_string(cols) +
                               R"(,"rows":24,"cwd":")" + folder.home().string() +
                               R"(","command":null,"envVars":null,"onEvent":{"__channel":7}})");
    pane_ = pane_of(lines_.answer(id_));
    send("signal_channel_ready", R"({"paneId":")" + pane_ + R"("})");
    EXPECT_TRUE(lines_.wait_until([&] {
      return lines_.output(ch).find("mine>") != std::string::npos;
    })) << lines_.output(ch);
  }

  // Sends a request; its id.
  int send(const std::string& cmd, const std::string& args) {
    host_.send_line(R"({"id":)" + std::to_string(++id_) + R"(,"cmd":")" + cmd + R"(","args":)" +
                    args + "}");
    return id_;
  }
  json::Value call(const std::string& cmd, const std::string& args = "{}") {
    const int id = send(cmd, args);
    auto v = json::parse(lines_.answer(id).value_or(""));
    return v ? *v : json::Value();
  }
  void type(const std::string& keys) {
    send("write_session", R"({"paneId":")" + pane_ + R"(","data":)" + bytes_json(keys) + "}");
  }
  std::size_t count_shown(const std::string& text) {
    const std::string out = lines_.output(7);
    std::size_t n = 0;
    for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  }
  // The recorded commands, newest first, once `want` of them are there.
  std::vector<std::string> commands(std::size_t want) {
    std::vector<std::string> found;
    lines_.wait_until([&] {
      auto v = call("search_history", R"({"query":"","scope":{"kind":"global"},"limit":1000})");
      found.clear();
      for (const auto& e : v["ok"]) found.push_back(e["command"].get<std::string>());
      return found.size() >= want;
    });
    return found;
  }
  HostLines& lines() { return lines_; }

 private:
  HostProcess host_;
  HostLines lines_;
  std::string pane_;
  int id_ = 0;
};

// Both programs record every command while a third holds the file's write
// lock most of the time.
TEST(HistoryStoreHost, TwoHostsOnOneDataFolderLoseNoCommand) {
  Folder folder;
  BashHost first(folder), second(folder);
  auto writer = db::sqlite::Connection::open(folder.data() / "command-history.sqlite",
                                             db::sqlite::Connection::kReadWrite);
  ASSERT_TRUE(writer);
  writer->set_busy_timeout(5000);
  std::atomic<bool> stop{false};
  std::thread hold([&] {
    while (!stop) {
      if (!writer->execute_batch("BEGIN IMMEDIATE")) continue;
      std::this_thread::sleep_for(20ms);
      (void)writer->execute_batch("COMMIT");
      std::this_thread::sleep_for(10ms);
    }
  });
  std::set<std::string> typed;
  for (int i = 0; i < 12; ++i) {
    const std::string a = "echo one-" + std::to_string(i), b = "echo two-" + std::to_string(i);
    const auto seen_a = first.count_shown("one-" + std::to_string(i) + "\r\n");
    const auto seen_b = second.count_shown("two-" + std::to_string(i) + "\r\n");
    first.type(a + "\r");
    second.type(b + "\r");
    ASSERT_TRUE(first.lines().wait_until(
        [&] { return first.count_shown("one-" + std::to_string(i) + "\r\n") > seen_a; }));
    ASSERT_TRUE(second.lines().wait_until(
        [&] { return second.count_shown("two-" + std::to_string(i) + "\r\n") > seen_b; }));
    typed.insert(a);
    typed.insert(b);
  }
  stop = true;
  hold.join();
  const auto found = first.commands(typed.size());
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), typed);
  EXPECT_EQ(found.size(), typed.size());
}

TEST(HistoryStoreHost, ADamagedFileIsMovedAsideAndTheUserToldOnce) {
  // A store with rows, cut in half as a full disk or a crash leaves it.
  std::string half;
  {
    Folder scratch;
    const auto path = scratch.data() / "command-history.sqlite";
    {
      auto store = command_history::SqliteHistoryStore::open(path);
      ASSERT_TRUE(store);
      ASSERT_TRUE((*store)->connection().execute_batch("BEGIN"));
      for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE((*store)->insert_command("make target-" + std::to_string(i), "/", "w", "p",
                                             command_history::Shell::kBash, runtime::utc_now()));
      ASSERT_TRUE((*store)->connection().execute_batch("COMMIT; PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    const std::string whole = read_file(path);
    half = whole.substr(0, whole.size() / 2);
  }
  for (const std::string& damaged : {std::string(10000, 'x'), half}) {
    SCOPED_TRACE(damaged.size());
    Folder folder;
    const auto path = folder.data() / "command-history.sqlite";
    write_file(path, damaged);
    BashHost host(folder);
    const auto notice = host.call("take_history_notice");
    ASSERT_TRUE(notice["ok"].is_string()) << json::dump(notice);
    const fs::path copy = notice["ok"].get<std::string>();
    EXPECT_EQ(copy.parent_path(), folder.data());
    EXPECT_EQ(copy.filename().string().rfind("command-history.sqlite.damaged-20", 0), 0u) << copy;
    EXPECT_EQ(read_file(copy), damaged);
    EXPECT_TRUE(host.call("take_history_notice")["ok"].is_null());  // once
    host.type("echo 'fre''sh'\r");
    EXPECT_EQ(host.commands(1), std::vector<std::string>{"echo 'fre''sh'"});
  }
}

// A search the store refuses says why, and recording in the pane goes on.
TEST(HistoryStoreHost, LongAndNulSearchesBesideARecordingPane) {
  Folder folder;
  BashHost host(folder);
  host.type("git status --short\r");
  ASSERT_EQ(host.commands(1), std::vector<std::string>{"git status --short"});
  const int long_search =
      host.send("search_history", R"({"query":")" + std::string(1 << 20, 'q') +
                                      R"(","scope":{"kind":"global"},"limit":10})");
  host.type("echo 'after''-long'\r");
  const auto refused = json::parse(host.lines().answer(long_search).value_or(""));
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["err"], std::string(command_history::kQueryTooLongText));
  EXPECT_EQ(host.commands(2),
            (std::vector<std::string>{"echo 'after''-long'", "git status --short"}));
  const auto nul = host.call("search_history",
                             R"({"query":"git\u0000sho","scope":{"kind":"global"},"limit":10})");
  ASSERT_TRUE(nul["ok"].is_array()) << json::dump(nul);
  ASSERT_EQ(nul["ok"].size(), 1u);
  EXPECT_EQ(nul["ok"][0]["command"], "git status --short");
}

// Commands in other scripts and forms typed into a real bash, searched as
// the overlay searches: parts of words are found, and bash's own history is
// the judge that every command holding the query, byte for byte (what its
// reverse search looks for), is among the results. The query is data: it
// runs nothing and is no search syntax.
TEST(HistoryStoreHost, SearchFindsWhatBashsReverseSearchFindsInEveryScript) {
  Folder folder("LANG=C.UTF-8\nLC_ALL=C.UTF-8\nPS1='mine> '\n");
  BashHost host(folder);
  const std::vector<std::string> typed = {
      "echo "
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83"
      "\x88",
      "echo \xF0\x9F\x98\x80 done",
      "echo Stra\xC3\x9F"
      "e",
      "echo cafe\xCC\x81",  // decomposed
      "echo '\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3.txt'",
      "echo 'x;touch P' \"say hi\"",
  };
  for (std::size_t i = 0; i < typed.size(); ++i) {
    host.type(typed[i] + "\r");
    ASSERT_EQ(host.commands(i + 1).size(), i + 1);
  }
  const fs::path kept = folder.root() / "kept-history";
  host.type("history -w " + kept.string() + "\r");
  ASSERT_TRUE(host.lines().wait_until([&] { return fs::exists(kept); }));
  std::vector<std::string> bash_kept;
  std::ifstream in(kept);
  for (std::string line; std::getline(in, line);) bash_kept.push_back(line);
  ASSERT_EQ(bash_kept.size(), typed.size() + 1);

  const struct {
    const char* what;
    std::string query;
    std::vector<std::size_t> found;  // indexes into `typed`, newest first
  } kCases[] = {
      {"a word inside a CJK run", "\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88", {0}},
      {"an emoji", "\xF0\x9F\x98\x80", {1}},
      {"SS for sharp s", "STRASSE", {2}},
      {"composed, in capitals", "CAF\xC3\x89", {3}},
      {"the name by its own capitals",
       "\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3.TXT",
       {4}},
      {"shell-like text", "x;touch P", {5}},
      {"a quote", "\"say", {5}},
      {"FTS5 syntax", "NEAR(echo", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string args = R"({"query":)";
    json::append_string(args, c.query);
    args += R"(,"scope":{"kind":"global"},"limit":1000})";
    const auto v = host.call("search_history", args);
    ASSERT_TRUE(v["ok"].is_array()) << json::dump(v);
    std::vector<std::string> got;
    for (const auto& e : v["ok"]) got.push_back(e["command"].get<std::string>());
    std::vector<std::string> expected;
    for (std::size_t i : c.found) expected.push_back(typed[i]);
    EXPECT_EQ(got, expected);
    for (const auto& line : bash_kept) {
      const bool in_result = std::find(got.begin(), got.end(), line) != got.end();
      EXPECT_TRUE(in_result || line.find(c.query) == std::string::npos) << line;
    }
  }
  EXPECT_FALSE(fs::exists(folder.home() / "P"));
}

// The pane is 20 columns wide and the prompt 6, so the 14th character of a
// command lands in the last column. A bash whose prompts expand nothing
// cannot report its command's text, so the line is read from the screen;
// each row must be what bash itself keeps in its history.
TEST(HistoryStoreHost, LinesAtANarrowPanesEdgeAreRecordedAsBashKeepsThem) {
  const struct {
    const char* name;
    const char* bashrc;
    std::vector<std::string> keys;  // one command each, typed key by key
  } kCases[] = {
      {"a blank in the last column",
       "shopt -u promptvars\nPS1='mine> '\n",
       {"echo abcdefgh ijklmno\r", "echo 'abcdefg' z\r"}},
      {"a coloured prompt's line brought to the last column by an edit",
       "shopt -u promptvars\nPS1='\\[\\e[32m\\]mine>\\[\\e[0m\\] '\n",
       {"echo abcdefgh\x1b[D\x1b[DX\r", "echo abcdefghijk\x7f\x7f\x7f\x7f\r"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Folder folder(c.bashrc);
    BashHost host(folder, 20);
    for (const auto& keys : c.keys) {
      const auto prompts = host.count_shown("mine>");
      for (char k : keys) {
        host.type(std::string(1, k));
        std::this_thread::sleep_for(5ms);  // keys as a user types them, each echoed alone
      }
      ASSERT_TRUE(host.lines().wait_until([&] { return host.count_shown("mine>") > prompts; }));
    }
    const fs::path kept = folder.root() / "kept-history";
    host.type("history -w " + kept.string() + "\r");
    ASSERT_TRUE(host.lines().wait_until([&] { return fs::exists(kept); }));
    std::vector<std::string> bash_kept;
    std::ifstream in(kept);
    for (std::string line; std::getline(in, line);) bash_kept.insert(bash_kept.begin(), line);
    ASSERT_EQ(bash_kept.size(), c.keys.size() + 1);
    EXPECT_EQ(host.commands(bash_kept.size()), bash_kept);
  }
}

}  // namespace
}  // namespace quorvane::store_host
