#include "commands/builtin_tools.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>

#include "support/log_capture.hpp"

namespace quorvane::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A workspace folder beside a folder outside it.
class BuiltinTools : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "quorvane-tools-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    base_ = fs::canonical(templ);
    ws_ = base_ / "ws";
    fs::create_directories(ws_ / "sub");
    fs::create_directories(base_ / "ws2");
    write(base_ / "ws2" / "secret.txt", "outside");
    write(base_ / "outside.txt", "outside");
  }
  void TearDown() override { fs::remove_all(base_); }
  static void write(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  Result<ToolReadFileResult> read(const std::string& path) {
    return read_tool_file(path, ws_.string(), known());
  }
  ToolRoots known() const { return {ws_}; }

  fs::path base_, ws_;
  quorvane::testing::LogCapture log_{"quorvane_lib::commands::ai"};
};

TEST_F(BuiltinTools, ReadsUpToTheLimit) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string error;  // empty: read
    bool truncated = false;
    std::size_t kept = 0;
  };
  std::string split_char(kToolReadLimit - 1, 'a');
  split_char += "\xC3\xA9";  // é across the limit
  split_char += std::string(1000, 'b');
  const std::string utf8_error = "Built-in read_file only supports UTF-8 text files.";
  const Case cases[] = {
      {"exact.txt", std::string(kToolReadLimit, 'x'), "", false, kToolReadLimit},
      {"over.txt", std::string(kToolReadLimit + 1, 'x'), "", true, kToolReadLimit},
      {"big.txt", std::string(3 * kToolReadLimit, 'x'), "", true, kToolReadLimit},
      {"empty.txt", "", "", false, 0},
      {"nul.txt", std::string("a\0b", 3), "", false, 3},
      {"bom.txt", "\xEF\xBB\xBFhi\r\n", "", false, 7},
      {"split.txt", split_char, utf8_error},
      {"latin1.txt", "caf\xE9", utf8_error},
      {"utf16.txt", std::string("\xFF\xFEh\0i\0", 6), utf8_error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(ws_ / c.name, c.bytes);
    auto r = read(c.name);
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text, c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->truncated, c.truncated);
    EXPECT_EQ(r->bytes_read, c.kept);
    EXPECT_EQ(r->content, c.bytes.substr(0, c.kept));
  }
  EXPECT_TRUE(log_.contains("[tool] name=read_file called bytes=262144"));
}

