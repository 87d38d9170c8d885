// Suggestions through the host as the interface asks for them: a command
// typed in a real bash, zsh or fish pane is offered back by terminal_suggest
// in that folder, an accepted name is read back by that shell as the one
// file it names, and the installer writes the user's start-up file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host_lines.hpp"
#include "host_process.hpp"
#include "json/json.hpp"
#include "test_files.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::bytes_json;
using testing::HostLines;
using testing::HostProcess;
using testing::pane_of;

struct ShellCase {
  const char* name;
  const char* path;
  const char* rc_file;
  const char* rc_text;  // sets the prompt to "mine> "
};

const ShellCase kShells[] = {
    {"bash", "/usr/bin/bash", ".bashrc", "PS1='mine> '\n"},
    {"zsh", "/usr/bin/zsh", ".zshrc", "PS1='mine> '\n"},
    {"fish", "/usr/bin/fish", ".config/fish/config.fish",
     "set -g fish_greeting\nfunction fish_prompt\n    echo -n 'mine> '\nend\n"},
};

void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.name; }

using testing::write_file;

class SuggestHost : public ::testing::TestWithParam<ShellCase> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quorvane-suggest-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    write_file(home() / GetParam().rc_file, GetParam().rc_text);
    fs::create_directories(root_ / "data");
    fs::create_directories(work());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path home() const { return root_ / "home"; }
  fs::path work() const { return root_ / "work"; }
  std::map<std::string, std::string> env() const {
    return {{"SHELL", GetParam().path},
            {"HOME", home().string()},
            {"XDG_CONFIG_HOME", (home() / ".config").string()},
            {"XDG_DATA_HOME", (home() / ".local/share").string()},
            {"QUORVANE_DATA_DIR", (root_ / "data").string()}};
  }

  // A pane of the shell in work(), at its first prompt.
  std::string open_pane(HostProcess& host, HostLines& lines) {
    host.send_line(
        R"({"id":)" + std::to_string(++id_) +
        R"(,"cmd":"create_session","args":{"workspaceId":"ws","cols":200,"rows":24,"cwd":")" +
        work().string() + R"(","command":null,"envVars":null,"onEvent":{"__channel":7}}})");
    const auto pane = pane_of(lines.answer(id_));
    host.send_line(R"({"id":)" + std::to_string(++id_) +
                   R"(,"cmd":"signal_channel_ready","args":{"paneId":")" + pane + R"("}})");
    EXPECT_TRUE(lines.wait_until([&] {
      return lines.output(7).find("mine> ") != std::string::npos;
    })) << lines.output(7);
    return pane;
  }

  void type(HostProcess& host, const std::string& pane, const std::string& text) {
    host.send_line(R"({"id":)" + std::to_string(++id_) +
                   R"(,"cmd":"write_session","args":{"paneId":")" + pane + R"(","data":)" +
                   bytes_json(text) + "}}");
  }

  // The rows `cmd` answers for `line` with the cursor at its end.
  json::Value suggest(HostProcess& host, HostLines& lines, const char* cmd, const std::string& line,
                      const fs::path& cwd, const std::string& pane = "") {
    host.send_line(R"({"id":)" + std::to_string(++id_) + R"(,"cmd":")" + cmd +
                   R"(","args":{"line":)" + json::dump(line) + R"(,"cursor":)" +
                   std::to_string(line.size()) + R"(,"cwd":)" + json::dump(cwd.string()) +
                   R"(,"shell":")" + GetParam().path + R"(")" +
                   (pane.empty() ? "" : R"(,"paneId":")" + pane + R"(")") + "}}");
    auto v = json::parse(lines.answer(id_).value_or(""));
    return v && (*v)["ok"].is_array() ? (*v)["ok"] : json::Value::array();
  }

  fs::path root_;
  int id_ = 0;
};

// The line after accepting `row` on `line`.
std::string accepted(const std::string& line, const json::Value& row) {
  const auto start = row["insert_start"].get<std::size_t>();
  const auto end = row["insert_end"].get<std::size_t>();
  return line.substr(0, start) + row["value"].get<std::string>() + line.substr(end);
}

const json::Value* row_with(const json::Value& rows, const std::string& display) {
  for (const auto& row : rows)
    if (row["display"] == display) return &row;
  return nullptr;
}

