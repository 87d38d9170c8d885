// Command history under the start-up files real users have (prompt themes,
// line-editor plug-ins, PROMPT_COMMAND in its every form, DEBUG traps, right
// and two-line prompts, a .bashrc that execs zsh), in real bash, zsh and fish
// panes through the host. The shell's own history is the judge: every row
// recorded is what the shell kept, in order, and nothing else.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host_lines.hpp"
#include "host_process.hpp"
#include "json/json.hpp"
#include "runtime/text.hpp"
#include "runtime/utf8.hpp"
#include "test_files.hpp"

namespace quorvane::shell_setups_test {
namespace {

namespace fs = std::filesystem;
using testing::bytes_json;
using testing::HostLines;
using testing::HostProcess;
using testing::pane_of;
using namespace std::chrono_literals;

// Runs a real shell in a host pane and compares the commands the host recorded with the history
// that shell kept itself. A test builds a Pane, which writes start-up files into a fresh folder
// and waits for the first prompt mark, then types keys into it. Pane::shell_history next makes the
// shell dump its history to a file, the free shell_history parses the dump, and rows_once polls
// search_history until the rows equal that list. The dump has to come after the last key, or the
// expected list would be short. Judge picks the dump command and its parser; it follows the shell
// that ends up at the prompt, so a bash that execs zsh is judged as zsh.
enum class Judge { kBash, kZsh, kFish };

// Filled by position in kSetups. The trailing members have defaults so a row can stop early, but a
// row that needs `shown` must still give `never_shown`, as an empty list if need be.
struct ShellSetup {
  const char* name;
  const char* shell;
  std::map<std::string, std::string> files;  // under the home folder
  Judge judge;
  // Lines typed one after another; each ends with Enter unless it holds its own.
  std::vector<std::string> keys;
  // Text that must never reach the pane's screen, and text that must.
  std::vector<std::string> never_shown = {};
  std::vector<std::string> shown = {};
  // The installable snippet appended to the start-up file first, as the
  // window's automatic set-up does.
  bool snippet = false;
};

// kSetups concatenates this string while it is being initialised, so this and kDebugTrap must stay
// defined above the table: globals in one source file are initialised in order.
const std::string kBashPrompt = "PS1='mine> '\n";

// Commands every shell of the family is given: a continuation, a quote and a
// heredoc spanning lines, a line cancelled with Ctrl+C, bytes that are not
// UTF-8 and a long line that wraps.
std::vector<std::string> posix_keys() {
  // "\r" is Enter, and an element with several goes out as one write. The "\x03" line has no Enter
  // because Ctrl+C itself ends it. A lone \xe9 followed by a blank is malformed UTF-8. The last
  // command is 76 characters, so after the six of "mine> " it reaches column 82 and wraps once in
  // a 60-column pane.
  return {"echo 'o''ne'\r",
          "echo multi \\\rline\r",
          "echo \"quote\rspans\"\r",
          "cat <<EOF\rheredoc body\rEOF\r",
          "echo cancelled\x03",
          "echo caf\xe9 'bytes'\r",
          "echo a-long-line with blanks that wraps past the sixty columns of the pane x\r"};
}

// fish has no heredocs, so an if block stands in as the command that needs several lines before it
// can run.
std::vector<std::string> fish_keys() {
  return {"echo 'o''ne'\r", "echo \"quote\rspans\"\r", "echo cancelled\x03",
          "if true\recho inside\rend\r",
          "echo a-long-line with blanks that wraps past the sixty columns of the pane x\r"};
}

// Takes the common list by value and appends to that copy, so the extra keys are typed after the
// common ones in the same shell.
std::vector<std::string> with(std::vector<std::string> keys,
                              std::initializer_list<std::string> more) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

// bash runs a DEBUG trap before each simple command, with that command in $BASH_COMMAND; the
// single quotes delay its expansion until the trap fires. The second half prints
// TRAP-SAW-INTEGRATION when the command starts with __quorvane, and the bash_debug_trap row lists
// that text as never_shown.
const std::string kDebugTrap =
    "trap 'echo \"[dbg:$BASH_COMMAND]\" >/dev/null; [[ $BASH_COMMAND != __quorvane* ]] || "
    "echo TRAP-SAW-INTEGRATION' DEBUG\n";

// Lines typed into a nested shell go to that shell's own history, not to the in-memory list of the
// outer one that the judge reads, so a row for "echo nested" would fail the comparison. Some keys
// are control input: "\x1b[200~" and "\x1b[201~" bracket a paste holding two commands, "\x16\x01"
// inserts a literal Ctrl+A, and "\x12" starts a backward history search that the next characters
// fill in. The bare "y" accepts zsh's spelling correction and needs no Enter.
const ShellSetup kSetups[] = {
    {"bash_plain",
     "/usr/bin/bash",
     {{".bashrc", kBashPrompt}},
     Judge::kBash,
     with(posix_keys(), {"\x1b[200~echo pasted-one\recho pasted-two\x1b[201~\r"})},
    {"bash_prompt_command_semicolon",
     "/usr/bin/bash",
     {{".bashrc", kBashPrompt + "export PROMPT_COMMAND=\"history -a;$PROMPT_COMMAND\"\n"}},
     Judge::kBash,
     with(posix_keys(), {"bash\r", "echo nested\r", "exit\r"}),
     {"syntax error", "command not found"}},
    {"bash_prompt_command_semicolon_blank",
     "/usr/bin/bash",
     {{".bashrc", kBashPrompt + "PROMPT_COMMAND=\"history -a; $PROMPT_COMMAND\"\n"}},
     Judge::kBash,
     posix_keys(),
     {"syntax error"}},
    {"bash_prompt_command_newline_comment",
     "/usr/bin/bash",
     {{".bashrc", kBashPrompt + "PROMPT_COMMAND=$'history -a # keep it\\n'\n"}},
     Judge::kBash,
     posix_keys(),
     {"syntax error"}},
    {"bash_prompt_command_array",
     "/usr/bin/bash",
     {{".bashrc", kBashPrompt + "PROMPT_COMMAND=(true 'history -a')\n"}},
     Judge::kBash,
     posix_keys()},
    {"bash_debug_trap",
     "/usr/bin/bash",
     {{".bashrc", kBashPrompt + kDebugTrap}},
     Judge::kBash,
     posix_keys(),
     {"TRAP-SAW-INTEGRATION"}},
    {"bash_vi_keys_two_line_prompt",
     "/usr/bin/bash",
     {{".bashrc", "set -o vi\nPS1='first line\\nmine> '\necho rc prints this\n"}},
     Judge::kBash,
     with(posix_keys(), {"echo ctl\x16\x01x\r"})},
    {"bash_liquidprompt",
     "/usr/bin/bash",
     {{".bashrc", "PS1='mine> '\n. /usr/share/liquidprompt/liquidprompt\n"}},
     Judge::kBash,
     posix_keys()},
    {"bash_powerline",
     "/usr/bin/bash",
     {{".bashrc", "PS1='mine> '\n. /usr/share/powerline/bindings/bash/powerline.sh\n"}},
     Judge::kBash,
     posix_keys(),
     {"syntax error"}},
    {"bash_prompt_saves_the_cursor",
     "/usr/bin/bash",
     {{".bashrc", "PS1='\\[\\e7\\e[1;40H[clock]\\e8\\]mine> '\n"}},
     Judge::kBash,
     posix_keys()},
    // The installable snippet, in a bash the user starts inside the pane.
    {"bash_snippet_in_a_nested_bash",
     "/usr/bin/bash",
     {{".bashrc", kBashPrompt + "export PROMPT_COMMAND=\"history -a;\"\n"}},
     Judge::kBash,
     with(posix_keys(), {"bash\r", " echo in-nested-bash\r", " exit\r"}),
     {"syntax error", "command not found"},
     {"in-nested-bash"},
     true},
    {"bash_fzf_bindings",
     "/usr/bin/bash",
     {{".bashrc", kBashPrompt + ". /usr/share/doc/fzf/examples/key-bindings.bash\n"}},
     Judge::kBash,
     posix_keys()},
    {"bash_exec_zsh",
     "/usr/bin/bash",
     {{".bashrc", "PS1='bash> '\nexec /usr/bin/zsh\n"}, {".zshrc", "PS1='mine> '\n"}},
     Judge::kZsh,
     with(posix_keys(), {"zsh\r", "echo nested\r", "exit\r"})},
    {"bash_exec_fish",
     "/usr/bin/bash",
     {{".bashrc", "PS1='bash> '\nexec /usr/bin/fish\n"},
      {".config/fish/config.fish",
       "set -g fish_greeting\nfunction fish_prompt\n    echo -n 'mine> '\nend\n"}},
     Judge::kFish,
     with(fish_keys(), {"fish\r", " echo in-nested-fish\r", " exit\r", "echo $XDG_DATA_DIRS\r"}),
     {"xdg"},
     {"in-nested-fish"}},
    {"zsh_right_prompt",
     "/usr/bin/zsh",
     {{".zshrc", "PS1='mine> '\nRPROMPT='[%?] %~'\n"}},
     Judge::kZsh,
     posix_keys()},
    {"zsh_plugins_correct",
     "/usr/bin/zsh",
     {{".zshrc",
       "PS1='mine> '\nsetopt correct\n"
       ". /usr/share/zsh-autosuggestions/zsh-autosuggestions.zsh\n"
       ". /usr/share/zsh-syntax-highlighting/zsh-syntax-highlighting.zsh\n"}},
     Judge::kZsh,
     with(posix_keys(), {"ehco corrected\r", "y",
                         "\x12"
                         "o''ne\r"})},
    {"zsh_fzf_vi_keys",
     "/usr/bin/zsh",
     {{".zshrc",
       "PS1=$'first line\\nmine> '\nbindkey -v\n. /usr/share/doc/fzf/examples/key-bindings.zsh\n"}},
     Judge::kZsh,
     posix_keys()},
    {"fish_right_prompt",
     "/usr/bin/fish",
     {{".config/fish/config.fish",
       "set -g fish_greeting\nfunction fish_prompt\n    echo -n 'mine> '\nend\n"
       "function fish_right_prompt\n    echo -n '[right]'\nend\n"}},
     Judge::kFish,
     fish_keys()},
    {"fish_pipestatus_prompt",
     "/usr/bin/fish",
     {{".config/fish/config.fish",
       "set -g fish_greeting\nfunction fish_prompt\n    echo -n \"[$status|$pipestatus] mine> "
       "\"\nend\n"}},
     Judge::kFish,
     with(fish_keys(), {"true | false\r", "false | true\r"}),
     {},
     {"[1|0 1] mine> ", "[0|1 0] mine> "}},
};

// googletest finds this by argument-dependent lookup and prints the row's name in messages,
// instead of a dump of the struct's bytes.
void PrintTo(const ShellSetup& s, std::ostream* os) { *os << s.name; }

using testing::read_file;
using testing::write_file;

// Keeps empty fields between separators, so a blank line inside a multi-line command survives:
// "a\n\nb" gives "a", "", "b".
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at = text.find(sep); at != std::string::npos; at = text.find(sep, start)) {
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  // A dump that ends with its separator must not yield an extra empty entry: "a\nb\n" gives two
  // fields, while "a\nb" still keeps its unterminated "b".
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// The history the shell wrote with `judge_command`, oldest first.
std::vector<std::string> shell_history(Judge judge, const std::string& text) {
  std::vector<std::string> entries;
  if (judge == Judge::kBash) {
    // Each entry follows its "#<time>" line.
    for (const auto& line : split(text, '\n')) {
      // A '#' followed by nothing but digits opens a new entry, and the lines up to the next such
      // stamp belong to it. For example "#1700000000", "echo \"quote", "spans\"" becomes one entry
      // with a newline inside the quotes. Lines ahead of the first stamp have no entry to join and
      // are dropped.
      if (line.size() > 1 && line[0] == '#' &&
          line.find_first_not_of("0123456789", 1) == std::string::npos)
        entries.emplace_back();
      else if (!entries.empty())
        entries.back() += (entries.back().empty() ? "" : "\n") + line;
    }
  } else {
    // zsh and fish dumps end each entry with a NUL, so newlines within a command need no special
    // care.
    entries = split(text, '\0');
    // fish lists its newest entry first; the comparison needs oldest first.
    if (judge == Judge::kFish) std::reverse(entries.begin(), entries.end());
  }
  std::vector<std::string> kept;
  for (auto& e : entries) {
    // The recorded rows come back as JSON text, so bytes that are not UTF-8 are replaced here too
    // before the two lists are compared.
    const auto command = std::string(runtime::trim(runtime::lossy_utf8(e)));
    // The dump command may have entered the shell's history itself. It is recognised by the name
    // of the file it writes, which Pane::shell_history builds with "qv-judge".
    if (command.find("qv-judge") == std::string::npos && !command.empty() && command.front() != ' ')
      kept.push_back(command);
  }
  return kept;
}

// The dump goes to a ".part" file that is then renamed within the same folder, so a reader that
// waits for `file` to exist finds it complete. The leading blank matters as well: the host must
// record no row for this line, since the expected list leaves it out.
std::string judge_command(Judge judge, const fs::path& file) {
  const std::string part = file.string() + ".part";
  switch (judge) {
    case Judge::kBash:
      // Setting HISTTIMEFORMAT for this one command makes `history -w` write a "#<time>" line
      // before each entry. Without those stamps the parser could not tell a multi-line command
      // from several commands.
      return " HISTTIMEFORMAT=%s history -w " + part + "; mv " + part + " " + file.string() + "\r";
    case Judge::kZsh:
      // The keys of zsh's `history` are event numbers; the "on" flags sort them as numbers, so 9
      // comes before 10 and the result is oldest first.
      return " for i in ${(onk)history}; do printf '%s\\0' \"$history[$i]\"; done > " + part +
             "; mv " + part + " " + file.string() + "\r";
    case Judge::kFish:
      return " history --null > " + part + "; mv " + part + " " + file.string() + "\r";
  }
  return "";
}

// A temporary home, data and work folder with one pane of `shell` open in
// the work folder, its first prompt printed.
class Pane {
 public:
  // Start-up files are written before the host starts, and the snippet is installed before the
  // session is created, so the pane's shell finds both. Set-up failures after the folder exists
  // are left in ready_, because googletest's ASSERT macros cannot be used in a constructor;
  // callers must check ready() before typing.
  Pane(const std::string& shell, const std::map<std::string, std::string>& files,
       bool snippet = false) {
    char tmpl[] = "/tmp/quorvane-setups-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = tmpl;
    for (const auto& [name, text] : files) write_file(root_ / "home" / name, text);
    fs::create_directories(root_ / "data");
    fs::create_directories(work());
    host_.emplace(std::map<std::string, std::string>{
        {"SHELL", shell},
        {"HOME", (root_ / "home").string()},
        {"XDG_CONFIG_HOME", (root_ / "home/.config").string()},
        {"XDG_DATA_HOME", (root_ / "home/.local/share").string()},
        {"LANG", "C.UTF-8"},
        {"QUORVANE_DATA_DIR", (root_ / "data").string()}});
    lines_.emplace(*host_);
    if (snippet) {
      host_->send_line(R"({"id":)" + std::to_string(++id_) +
                       R"(,"cmd":"install_shell_integration"})");
      // Returning here leaves ready_ false and no pane open, so the test stops at its ready()
      // check.
      if (lines_->answer(id_).value_or("").find("\"ok\"") == std::string::npos) return;
    }
    host_->send_line(
        R"({"id":)" + std::to_string(++id_) +
        R"(,"cmd":"create_session","args":{"workspaceId":"ws","cols":60,"rows":24,"cwd":")" +
        work().string() + R"(","command":null,"envVars":null,"onEvent":{"__channel":7}}})");
    pane_ = pane_of(lines_->answer(id_));
    host_->send_line(R"({"id":)" + std::to_string(++id_) +
                     R"(,"cmd":"signal_channel_ready","args":{"paneId":")" + pane_ + R"("}})");
    // Waits for a prompt mark and not for prompt text, so a start-up file that execs another shell
    // is ready once a marked prompt appears.
    ready_ = lines_->wait_until([&] { return prompts() > 0; }, 30s);
    std::this_thread::sleep_for(200ms);  // past the start-up redraw
  }
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;
  // lines_ was built on *host_, so it goes first, and the host goes before its folder is deleted.
  // Left to the implicit member destruction, both would still be alive while remove_all ran.
  ~Pane() {
    lines_.reset();
    host_.reset();
    fs::remove_all(root_);
  }

  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] fs::path work() const { return root_ / "work"; }
  HostLines& lines() { return *lines_; }
  // 7 is the "__channel" number given in create_session; the two must match.
  [[nodiscard]] std::string screen() { return lines_->output(7); }

  // The prompts the pane's own integration has printed so far.
  std::size_t prompts() {
    // OSC 133;B marks the end of a prompt, where typed input begins. The search text stops before
    // the sequence's terminator, so it matches whichever terminator follows.
    const std::string out = screen();
    std::size_t n = 0;
    for (auto at = out.find("\x1b]133;B"); at != std::string::npos;
         at = out.find("\x1b]133;B", at + 1))
      ++n;
    return n;
  }

  // Sends the keys as encoded bytes, so control characters and the lone \xe9 fit in a JSON
  // request. It does not wait for an answer; a caller that needs an effect has to wait for it.
  void type(const std::string& keys) {
    host_->send_line(R"({"id":)" + std::to_string(++id_) +
                     R"(,"cmd":"write_session","args":{"paneId":")" + pane_ + R"(","data":)" +
                     bytes_json(keys) + "}}");
  }

  // Types `keys`; done once a prompt follows (a cancelled line or a nested
  // shell's lines bring none of the pane's own marks).
  void run(const std::string& keys, std::chrono::milliseconds wait = 3s) {
    // Counted before typing, so a prompt that arrives at once is still seen as new.
    const std::size_t before = prompts();
    type(keys);
    // The result is ignored on purpose of the flow: keys that bring no marked prompt, such as a
    // misspelt zsh command waiting for its "y", use up `wait` and the next keys follow.
    lines_->wait_until([&] { return prompts() > before; }, wait);
  }

  // The shell's own history, oldest first, without the line that read it.
  std::vector<std::string> shell_history(Judge judge) {
    // Use this once per pane: a file left by an earlier call would satisfy the wait below before
    // the new dump was written.
    const fs::path judged = root_ / "qv-judge";
    type(judge_command(judge, judged));
    // A timeout gives an empty list, which the tests reject before comparing rows.
    if (!lines_->wait_until([&] { return fs::exists(judged); }, 20s)) return {};
    // The qualified name is needed because this member hides the free function of the same name.
    return quorvane::shell_setups_test::shell_history(judge, read_file(judged));
  }

  // Waits until the recorded rows, oldest first, are `expected`; the rows.
  std::vector<std::string> rows_once(const std::vector<std::string>& expected) {
    std::vector<std::string> found;
    // Recording lags behind the shell, so each try sends a fresh search under a new id. After a
    // timeout the last rows parsed are returned, which lets the caller's EXPECT_EQ show how they
    // differ.
    lines_->wait_until([&] {
      host_->send_line(
          R"({"id":)" + std::to_string(++id_) +
          R"(,"cmd":"search_history","args":{"query":"","scope":{"kind":"global"},"limit":2000}})");
      auto v = json::parse(lines_->answer(id_).value_or(""));
      if (!v || !(*v)["ok"].is_array()) return false;
      found.clear();
      // The search answers newest first; inserting at the front turns that into the shell's order.
      for (const auto& e : (*v)["ok"]) found.insert(found.begin(), e["command"].get<std::string>());
      return found == expected;
    });
    return found;
  }

 private:
  fs::path root_;
  // Optional because the host can start only after the constructor body has made the folders, and
  // because the destructor has to end it early.
  std::optional<HostProcess> host_;
  std::optional<HostLines> lines_;
  // Incremented before each request, so right after a send it is the id whose answer to wait for.
  int id_ = 0;
  std::string pane_;
  bool ready_ = false;
};

