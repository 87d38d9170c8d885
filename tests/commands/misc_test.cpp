#include "commands/misc.hpp"

#include <gtest/gtest.h>

namespace quorvane::commands {
namespace {

TEST(UserName, UsernameThenUserThenNothing) {
  struct Case {
    const char* username;
    const char* user;
    const char* expected;
  } cases[] = {
      {"ann", "alice", "ann"},      {nullptr, "alice", "alice"},
      {"", "alice", ""},            // set but empty still counts
      {"\xc3(", "alice", "alice"},  // not UTF-8
      {nullptr, "\xff", ""},        {nullptr, nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(username_from(c.username, c.user), c.expected);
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