std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_P(SuggestHost, ATypedCommandIsOfferedBackInItsFolder) {
  HostProcess host(env());
  HostLines lines(host);
  const auto pane = open_pane(host, lines);
  // The quotes split the marker, so only the command's output matches.
  type(host, pane, "echo 'deploy''-now'\r");
  ASSERT_TRUE(
      lines.wait_until([&] { return lines.output(7).find("deploy-now") != std::string::npos; }));

  const std::string typed = "echo 'dep";
  json::Value rows;
  // The command is recorded once its next prompt has been printed.
  const bool offered = lines.wait_until([&] {
    rows = suggest(host, lines, "terminal_suggest", typed, work(), pane);
    for (const auto& row : rows)
      if (row["value"] == "echo 'deploy''-now'" && row["source"] == "history" &&
          row["insert_start"] == 0 && row["insert_end"] == typed.size())
        return true;
    return false;
  });
  EXPECT_TRUE(offered) << json::dump(rows);
}

// Run once, offered once as run once; in bash also under a PROMPT_COMMAND
// that writes the history file at every prompt, as many users have it.
TEST_P(SuggestHost, ACommandRunOnceIsOfferedAsRunOnce) {
  if (std::string(GetParam().name) == "bash")
    write_file(home() / ".bashrc", std::string(GetParam().rc_text) +
                                       "PROMPT_COMMAND=\"history -a; $PROMPT_COMMAND\"\n");
  HostProcess host(env());
  HostLines lines(host);
  const auto pane = open_pane(host, lines);
  type(host, pane, "echo once-only-'cmd'\r");
  ASSERT_TRUE(
      lines.wait_until([&] { return lines.output(7).find("once-only-cmd") != std::string::npos; }));
  // Two more prompts, so a second recording of the same run would be in.
  type(host, pane, "\r\r");
  const std::string command = "echo once-only-'cmd'";
  json::Value rows;
  std::vector<std::string> found;
  ASSERT_TRUE(lines.wait_until([&] {
    rows = suggest(host, lines, "terminal_suggest", "echo once", work(), pane);
    found.clear();
    for (const auto& row : rows)
      if (row["value"] == command && row["source"] == "history")
        found.push_back(row["description"].get<std::string>());
    return !found.empty();
  })) << json::dump(rows);
  ASSERT_EQ(found.size(), 1u) << json::dump(rows);
  EXPECT_EQ(found[0].rfind("history \u00b7 1\u00d7 in ", 0), 0u) << found[0];
}

// A long command run in the pane is offered again only for a line it
// continues; a few letters it happens to hold get the files they begin.
TEST_P(SuggestHost, ARecordedCommandIsOfferedOnlyForALineItContinues) {
  write_file(work() / "new.txt", "x");
  write_file(work() / "README.md", "x");
  HostProcess host(env());
  HostLines lines(host);
  const auto pane = open_pane(host, lines);
  const std::string command =
      "cd REPO-less && rm -f src/mod01/x.swp; printf \"top\\n\" | cat - f > f.new && mv f.new f; "
      "git status --short; echo vim 'REAL''LY'";
  type(host, pane, command + "\r");
  ASSERT_TRUE(lines.wait_until([&] {
    return lines.output(7).find("vim REALLY") != std::string::npos;
  })) << lines.output(7);

  const auto history_rows = [&](const std::string& line) {
    std::vector<std::string> out;
    for (const auto& row : suggest(host, lines, "terminal_suggest", line, work(), pane))
      if (row["source"] == "history") out.push_back(row["value"].get<std::string>());
    return out;
  };
  // Recorded once its next prompt has been printed.
  ASSERT_TRUE(lines.wait_until(
      [&] { return history_rows("cd REPO-less && rm") == std::vector<std::string>{command}; }));
  EXPECT_EQ(history_rows("  cd REPO-less && r"), std::vector<std::string>{command});
  for (const char* line : {"rm ne", "less RE", "cat RE", "vim REA", "git status"})
    EXPECT_EQ(history_rows(line), std::vector<std::string>{}) << line;
  const auto rows = suggest(host, lines, "terminal_suggest", "rm ne", work(), pane);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0]["display"], "new.txt");
  EXPECT_EQ(rows[0]["source"], "fs");
}

// Names that would run something, split into several words, name another
// file or edit the line if typed as they are.
const std::string kHostileNames[] = {"x;touch PWNED", "my notes.txt", "back\\slash.txt",
                                     "new\nline",     "tab\there",    "c1\xc2\x85x",
                                     "~tilde",        "it's \"q\"",   "*",
                                     "-rf",           "$(touch P)",   "`touch P`",
                                     "a!b",           "{a,b}",        "%self",
                                     "=cmd",          "#hash",        "\xc3\xa9t\xc3\xa9"};

