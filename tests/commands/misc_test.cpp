#include "commands/misc.hpp"

#include <gtest/gtest.h>

namespace quorvane::commands {
namespace {

TEST(UserName, EnvironmentThenPasswordDatabase) {
  auto named = [] { return std::optional<std::string>("pwuser"); };
  auto none = [] { return std::optional<std::string>(); };
  auto broken = [] { return std::optional<std::string>("\xff"); };
  EXPECT_EQ(username_from("alice", named), "alice");
  EXPECT_EQ(username_from("", named), "");  // set but empty still counts
  EXPECT_EQ(username_from(nullptr, named), "pwuser");
  EXPECT_EQ(username_from("\xc3(", named), "pwuser");  // not UTF-8
  EXPECT_EQ(username_from(nullptr, none), "");
  EXPECT_EQ(username_from(nullptr, broken), "");
  EXPECT_FALSE(get_username().empty());  // the test runs as some user
}

TEST(LocalServerPort, EmptyUntilTheServerStoresItsPort) {
  auto state = app::make_app_state({});
  auto before = get_local_server_port(bridge::Managed(state));
  ASSERT_TRUE(before);
  EXPECT_FALSE(*before);
  **state->server_port.lock() = 43123;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(*get_local_server_port(bridge::Managed(state)), 43123);
}

}  // namespace
}  // namespace quorvane::commands
