/*
 * Defines the plain structs that hold rows of local.db and, for each one, a compile-time tuple
 * pairing column names with member pointers. Database methods take and return these structs, and
 * generic code can walk Columns<T>::fields instead of naming each field. The macro at the end
 * reuses the same tuples for JSON, so a column name is also the JSON key. Struct, tuple and the
 * column order of the statements therefore have to change together.
 */
#pragma once
// The row records of local.db. Field n of a record is column n of its
// statements; the names are the column names. Columns<T> lists the fields
// for reading and binding rows; the seven records that travel to the
// interface also have a json::Record with the same fields, so their JSON
// objects carry every key, in this order, an empty field as null.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "json/json.hpp"

namespace quorvane::db {

// A field of Columns<T>. A function rather than json::Field{...} itself:
// clang 14 cannot deduce an aggregate's template arguments.
template <class T, class M>
constexpr json::Field<T, M> column(std::string_view name, M T::*member) {
  // Both template arguments are deduced from the member pointer: column("id", &Project::id) gives
  // a json::Field<Project, std::string>. The name is kept as a view, so it must outlive the field;
  // the string literals used below do.
  return {name, member};
}
using OptText = std::optional<std::string>;
using OptInt = std::optional<std::int64_t>;

// Declared but not defined, so using Columns with a type that has no specialization fails to
// compile.
template <class T>
struct Columns;

// An optional field can hold a NULL column as an empty value; a plain field has no such state.
// Making a column nullable therefore means changing its type here as well.
struct Project {
  std::string id;
  std::string main_repo_path;
  std::string name;
  std::string color;
  // Empty means that no position was set. list_projects then sorts it as 999999, so projects with
  // the orders 1, empty and 0 come out as 0, 1, empty.
  OptInt tab_order;
  // The sort key of list_projects_by_recent, newest first.
  std::int64_t last_opened_at = 0;  // seconds since the Unix epoch
  std::int64_t created_at = 0;      // seconds since the Unix epoch
  OptInt config_toast_dismissed;
  OptText default_branch;
  OptText workspace_base_branch;
  OptText github_owner;
  OptText branch_prefix_mode;
  OptText branch_prefix_custom;
  OptText worktree_base_dir;
  OptInt hide_image;
  OptText icon_url;
  OptText neon_project_id;
  OptText default_app;
  // The defaulted comparison covers each field, so a field added to the struct takes part without
  // further work.
  friend bool operator==(const Project&, const Project&) = default;
};
template <>
struct Columns<Project> {
  using P = Project;
  // The position in this tuple is the column number: counting from zero, id is 0 and
  // last_opened_at is 5. Swapping two entries of the same type, such as last_opened_at and
  // created_at, still compiles but would put each value in the other's field.
  static constexpr auto fields =
      std::tuple{column("id", &P::id),
                 column("main_repo_path", &P::main_repo_path),
                 column("name", &P::name),
                 column("color", &P::color),
                 column("tab_order", &P::tab_order),
                 column("last_opened_at", &P::last_opened_at),
                 column("created_at", &P::created_at),
                 column("config_toast_dismissed", &P::config_toast_dismissed),
                 column("default_branch", &P::default_branch),
                 column("workspace_base_branch", &P::workspace_base_branch),
                 column("github_owner", &P::github_owner),
                 column("branch_prefix_mode", &P::branch_prefix_mode),
                 column("branch_prefix_custom", &P::branch_prefix_custom),
                 column("worktree_base_dir", &P::worktree_base_dir),
                 column("hide_image", &P::hide_image),
                 column("icon_url", &P::icon_url),
                 column("neon_project_id", &P::neon_project_id),
                 column("default_app", &P::default_app)};
};

// Belongs to a project through project_id. The connection runs with foreign keys off, so SQLite
// does not enforce that link; delete_project removes the workspaces itself, before the project
// row.
struct Workspace {
  std::string id;
  std::string project_id;
  OptText worktree_id;
  // Held as free text, so the struct itself does not reject another value.
  std::string type;  // "branch" or "worktree"
  std::string branch;
  std::string name;
  std::int64_t tab_order = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  // touch_workspace sets this to the current time in whole seconds.
  std::int64_t last_opened_at = 0;
  OptInt is_unread;
  OptInt is_unnamed;
  OptInt deleting_at;
  OptInt port_base;
  OptText section_id;
  friend bool operator==(const Workspace&, const Workspace&) = default;
};
template <>
struct Columns<Workspace> {
  using W = Workspace;
  // One entry for each of the 15 fields, in the order of the struct. A field left out here would
  // still compile, but code that walks the tuple would not see it.
  static constexpr auto fields = std::tuple{column("id", &W::id),
                                            column("project_id", &W::project_id),
                                            column("worktree_id", &W::worktree_id),
                                            column("type", &W::type),
                                            column("branch", &W::branch),
                                            column("name", &W::name),
                                            column("tab_order", &W::tab_order),
                                            column("created_at", &W::created_at),
                                            column("updated_at", &W::updated_at),
                                            column("last_opened_at", &W::last_opened_at),
                                            column("is_unread", &W::is_unread),
                                            column("is_unnamed", &W::is_unnamed),
                                            column("deleting_at", &W::deleting_at),
                                            column("port_base", &W::port_base),
                                            column("section_id", &W::section_id)};
};

// The single settings row (id 1). Flags are 1 for on, 0 for off;
// telemetry_enabled is empty until the user decides.
struct Settings {
  // The table holds one row, so the id is a constant and not something a caller chooses.
  std::int64_t id = 1;
  OptText last_active_workspace_id;
  OptText terminal_presets;
  // The flags are optional integers and not bools, which keeps "not set" apart from "off": a
  // reader has to handle empty, 0 and 1.
  OptInt terminal_presets_initialized;
  OptInt confirm_on_quit;
  OptText terminal_link_behavior;
  OptInt terminal_persistence;
  OptText terminal_font_family;
  // An integer setting is still written as text through update_setting, which accepts only a
  // decimal integer for such a column: "14" passes, "14px" is refused.
  OptInt terminal_font_size;
  OptInt show_resource_monitor;
  OptText theme;
  OptText file_open_mode;
  OptText git_branch_prefix;
  OptInt terminal_scrollback_lines;
  OptInt notification_sounds_muted;
  OptInt notification_volume;
  OptText sidebar_side;
  OptInt sidebar_collapsed_projects;
  OptInt sidebar_collapsed_git;
  OptInt sidebar_collapsed_filetree;
  OptInt command_history_enabled;
  OptInt terminal_ai_enabled;
  OptInt terminal_ai_auto_trigger;
  OptText terminal_ai_provider;
  OptText terminal_ai_model;
  OptText terminal_ai_base_url;
  OptInt terminal_ai_privacy_acknowledged;
  OptInt terminal_completer_enabled;
  OptInt terminal_completer_llm_source;
  OptText anonymous_id;
  OptInt telemetry_enabled;
  friend bool operator==(const Settings&, const Settings&) = default;
};
template <>
struct Columns<Settings> {
  using S = Settings;
  // The names here are the column names and, through the JSON record below, also the keys the
  // interface sees. Renaming one affects both sides.
  static constexpr auto fields =
      std::tuple{column("id", &S::id),
                 column("last_active_workspace_id", &S::last_active_workspace_id),
                 column("terminal_presets", &S::terminal_presets),
                 column("terminal_presets_initialized", &S::terminal_presets_initialized),
                 column("confirm_on_quit", &S::confirm_on_quit),
                 column("terminal_link_behavior", &S::terminal_link_behavior),
                 column("terminal_persistence", &S::terminal_persistence),
                 column("terminal_font_family", &S::terminal_font_family),
                 column("terminal_font_size", &S::terminal_font_size),
                 column("show_resource_monitor", &S::show_resource_monitor),
                 column("theme", &S::theme),
                 column("file_open_mode", &S::file_open_mode),
                 column("git_branch_prefix", &S::git_branch_prefix),
                 column("terminal_scrollback_lines", &S::terminal_scrollback_lines),
                 column("notification_sounds_muted", &S::notification_sounds_muted),
                 column("notification_volume", &S::notification_volume),
                 column("sidebar_side", &S::sidebar_side),
                 column("sidebar_collapsed_projects", &S::sidebar_collapsed_projects),
                 column("sidebar_collapsed_git", &S::sidebar_collapsed_git),
                 column("sidebar_collapsed_filetree", &S::sidebar_collapsed_filetree),
                 column("command_history_enabled", &S::command_history_enabled),
                 column("terminal_ai_enabled", &S::terminal_ai_enabled),
                 column("terminal_ai_auto_trigger", &S::terminal_ai_auto_trigger),
                 column("terminal_ai_provider", &S::terminal_ai_provider),
                 column("terminal_ai_model", &S::terminal_ai_model),
                 column("terminal_ai_base_url", &S::terminal_ai_base_url),
                 column("terminal_ai_privacy_acknowledged", &S::terminal_ai_privacy_acknowledged),
                 column("terminal_completer_enabled", &S::terminal_completer_enabled),
                 column("terminal_completer_llm_source", &S::terminal_completer_llm_source),
                 column("anonymous_id", &S::anonymous_id),
                 column("telemetry_enabled", &S::telemetry_enabled)};
};

// The binding is not optional because an action without a binding has no row: set_keybinding
// deletes the row when it gets no value.
struct KeyBindingRow {
  std::string action_id;
  std::string binding;
  friend bool operator==(const KeyBindingRow&, const KeyBindingRow&) = default;
};
template <>
struct Columns<KeyBindingRow> {
  // Both fields are texts, so swapping these two entries would compile and exchange action and
  // binding without an error.
  static constexpr auto fields = std::tuple{column("action_id", &KeyBindingRow::action_id),
                                            column("binding", &KeyBindingRow::binding)};
};

// Carries no project id, since get_project_settings reads the rows of one project. Code that
// gathers rows of several projects must remember the project itself.
struct ProjectSettingRow {
  std::string key;
  std::string value;
  friend bool operator==(const ProjectSettingRow&, const ProjectSettingRow&) = default;
};
template <>
struct Columns<ProjectSettingRow> {
  static constexpr auto fields = std::tuple{column("key", &ProjectSettingRow::key),
                                            column("value", &ProjectSettingRow::value)};
};

// One terminal pane, keyed by pane_id: upsert_terminal_session replaces an earlier row of the same
// pane.
struct TerminalSessionRow {
  std::string pane_id;
  std::string workspace_id;
  std::string cwd;
  // A session that sets no size gets 80 columns by 24 rows.
  std::int64_t cols = 80;
  std::int64_t rows = 24;
  // A text time, unlike the epoch seconds in Project, so the two cannot be compared directly.
  std::string started_at;  // RFC 3339, UTC
  OptText ended_at;
  // 32 bits wide, the same type that mark_session_ended takes, and so not an OptInt. Empty means
  // that no exit code is recorded.
  std::optional<std::int32_t> exit_code;
  // 0 does not imply that ended_at is set. mark_session_ended fills in ended_at, but
  // mark_all_sessions_dead changes only this flag, so a dead session may have no end time.
  std::int64_t is_alive = 1;
  friend bool operator==(const TerminalSessionRow&, const TerminalSessionRow&) = default;
};
template <>
struct Columns<TerminalSessionRow> {
  using T = TerminalSessionRow;
  // Two entries share a line here; the column order runs along each line and then down, so cwd is
  // column 2 and cols is column 3, counting from zero.
  static constexpr auto fields =
      std::tuple{column("pane_id", &T::pane_id),   column("workspace_id", &T::workspace_id),
                 column("cwd", &T::cwd),           column("cols", &T::cols),
                 column("rows", &T::rows),         column("started_at", &T::started_at),
                 column("ended_at", &T::ended_at), column("exit_code", &T::exit_code),
                 column("is_alive", &T::is_alive)};
};

// One saved tab, keyed by tab_id. replace_tab_state clears the old rows and writes the new ones in
// a single transaction, so a failed save leaves the earlier tabs in place.
struct TabStateRow {
  std::string tab_id;
  std::string workspace_id;
  std::string name;
  std::int64_t tab_order = 0;
  std::string layout_json;
  std::string panes_json;
  // The one bool among these records; the other flags are integers.
  bool is_active = false;
  std::string created_at;
  friend bool operator==(const TabStateRow&, const TabStateRow&) = default;
};
template <>
struct Columns<TabStateRow> {
  using T = TabStateRow;
  static constexpr auto fields = std::tuple{column("tab_id", &T::tab_id),
                                            column("workspace_id", &T::workspace_id),
                                            column("name", &T::name),
                                            column("tab_order", &T::tab_order),
                                            column("layout_json", &T::layout_json),
                                            column("panes_json", &T::panes_json),
                                            column("is_active", &T::is_active),
                                            column("created_at", &T::created_at)};
};

// The default values are more than initial values: load_editor_state returns them as the fallback
// row when none is stored, so changing one changes what a first start sees.
struct EditorStateRow {
  std::int64_t id = 1;
  // The default is an empty JSON array and not an empty text, which would not parse as JSON. The
  // other two JSON fields follow the same rule.
  std::string open_files = "[]";  // JSON array of paths
  OptText active_file;
  std::string cursor_positions = "{}";  // JSON object from path to position
  std::string pinned_files = "[]";      // JSON array of paths
  // The epoch serves as the time of a state that has not been saved yet.
  std::string updated_at = "1970-01-01T00:00:00Z";
  friend bool operator==(const EditorStateRow&, const EditorStateRow&) = default;
};
template <>
struct Columns<EditorStateRow> {
  using T = EditorStateRow;
  static constexpr auto fields = std::tuple{column("id", &T::id),
                                            column("open_files", &T::open_files),
                                            column("active_file", &T::active_file),
                                            column("cursor_positions", &T::cursor_positions),
                                            column("pinned_files", &T::pinned_files),
                                            column("updated_at", &T::updated_at)};
};

// Who signed in; no token is ever stored here.
struct AuthTokenRow {
  // The key of the row: save_auth_token replaces the row of this user only, so rows of other users
  // stay.
  std::string user_id;
  OptText email;
  OptInt token_expiry;  // seconds since the Unix epoch
  std::string device_id;
  std::int64_t created_at = 0;  // seconds since the Unix epoch
  friend bool operator==(const AuthTokenRow&, const AuthTokenRow&) = default;
};
template <>
struct Columns<AuthTokenRow> {
  using T = AuthTokenRow;
  static constexpr auto fields =
      std::tuple{column("user_id", &T::user_id), column("email", &T::email),
                 column("token_expiry", &T::token_expiry), column("device_id", &T::device_id),
                 column("created_at", &T::created_at)};
};

// On an upsert of a known id, the stored created_at is kept whatever this record carries, while
// the remaining columns take the new values.
struct McpServerRecord {
  std::string id;
  std::string name;
  std::string command;
  std::string args_json = "[]";  // JSON array of texts
  std::string env_json = "{}";   // JSON object of names to values
  // A new record counts as enabled unless the caller sets 0.
  std::int64_t enabled = 1;
  std::string created_at;  // RFC 3339
  std::string updated_at;  // RFC 3339
  friend bool operator==(const McpServerRecord&, const McpServerRecord&) = default;
};
template <>
struct Columns<McpServerRecord> {
  using T = McpServerRecord;
  static constexpr auto fields = std::tuple{column("id", &T::id),
                                            column("name", &T::name),
                                            column("command", &T::command),
                                            column("args_json", &T::args_json),
                                            column("env_json", &T::env_json),
                                            column("enabled", &T::enabled),
                                            column("created_at", &T::created_at),
                                            column("updated_at", &T::updated_at)};
};

// The provider is required, while title and model may be empty, so a reader needs a fallback for
// both.
struct ChatSessionRecord {
  std::string id;
  OptText title;
  std::string provider_id;
  OptText model;
  std::string created_at;
  std::string updated_at;
  friend bool operator==(const ChatSessionRecord&, const ChatSessionRecord&) = default;
};
template <>
struct Columns<ChatSessionRecord> {
  using T = ChatSessionRecord;
  static constexpr auto fields = std::tuple{column("id", &T::id),
                                            column("title", &T::title),
                                            column("provider_id", &T::provider_id),
                                            column("model", &T::model),
                                            column("created_at", &T::created_at),
                                            column("updated_at", &T::updated_at)};
};

// A flat record of 14 texts; the tool input and result are JSON texts.
struct ChatMessageRecord {
  std::string id;
  // list_chat_messages selects by this field.
  std::string session_id;
  OptText parent_message_id;
  // Role, kind and status are plain texts here. The table checks them, so a value outside its
  // lists shows up only as SQLite's CHECK error when the message is written.
  std::string role;    // user, assistant, system, tool
  std::string kind;    // text, tool_call, tool_result
  std::string status;  // pending, streaming, pending-approval, ...
  OptText content;
  OptText tool_call_id;
  OptText tool_name;
  OptText tool_input_json;
  OptText tool_result_json;
  OptText error;
  // Messages are listed by this time to the second, then by first insertion. Two messages stamped
  // 10:00:05.900 and 10:00:05.100 count as equal, so the one inserted first comes first. Updating
  // a message keeps its stored created_at.
  std::string created_at;
  std::string updated_at;
  friend bool operator==(const ChatMessageRecord&, const ChatMessageRecord&) = default;
};
template <>
struct Columns<ChatMessageRecord> {
  using T = ChatMessageRecord;
  static constexpr auto fields = std::tuple{column("id", &T::id),
                                            column("session_id", &T::session_id),
                                            column("parent_message_id", &T::parent_message_id),
                                            column("role", &T::role),
                                            column("kind", &T::kind),
                                            column("status", &T::status),
                                            column("content", &T::content),
                                            column("tool_call_id", &T::tool_call_id),
                                            column("tool_name", &T::tool_name),
                                            column("tool_input_json", &T::tool_input_json),
                                            column("tool_result_json", &T::tool_result_json),
                                            column("error", &T::error),
                                            column("created_at", &T::created_at),
                                            column("updated_at", &T::updated_at)};
};

}  // namespace quorvane::db