class ShellSetups : public ::testing::TestWithParam<ShellSetup> {};

TEST_P(ShellSetups, EveryRowIsWhatTheShellKept) {
  const ShellSetup& setup = GetParam();
  Pane pane(setup.shell, setup.files, setup.snippet);
  ASSERT_TRUE(pane.ready()) << pane.screen();
  // The keys share one shell, so a nested shell opened by one element receives the elements after
  // it until it exits.
  for (const auto& keys : setup.keys) pane.run(keys);
  const auto expected = pane.shell_history(setup.judge);
  ASSERT_FALSE(expected.empty()) << pane.screen();
  EXPECT_EQ(pane.rows_once(expected), expected) << pane.screen();
  const std::string screen = pane.screen();
  for (const auto& text : setup.never_shown)
    EXPECT_EQ(screen.find(text), std::string::npos) << text << "\n" << screen;
  for (const auto& text : setup.shown)
    EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
  // This sequence carries the command's text from the shell to the host, which must take it out of
  // the output it passes on.
  EXPECT_EQ(screen.find("\x1b]6973;"), std::string::npos) << "the command text reached the screen";
}

// The names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Setups, ShellSetups, ::testing::ValuesIn(kSetups),
                         [](const auto& info) { return std::string(info.param.name); });

struct Family {
  const char* name;
  const char* shell;
  std::map<std::string, std::string> files;
  Judge judge;
};

