/*
 * Holds the static table that ties each command name to its handler function, call mode, parameter
 * names and doc text, and turns that table into a registry. The table is the single source for two
 * readers: `command_table` hands out the rows themselves, while `build_command_registry` describes
 * them one by one and `build_registry` packs the descriptors with the types they were described
 * against. Handlers are bound as template arguments, so a row that names a function which does not
 * exist fails to compile. Table order carries through to the descriptors, so moving a row moves
 * its command in whatever is printed from the registry.
 */
#include "catalogue/catalogue.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "app/stream_records.hpp"
#include "catalogue/named_types.hpp"
#include "commands/auth.hpp"
#include "commands/chat.hpp"
#include "commands/builtin_tools.hpp"
#include "commands/chat_stream.hpp"
#include "commands/codex.hpp"
#include "commands/command_history.hpp"
#include "commands/editor_state.hpp"
#include "commands/fonts.hpp"
#include "commands/mcp.hpp"
#include "commands/misc.hpp"
#include "commands/provider_keys.hpp"
#include "commands/settings.hpp"
#include "commands/telemetry.hpp"
#include "commands/updates.hpp"
#include "commands/terminal_suggest.hpp"
#include "commands/terminal_completion.hpp"
#include "commands/shell_integration.hpp"
#include "commands/terminal.hpp"
#include "commands/process.hpp"
#include "commands/files.hpp"
#include "commands/fs.hpp"
#include "commands/fs_watch.hpp"
#include "commands/git_branches.hpp"
#include "commands/git_commands.hpp"
#include "commands/git_diff.hpp"
#include "commands/git_pull_requests.hpp"
#include "commands/git_status.hpp"
#include "commands/workspace_worktree.hpp"
#include "commands/projects.hpp"
#include "commands/workspaces.hpp"
#include "commands/setup_detection.hpp"
#include "commands/session_recovery.hpp"

