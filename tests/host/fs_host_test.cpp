// Listing, tree, both searches, the icon and a watch as the interface calls
// them through the host, in the wire form it reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host_calls.hpp"
#include "host_process.hpp"
#include "json/json.hpp"

namespace quorvane {
namespace {

using testing::answer;
using testing::HostProcess;

void write(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

TEST(HostFs, ListSearchIconAndWatchInTheInterfacesWireForm) {
  HostProcess host;
  const std::string root = std::filesystem::canonical(host.data_dir()).string() + "/proj";
  write(root + "/src/main.c", "int main;\n// TODO here\n");
  write(root + "/public/logo.svg", "<svg/>");
  write(root + "/.env", "SECRET=1\n");

  EXPECT_EQ(answer(host, testing::request(1, "list_directory", {{"path", root}})),
            R"({"id":1,"ok":[{"name":"public","path":")" + root + R"(/public","is_dir":true,"git_status":null},)"
            R"({"name":"src","path":")" + root + R"(/src","is_dir":true,"git_status":null}]})");
  EXPECT_EQ(answer(host, testing::request(2, "list_project_tree", {{"projectPath", root}, {"repoPath", nullptr}})),
            R"({"id":2,"ok":[{"relative_path":"public","path":")" + root + R"(/public","is_dir":true,"git_status":null},)"
            R"({"relative_path":"public/logo.svg","path":")" + root + R"(/public/logo.svg","is_dir":false,"git_status":null},)"
            R"({"relative_path":"src","path":")" + root + R"(/src","is_dir":true,"git_status":null},)"
            R"({"relative_path":"src/main.c","path":")" + root + R"(/src/main.c","is_dir":false,"git_status":null}]})");
  EXPECT_EQ(answer(host, testing::request(3, "ripgrep_search", {{"root", root}, {"query", "todo"}, {"caseSensitive", false}})),
            R"({"id":3,"ok":[{"path":")" + root + R"(/src/main.c","line_number":2,"text":"// TODO here"}]})");
  EXPECT_EQ(answer(host, testing::request(4, "file_name_search", {{"root", root}, {"query", "MAIN"}, {"maxResults", 5}})),
            R"({"id":4,"ok":[{"path":")" + root + R"(/src/main.c","relative_path":"src/main.c"}]})");
  EXPECT_EQ(answer(host, testing::request(5, "ripgrep_search", {{"root", root}, {"query", ""}, {"caseSensitive", true}})),
            R"({"id":5,"err":"Search query cannot be empty"})");
  EXPECT_EQ(answer(host, testing::request(6, "detect_project_icon", {{"projectPath", root}})),
            R"({"id":6,"ok":")" + root + R"(/public/logo.svg"})");

  EXPECT_EQ(answer(host, testing::request(7, "start_watching", {{"path", root}})), R"({"id":7,"ok":null})");
  write(root + "/src/new.c", "x");
  const auto event = host.read_line();
  ASSERT_TRUE(event);
  EXPECT_EQ(*event, R"({"event":"fs:changed","payload":[")" + root + R"(/src/new.c"]})");
  EXPECT_EQ(answer(host, testing::request(8, "stop_watching", {{"path", root}})), R"({"id":8,"ok":null})");
  EXPECT_EQ(answer(host, testing::request(9, "start_watching", {{"path", root + "/src/main.c"}})),
            R"({"id":9,"err":"Path is not a directory: )" + root + R"(/src/main.c"})");
}

}  // namespace
}  // namespace quorvane
