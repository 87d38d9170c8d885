// The file and set-up detection commands as the interface calls them through
// the host.

#include <gtest/gtest.h>

#include <filesystem>

#include "host_calls.hpp"
#include "host_process.hpp"
#include "json/json.hpp"

namespace quorvane {
namespace {

using testing::answer;
using testing::HostProcess;

TEST(HostFiles, WriteReadCreateAndDetectInTheInterfacesWireForm) {
  HostProcess host;
  const std::filesystem::path project = host.data_dir() + "/project";
  const std::string folder = project.string();

  EXPECT_EQ(answer(host, testing::request(1, "create_directory", {{"path", folder + "/src/lib"}})),
            R"({"id":1,"ok":null})");
  const std::string file = folder + "/package.json";
  EXPECT_EQ(
      answer(host, testing::request(2, "write_file", {{"path", file}, {"content", "{\"a\":\"\u00e9\"}\n"}})),
      R"({"id":2,"ok":null})");
  EXPECT_EQ(answer(host, testing::request(3, "read_file", {{"path", file}})),
            R"({"id":3,"ok":"{\"a\":\"é\"}\n"})");
  EXPECT_EQ(answer(host, testing::request(4, "read_file", {{"path", "package.json"}})),
            R"({"id":4,"err":"Path must be absolute"})");

  EXPECT_EQ(answer(host, testing::request(5, "detect_setup", {{"projectPath", folder}})),
            R"({"id":5,"ok":[{"category":"package-manager","priority":"recommended",)"
            R"("title":"Node.js project detected","description":"Install Node.js dependencies",)"
            R"("action":"npm install"}]})");
  EXPECT_EQ(answer(host, testing::request(6, "detect_setup", {{"projectPath", folder + "/src"}})),
            R"({"id":6,"ok":[]})");
}

}  // namespace
}  // namespace quorvane
