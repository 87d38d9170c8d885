// Every command's arguments and result against the catalogue's contract,
// written out by hand so that a changed signature cannot go unnoticed.

#include <gtest/gtest.h>

#include "catalogue/catalogue.hpp"

namespace quorvane::catalogue {
using namespace bridge;
namespace {

// Pins the bridge's command surface by comparing the registry from build_registry() with a
// handwritten table, row by row. Each descriptor is rendered to text by two helpers, one for its
// arguments and one for its result, and the strings must match the row at the same index, so the
// order of the table is part of the contract. A second test tallies the result kinds on their own.
// Adding, removing, moving or retyping a command therefore means editing the table by hand, and a
// change of result kind means editing the tallies too.
struct Row {
  // Compared with the registered name as it stands, without camel casing, so it keeps the
  // underscores: "signal_channel_ready", not "signalChannelReady".
  const char* name;
  // Must match the output of arguments_text() character for character: "; " between entries, none
  // at the end, and an empty string for a command without arguments.
  const char* args;    // "key: type; ..." with camelCase keys
  // Must match result_text() exactly. The "or error" form leaves the error's type out; the
  // contract test checks that type separately.
  const char* result;  // "T or error", "plain T" or "nothing"
};

// clang-format off
const Row kContract[] = {
    {"ping", "", "plain String"},
    {"signal_channel_ready", "paneId: String", "unit or error"},
    {"create_session", "workspaceId: String; cols: u16; rows: u16; cwd: optional<String>; command: optional<String>; envVars: optional<map<String, String>>; onEvent: channel<TerminalEvent>", "String or error"},
    {"write_session", "paneId: String; data: list<u8>", "unit or error"},
    {"resize_session", "paneId: String; cols: u16; rows: u16", "unit or error"},
    {"kill_session", "paneId: String", "unit or error"},
    {"list_sessions", "workspaceId: String", "list<SessionListItem> or error"},
    {"get_session_scrollback", "paneId: String; workspaceId: String", "list<u8> or error"},
    {"detect_shell", "", "String or error"},
    {"search_history", "query: String; scope: SearchScope; limit: u32; paneId: optional<String>", "list<CommandEntry> or error"},
    {"insert_into_pane", "paneId: String; text: String", "unit or error"},
    {"clear_history", "", "unit or error"},
    {"set_history_enabled", "enabled: bool", "unit or error"},
    {"take_history_notice", "", "optional<String> or error"},
    {"get_git_status", "repoPath: String", "GitStatusInfo or error"},
    {"get_changes_status", "repoPath: String", "ChangesStatusInfo or error"},
    {"get_file_diff", "repoPath: String; filePath: String; staged: bool", "DiffFileData or error"},
    {"git_list_branches", "repoPath: String", "list<BranchInfo> or error"},
    {"git_get_ahead_behind", "repoPath: String", "tuple<usize, usize> or error"},
    {"git_get_pr_status", "repoPath: String", "optional<PrStatusInfo> or error"},
    {"git_stage_file", "repoPath: String; filePath: String", "unit or error"},
    {"git_unstage_file", "repoPath: String; filePath: String", "unit or error"},
    {"git_stage_hunk", "repoPath: String; filePath: String; hunkIndex: usize", "unit or error"},
    {"git_stage_all", "repoPath: String", "unit or error"},
    {"git_unstage_all", "repoPath: String", "unit or error"},
    {"git_commit", "repoPath: String; message: String", "String or error"},
    {"git_push", "repoPath: String; setUpstream: bool", "String or error"},
    {"git_pull", "repoPath: String", "String or error"},
    {"git_fetch", "repoPath: String", "String or error"},
    {"git_create_branch", "repoPath: String; name: String", "unit or error"},
    {"git_switch_branch", "repoPath: String; name: String", "unit or error"},
    {"git_delete_branch", "repoPath: String; name: String", "unit or error"},
    {"git_rename_branch", "repoPath: String; oldName: String; newName: String", "unit or error"},
    {"git_discard_file", "repoPath: String; filePath: String", "unit or error"},
    {"git_discard_all_unstaged", "repoPath: String", "unit or error"},
    {"get_file_patch_with_base", "repoPath: String; filePath: String; base: DiffBase", "String or error"},
    {"get_file_diff_with_base", "repoPath: String; filePath: String; base: DiffBase", "DiffFileData or error"},
    {"git_clear_status_cache", "repoPath: String", "unit or error"},
    {"git_create_pr", "repoPath: String", "String or error"},
    {"git_merge_pr", "repoPath: String; strategy: MergeStrategy", "unit or error"},
    {"start_watching", "path: String", "unit or error"},
    {"stop_watching", "path: String", "unit or error"},
    {"get_local_server_port", "", "optional<u16> or error"},
    {"list_projects", "", "list<Project> or error"},
    {"add_project", "name: String; path: String", "Project or error"},
    {"reorder_projects", "projectIds: list<String>", "unit or error"},
    {"rename_project", "projectId: String; name: String", "bool or error"},
    {"remove_project", "projectId: String", "bool or error"},
    {"list_workspaces", "projectId: String", "list<Workspace> or error"},
    {"create_workspace", "projectId: String; name: String; branch: String; worktreeId: optional<String>", "Workspace or error"},
    {"delete_workspace_cmd", "workspaceId: String", "bool or error"},
    {"switch_workspace", "workspaceId: String", "Workspace or error"},
    {"create_directory", "path: String", "unit or error"},
    {"create_workspace_with_worktree", "projectId: String; name: String; branch: String; repoPath: String; worktreePath: String; createBranch: bool", "Workspace or error"},
    {"git_worktree_list", "repoPath: String", "list<WorktreeInfo> or error"},
    {"git_worktree_add", "repoPath: String; worktreePath: String; branch: String; createBranch: bool", "unit or error"},
    {"git_worktree_remove", "repoPath: String; worktreePath: String; force: bool", "unit or error"},
    {"git_log_one", "repoPath: String", "GitLogEntry or error"},
    {"git_clone", "repoUrl: String; destPath: String", "String or error"},
    {"list_directory", "path: String; repoPath: optional<String>", "list<FileNode> or error"},
    {"list_project_tree", "projectPath: String; repoPath: optional<String>", "list<FileTreeEntry> or error"},
    {"read_file", "path: String", "String or error"},
    {"write_file", "path: String; content: String; expectedHash: optional<String>", "unit or error"},
    {"ripgrep_search", "root: String; query: String; caseSensitive: bool; maxResults: optional<u64>", "list<RgMatch> or error"},
    {"file_name_search", "root: String; query: String; maxResults: optional<u64>", "list<FileNameMatch> or error"},
    {"detect_setup", "projectPath: String", "list<SetupRecommendation> or error"},
    {"detect_project_icon", "projectPath: String", "optional<String> or error"},
    {"get_process_metrics", "paneIds: list<String>", "map<String, AggregateMetrics> or error"},
    {"get_detected_ports", "paneIds: list<String>", "map<String, list<PortInfo>> or error"},
    {"save_session_state", "tabs: list<TabStateInput>", "unit or error"},
    {"restore_session_state", "", "RestoredState or error"},
    {"exit_app", "", "nothing"},
    {"get_all_settings", "", "Settings or error"},
    {"update_setting", "key: String; value: String", "unit or error"},
    {"get_terminal_presets", "", "list<TerminalPreset> or error"},
    {"save_terminal_presets", "presets: list<TerminalPreset>", "unit or error"},
    {"get_keybindings", "", "list<KeyBindingRow> or error"},
    {"set_keybinding", "actionId: String; binding: optional<String>", "unit or error"},
    {"get_project_settings", "projectId: String", "list<ProjectSettingRow> or error"},
    {"set_project_setting", "projectId: String; key: String; value: optional<String>", "unit or error"},
    {"set_terminal_ai_enabled", "enabled: bool", "unit or error"},
    {"set_terminal_ai_auto_trigger", "enabled: bool", "unit or error"},
    {"set_terminal_completer_enabled", "enabled: bool", "unit or error"},
    {"set_terminal_completer_llm_source", "enabled: bool", "unit or error"},
    {"set_terminal_ai_provider", "provider: String", "unit or error"},
    {"set_terminal_ai_model", "model: String", "unit or error"},
    {"set_terminal_ai_base_url", "baseUrl: optional<String>", "unit or error"},
    {"set_terminal_ai_privacy_acknowledged", "acknowledged: bool", "unit or error"},
    {"get_telemetry_config", "", "TelemetryConfig or error"},
    {"set_telemetry_enabled", "enabled: bool", "unit or error"},
    {"set_provider_key", "providerId: String; key: String", "unit or error"},
    {"get_provider_key_status", "providerId: String", "bool or error"},
    {"delete_provider_key", "providerId: String", "unit or error"},
    {"start_codex_oauth", "", "CodexOAuthStartResult or error"},
    {"complete_codex_oauth", "stateParam: String; code: String", "CodexOAuthStatus or error"},
    {"get_codex_oauth_status", "", "CodexOAuthStatus or error"},
    {"delete_codex_oauth_tokens", "", "unit or error"},
    {"upsert_chat_session", "session: ChatSessionRecord", "unit or error"},
    {"upsert_chat_message", "message: ChatMessageRecord", "unit or error"},
    {"list_chat_messages", "sessionId: String", "list<ChatMessageRecord> or error"},
    {"chat_stream", "streamId: String; provider: String; model: String; system: String; messages: list<ChatRequestMessage>; tools: list<ChatToolDefinition>; onEvent: channel<ChatStreamEvent>", "unit or error"},
    {"cancel_chat_stream", "streamId: String", "unit or error"},
    {"tool_read_file", "path: String; workspaceRoot: optional<String>", "ToolReadFileResult or error"},
    {"tool_list_directory", "path: String; workspaceRoot: optional<String>", "ToolListDirectoryResult or error"},
    {"terminal_complete", "provider: String; model: String; baseUrl: optional<String>; request: TerminalCompletionRequest", "list<String> or error"},
    {"install_shell_integration", "", "InstallShellIntegrationResult or error"},
    {"terminal_suggest", "line: String; cursor: u32; cwd: String; shell: String; paneId: optional<String>", "list<Suggestion> or error"},
    {"terminal_suggest_dynamic", "line: String; cursor: u32; cwd: String; shell: String", "list<Suggestion> or error"},
    {"mcp_save_server", "config: McpServerConfigInput", "unit or error"},
    {"mcp_remove_server", "serverId: String", "unit or error"},
    {"mcp_list_servers", "", "list<McpServerStatus> or error"},
    {"mcp_get_server_stderr", "serverId: String", "list<String> or error"},
    {"mcp_start_server", "config: McpServerConfigInput", "McpServerStatus or error"},
    {"mcp_stop_server", "serverId: String", "unit or error"},
    {"mcp_list_tools", "serverId: String", "list<McpToolDefinition> or error"},
    {"mcp_call_tool", "serverId: String; name: String; toolArguments: String", "McpToolCallResult or error"},
    {"load_editor_state", "", "EditorStatePayload or error"},
    {"save_editor_state", "payload: EditorStatePayload", "unit or error"},
    {"list_system_fonts", "", "list<String> or error"},
    {"start_oauth", "providerConfig: ProviderConfig", "String or error"},
    {"handle_oauth_callback", "url: String", "AuthState or error"},
    {"refresh_access_token", "", "AuthState or error"},
    {"get_auth_state", "", "AuthState or error"},
    {"sign_out", "", "unit or error"},
    {"get_username", "", "plain String"},
    {"updater_ready", "", "nothing"},
    {"get_pending_update", "", "plain optional<UpdateInfo>"},
    {"postpone_update", "", "nothing"},
    {"apply_update", "", "unit or error"},
    {"report_output_parsed", "paneId: String; parsed: u64; scrollback: u32", "unit or error"},
};
// clang-format on

std::string arguments_text(const CommandDescriptor& d) {
  // Doubles as the "is this the first entry" flag below. That works because an entry adds at least
  // ": ", so the string can't still be empty after the first one. With no arguments it stays empty
  // and matches the "" in the table.
  std::string out;
  // Follows the descriptor's own order, so swapping two arguments changes the text and fails the
  // test even when their types are the same.
  for (const auto& [name, type] : d.arguments) {
    // The separator goes in front of the second and later entries, which avoids a trailing one.
    // For resize_session the text grows from "paneId: String" to "paneId: String; cols: u16" to
    // "paneId: String; cols: u16; rows: u16".
    if (!out.empty()) out += "; ";
    // Uses the same camel_case() as the TypeScript generator, so the table shows the keys as the
    // generated bindings send them. The type is written in the catalogue's notation, not in
    // TypeScript, which keeps u16 and u32 apart where the bindings would say "number" for both.
    out += camel_case(name) + ": " + notation(type);
  }
  return out;
}

// Renders the result kind and its type as one string for comparison with Row::result. The value
// type is dereferenced for the plain and the fallible kind, so descriptors of those kinds must
// have it set; for the kind without a result it is never read.
std::string result_text(const CommandDescriptor& d) {
  switch (d.result.kind) {
    case ResultKind::Kind::kNone:
      // Differs from "unit or error": exit_app gives "nothing" because it has neither a value nor
      // an error, while sign_out can fail and so gives "unit or error".
      return "nothing";
    case ResultKind::Kind::kValue:
      // The prefix keeps a command that reports no error distinct from a fallible one with the
      // same value type: ping gives "plain String", detect_shell gives "String or error".
      return "plain " + notation(*d.result.value);
    case ResultKind::Kind::kFallible:
      // The error type is not part of this text, so a change from String to another error type
      // would go unseen here; the contract test compares it on its own.
      return notation(*d.result.value) + " or error";
  }
  // Reached only if the kind is none of the three above. No row contains "?", so such a command
  // fails the comparison instead of passing unnoticed.
  return "?";
}

// Pairs command i with row i, not by name. A new command needs its row at the same position,
// otherwise the rows after it are compared with the wrong commands and fail as well.
TEST(CatalogueContract, EveryCommandsArgumentsAndResult) {
  const auto registry = build_registry();
  // Has to be fatal and come before the loop: with more commands than rows, kContract[i] would
  // read past the end of the array, and with fewer, the last rows would never be compared.
  ASSERT_EQ(registry.commands.size(), std::size(kContract));
  for (std::size_t i = 0; i < registry.commands.size(); ++i) {
    const auto& d = registry.commands[i];
    // Adds the command's name to failure messages from this iteration, since the comparisons of
    // arguments and result don't name the command themselves.
    SCOPED_TRACE(d.name);
    EXPECT_EQ(d.name, kContract[i].name);
    EXPECT_EQ(arguments_text(d), kContract[i].args);
    EXPECT_EQ(result_text(d), kContract[i].result);
    if (d.result.kind == ResultKind::Kind::kFallible) {
      // Guards the dereference on the next line. A missing error type ends the whole test here, so
      // the commands after it are not checked in that run.
      ASSERT_TRUE(d.result.error);
      EXPECT_EQ(notation(*d.result.error), "String");  // a plain error text
    }
    // Optionality is the optional<> wrapper and nothing else.
    for (const auto& [name, type] : d.arguments)
      EXPECT_EQ(type.kind == DataType::Kind::kOptional, notation(type).rfind("optional<", 0) == 0)
          << name;
  }
}

// Counts kinds without regard to names or order, as a second check beside the table: turning a
// fallible command into a plain one must be acknowledged in both places.
TEST(CatalogueContract, ResultKindCounts) {
  const auto registry = build_registry();
  int none = 0, value = 0, fallible = 0;
  for (const auto& d : registry.commands) {
    // Each comparison yields 0 or 1, so a command raises the one counter that matches its kind and
    // leaves the other two alone.
    none += d.result.kind == ResultKind::Kind::kNone;
    value += d.result.kind == ResultKind::Kind::kValue;
    fallible += d.result.kind == ResultKind::Kind::kFallible;
  }
  // These are exit_app, updater_ready and postpone_update, the rows marked "nothing".
  EXPECT_EQ(none, 3);
  // These are ping, get_username and get_pending_update, the rows marked "plain".
  EXPECT_EQ(value, 3);
  // The rest of the table: 130 rows less 3 and 3 leaves 124. A new fallible command raises this
  // number along with the table's length.
  EXPECT_EQ(fallible, 124);
}

}  // namespace
}  // namespace quorvane::catalogue