namespace quorvane::json {

// Reuses the tuple of Columns, so the JSON object has the same names and order as the row. For
// KeyBindingRow, #Type yields the name "KeyBindingRow" and the keys are action_id and binding. The
// specialization of Columns must already be defined at the point of use. The closing semicolon
// comes from the caller.
#define QUORVANE_DB_JSON_RECORD(Type)                             \
  template <>                                                     \
  struct Record<db::Type> {                                       \
    static constexpr std::string_view name = #Type;               \
    static constexpr auto fields = db::Columns<db::Type>::fields; \
  }

// Only records listed here get a json::Record from this header; sessions, tabs, editor state,
// sign-in rows and MCP servers are left out. Adding a line exposes each column of that record as a
// JSON key.
QUORVANE_DB_JSON_RECORD(Project);
QUORVANE_DB_JSON_RECORD(Workspace);
QUORVANE_DB_JSON_RECORD(Settings);
QUORVANE_DB_JSON_RECORD(KeyBindingRow);
QUORVANE_DB_JSON_RECORD(ProjectSettingRow);
QUORVANE_DB_JSON_RECORD(ChatSessionRecord);
QUORVANE_DB_JSON_RECORD(ChatMessageRecord);

#undef QUORVANE_DB_JSON_RECORD

}  // namespace quorvane::json