namespace quorvane::catalogue {
using namespace bridge;  // the row machinery the table is written in
namespace {

// The one handler defined in this file; the other rows point at functions in `commands`. It takes
// no parameters, touches no state and cannot report a failure, so its row has no names list and an
// empty doc, and a caller gets the fixed text "pong" back. Being in the unnamed namespace, it
// cannot be called by name from other source files and is reached through its table row.
std::string ping() { return "pong"; }

// Shorthands for the signatures below.
using Str = std::string;
using OptStr = std::optional<std::string>;
using Strs = std::vector<std::string>;
using Unit = Result<void>;
using State = Managed<app::AppState>;
using Updater = Managed<commands::UpdaterState>;
using Monitor = Managed<process::ProcessMonitor>;
template <class T>
using List = std::vector<T>;
using commands::Usize;
namespace c = commands;

// In the catalogue's order. A `planned<SIGNATURE>` row is a command whose
// handler is not built yet: it is described by its signature and answers
// "command NAME is not available yet". The handler goes in by replacing
// `planned<SIGNATURE>` with `command<&handler>`; parameter names, mode and
// doc stay as they are.
const CommandRow kCommands[] = {
    // Liveness.
    command<&ping>("ping", Mode::kSync, ""),

    // Terminal sessions.
    command<&c::signal_channel_ready>(
        "signal_channel_ready", Mode::kAsync, {"pane_id", "state"},
        " Signal that the frontend Channel is fully wired and ready to receive events.\n\n"
        " The frontend must call this after `createSession` returns and the\n"
        " `Channel.onmessage` handler is attached. This unblocks the PTY reader\n"
        " thread so no output is lost."),
    command<&c::create_session>(
        "create_session", Mode::kAsync,
        {"workspace_id", "cols", "rows", "cwd", "command", "env_vars", "on_event", "app", "state"},
        " Create a new terminal session, spawning a shell PTY.\n\n Returns the pane_id on "
        "success."),
    command<&c::write_session>(
        "write_session", Mode::kAsync, {"pane_id", "data", "reply", "state"},
        " Write data to a terminal session's PTY stdin.")
        .in_order_of("paneId"),
    command<&c::resize_session>(
        "resize_session", Mode::kAsync, {"pane_id", "cols", "rows", "state"},
        " Resize a terminal session's PTY and shadow terminal."),
    command<&c::kill_session>(
        "kill_session", Mode::kAsync, {"pane_id", "state"},
        " Kill a terminal session, terminating the process tree."),
    command<&c::list_sessions>(
        "list_sessions", Mode::kAsync, {"workspace_id", "state"},
        " List active sessions for a workspace."),
    command<&c::get_session_scrollback>(
        "get_session_scrollback", Mode::kAsync, {"pane_id", "workspace_id", "state"},
        " Read scrollback data for a session (used for tab reattach)."),
    command<&c::detect_shell>(
        "detect_shell", Mode::kNoCall,
        " Return the default shell binary path/name for the current OS. Used by the\n"
        " frontend terminal AI overlay to ask the model for shell-appropriate completions.\n"
        " Global (not per-session) because the project does not support per-session\n"
        " shell selection — every session spawned by `create_session` uses the same shell."),

    // Command history.
    command<&c::search_history>("search_history", Mode::kAsync,
                                {"query", "scope", "limit", "pane_id", "state"}, ""),
    command<&c::insert_into_pane>("insert_into_pane", Mode::kAsync, {"pane_id", "text", "state"}, "")
        .in_order_of("paneId"),
    command<&c::clear_history>("clear_history", Mode::kAsync, {"state"}, ""),
    command<&c::set_history_enabled>("set_history_enabled", Mode::kAsync, {"enabled", "state"}, ""),
    command<&c::take_history_notice>(
        "take_history_notice", Mode::kAsync, {"state"},
        " Where start-up moved a damaged command-history file, once; null otherwise."),

    // Git status, diffs and branches.
    command<&c::get_git_status>(
        "get_git_status", Mode::kAsync, {"repo_path"},
        " Get git status for a repository path.\n\n"
        " Returns branch name and list of changed files. If the path is not a git\n"
        " repository, returns `is_git_repo: false` without error."),
    command<&c::get_changes_status>(
        "get_changes_status", Mode::kAsync, {"repo_path"},
        " Get enhanced changes status with separated staged/unstaged files and ahead/behind "
        "counts.\n\n"
        " Returns cached result if within 3-second TTL window. Cache is cleared after\n"
        " every write operation (stage, unstage, commit, push, pull, branch switch, etc.)."),
    command<&c::get_file_diff>(
        "get_file_diff", Mode::kAsync, {"repo_path", "file_path", "staged"},
        " Get structured diff data for a single file.\n\n"
        " Hunk and line data come from the git library's patch API.\n"
        " `staged: true` diffs index vs HEAD, `staged: false` diffs workdir vs index."),
    command<&c::git_list_branches>(
        "git_list_branches", Mode::kAsync, {"repo_path"}, " List all local and remote branches."),
    command<&c::git_get_ahead_behind>(
        "git_get_ahead_behind", Mode::kAsync, {"repo_path"},
        " Get ahead/behind counts for the current branch relative to its upstream."),
    command<&c::git_get_pr_status>(
        "git_get_pr_status", Mode::kAsync, {"repo_path"},
        " Get PR status for the current branch via gh CLI.\n\n"
        " Returns None if gh is not available or no PR exists for the current branch."),
    command<&c::git_stage_file>(
        "git_stage_file", Mode::kAsync, {"repo_path", "file_path"}, " Stage a single file."),
    command<&c::git_unstage_file>(
        "git_unstage_file", Mode::kAsync, {"repo_path", "file_path"}, " Unstage a single file."),
    command<&c::git_stage_hunk>(
        "git_stage_hunk", Mode::kAsync, {"repo_path", "file_path", "hunk_index"},
        " Stage a specific hunk by index using git apply --cached.\n\n"
        " Extracts the hunk's patch with the git library and pipes it to git apply."),
    command<&c::git_stage_all>("git_stage_all", Mode::kAsync, {"repo_path"},
                                 " Stage all changes."),
    command<&c::git_unstage_all>("git_unstage_all", Mode::kAsync, {"repo_path"},
                                 " Unstage all staged changes."),
    command<&c::git_commit>("git_commit", Mode::kAsync,
                                                     {"repo_path", "message"},
                                                     " Create a commit with the given message."),
    command<&c::git_push>(
        "git_push", Mode::kAsync, {"repo_path", "set_upstream"},
        " Push to the remote. If set_upstream is true, sets the upstream for the current branch."),
    command<&c::git_pull>("git_pull", Mode::kAsync, {"repo_path"},
                                        " Pull from the remote."),
    command<&c::git_fetch>("git_fetch", Mode::kAsync, {"repo_path"},
                                        " Fetch from all remotes."),
    command<&c::git_create_branch>("git_create_branch", Mode::kAsync, {"repo_path", "name"},
                                           " Create a new branch and switch to it."),
    command<&c::git_switch_branch>("git_switch_branch", Mode::kAsync, {"repo_path", "name"},
                                           " Switch to an existing branch."),
    command<&c::git_delete_branch>("git_delete_branch", Mode::kAsync, {"repo_path", "name"},
                                           " Delete a local branch."),
    command<&c::git_rename_branch>("git_rename_branch", Mode::kAsync,
                                                             {"repo_path", "old_name", "new_name"},
                                                             " Rename a branch."),
    command<&c::git_discard_file>("git_discard_file", Mode::kAsync,
                                                {"repo_path", "file_path"},
                                                " Discard unstaged changes for a single file."),
    command<&c::git_discard_all_unstaged>("git_discard_all_unstaged", Mode::kAsync, {"repo_path"},
                                 " Discard all unstaged changes (checkout . + clean -fd)."),
    command<&c::get_file_patch_with_base>(
        "get_file_patch_with_base", Mode::kAsync, {"repo_path", "file_path", "base"},
        " Get unified patch text for a file with configurable base reference.\n\n"
        " Supports comparing against: Staged (HEAD vs index), Unstaged (index vs workdir),\n"
        " Head (HEAD vs index/worktree), or AgainstBase (merge-base vs index/worktree)."),
    command<&c::get_file_diff_with_base>(
        "get_file_diff_with_base", Mode::kAsync, {"repo_path", "file_path", "base"},
        " Get structured diff data for a file with configurable base reference.\n\n"
        " Supports comparing against: Staged (HEAD vs index), Unstaged (index vs workdir),\n"
        " Head (HEAD vs index/worktree), or AgainstBase (merge-base vs index/worktree)."),
    command<&c::git_clear_status_cache>(
        "git_clear_status_cache", Mode::kAsync, {"repo_path"},
        " Explicitly clear the git status cache for a repository.\n\n"
        " Called by the frontend when it knows external changes have occurred\n"
        " (e.g., file system watcher events)."),
    command<&c::git_create_pr>(
        "git_create_pr", Mode::kAsync, {"repo_path"},
        " Create a PR for the current branch.\n\n"
        " Pushes the branch to origin if no upstream exists, checks for an existing open PR,\n"
        " and returns a GitHub compare URL for creating a new PR."),
    command<&c::git_merge_pr>(
        "git_merge_pr", Mode::kAsync, {"repo_path", "strategy"},
        " Merge the current branch's PR with the specified strategy.\n\n"
        " Uses `gh pr merge` with the corresponding flag for the chosen strategy.\n"
        " Returns a clear error if the PR cannot be merged (conflicts, blocked checks)."),

    // File watching and the local server port.
    command<&c::start_watching>(
        "start_watching", Mode::kAsync, {"path", "app_handle", "state"},
        " Start watching a directory for file changes.\n\n"
        " Creates a recursive file watcher that emits \"fs:changed\" events to the\n"
        " frontend with a list of changed paths. If already watching this path,\n"
        " the old watcher is replaced."),
    command<&c::stop_watching>(
        "stop_watching", Mode::kAsync, {"path", "state"},
        " Stop watching a directory for file changes.\n\n"
        " Removes the watcher for the given path. Dropping the watcher stops watching."),
    command<&c::get_local_server_port>("get_local_server_port", Mode::kAsync, {"state"},
                                       " Query the local HTTP server port."),

    // Projects and workspaces.
    command<&c::list_projects>("list_projects", Mode::kAsync, {"state"}, ""),
    command<&c::add_project>("add_project", Mode::kAsync, {"name", "path", "state"}, ""),
    command<&c::reorder_projects>("reorder_projects", Mode::kAsync, {"project_ids", "state"}, ""),
    command<&c::rename_project>("rename_project", Mode::kAsync, {"project_id", "name", "state"}, ""),
    command<&c::remove_project>("remove_project", Mode::kAsync, {"project_id", "state"}, ""),
    command<&c::list_workspaces>("list_workspaces", Mode::kAsync, {"project_id", "state"}, ""),
    command<&c::create_workspace>("create_workspace", Mode::kAsync,
                                  {"project_id", "name", "branch", "worktree_id", "state"}, ""),
    command<&c::delete_workspace_cmd>("delete_workspace_cmd", Mode::kAsync, {"workspace_id", "state"},
                                      ""),
    command<&c::switch_workspace>("switch_workspace", Mode::kAsync, {"workspace_id", "state"}, ""),
    command<&c::create_directory>("create_directory", Mode::kAsync, {"path"}, ""),
    command<&c::create_workspace_with_worktree>(
        "create_workspace_with_worktree", Mode::kAsync,
        {"project_id", "name", "branch", "repo_path", "worktree_path", "create_branch", "state"},
        ""),

    // Worktrees, last commit and clone.
    command<&c::git_worktree_list>("git_worktree_list", Mode::kAsync,
                                                          {"repo_path"}, ""),
    command<&c::git_worktree_add>(
        "git_worktree_add", Mode::kAsync, {"repo_path", "worktree_path", "branch", "create_branch"},
        ""),
    command<&c::git_worktree_remove>(
        "git_worktree_remove", Mode::kAsync, {"repo_path", "worktree_path", "force"}, ""),
    command<&c::git_log_one>("git_log_one", Mode::kAsync, {"repo_path"}, ""),
    command<&c::git_clone>(
        "git_clone", Mode::kAsync, {"repo_url", "dest_path"},
        " Clone a remote git repository into a local directory.\n\n"
        " Validates that the parent directory exists and the destination does not,\n"
        " then runs `git clone <repo_url> <dest_path>`. Returns the clone path on success."),

    // Files and project detection.
    command<&c::list_directory>(
        "list_directory", Mode::kAsync, {"path", "repo_path"},
        " List a single directory level, with optional git status overlay.\n\n"
        " Hidden entries (those starting with `.`) are filtered out except for a\n"
        " small allowlist of developer-relevant dotfiles."),
    command<&c::list_project_tree>(
        "list_project_tree", Mode::kAsync, {"project_path", "repo_path"},
        " List the full project tree, with optional git status overlay.\n\n"
        " Returned relative paths are normalized to forward slashes for Pierre trees."),
    command<&c::read_file>("read_file", Mode::kAsync, {"path"},
                           " Read a UTF-8 text file with size and binary guards."),
    command<&c::write_file>("write_file", Mode::kAsync, {"path", "content", "expected_hash"},
                            " Atomically write content to a file via temp file + rename."),
    command<&c::ripgrep_search>(
        "ripgrep_search", Mode::kAsync, {"root", "query", "case_sensitive", "max_results"},
        " Search file contents under `root` with the built-in search engine, returning structured "
        "matches.\n"
        " Needs no external program and works on every platform."),
    command<&c::file_name_search>(
        "file_name_search", Mode::kAsync, {"root", "query", "max_results"},
        " Search file names and relative paths under `root`, respecting gitignore."),
    command<&c::detect_setup>(
        "detect_setup", Mode::kAsync, {"project_path"},
        " Detect project setup recommendations based on marker files in `project_path`."),
    command<&c::detect_project_icon>(
        "detect_project_icon", Mode::kAsync, {"project_path"},
        " Return the path to the first recognized project icon, or None if not found."),

    // Processes, saved tabs and exit.
    command<&c::get_process_metrics>(
        "get_process_metrics", Mode::kAsync, {"pane_ids", "state", "monitor"},
        " Get CPU and memory metrics for process trees of the given terminal panes.\n\n"
        " Returns a map of pane_id -> AggregateMetrics for each pane that has a valid PID."),
    command<&c::get_detected_ports>(
        "get_detected_ports", Mode::kAsync, {"pane_ids", "state"},
        " Get listening ports for process trees of the given terminal panes.\n\n"
        " Runs netstat in a blocking task to avoid blocking the async runtime (T-04-05).\n"
        " Only returns ports owned by known terminal PIDs (T-04-03)."),
    command<&c::save_session_state>(
        "save_session_state", Mode::kAsync, {"tabs", "state"},
        " Save the current session state (tab layouts) to the database.\n\n"
        " Called on beforeunload. Clears existing tab_states, inserts new ones,\n"
        " and marks all terminal_sessions as dead (they'll be stale on next startup)."),
    command<&c::restore_session_state>(
        "restore_session_state", Mode::kAsync, {"state"},
        " Restore the saved session state from the database.\n\n"
        " Returns the saved tabs with their pane metadata (cwd, cols, rows)\n"
        " looked up from the terminal_sessions table. After reading, clears\n"
        " the tab_states (consumed)."),
    command<&c::exit_app>("exit_app", Mode::kAsync, {"app"},
                           " Exit the application process cleanly."),

    // Settings and preferences.
    command<&c::get_all_settings>("get_all_settings", Mode::kAsync, {"state"}, ""),
    command<&c::update_setting>("update_setting", Mode::kAsync, {"key", "value", "state"}, ""),
    command<&c::get_terminal_presets>(
        "get_terminal_presets", Mode::kAsync, {"state"},
        " Get all terminal presets from the settings JSON column.\n\n"
        " Returns an empty vec on null or parse error (T-08-05: never crash on corrupt JSON)."),
    command<&c::save_terminal_presets>("save_terminal_presets", Mode::kAsync, {"presets", "state"},
                                       " Save terminal presets to the settings JSON column."),
    command<&c::get_keybindings>(
        "get_keybindings", Mode::kAsync, {"state"},
        " Get all custom keybinding overrides from the keybindings table."),
    command<&c::set_keybinding>("set_keybinding", Mode::kAsync, {"action_id", "binding", "state"},
                                " Set or clear a custom keybinding override.\n\n"
                                " When binding is Some: inserts or replaces the row.\n"
                                " When binding is None: deletes the row (revert to default)."),
    command<&c::get_project_settings>(
        "get_project_settings", Mode::kAsync, {"project_id", "state"},
        " Get all per-project setting overrides for the given project."),
    command<&c::set_project_setting>("set_project_setting", Mode::kAsync,
                                     {"project_id", "key", "value", "state"},
                                     " Set or clear a single per-project setting override.\n\n"
                                     " When value is Some: inserts or replaces the KV row.\n"
                                     " When value is None: deletes the row (revert to global)."),
    command<&c::set_terminal_ai_enabled>("set_terminal_ai_enabled", Mode::kAsync,
                                         {"enabled", "state"}, ""),
    command<&c::set_terminal_ai_auto_trigger>("set_terminal_ai_auto_trigger", Mode::kAsync,
                                              {"enabled", "state"}, ""),
    command<&c::set_terminal_completer_enabled>("set_terminal_completer_enabled", Mode::kAsync,
                                                {"enabled", "state"}, ""),
    command<&c::set_terminal_completer_llm_source>("set_terminal_completer_llm_source",
                                                   Mode::kAsync, {"enabled", "state"}, ""),
    command<&c::set_terminal_ai_provider>("set_terminal_ai_provider", Mode::kAsync,
                                          {"provider", "state"}, ""),
    command<&c::set_terminal_ai_model>("set_terminal_ai_model", Mode::kAsync, {"model", "state"},
                                       ""),
    command<&c::set_terminal_ai_base_url>("set_terminal_ai_base_url", Mode::kAsync,
                                          {"base_url", "state"}, ""),
    command<&c::set_terminal_ai_privacy_acknowledged>("set_terminal_ai_privacy_acknowledged",
                                                      Mode::kAsync, {"acknowledged", "state"}, ""),

    // Analytics.
    command<&c::get_telemetry_config>(
        "get_telemetry_config", Mode::kAsync, {"state"},
        " Read (or lazily generate + persist) the anonymous install id and consent\n"
        " flag. Random UUID — never derived from hardware, so it cannot fingerprint."),
    command<&c::set_telemetry_enabled>("set_telemetry_enabled", Mode::kAsync,
                                       {"enabled", "state"}, ""),

    // Provider API keys.
    command<&c::set_provider_key>(
        "set_provider_key", Mode::kAsync, {"provider_id", "key"},
        " Store or replace a provider API key in the OS keychain.\n\n"
        " The key value is never logged and is never returned to the renderer."),
    command<&c::get_provider_key_status>(
        "get_provider_key_status", Mode::kAsync, {"provider_id"},
        " Return whether a provider key is configured.\n\n"
        " This intentionally returns only a boolean status, never the key value."),
    command<&c::delete_provider_key>("delete_provider_key", Mode::kAsync, {"provider_id"},
                                   " Delete a provider API key from the OS keychain."),

    // Codex sign-in.
    command<&c::start_codex_oauth>("start_codex_oauth", Mode::kAsync, {"state"}, ""),
    command<&c::complete_codex_oauth>("complete_codex_oauth", Mode::kAsync, {"state_param", "code", "state"}, ""),
    command<&c::get_codex_oauth_status>("get_codex_oauth_status", Mode::kNoCall, ""),
    command<&c::delete_codex_oauth_tokens>("delete_codex_oauth_tokens", Mode::kNoCall, ""),

    // Stored chats.
    command<&c::upsert_chat_session>("upsert_chat_session", Mode::kAsync,
                                                              {"session", "state"}, ""),
    command<&c::upsert_chat_message>("upsert_chat_message", Mode::kAsync,
                                                              {"message", "state"}, ""),
    command<&c::list_chat_messages>(
        "list_chat_messages", Mode::kAsync, {"session_id", "state"}, ""),

    // Chat streaming and built-in tools.
    command<&c::chat_stream>(
        "chat_stream", Mode::kAsync,
        {"stream_id", "provider", "model", "system", "messages", "tools", "on_event", "state"}, ""),
    command<&c::cancel_chat_stream>("cancel_chat_stream", Mode::kAsync, {"stream_id", "state"}, ""),
    command<&c::tool_read_file>("tool_read_file", Mode::kAsync, {"path", "workspace_root", "state"}, ""),
    command<&c::tool_list_directory>("tool_list_directory", Mode::kAsync,
                                     {"path", "workspace_root", "state"}, ""),

    // AI command completion, shell integration and terminal suggestions.
    command<&c::terminal_complete>(
        "terminal_complete", Mode::kAsync, {"provider", "model", "base_url", "request", "state"},
        ""),
    command<&c::install_shell_integration>("install_shell_integration",
                                                               Mode::kAsync, {"app"}, ""),
    command<&c::terminal_suggest>(
        "terminal_suggest", Mode::kAsync, {"line", "cursor", "cwd", "shell", "pane_id", "state"},
        " Deterministic terminal completion. `line`/`cursor` describe the prompt\n"
        " buffer (cursor is a byte offset); `cwd` and `shell` ground the sources.\n"
        " `pane_id` (optional) scopes history to the pane's shell family."),
    command<&c::terminal_suggest_dynamic>(
        "terminal_suggest_dynamic", Mode::kAsync, {"line", "cursor", "cwd", "shell", "state"},
        " Dynamic, grounded argument completion. It needs I/O (git library calls and\n"
        " file reads), so it cannot live in the synchronous `terminal_suggest` engine path.\n"
        " The frontend calls it as a second, async pass after the instant grounded\n"
        " results render, then merges the candidates in.\n"
        " Returns `[]` when the cursor is not in a generator-backed argument slot."),

    // MCP servers.
    command<&c::mcp_save_server>("mcp_save_server", Mode::kAsync, {"config", "state"}, ""),
    command<&c::mcp_remove_server>("mcp_remove_server", Mode::kAsync, {"server_id", "state"}, ""),
    command<&c::mcp_list_servers>("mcp_list_servers", Mode::kAsync, {"state"}, ""),
    command<&c::mcp_get_server_stderr>("mcp_get_server_stderr", Mode::kAsync,
                                       {"server_id", "state"}, ""),
    command<&c::mcp_start_server>("mcp_start_server", Mode::kAsync, {"config", "state"}, ""),
    command<&c::mcp_stop_server>("mcp_stop_server", Mode::kAsync, {"server_id", "state"}, ""),
    command<&c::mcp_list_tools>("mcp_list_tools", Mode::kAsync, {"server_id", "state"}, ""),
    command<&c::mcp_call_tool>("mcp_call_tool", Mode::kAsync,
                               {"server_id", "name", "tool_arguments", "state"}, ""),

    // Editor state and fonts.
    command<&c::load_editor_state>("load_editor_state", Mode::kAsync, {"state"}, ""),
    command<&c::save_editor_state>("save_editor_state", Mode::kAsync, {"payload", "state"}, ""),
    command<&c::list_system_fonts>("list_system_fonts", Mode::kNoCall, ""),

    // Product account sign-in.
    command<&c::start_oauth>(
        "start_oauth", Mode::kAsync, {"provider_config", "state"},
        " Start an OAuth PKCE flow.\n\n"
        " Generates a PKCE session, stores the verifier and provider config in\n"
        " AppState (keyed by the state parameter), and returns the full authorize\n"
        " URL for the frontend to open in the system browser.\n\n"
        " The `redirect_uri` is overridden with the running local HTTP server's\n"
        " loopback URL (`http://127.0.0.1:<port>/auth/callback`) so the OAuth\n"
        " provider redirects back to a port-bound process instead of a custom\n"
        " scheme — this is the RFC 8252 native-app flow."),
    command<&c::handle_oauth_callback>(
        "handle_oauth_callback", Mode::kAsync, {"url", "app", "state"},
        " Handle an OAuth callback URL (e.g. "
        "`http://127.0.0.1:45777/auth/callback?code=...&state=...`).\n\n"
        " Validates the state parameter against the in-memory store, exchanges the\n"
        " authorization code for access/refresh tokens via POST, stores tokens in the\n"
        " OS keychain, writes non-sensitive metadata to SQLite, and returns the\n"
        " auth state."),
    command<&c::refresh_access_token>(
        "refresh_access_token", Mode::kAsync, {"state"},
        " Refresh the access token using the stored refresh token.\n\n"
        " Reads the refresh token from the keyring, POSTs to the token endpoint,\n"
        " stores the new access token, and updates the expiry in SQLite."),
    command<&c::get_auth_state>(
        "get_auth_state", Mode::kAsync, {"state"},
        " Get the current authentication state.\n\n"
        " Reads non-sensitive metadata from SQLite, checks the keyring for token\n"
        " presence, and returns a structured AuthState."),
    command<&c::sign_out>("sign_out", Mode::kAsync, {"state"},
                               " Sign out: delete local tokens and clear auth metadata."),

    // User name.
    command<&c::get_username>(
        "get_username", Mode::kSync,
        " Best-effort OS username for the comment-author fallback. Empty string when unknown."),

    // Updates.
    command<&c::updater_ready>(
        "updater_ready", Mode::kAsync, {"app", "updater"},
        " Called once by the frontend AFTER it attaches its listeners. Runs the initial\n"
        " check, then spawns the 60-minute interval. Idempotent."),
    command<&c::get_pending_update>("get_pending_update", Mode::kSync, {"updater"}, ""),
    command<&c::postpone_update>("postpone_update", Mode::kSync, {"updater"}, ""),
    command<&c::apply_update>(
        "apply_update", Mode::kAsync, {"app", "updater"},
        " Re-check and install the newest update, then restart.\n"
        " Re-checking avoids holding an update handle across the consent gap.\n"
        " Called only after the user's explicit consent (the \"Update now\" button)."),
    command<&c::report_output_parsed>(
        "report_output_parsed", Mode::kAsync, {"pane_id", "parsed", "scrollback", "state"},
        " Report how much of a session's output the terminal has parsed, and its scrollback size."),
};

// The array is declared without a size, so its length is the number of rows written above, and
// this check ties that length to `kCommandCount` at compile time. Adding or removing a row
// therefore means changing the constant in the same edit: with a count of N, one extra row makes
// the comparison N + 1 == N and the build stops. Only the number is compared. Dropping one command
// while listing another twice would still pass, so names and order have to be checked by eye.
// `std::size` reads the array's type and not its elements, which is why the table need not be
// `constexpr`.
static_assert(std::size(kCommands) == kCommandCount);

}  // namespace

// Gives other source files access to the table, which has internal linkage and cannot be named
// outside this one. The array converts to a span, a pointer and a length, so no row is copied and
// the view stays usable for as long as the static table lives; callers must not free or change the
// rows. The table is `const` but not `constexpr`, so code that runs during another source file's
// static initialisation should not count on the rows being ready. From `main` onwards they are.
std::span<const CommandRow> command_table() { return kCommands; }

// Describes every row and returns the descriptors in table order, so position i in the result
// belongs to row i of `kCommands`: `ping` comes first at 0, `signal_channel_ready` follows at 1,
// and `report_output_parsed` is last. There are two outputs, the returned vector and `types`,
// which is taken by reference so that all rows are described against one shared collection. The
// caller owns that collection and should keep it together with the result. Each call builds a new
// vector, but `types` is not reset here, so pass a fresh collection when the outcome should
// reflect this table alone.
std::vector<CommandDescriptor> build_command_registry(TypeCollection& types) {
  std::vector<CommandDescriptor> out;
  // One descriptor is pushed per row and the static assertion above guarantees that there are
  // exactly `kCommandCount` rows, so this single allocation is enough and the vector never has to
  // grow and move its elements during the loop. It changes the capacity only: the size stays 0
  // until the first push, so the loop must append and not assign by index.
  out.reserve(kCommandCount);
  // Rows are read by reference, so none is copied, and they are visited from first to last because
  // the result must keep the catalogue's order. The same `types` goes into each call, which lets a
  // later row meet what earlier rows left in it; giving each row its own collection would scatter
  // the types. If a call throws, the partly filled vector is destroyed, but `types` belongs to the
  // caller and keeps whatever had been put in it up to then.
  for (const auto& row : kCommands) out.push_back(describe_command(row, types));
  return out;
}

// Builds a complete registry from the table on every call. Nothing is cached and the result is
// returned by value, so two callers get separate objects and may change theirs without affecting
// each other or the table. A caller that needs the registry repeatedly should hold on to one
// instead of calling again, since each call describes all rows anew. This is the entry point to
// use when both commands and types are needed, as `typescript_bindings` does through its
// `Registry` parameter; `build_command_registry` alone leaves the collection to its caller.
Registry build_registry() {
  // The registry has to exist before any row is described, because its own `types` member is the
  // collection the next statement fills.
  Registry registry;
  // This one statement fills both halves. `registry.types` is passed by reference and written in
  // place while the rows are described, and the returned vector is then moved into
  // `registry.commands`. Passing a separate local collection would still compile, but its contents
  // would be lost when this function returns, leaving descriptors without the types gathered for
  // them. The two members are different objects, so assigning the commands does not disturb the
  // types just collected.
  registry.commands = build_command_registry(registry.types);
  return registry;
}

}  // namespace quorvane::catalogue