// Each name accepted in each quote the user may have opened is typed into
// the pane's own shell, which passes exactly that one file to a program
// that records its arguments, and runs nothing else.
TEST_P(SuggestHost, AnAcceptedNameIsTheOneFileToTheShellAndRunsNothing) {
  const fs::path bin = root_ / "bin";
  write_file(bin / "argdump",
             "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + (root_ / "args.tmp").string() + "' && mv '" +
                 (root_ / "args.tmp").string() + "' '" + (root_ / "args").string() + "'\n");
  fs::permissions(bin / "argdump", fs::perms::owner_all);
  for (const auto& name : kHostileNames) write_file(work() / name, "x");
  fs::create_directories(home() / "Doc files");
  fs::create_directories(work() / "my dir");
  const auto before = entries_of(work());
  // A branch named to run a command substitution.
  const fs::path repo = root_ / "repo";
  ASSERT_EQ(std::system(("git init -q '" + repo.string() + "' && git -C '" + repo.string() +
                         "' -c user.name=t -c user.email=t@t commit -q --allow-empty -m x && "
                         "git -C '" +
                         repo.string() + "' branch 'fix/$(touch${IFS}P)'")
                            .c_str()),
            0);

  auto environment = env();
  environment["PATH"] = bin.string() + ":" + std::getenv("PATH");
  HostProcess host(environment);
  HostLines lines(host);
  const auto pane = open_pane(host, lines);

  // The arguments the shell passed for `line`, or nothing when it ran no
  // argdump (then the line is dropped with Ctrl-C).
  const auto judge = [&](const std::string& line) -> std::optional<std::vector<std::string>> {
    fs::remove(root_ / "args");
    type(host, pane, line + "\r");
    if (!lines.wait_until([&] { return fs::exists(root_ / "args"); }, std::chrono::seconds(5))) {
      type(host, pane, "\x03");
      return std::nullopt;
    }
    std::ifstream in(root_ / "args", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> args;
    for (std::size_t at = 0; at < text.size();) {
      const auto nul = text.find('\0', at);
      args.push_back(text.substr(at, nul - at));
      at = nul + 1;
    }
    return args;
  };
  // Offers `display` for `line`, the value continues the word as typed
  // (where it can), and the accepted word, given to argdump, names
  // `expected` alone.
  const auto check = [&](const char* cmd, const std::string& line, const fs::path& cwd,
                         const std::string& display, const std::string& expected,
                         bool continues = true) {
    SCOPED_TRACE(line + " -> " + display);
    const auto rows = suggest(host, lines, cmd, line, cwd);
    const auto* row = row_with(rows, display);
    ASSERT_NE(row, nullptr) << json::dump(rows);
    const auto start = (*row)["insert_start"].get<std::size_t>();
    if (continues) {
      EXPECT_EQ((*row)["value"].get<std::string>().rfind(line.substr(start), 0), 0u)
          << "no ghost text continues " << (*row)["value"].get<std::string>();
    }
    const auto run = "argdump " + accepted(line, *row).substr(start);
    EXPECT_EQ(judge(run), std::vector<std::string>{expected}) << run;
  };

  for (const auto& name : kHostileNames)
    for (const char* typed : {"argdump ./", "argdump \"./", "argdump './"})
      check("terminal_suggest", typed, work(), "./" + name, "./" + name);
  // Words typed quoted or escaped, read as the shell reads them.
  const std::string doc = (home() / "Doc files/").string();
  const struct {
    const char* line;
    const char* display;
    std::string expected;
  } words[] = {
      {"argdump ./x", "./x;touch PWNED", "./x;touch PWNED"},
      {"argdump x", "x;touch PWNED", "x;touch PWNED"},
      {"argdump ./my", "./my notes.txt", "./my notes.txt"},
      {"argdump ./my\\ n", "./my notes.txt", "./my notes.txt"},
      {"argdump my\\ n", "my notes.txt", "my notes.txt"},
      {"argdump \"./my n", "./my notes.txt", "./my notes.txt"},
      {"argdump 'my n", "my notes.txt", "my notes.txt"},
      {"cd ./my\\ d", "./my dir/", "./my dir/"},
      {"argdump ~/Doc", "~/Doc files/", doc},
      {"argdump ~/Doc\\ f", "~/Doc files/", doc},
      {"argdump ", "-rf", "./-rf"},
  };
  for (const auto& w : words) check("terminal_suggest", w.line, work(), w.display, w.expected);
  if (std::string(GetParam().name) != "fish")
    check("terminal_suggest", "argdump $'my n", work(), "my notes.txt", "my notes.txt");
  // A "~" typed first would name a user's home: it is escaped.
  check("terminal_suggest", "argdump ~t", work(), "~tilde", "~tilde", false);
  check("terminal_suggest_dynamic", "git checkout fix", repo, "fix/$(touch${IFS}P)",
        "fix/$(touch${IFS}P)");

  EXPECT_EQ(entries_of(work()), before);  // nothing was created
  EXPECT_FALSE(fs::exists(repo / "P"));
}

// What a user is after first: visible folders for cd, and for git add the
// files it would stage, not those already staged.
TEST_P(SuggestHost, CdListsVisibleFoldersFirstAndGitAddWhatItWouldStage) {
  const auto git = [&](const std::string& args) {
    return std::system(
        ("git -C '" + work().string() + "' -c user.name=t -c user.email=t@t " + args).c_str());
  };
  ASSERT_EQ(git("init -q"), 0);
  write_file(work() / "tracked.txt", "1");
  ASSERT_EQ(git("add tracked.txt") | git("commit -q -m x"), 0);
  write_file(work() / "tracked.txt", "2");  // changed, not staged
  write_file(work() / "staged.txt", "s");
  ASSERT_EQ(git("add staged.txt"), 0);  // staged, nothing left to add
  write_file(work() / "src/main.c", "");
  write_file(work() / ".hidden/x", "");
  HostProcess host(env());
  HostLines lines(host);

  std::vector<std::string> folders;
  for (const auto& row : suggest(host, lines, "terminal_suggest", "cd ", work()))
    folders.push_back(row["display"].get<std::string>());
  EXPECT_EQ(folders, (std::vector<std::string>{"src/", ".git/", ".hidden/"}));

  std::vector<std::string> files;
  for (const auto& row : suggest(host, lines, "terminal_suggest_dynamic", "git add ", work()))
    files.push_back(row["display"].get<std::string>());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{".hidden/", "src/", "tracked.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Shells, SuggestHost, ::testing::ValuesIn(kShells),
                         [](const auto& info) { return std::string(info.param.name); });

// The path commands used to come in alphabetical order whatever was typed,
// so "bugpoint" came before git and "gnupg" before npm.
TEST(SuggestHostRanking, TheCommandTypedComesFirstFromAFolderOfExecutables) {
  char tmpl[] = "/tmp/quorvane-rank-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path root = tmpl;
  const fs::path bin = root / "bin";
  // Each one would leave a mark if anything ran it; names are only listed.
  const std::string script = "#!/bin/sh\ntouch '" + (root / "ran").string() + "'\n";
  for (const char* name :
       {"-git",    "automake",       "bpython",   "bugpoint", "cmake",    "debugedit",
        "git",     "git-shell",      "gitk",      "gnupg",    "ipython3", "make",
        "man",     "manpath",        "mawk",      "npm",      "nproc",    "npx",
        "python3", "python3-config", "unpack200", "git\xff"}) {
    write_file(bin / name, script);
    fs::permissions(bin / name, fs::perms::owner_all);
  }
  fs::create_directories(root / "work");
  {
    HostProcess host({{"PATH", bin.string()},
                      {"SHELL", "/usr/bin/bash"},
                      {"HOME", (root / "home").string()},
                      {"XDG_CONFIG_HOME", (root / "home/.config").string()},
                      {"XDG_DATA_HOME", (root / "home/.local/share").string()},
                      {"QUORVANE_DATA_DIR", (root / "data").string()}});
    HostLines lines(host);
    const struct {
      const char* typed;
      const char* first;
    } cases[] = {{"git", "git"}, {"np", "npm"}, {"pyth", "python3"}, {"ma", "man"}};
    int id = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.typed);
      const std::string typed = c.typed;
      host.send_line(R"({"id":)" + std::to_string(++id) +
                     R"(,"cmd":"terminal_suggest","args":{"line":")" + typed + R"(","cursor":)" +
                     std::to_string(typed.size()) + R"(,"cwd":")" + (root / "work").string() +
                     R"(","shell":"/usr/bin/bash","paneId":null}})");
      const auto answer = lines.answer(id).value_or("");
      const auto v = json::parse(answer);
      ASSERT_TRUE(v && (*v)["ok"].is_array() && !(*v)["ok"].empty()) << answer;
      EXPECT_EQ((*v)["ok"][0]["display"], std::string(c.first)) << answer;
      EXPECT_EQ((*v)["ok"][0]["source"], "path") << answer;
    }
  }
  EXPECT_FALSE(fs::exists(root / "ran"));
  fs::remove_all(root);
}

