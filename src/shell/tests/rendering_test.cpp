#include "shell/rendering.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace quorvane::shell {
namespace {

namespace fs = std::filesystem;

TEST(Rendering, OnlyARenderNodeCountsAsAGpu) {
  const fs::path root =
      fs::path(::testing::TempDir()) / ("quorvane-dri-" + std::to_string(::getpid()));
  struct Case {
    const char* name;
    std::vector<std::string> nodes;
    bool gpu;
  };
  const Case cases[] = {
      {"empty", {}, false},
      {"display node only", {"card0"}, false},
      {"display and render node", {"card0", "renderD128"}, true},
      {"render node alone", {"renderD129"}, true},
      {"a look-alike name", {"card0-renderD128"}, false},
  };
  for (const auto& c : cases) {
    fs::remove_all(root);
    fs::create_directories(root);
    for (const auto& node : c.nodes) std::ofstream(root / node) << "";
    EXPECT_EQ(has_render_node(root), c.gpu) << c.name;
  }
  fs::remove_all(root);
  EXPECT_FALSE(has_render_node(root)) << "no folder at all";
}

}  // namespace
}  // namespace quorvane::shell
