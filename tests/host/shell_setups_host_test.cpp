// Command history under the start-up files real users have (prompt themes,
// line-editor plug-ins, PROMPT_COMMAND in its every form, DEBUG traps, right
// and two-line prompts, a .bashrc that execs zsh), in real bash, zsh and fish
// panes through the host. The shell's own history is the judge: every row
// recorded is what the shell kept, in order, and nothing else.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host_lines.hpp"
#include "host_process.hpp"
#include "json/json.hpp"
#include "runtime/text.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::shell_setups_test {
namespace {

namespace fs = std::filesystem;
using testing::bytes_json;
using testing::HostLines;
using testing::HostProcess;
using testing::pane_of;
using namespace std::chrono_literals;

enum class Judge { kBash, kZsh, kFish };

struct ShellSetup {
  const char* name;
  const char* shell;
  std::map<std::string, std::string> files;  // under the home folder
  Judge judge;
  // Lines typed one after another; each ends with Enter unless it holds its own.
  std::vector<std::string> keys;
  // Text that must never reach the pane's screen.
  std::vector<std::string> never_shown = {};
};

const std::string kBashPrompt = "PS1='mine> '\n";

// Commands every shell of the family is given: a continuation, a quote and a
// heredoc spanning lines, a line cancelled with Ctrl+C, bytes that are not
// UTF-8 and a long line that wraps.
std::vector<std::string> posix_keys() {
  return {"echo 'o''ne'\r",
          "echo multi \\\rline\r",
          "echo \"quote\rspans\"\r",
          "cat <<EOF\rheredoc body\rEOF\r",
          "echo cancelled\x03",
          "echo caf\xe9 'bytes'\r",
          "echo a-long-line with blanks that wraps past the sixty columns of the pane x\r"};
}

std::vector<std::string> fish_keys() {
  return {"echo 'o''ne'\r", "echo \"quote\rspans\"\r", "echo cancelled\x03",
          "if true\recho inside\rend\r",
          "echo a-long-line with blanks that wraps past the sixty columns of the pane x\r"};
}

std::vector<std::string> with(std::vector<std::string> keys,
                              std::initializer_list<std::string> more) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

const std::string kDebugTrap =
    "trap 'echo \"[dbg:$BASH_COMMAND]\" >/dev/null; [[ $BASH_COMMAND != __quorvane* ]] || "
    "echo TRAP-SAW-INTEGRATION' DEBUG\n";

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
};