// zsh keeps 30 entries by default, too few for the 300 lines of the flood test, hence its
// HISTSIZE. bash's default of 500 is enough.
const Family kFamilies[] = {
    {"bash", "/usr/bin/bash", {{".bashrc", kBashPrompt}}, Judge::kBash},
    {"zsh", "/usr/bin/zsh", {{".zshrc", "PS1='mine> '\nHISTSIZE=1000\n"}}, Judge::kZsh},
    {"fish",
     "/usr/bin/fish",
     {{".config/fish/config.fish",
       "set -g fish_greeting\nfunction fish_prompt\n    echo -n 'mine> '\nend\n"}},
     Judge::kFish},
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

class ShellFamilies : public ::testing::TestWithParam<Family> {};

// A folder whose name is not UTF-8 has no text that names it: the pane
// reports its nearest ancestor that has one, never a lookalike path.
TEST_P(ShellFamilies, AFolderNamedInOtherBytesIsReportedAsItsNearestAncestor) {
  Pane pane(GetParam().shell, GetParam().files);
  ASSERT_TRUE(pane.ready()) << pane.screen();
  // Made after the shell has started; the glob typed below reaches it without sending the raw byte
  // through the line editor.
  fs::create_directories(pane.work() / "caf\xe9" / "inner");
  const auto reports = [&] {
    std::vector<std::string> cwds;
    for (const auto& line : pane.lines().all()) {
      if (line.find(R"("type":"CwdChanged")") == std::string::npos) continue;
      if (auto v = json::parse(line))
        cwds.push_back((*v)["message"]["data"]["cwd"].get<std::string>());
    }
    return cwds;
  };
  pane.run("cd caf*/inner\r");
  pane.run("cd ..\r");
  // The three reports are the starting folder, then caf\xe9/inner, then caf\xe9. Neither of the
  // last two can be written as UTF-8, so both are reported as the work folder.
  EXPECT_TRUE(pane.lines().wait_until([&] { return reports().size() >= 3; })) << pane.screen();
  EXPECT_EQ(reports(), (std::vector<std::string>{pane.work().string(), pane.work().string(),
                                                 pane.work().string()}));
}

// Lines typed far ahead of the shell, in big writes: each row is one command.
TEST_P(ShellFamilies, TypeAheadFloodKeepsOneCommandARow) {
  Pane pane(GetParam().shell, GetParam().files);
  ASSERT_TRUE(pane.ready()) << pane.screen();
  constexpr int kLines = 300;  // within bash's default HISTSIZE
  std::string write;
  for (int i = 1; i <= kLines; ++i) {
    write += "echo flood-" + std::to_string(i) + "\r";
    // Sends 100 commands per write; std::exchange hands over the batch and leaves the string empty
    // for the next. kLines must stay a multiple of 100, or the remainder would never be typed.
    if (i % 100 == 0) pane.type(std::exchange(write, {}));
  }
  ASSERT_TRUE(pane.lines().wait_until(
      [&] {
        return pane.screen().find("flood-" + std::to_string(kLines) + "\r\n") != std::string::npos;
      },
      60s));
  const auto expected = pane.shell_history(GetParam().judge);
  // Checks the judge first: if the shell had lost lines, a host that lost the same ones would
  // otherwise pass.
  ASSERT_EQ(expected.size(), std::size_t{kLines}) << pane.screen();
  EXPECT_EQ(pane.rows_once(expected), expected);
}

INSTANTIATE_TEST_SUITE_P(Families, ShellFamilies, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane::shell_setups_test
