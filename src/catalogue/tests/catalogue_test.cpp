#include "catalogue/catalogue.hpp"

#include <gtest/gtest.h>

#include <set>

#include "bridge/dispatcher.hpp"
#include "recording_shell.hpp"

using quorvane::bridge::testing::RecordingShell;

namespace quorvane::catalogue {
using namespace bridge;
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
    "take_history_notice",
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
    "report_output_parsed",
};

TEST(Catalogue, NamesInTheirOrder) {
  const auto table = command_table();
  ASSERT_EQ(table.size(), std::size(kOrder));
  for (std::size_t i = 0; i < table.size(); ++i)
    EXPECT_EQ(table[i].name, kOrder[i]) << "position " << i + 1;
}

TEST(Catalogue, NamesAreUniqueAndInTheirLengthRange) {
  const auto table = command_table();
  ASSERT_EQ(table.size(), 130u);
  std::set<std::string_view> names;
  for (const auto& row : table) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_GE(row.name.size(), 4u);
    EXPECT_LE(row.name.size(), 36u);
  }
  EXPECT_EQ(table.front().name, "ping");
  EXPECT_EQ(table.back().name, "report_output_parsed");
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

class CatalogueCalls : public ::testing::Test {
 protected:
  RecordingShell::Answer call(const std::string& name, const char* args) {
    const int id = next_id_++;
    Call c{name, *json::parse(args), shell_->reply(name, id)};
    EXPECT_TRUE(dispatcher_.invoke(c)) << name;
    return shell_->wait_answer(id);
  }

  std::shared_ptr<RecordingShell> shell_ = std::make_shared<RecordingShell>();
  Dispatcher dispatcher_{command_table(), App(shell_, std::make_shared<ManagedState>()),
                         std::make_shared<runtime::TaskPool>()};
  int next_id_ = 1;
};

// A command whose handler is not built yet takes its arguments as the
// handler will, then says it is not available; sent nothing, it names its
// first required argument.
TEST_F(CatalogueCalls, PlannedCommandsDecodeThenSaySo) {
  const auto registry = build_registry();
  const auto table = command_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].available) continue;
    const auto& d = registry.commands[i];
    SCOPED_TRACE(d.name);
    std::string expected = "\"command " + d.name + " is not available yet\"";
    if (table[i].mode != Mode::kNoCall) {
      for (const auto& [name, type] : d.arguments) {
        if (type.kind == DataType::Kind::kOptional) continue;
        const std::string key = camel_case(name);
        expected = "\"" + invalid_args_text(key, d.name, missing_key_reason(d.name, key)) + "\"";
        break;
      }
    }
    EXPECT_EQ(call(d.name, "{}").json, expected);
  }
  EXPECT_TRUE(table.front().available);  // ping
}