TEST_F(BuiltinTools, PathGuard) {
  write(ws_ / "sub" / "in.txt", "in");
  fs::create_symlink(base_ / "outside.txt", ws_ / "link_out");
  fs::create_symlink(ws_ / "sub" / "in.txt", ws_ / "link_in");
  const std::string root = ws_.string();
  const std::string escapes = "' escapes workspace boundary '" + root + "' and cannot be accessed.";
  struct Case {
    std::string path;
    std::string result;  // the content, or the error
  };
  const Case cases[] = {
      {"sub/in.txt", "in"},
      {(ws_ / "sub" / "in.txt").string(), "in"},
      {"sub/../sub/./in.txt", "in"},
      {"link_in", "in"},
      {(base_ / "outside.txt").string(), "Path '" + (base_ / "outside.txt").string() + escapes},
      {"../outside.txt", "Path '" + (base_ / "outside.txt").string() + escapes},
      {"../ws2/secret.txt", "Path '" + (base_ / "ws2" / "secret.txt").string() + escapes},
      {"link_out", "Path '" + (base_ / "outside.txt").string() + escapes},
      {"", "Built-in read_file requires a file path."},
      {"sub", "Built-in read_file requires a file path."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = read(c.path);
    EXPECT_EQ(r ? r->content : r.error().text, c.result);
  }
  EXPECT_TRUE(log_.contains("[tool] name=path_guard path_escape rejected path=" +
                            (base_ / "outside.txt").string() + " root=" + root));

  auto missing = read("nope.txt");
  EXPECT_TRUE(missing.error().text.starts_with("Path not found in workspace '" + root + "': "))
      << missing.error().text;
  // Outside and missing: not found, not an escape.
  EXPECT_TRUE(read("../nope.txt").error().text.starts_with("Path not found in workspace '"));
  for (const std::optional<std::string>& bad :
       {std::optional<std::string>(""), std::optional<std::string>("/no/such")})
    EXPECT_TRUE(read_tool_file("x", bad, known()).error().text.starts_with(
        "Failed to resolve workspace root for built-in tools: "));
  // No root given: refused, never the home folder.
  EXPECT_EQ(read_tool_file("x", std::nullopt, known()).error().text,
            "No workspace is open. Open a project in the sidebar so file tools know which "
            "workspace to use.");
  EXPECT_EQ(list_tool_directory("", std::nullopt, known()).error().text,
            "No workspace is open. Open a project in the sidebar so file tools know which "
            "workspace to use.");
}

// Any existing folder served as the root, "/" included.
TEST_F(BuiltinTools, RootMustBeAKnownFolder) {
  write(ws_ / "in.txt", "in");
  fs::create_directory_symlink(ws_, base_ / "ws_link");
  const auto refused = [](const fs::path& root) {
    return "Workspace root '" + root.string() +
           "' is not a project or workspace folder. Open a project in the sidebar so file tools "
           "know which workspace to use.";
  };
  struct Case {
    std::string root;
    std::string path;
    std::string result;  // the content, or the error
  };
  const Case cases[] = {
      {ws_.string(), "in.txt", "in"},
      {(ws_ / ".").string(), "in.txt", "in"},
      {(base_ / "ws_link").string(), "in.txt", "in"},  // the same folder through a link
      {"/", "/etc/passwd", refused("/")},
      {"/proc/self", "environ", refused(fs::canonical("/proc/self"))},
      {base_.string(), "ws/in.txt", refused(base_)},      // around a known folder
      {(ws_ / "sub").string(), "../in.txt", refused(ws_ / "sub")},  // inside one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    auto r = read_tool_file(c.path, c.root, known());
    EXPECT_EQ(r ? r->content : r.error().text, c.result);
  }
  EXPECT_EQ(list_tool_directory("", "/", known()).error().text, refused("/"));
  EXPECT_EQ(read_tool_file("in.txt", ws_.string(), {}).error().text, refused(ws_));
  EXPECT_TRUE(log_.contains("[tool] name=path_guard unknown_root rejected root=/"));
}

TEST_F(BuiltinTools, NeverBlocksOnAFifo) {
  ASSERT_EQ(::mkfifo((ws_ / "pipe").c_str(), 0600), 0);
  auto r = std::async(std::launch::async, [&] { return read("pipe"); });
  ASSERT_EQ(r.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(r.get().error().text, "Built-in read_file requires a file path.");
}

TEST_F(BuiltinTools, ListsSortedByBytes) {
  for (const char* name : {"b.txt", "C", "a.txt", "B2"}) write(ws_ / name, "12345");
  fs::create_directories(ws_ / "ab");
  fs::create_directory_symlink(ws_ / "sub", ws_ / "zlink");
  write(ws_ / "bad\xFFname", "");
  auto r = list_tool_directory("", ws_.string(), known());
  ASSERT_TRUE(r) << r.error().text;
  std::vector<std::string> names;
  for (const auto& e : r->entries) names.push_back(e.name + ":" + e.kind);
  EXPECT_EQ(names,
            (std::vector<std::string>{"B2:file", "C:file", "a.txt:file", "ab:dir", "b.txt:file",
                                      "bad\xEF\xBF\xBDname:file", "sub:dir", "zlink:file"}));
  EXPECT_EQ(r->entries[0].size, 5u);
  EXPECT_EQ(r->entries.back().size, (ws_ / "sub").string().size());  // the link's own size

  EXPECT_TRUE(list_tool_directory("sub", ws_.string(), known())->entries.empty());
  EXPECT_EQ(list_tool_directory("C", ws_.string(), known()).error().text,
            "Built-in list_directory requires a directory path.");
  EXPECT_TRUE(
      list_tool_directory("..", ws_.string(), known()).error().text.find("escapes workspace boundary") !=
      std::string::npos);
}

}  // namespace
}  // namespace quorvane::commands
