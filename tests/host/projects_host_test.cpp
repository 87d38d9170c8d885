// The project commands as the interface calls them through the host.

#include <gtest/gtest.h>

#include "host_calls.hpp"
#include "host_process.hpp"
#include "json/json.hpp"

namespace quorvane {
namespace {

using testing::call;
using testing::HostProcess;

// Two tests each start a host of their own and drive it through JSON request lines, the first over
// projects and the second over workspaces. The ids the host hands out in its early answers are
// spliced into the later requests, so the calls in a test cannot be reordered. Fixed answers are
// compared as whole text, which also pins their key order, while answers holding an id are checked
// field by field.
TEST(HostProjects, AddReorderRenameAndListInTheInterfacesWireForm) {
  HostProcess host;
  const auto a = call(host, R"({"id":1,"cmd":"add_project","args":{"name":"a","path":"/src/a"}})");
  const auto b = call(host, R"({"id":2,"cmd":"add_project","args":{"name":"b","path":"/src/b"}})");
  ASSERT_TRUE(a.contains("ok")) << a.dump();
  EXPECT_EQ(a["ok"]["main_repo_path"], "/src/a");
  EXPECT_EQ(a["ok"]["tab_order"], 0);
  EXPECT_EQ(b["ok"]["tab_order"], 1);
  const std::string ida = a["ok"]["id"], idb = b["ok"]["id"];

  // Names b before a, the reverse of the tab_order 0 and 1 given on adding; the listing below must
  // follow it.
  EXPECT_EQ(call(host, R"({"id":3,"cmd":"reorder_projects","args":{"projectIds":[")" + idb +
                           R"(",")" + ida + R"("]}})")
                .dump(),
            R"({"id":3,"ok":null})");
  EXPECT_EQ(call(host, R"({"id":4,"cmd":"rename_project","args":{"projectId":")" + ida +
                           R"(","name":" "}})")
                .dump(),
            R"({"id":4,"err":"Project name cannot be empty"})");
  // The blanks around the name are dropped before it is kept: " A " is listed as "A", and " "
  // alone counted as empty above.
  EXPECT_EQ(call(host, R"({"id":5,"cmd":"rename_project","args":{"projectId":")" + ida +
                           R"(","name":" A "}})")
                .dump(),
            R"({"id":5,"ok":true})");

  const auto listed = call(host, R"({"id":6,"cmd":"list_projects"})");
  ASSERT_EQ(listed["ok"].size(), 2u) << listed.dump();
  EXPECT_EQ(listed["ok"][0]["name"], "b");
  EXPECT_EQ(listed["ok"][1]["name"], "A");
  EXPECT_EQ(
      call(host, R"({"id":7,"cmd":"remove_project","args":{"projectId":")" + idb + R"("}})").dump(),
      R"({"id":7,"ok":true})");
}

TEST(HostProjects, WorkspacesInTheInterfacesWireForm) {
  HostProcess host;
  const auto w = call(
      host,
      R"({"id":1,"cmd":"create_workspace","args":{"projectId":"p","name":"f","branch":"f","worktreeId":"/src/f"}})");
  ASSERT_TRUE(w.contains("ok")) << w.dump();
  EXPECT_EQ(w["ok"]["worktree_id"], "/src/f");
  // Without worktreeId the call still succeeds, and the field comes back as null instead of being
  // left out.
  const auto plain =
      call(host,
           R"({"id":2,"cmd":"create_workspace","args":{"projectId":"p","name":"m","branch":"m"}})");
  EXPECT_TRUE(plain["ok"]["worktree_id"].is_null()) << plain.dump();
  const std::string id = w["ok"]["id"];
  const auto switched =
      call(host, R"({"id":3,"cmd":"switch_workspace","args":{"workspaceId":")" + id + R"("}})");
  EXPECT_EQ(switched["ok"]["id"], id);
  EXPECT_EQ(call(host, R"({"id":4,"cmd":"switch_workspace","args":{"workspaceId":"x"}})").dump(),
            R"({"id":4,"err":"Workspace not found: x"})");
  // Both workspaces count under "p", though no project of that id was added here.
  EXPECT_EQ(call(host, R"({"id":5,"cmd":"list_workspaces","args":{"projectId":"p"}})")["ok"].size(),
            2u);
}

}  // namespace
}  // namespace quorvane