// The argument forms of the catalogue, through its own rows.
TEST_F(CatalogueCalls, ArgumentsDecodeAsTheContractSays) {
  struct Case {
    const char* command;
    const char* args;
    const char* refusal;  // null: accepted
  } cases[] = {
      {"write_session", R"({"paneId":"p","data":[108,115,13]})", nullptr},
      {"write_session", R"({"paneId":"p","data":"ls\r"})",
       R"(invalid args `data` for command `write_session`: invalid type: string "ls\r", expected a sequence)"},
      {"create_session", R"({"workspaceId":"w","cols":80,"rows":24,"onEvent":{"__channel":1}})",
       nullptr},
      {"create_session",
       R"({"workspaceId":"w","cols":0,"rows":65535,"cwd":null,"command":null,"envVars":{},"onEvent":{"__channel":2}})",
       nullptr},
      {"create_session", R"({"workspaceId":"w","cols":65536,"rows":24,"onEvent":{"__channel":3}})",
       "invalid args `cols` for command `create_session`: invalid value: integer `65536`, expected "
       "u16"},
      {"create_session", R"({"workspaceId":"w","cols":-1,"rows":24,"onEvent":{"__channel":4}})",
       "invalid args `cols` for command `create_session`: invalid value: integer `-1`, expected "
       "u16"},
      {"create_session", R"({"workspaceId":"w","cols":80,"rows":24,"onEvent":5})",
       "invalid args `onEvent` for command `create_session`: invalid type: integer `5`, expected a "
       "channel "
       "reference {\"__channel\": N}"},
      {"search_history", R"({"query":"","scope":{"kind":"global"},"limit":0})", nullptr},
      {"search_history",
       R"({"query":"git","scope":{"kind":"directory","cwd":"/tmp"},"limit":5,"paneId":null})",
       nullptr},
      {"search_history", R"({"query":"","scope":{"kind":"global"},"limit":-1})",
       "invalid args `limit` for command `search_history`: invalid value: integer `-1`, expected "
       "u32"},
      {"search_history", R"({"query":"","scope":"global","limit":1})",
       "invalid args `scope` for command `search_history`: invalid type: string \"global\", "
       "expected internally "
       "tagged enum SearchScope"},
      {"git_merge_pr", R"({"repoPath":"/r","strategy":"Squash"})", nullptr},
      {"git_merge_pr", R"({"repoPath":"/r","strategy":"squash"})",
       "invalid args `strategy` for command `git_merge_pr`: unknown variant `squash`, expected one "
       "of `Squash`, "
       "`Merge`, `Rebase`"},
      {"get_file_diff_with_base",
       R"({"repoPath":"/r","filePath":"a","base":{"AgainstBase":"main"}})", nullptr},
      {"git_stage_hunk", R"({"repoPath":"/r","filePath":"a","hunkIndex":-1})",
       "invalid args `hunkIndex` for command `git_stage_hunk`: invalid value: integer `-1`, "
       "expected usize"},
      {"mcp_call_tool", R"({"serverId":"s","name":"t","toolArguments":"{}"})", nullptr},
      {"mcp_call_tool", R"({"serverId":"s","name":"t","toolArguments":{}})",
       "invalid args `toolArguments` for command `mcp_call_tool`: invalid type: map, expected a "
       "string"},
      {"chat_stream",
       R"({"streamId":"s","provider":"anthropic","model":"m","system":"","messages":[],"onEvent":{"__channel":6}})",
       "invalid args `tools` for command `chat_stream`: command chat_stream missing required key "
       "tools"},
      {"chat_stream",
       R"({"streamId":"s","provider":"anthropic","model":"m","system":null,"messages":[],"tools":[],"onEvent":{"__channel":7}})",
       "invalid args `system` for command `chat_stream`: invalid type: null, expected a string"},
      {"terminal_suggest", R"({"line":"git ch","cursor":6,"cwd":"/","shell":"bash"})", nullptr},
      {"terminal_suggest", R"({"line":"","cursor":-1,"cwd":"/","shell":"bash"})",
       "invalid args `cursor` for command `terminal_suggest`: invalid value: integer `-1`, "
       "expected u32"},
      {"ripgrep_search", R"({"root":"/","query":"x","caseSensitive":false,"maxResults":null})",
       nullptr},
      {"ripgrep_search", R"({"root":"/","query":"x","caseSensitive":false,"maxResults":-1})",
       "invalid args `maxResults` for command `ripgrep_search`: invalid value: integer `-1`, "
       "expected u64"},
      {"set_telemetry_enabled", R"({"enabled":"true"})",
       "invalid args `enabled` for command `set_telemetry_enabled`: invalid type: string \"true\", "
       "expected a "
       "boolean"},
      {"get_git_status", "{}",
       "invalid args `repoPath` for command `get_git_status`: command get_git_status missing "
       "required key "
       "repoPath"},
      {"detect_shell", R"({"anything":[1,2,3]})", nullptr},
      {"clear_history", R"({"extra":1})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    auto a = call(c.command, c.args);
    const CommandRow* row = dispatcher_.find(c.command);
    ASSERT_NE(row, nullptr);
    if (c.refusal != nullptr) {
      std::string expected;
      json::append_string(expected, c.refusal);
      EXPECT_EQ(a.json, expected);
    } else if (!row->available) {
      std::string expected;
      json::append_string(expected, unavailable_text(c.command));
      EXPECT_EQ(a.json, expected);
    } else {
      // A built handler runs; whatever it answers, the arguments were taken.
      EXPECT_EQ(a.json.rfind("\"invalid args", 0), std::string::npos) << a.json;
    }
  }
}

}  // namespace
}  // namespace quorvane::catalogue