TEST(SuggestHostInstaller, AppendsTheSnippetToTheDefaultShellsStartUpFile) {
  char tmpl[] = "/tmp/quorvane-install-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path root = tmpl;
  write_file(root / "home/.bashrc", "alias ll='ls -l'\n");
  {
    HostProcess host({{"SHELL", "/usr/bin/bash"},
                      {"HOME", (root / "home").string()},
                      {"XDG_CONFIG_HOME", (root / "home/.config").string()},
                      {"XDG_DATA_HOME", (root / "home/.local/share").string()},
                      {"QUORVANE_DATA_DIR", (root / "data").string()}});
    HostLines lines(host);
    host.send_line(R"({"id":1,"cmd":"install_shell_integration"})");
    EXPECT_EQ(lines.answer(1), R"({"id":1,"ok":{"path":")" + (root / "home/.bashrc").string() +
                                   R"(","already_installed":false}})");
    host.send_line(R"({"id":2,"cmd":"install_shell_integration"})");
    EXPECT_EQ(lines.answer(2), R"({"id":2,"ok":{"path":")" + (root / "home/.bashrc").string() +
                                   R"(","already_installed":true}})");
  }
  std::ifstream in(root / "home/.bashrc");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.rfind("alias ll='ls -l'\n\n# Quorvane shell integration for bash", 0), 0u) << text;
  fs::remove_all(root);
}

