#include "shell/rendering.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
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

// GDK, and the web process started meanwhile, see the switch; afterwards the
// environment is as it was, so a shell started later gets the user's own
// value or none.
TEST(Rendering, GdkGlSwitchIsUndoneWhenItEnds) {
  // Puts the test run's own variable back at the end.
  const GdkGlOff keep_outer;
  const std::optional<std::string> cases[] = {std::nullopt, "gles", "", "\xff--disable *"};
  for (const auto& before : cases) {
    if (before) {
      ::setenv("GDK_GL", before->c_str(), 1);
    } else {
      ::unsetenv("GDK_GL");
    }
    {
      const GdkGlOff off;
      const char* seen = std::getenv("GDK_GL");
      EXPECT_STREQ(seen != nullptr ? seen : "(unset)", "disable");
    }
    const char* after = std::getenv("GDK_GL");
    EXPECT_EQ(after != nullptr ? std::optional<std::string>(after) : std::nullopt, before)
        << (before ? *before : "(unset)");
  }
}

}  // namespace
}  // namespace quorvane::shell
