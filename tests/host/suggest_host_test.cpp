// Suggestions through the host as the interface asks for them: a command
// typed in a real bash, zsh or fish pane is offered back by terminal_suggest
// in that folder, and the installer writes the user's start-up file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "host_lines.hpp"
#include "host_process.hpp"
#include "json/json.hpp"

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

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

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

  fs::path root_;
};

TEST_P(SuggestHost, ATypedCommandIsOfferedBackInItsFolder) {
  HostProcess host(env());
  HostLines lines(host);
  int id = 0;
  host.send_line(
      R"({"id":)" + std::to_string(++id) +
      R"(,"cmd":"create_session","args":{"workspaceId":"ws","cols":60,"rows":24,"cwd":")" +
      work().string() + R"(","command":null,"envVars":null,"onEvent":{"__channel":7}}})");
  const auto pane = pane_of(lines.answer(id));
  host.send_line(R"({"id":)" + std::to_string(++id) +
                 R"(,"cmd":"signal_channel_ready","args":{"paneId":")" + pane + R"("}})");
  ASSERT_TRUE(lines.wait_until([&] { return lines.output(7).find("mine> ") != std::string::npos; }))
      << lines.output(7);
  // The quotes split the marker, so only the command's output matches.
  host.send_line(R"({"id":)" + std::to_string(++id) +
                 R"(,"cmd":"write_session","args":{"paneId":")" + pane + R"(","data":)" +
                 bytes_json("echo 'deploy''-now'\r") + "}}");
  ASSERT_TRUE(
      lines.wait_until([&] { return lines.output(7).find("deploy-now") != std::string::npos; }));

  const std::string typed = "echo 'dep";
  std::string answer;
  // The command is recorded once its next prompt has been printed.
  const bool offered = lines.wait_until([&] {
    host.send_line(
        R"({"id":)" + std::to_string(++id) + R"(,"cmd":"terminal_suggest","args":{"line":)" +
        json::dump(typed) + R"(,"cursor":)" + std::to_string(typed.size()) + R"(,"cwd":")" +
        work().string() + R"(","shell":")" + GetParam().path + R"(","paneId":")" + pane + R"("}})");
    answer = lines.answer(id).value_or("");
    auto v = json::parse(answer);
    if (!v || !(*v)["ok"].is_array()) return false;
    for (const auto& row : (*v)["ok"])
      if (row["value"] == "echo 'deploy''-now'" && row["source"] == "history" &&
          row["insert_start"] == 0 && row["insert_end"] == typed.size())
        return true;
    return false;
  });
  EXPECT_TRUE(offered) << answer;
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
       {"-git", "automake", "bpython", "bugpoint", "cmake", "debugedit", "git", "git-shell", "gitk",
        "gnupg", "ipython3", "make", "man", "manpath", "mawk", "npm", "nproc", "npx", "python3",
        "python3-config", "unpack200", "git\xff"}) {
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
                     R"(,"cmd":"terminal_suggest","args":{"line":")" + typed +
                     R"(","cursor":)" + std::to_string(typed.size()) + R"(,"cwd":")" +
                     (root / "work").string() +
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

}  // namespace
}  // namespace quorvane
