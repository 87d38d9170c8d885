// The file and set-up detection commands, and the model's built-in file
// tools, as the interface calls them through the host.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host_calls.hpp"
#include "host_process.hpp"
#include "json/json.hpp"

namespace quorvane {
namespace {

using testing::answer;
using testing::call;
using testing::HostProcess;

// Replies are compared as whole text, so key order and spacing count as part of the wire form. The
// requests build on each other: the folder made by request 1 receives the package.json of request
// 2, which request 3 reads back and request 5 detects.
TEST(HostFiles, WriteReadCreateAndDetectInTheInterfacesWireForm) {
  HostProcess host;
  const std::filesystem::path project = host.data_dir() + "/project";
  const std::string folder = project.string();

  EXPECT_EQ(answer(host, testing::request(1, "create_directory", {{"path", folder + "/src/lib"}})),
            R"({"id":1,"ok":null})");
  const std::string file = folder + "/package.json";
  EXPECT_EQ(answer(host, testing::request(2, "write_file",
                                          {{"path", file}, {"content", "{\"a\":\"\u00e9\"}\n"}})),
            R"({"id":2,"ok":null})");
  // The expected text is a raw string, so its backslashes belong to the JSON: quotes and the line
  // feed come back escaped, while é comes back as plain UTF-8.
  EXPECT_EQ(answer(host, testing::request(3, "read_file", {{"path", file}})),
            R"({"id":3,"ok":"{\"a\":\"é\"}\n"})");
  // A relative path is refused outright, not resolved against some current folder.
  EXPECT_EQ(answer(host, testing::request(4, "read_file", {{"path", "package.json"}})),
            R"({"id":4,"err":"Path must be absolute"})");

  EXPECT_EQ(answer(host, testing::request(5, "detect_setup", {{"projectPath", folder}})),
            R"({"id":5,"ok":[{"category":"package-manager","priority":"recommended",)"
            R"("title":"Node.js project detected","description":"Install Node.js dependencies",)"
            R"("action":"npm install"}]})");
  // The src folder holds only lib. The package.json one level up must not count, so the answer is
  // an empty list and not an error.
  EXPECT_EQ(answer(host, testing::request(6, "detect_setup", {{"projectPath", folder + "/src"}})),
            R"({"id":6,"ok":[]})");
}

// Saves as a user who may not write everything: the host runs as nobody when
// the tests run as root, else as the tests' own user without the case of a
// file owned by someone else.
TEST(HostFiles, ASaveKeepsPermissionsOwnersAndTheFile) {
  namespace fs = std::filesystem;
  const bool root = ::geteuid() == 0;
  if (root && !testing::runnable_by_others(testing::path_from_env("QUORVANE_TEST_HOST_PATH")))
    GTEST_SKIP() << "the host's folder lets no other user through";
  const uid_t uid = root ? 65534 : ::geteuid();
  const gid_t gid = root ? 65534 : ::getegid();
  HostProcess host({}, testing::path_from_env("QUORVANE_TEST_HOST_PATH"),
                   root ? std::optional(std::pair(uid, gid)) : std::nullopt);
  const fs::path home = host.data_dir() + "/home";
  // Content goes in before the mode is set, since without root a 0444 file could not be opened for
  // writing. The chown hands the file to the host's user; without root it names the owner the file
  // already has.
  const auto put = [&](const fs::path& p, fs::perms mode, bool theirs) {
    std::ofstream(p) << "on disk\n";
    fs::permissions(p, mode);
    if (!theirs) {
      EXPECT_EQ(::chown(p.c_str(), uid, gid), 0);
    }
  };
  const auto text = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  fs::create_directories(home / "locked");
  // Only home itself changes hands, as chown does not descend. Under root, the locked folder
  // therefore stays root's, and a save in it has to write into the existing file.
  EXPECT_EQ(::chown(home.c_str(), uid, gid), 0);
  put(home / "read-only.txt", fs::perms(0444), false);
  put(home / "locked/mine.txt", fs::perms(0644), false);  // in a folder the user may not write
  if (root) {
    // The host's user may write home but not this file. A save that replaced the file through its
    // folder would succeed, so the expected refusal rules that out.
    put(home / "root-rc", fs::perms(0644), true);
    put(home / "shared.txt", fs::perms(0666), true);
  }

  struct Case {
    fs::path file;
    // The part of the reply after the id, without braces: the first case becomes
    // {"id":1,"err":"..."}.
    std::string answer;
    bool saved;
  };
  std::vector<Case> cases = {
      {home / "read-only.txt", R"x("err":"Failed to write file: Permission denied (os error 13)")x",
       false},
      {home / "locked/mine.txt", R"("ok":null)", true},
  };
  if (root) {
    cases.push_back({home / "root-rc",
                     R"x("err":"Failed to write file: Permission denied (os error 13)")x", false});
    cases.push_back({home / "shared.txt", R"("ok":null)", true});
  }
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    struct stat before {};
    ASSERT_EQ(::stat(c.file.c_str(), &before), 0);
    const auto reply = answer(
        host,
        testing::request(++id, "write_file", {{"path", c.file.string()}, {"content", "saved\n"}}));
    EXPECT_EQ(reply, R"({"id":)" + std::to_string(id) + "," + c.answer + "}");
    EXPECT_EQ(text(c.file), c.saved ? "saved\n" : "on disk\n");
    struct stat after {};
    ASSERT_EQ(::stat(c.file.c_str(), &after), 0);
    // The same inode shows that the file was written in place; a new file renamed over it would
    // have another inode, and could have another owner or mode.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
  // Only mine.txt may remain, so no temporary file was left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(home / "locked"), fs::directory_iterator()), 1);
}

// Any folder named as the root was served: with "/" the tools returned
// /etc/passwd and /proc/self/environ.
TEST(HostFiles, ToolsServeOnlyTheRootsOfProjectsAndWorkspaces) {
  HostProcess host;
  namespace fs = std::filesystem;
  // Refusals quote the resolved root, so the expected texts need the canonical path, free of
  // symbolic links.
  const fs::path data = fs::canonical(host.data_dir());
  const fs::path project = data / "project";
  const fs::path worktree = data / "worktree";
  fs::create_directories(project);
  fs::create_directories(worktree);
  std::ofstream(project / "notes.txt") << "project notes";
  std::ofstream(worktree / "w.txt") << "worktree notes";
  const std::string canary = "CANARY-tool-root-5f1e";
  // This lies beside the project, within reach of any root that resolves to the data folder.
  std::ofstream(data / "secret.txt") << canary;

  const auto added = call(
      host,
      json::dump(testing::request(1, "add_project", {{"name", "p"}, {"path", project.string()}})));
  ASSERT_TRUE(added["ok"].is_object()) << json::dump(added);
  // The worktree's folder is made known through worktreeId, which is what lets the last case below
  // expect an answer from it.
  const auto workspace =
      call(host, json::dump(testing::request(2, "create_workspace",
                                             {{"projectId", added["ok"]["id"]},
                                              {"name", "w"},
                                              {"branch", "w"},
                                              {"worktreeId", worktree.string()}})));
  ASSERT_TRUE(workspace["ok"].is_object()) << json::dump(workspace);

  const auto refused = [](const std::string& root) {
    return "Workspace root '" + root +
           "' is not a project or workspace folder. Open a project in the sidebar so file tools "
           "know which workspace to use.";
  };
  struct Case {
    std::string cmd;
    std::string root;
    std::string path;
    json::Value expected;  // the answer's "ok", else its "err"
    bool ok;
  };
  // The root project/.. begins with a registered folder but resolves to its parent, so the refusal
  // names the parent. The last two cases show that registered roots still work.
  const Case cases[] = {
      {"tool_read_file", "/", "/etc/passwd", refused("/"), false},
      {"tool_read_file", "/", "/proc/self/environ", refused("/"), false},
      {"tool_list_directory", "/", "etc", refused("/"), false},
      {"tool_read_file", data.string(), "secret.txt", refused(data.string()),
       false},  // holds the project
      {"tool_read_file", (project / "..").string(), "secret.txt", refused(data.string()), false},
      {"tool_read_file", project.string(), "notes.txt", "project notes", true},
      {"tool_read_file", worktree.string(), "w.txt", "worktree notes", true},
  };
  // Ids here start at 11, clear of the 1 and 2 used for the set-up.
  int id = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.root + " " + c.path);
    const auto reply =
        answer(host, testing::request(++id, c.cmd, {{"path", c.path}, {"workspaceRoot", c.root}}));
    auto parsed = json::parse(reply);
    ASSERT_TRUE(parsed) << reply;
    if (c.ok)
      EXPECT_EQ((*parsed)["ok"]["content"], c.expected) << reply;
    else
      EXPECT_EQ((*parsed)["err"], c.expected) << reply;
    // The whole reply is searched, not just its err, so file content carried in another field
    // would also be caught.
    if (!c.ok) {
      for (const char* leak : {"root:", "QUORVANE_DATA_DIR", "passwd", canary.c_str()})
        EXPECT_EQ(reply.find(leak), std::string::npos) << leak;
    }
  }
}

}  // namespace
}  // namespace quorvane
