/*
 * Checks the command table as data, then through one real dispatch. The first two tests compare
 * the rows' names and modes with fixed expectations, so a change to the sync or no-call commands
 * must be repeated here. The last test sends a call through a Dispatcher and reads the answer back
 * from a RecordingShell.
 */
#include "bridge/catalogue.hpp"

#include <gtest/gtest.h>

#include <set>

#include "bridge/dispatcher.hpp"
#include "recording_shell.hpp"

namespace quorvane::bridge {
namespace {

TEST(Catalogue, NamesAreUniqueAndInTheirLengthRange) {
  const auto table = command_table();
  ASSERT_EQ(table.size(), 128u);
  std::set<std::string_view> names;
  for (const auto& row : table) {
    // insert().second is false when the name is already in the set, so the later of two equal rows
    // is the one reported.
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_GE(row.name.size(), 4u);
    EXPECT_LE(row.name.size(), 36u);
  }
  EXPECT_EQ(table.front().name, "ping");
  EXPECT_EQ(table.back().name, "apply_update");
}

TEST(Catalogue, ModesOfTheSpecialCommands) {
  std::set<std::string_view> sync, no_call;
  for (const auto& row : command_table()) {
    if (row.mode == Mode::kSync) sync.insert(row.name);
    if (row.mode == Mode::kNoCall) no_call.insert(row.name);
  }
  // Whole sets are compared, so an extra sync command fails the test just as a missing one does.
  EXPECT_EQ(sync, (std::set<std::string_view>{"ping", "get_username", "get_pending_update", "postpone_update"}));
  EXPECT_EQ(no_call, (std::set<std::string_view>{"detect_shell", "get_codex_oauth_status",
                                                 "delete_codex_oauth_tokens", "list_system_fonts"}));
}

TEST(Catalogue, CommandsNotBuiltYetSaySo) {
  auto shell = std::make_shared<testing::RecordingShell>();
  Dispatcher d(command_table(), App(shell, std::make_shared<ManagedState>()),
               std::make_shared<runtime::TaskPool>());
  // The row exists, so invoke accepts the call; the refusal arrives as the answer, not as a failed
  // lookup.
  Call c{"git_commit", json::Value::object(), shell->reply("git_commit", 1)};
  ASSERT_TRUE(d.invoke(c));
  EXPECT_EQ(shell->wait_answer(1).json, R"("command git_commit is not available yet")");
}

}  // namespace
}  // namespace quorvane::bridge