void PrintTo(const ShellSetup& s, std::ostream* os) { *os << s.name; }

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at = text.find(sep); at != std::string::npos; at = text.find(sep, start)) {
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// The history the shell wrote with `judge_command`, oldest first.
std::vector<std::string> shell_history(Judge judge, const std::string& text) {
  std::vector<std::string> entries;
  if (judge == Judge::kBash) {
    // Each entry follows its "#<time>" line.
    for (const auto& line : split(text, '\n')) {
      if (line.size() > 1 && line[0] == '#' &&
          line.find_first_not_of("0123456789", 1) == std::string::npos)
        entries.emplace_back();
      else if (!entries.empty())
        entries.back() += (entries.back().empty() ? "" : "\n") + line;
    }
  } else {
    entries = split(text, '\0');
    if (judge == Judge::kFish) std::reverse(entries.begin(), entries.end());
  }
  std::vector<std::string> kept;
  for (auto& e : entries) {
    const auto command = std::string(runtime::trim(runtime::lossy_utf8(e)));
    if (command.find("qv-judge") == std::string::npos && !command.empty() && command.front() != ' ')
      kept.push_back(command);
  }
  return kept;
}

std::string judge_command(Judge judge, const fs::path& file) {
  const std::string part = file.string() + ".part";
  switch (judge) {
    case Judge::kBash:
      return " HISTTIMEFORMAT=%s history -w " + part + "; mv " + part + " " + file.string() + "\r";
    case Judge::kZsh:
      return " for i in ${(onk)history}; do printf '%s\\0' \"$history[$i]\"; done > " + part +
             "; mv " + part + " " + file.string() + "\r";
    case Judge::kFish:
      return " history --null > " + part + "; mv " + part + " " + file.string() + "\r";
  }
  return "";
}

class ShellSetups : public ::testing::TestWithParam<ShellSetup> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quorvane-setups-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    for (const auto& [name, text] : GetParam().files) write_file(root_ / "home" / name, text);
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "work");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST_P(ShellSetups, EveryRowIsWhatTheShellKept) {
  const ShellSetup& setup = GetParam();
  HostProcess host({{"SHELL", setup.shell},
                    {"HOME", (root_ / "home").string()},
                    {"XDG_CONFIG_HOME", (root_ / "home/.config").string()},
                    {"XDG_DATA_HOME", (root_ / "home/.local/share").string()},
                    {"LANG", "C.UTF-8"},
                    {"QUORVANE_DATA_DIR", (root_ / "data").string()}});
  HostLines lines(host);
  int id = 0;
  const int ch = 7;
  host.send_line(
      R"({"id":)" + std::to_string(++id) +
      R"(,"cmd":"create_session","args":{"workspaceId":"ws","cols":60,"rows":24,"cwd":")" +
      (root_ / "work").string() + R"(","command":null,"envVars":null,"onEvent":{"__channel":7}}})");
  const auto pane = pane_of(lines.answer(id));
  ASSERT_FALSE(pane.empty());
  host.send_line(R"({"id":)" + std::to_string(++id) +
                 R"(,"cmd":"signal_channel_ready","args":{"paneId":")" + pane + R"("}})");
  const auto prompts = [&] {
    const std::string out = lines.output(ch);
    std::size_t n = 0;
    for (auto at = out.find("\x1b]133;B"); at != std::string::npos;
         at = out.find("\x1b]133;B", at + 1))
      ++n;
    return n;
  };
  ASSERT_TRUE(lines.wait_until([&] { return prompts() > 0; }, 30s)) << lines.output(ch);
  std::this_thread::sleep_for(200ms);  // past the start-up redraw
  const auto type = [&](const std::string& keys) {
    host.send_line(R"({"id":)" + std::to_string(++id) +
                   R"(,"cmd":"write_session","args":{"paneId":")" + pane + R"(","data":)" +
                   bytes_json(keys) + "}}");
  };
  for (const auto& keys : setup.keys) {
    const std::size_t before = prompts();
    type(keys);
    // A command is done once a prompt follows it; a cancelled line or a
    // nested shell's lines bring none of the pane's own marks.
    lines.wait_until([&] { return prompts() > before; }, 3s);
  }
  const fs::path judged = root_ / "qv-judge";
  type(judge_command(setup.judge, judged));
  ASSERT_TRUE(lines.wait_until([&] { return fs::exists(judged); }, 20s)) << lines.output(ch);
  const auto expected = shell_history(setup.judge, read_file(judged));
  ASSERT_FALSE(expected.empty());

  std::vector<std::string> found;
  std::string answer;
  const bool settled = lines.wait_until([&] {
    host.send_line(
        R"({"id":)" + std::to_string(++id) +
        R"(,"cmd":"search_history","args":{"query":"","scope":{"kind":"global"},"limit":200}})");
    answer = lines.answer(id).value_or("");
    auto v = json::parse(answer);
    if (!v || !(*v)["ok"].is_array()) return false;
    found.clear();
    for (const auto& e : (*v)["ok"]) found.insert(found.begin(), e["command"].get<std::string>());
    return found == expected;
  });
  EXPECT_TRUE(settled) << answer << "\n" << lines.output(ch);
  EXPECT_EQ(found, expected);
  const std::string screen = lines.output(ch);
  for (const auto& text : setup.never_shown)
    EXPECT_EQ(screen.find(text), std::string::npos) << text << "\n" << screen;
  EXPECT_EQ(screen.find("\x1b]6973;"), std::string::npos) << "the command text reached the screen";
}

INSTANTIATE_TEST_SUITE_P(Setups, ShellSetups, ::testing::ValuesIn(kSetups),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane::shell_setups_test
