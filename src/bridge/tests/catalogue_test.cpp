#include "bridge/catalogue.hpp"

#include <gtest/gtest.h>

#include <set>

#include "bridge/dispatcher.hpp"
#include "recording_shell.hpp"

namespace quorvane::bridge {
namespace {

// The catalogue's order, as the interface and its bindings rely on it.
const char* const kOrder[] = {
    "ping",
    "signal_channel_ready",
    "create_session",
    "write_session",
    "resize_session",
    "kill_session",
    "list_sessions",
    "get_session_scrollback",
    "detect_shell",
    "search_history",
    "insert_into_pane",
    "clear_history",
    "set_history_enabled",
    "get_git_status",
    "get_changes_status",
    "get_file_diff",
    "git_list_branches",
    "git_get_ahead_behind",
    "git_get_pr_status",
    "git_stage_file",
    "git_unstage_file",
    "git_stage_hunk",
    "git_stage_all",
    "git_unstage_all",
    "git_commit",
    "git_push",
    "git_pull",
    "git_fetch",
    "git_create_branch",
    "git_switch_branch",
    "git_delete_branch",
    "git_rename_branch",
    "git_discard_file",
    "git_discard_all_unstaged",
    "get_file_patch_with_base",
    "get_file_diff_with_base",
    "git_clear_status_cache",
    "git_create_pr",
    "git_merge_pr",
    "start_watching",
    "stop_watching",
    "get_local_server_port",
    "list_projects",
    "add_project",
    "reorder_projects",
    "rename_project",
    "remove_project",
    "list_workspaces",
    "create_workspace",
    "delete_workspace_cmd",
    "switch_workspace",
    "create_directory",
    "create_workspace_with_worktree",
    "git_worktree_list",
    "git_worktree_add",
    "git_worktree_remove",
    "git_log_one",
    "git_clone",
    "list_directory",
    "list_project_tree",
    "read_file",
    "write_file",
    "ripgrep_search",
    "file_name_search",
    "detect_setup",
    "detect_project_icon",
    "get_process_metrics",
    "get_detected_ports",
    "save_session_state",
    "restore_session_state",
    "exit_app",
    "get_all_settings",
    "update_setting",
    "get_terminal_presets",
    "save_terminal_presets",
    "get_keybindings",
    "set_keybinding",
    "get_project_settings",
    "set_project_setting",
    "set_terminal_ai_enabled",
    "set_terminal_ai_auto_trigger",
    "set_terminal_completer_enabled",
    "set_terminal_completer_llm_source",
    "set_terminal_ai_provider",
    "set_terminal_ai_model",
    "set_terminal_ai_base_url",
    "set_terminal_ai_privacy_acknowledged",
    "get_telemetry_config",
    "set_telemetry_enabled",
    "set_provider_key",
    "get_provider_key_status",
    "delete_provider_key",
    "start_codex_oauth",
    "complete_codex_oauth",
    "get_codex_oauth_status",
    "delete_codex_oauth_tokens",
    "upsert_chat_session",
    "upsert_chat_message",
    "list_chat_messages",
    "chat_stream",
    "cancel_chat_stream",
    "tool_read_file",
    "tool_list_directory",
    "terminal_complete",
    "install_shell_integration",
    "terminal_suggest",
    "terminal_suggest_dynamic",
    "mcp_save_server",
    "mcp_remove_server",
    "mcp_list_servers",
    "mcp_get_server_stderr",
    "mcp_start_server",
    "mcp_stop_server",
    "mcp_list_tools",
    "mcp_call_tool",
    "load_editor_state",
    "save_editor_state",
    "list_system_fonts",
    "start_oauth",
    "handle_oauth_callback",
    "refresh_access_token",
    "get_auth_state",
    "sign_out",
    "get_username",
    "updater_ready",
    "get_pending_update",
    "postpone_update",
    "apply_update",
};

TEST(Catalogue, NamesInTheirOrder) {
  const auto table = command_table();
  ASSERT_EQ(table.size(), std::size(kOrder));
  for (std::size_t i = 0; i < table.size(); ++i)
    EXPECT_EQ(table[i].name, kOrder[i]) << "position " << i + 1;
}

TEST(Catalogue, NamesAreUniqueAndInTheirLengthRange) {
  const auto table = command_table();
  ASSERT_EQ(table.size(), 128u);
  std::set<std::string_view> names;
  for (const auto& row : table) {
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
  EXPECT_EQ(sync, (std::set<std::string_view>{"ping", "get_username", "get_pending_update",
                                              "postpone_update"}));
  EXPECT_EQ(no_call,
            (std::set<std::string_view>{"detect_shell", "get_codex_oauth_status",
                                        "delete_codex_oauth_tokens", "list_system_fonts"}));
}

// A command whose handler is not built yet says so, whatever it is sent,
// and ping is built.
TEST(Catalogue, CommandsNotBuiltYetSaySo) {
  auto shell = std::make_shared<testing::RecordingShell>();
  Dispatcher d(command_table(), App(shell, std::make_shared<ManagedState>()),
               std::make_shared<runtime::TaskPool>());
  int id = 0;
  std::vector<std::pair<int, std::string_view>> asked;
  for (const auto& row : command_table()) {
    if (row.available) continue;
    Call c{std::string(row.name), *json::parse(R"({"repoPath":5})"),
           shell->reply(std::string(row.name), ++id)};
    ASSERT_TRUE(d.invoke(c));
    asked.emplace_back(id, row.name);
  }
  EXPECT_FALSE(asked.empty());
  for (const auto& [n, name] : asked)
    EXPECT_EQ(shell->wait_answer(n).json,
              "\"command " + std::string(name) + " is not available yet\"");
  EXPECT_TRUE(command_table().front().available);  // ping
}

}  // namespace
}  // namespace quorvane::bridge
