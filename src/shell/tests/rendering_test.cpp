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

// GDK, WebKit and the web process started meanwhile see the switches;
// afterwards the environment is as it was, so a shell started later gets
// the user's own values or none.
TEST(Rendering, GlSwitchesAreUndoneWhenTheyEnd) {
  const char* const names[] = {"GDK_GL", "WEBKIT_DISABLE_DMABUF_RENDERER"};
  const char* const during[] = {"disable", "1"};
  // Puts the test run's own variables back at the end.
  const GlOff keep_outer;
  const std::optional<std::string> cases[] = {std::nullopt, "gles", "", "0", "\xff--disable *"};
  for (const auto& before : cases) {
    for (const char* name : names) {
      if (before) {
        ::setenv(name, before->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
    {
      const GlOff off;
      for (int i = 0; i < 2; ++i) {
        const char* seen = std::getenv(names[i]);
        EXPECT_STREQ(seen != nullptr ? seen : "(unset)", during[i]) << names[i];
      }
    }
    for (const char* name : names) {
      const char* after = std::getenv(name);
      EXPECT_EQ(after != nullptr ? std::optional<std::string>(after) : std::nullopt, before)
          << name << " " << (before ? *before : "(unset)");
    }
  }
}

}  // namespace
}  // namespace quorvane::shell