// As a user who may not write every start-up file: the host runs as nobody
// (the tests run as root in CI).
TEST(SuggestHostInstaller, RespectsTheStartUpFilesPermissionAndZdotdir) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the host as another user";
  if (!testing::runnable_by_others(testing::path_from_env("QUORVANE_TEST_HOST_PATH")))
    GTEST_SKIP() << "the host's folder lets no other user through";
  const uid_t uid = 65534;
  const gid_t gid = 65534;
  struct Case {
    std::string name;
    std::string shell;
    std::string file;  // below the home folder
    mode_t mode;       // 0: no file there
    bool theirs;       // owned by root, not the user
    bool zdotdir;      // ZDOTDIR=HOME/zdot
    std::string answer;
  };
  const std::string denied = ": Permission denied\"}";
  const Case cases[] = {
      {"read-only", "/usr/bin/bash", ".bashrc", 0444, false, false, "err" + denied},
      {"root's", "/usr/bin/bash", ".bashrc", 0644, true, false, "err" + denied},
      {"zdotdir", "/usr/bin/zsh", "zdot/.zshrc", 0, false, true, "ok"},
      {"hard link", "/usr/bin/bash", ".bashrc", 0644, false, false, "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char tmpl[] = "/tmp/quorvane-install-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path root = tmpl;
    const fs::path home = root / "home";
    fs::create_directories(home / "zdot");
    fs::create_directories(root / "data");
    for (const auto& p : {root, home, home / "zdot", root / "data"})
      ASSERT_EQ(::chown(p.c_str(), uid, gid), 0);
    const fs::path file = home / c.file;
    if (c.mode != 0) {
      write_file(file, "alias ll='ls -l'\n");
      ::chmod(file.c_str(), c.mode);
      if (!c.theirs) {
        ASSERT_EQ(::chown(file.c_str(), uid, gid), 0);
      }
    }
    if (c.name == "hard link") fs::create_hard_link(file, home / "kept-link");
    std::map<std::string, std::string> env = {{"SHELL", c.shell},
                                              {"HOME", home.string()},
                                              {"XDG_CONFIG_HOME", (home / ".config").string()},
                                              {"XDG_DATA_HOME", (home / ".local/share").string()},
                                              {"QUORVANE_DATA_DIR", (root / "data").string()}};
    if (c.zdotdir) env["ZDOTDIR"] = (home / "zdot").string();
    {
      HostProcess host(env, testing::path_from_env("QUORVANE_TEST_HOST_PATH"), std::pair(uid, gid));
      HostLines lines(host);
      host.send_line(R"({"id":1,"cmd":"install_shell_integration"})");
      const std::string reply = lines.answer(1).value_or("no answer");
      if (c.answer == "ok")
        EXPECT_EQ(reply,
                  R"({"id":1,"ok":{"path":")" + file.string() + R"(","already_installed":false}})");
      else
        EXPECT_EQ(reply, R"({"id":1,"err":"Failed to write )" + file.string() + denied);
    }
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    if (c.answer == "ok") {
      EXPECT_NE(text.find("# Quorvane shell integration for"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text, "alias ll='ls -l'\n");
    }
    EXPECT_FALSE(c.zdotdir && fs::exists(home / ".zshrc"));
    if (c.name == "hard link") {
      EXPECT_EQ(fs::hard_link_count(file), 2u);
      std::ifstream link(home / "kept-link");
      EXPECT_EQ(std::string((std::istreambuf_iterator<char>(link)), {}), text);
    }
    fs::remove_all(root);
  }
}

}  // namespace
}  // namespace quorvane
