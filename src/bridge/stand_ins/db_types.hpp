/*
 * Defines plain row structs for projects, workspaces, settings, key bindings and chats, each
 * followed further down by a Record that lists its JSON keys. The structs hold data only and check
 * nothing. A std::optional member can be absent, while a plain member always has a value, zero or
 * empty text by default. Each Record names every member of its struct in declaration order, so the
 * two have to be changed together.
 */
#pragma once
// Stand-ins for the local database's row types until the database library
// lands; replaced by its own header at merge.

#include <cstdint>
#include <optional>
#include <string>

#include "json/json.hpp"

namespace quorvane::db {

// The plain members are the ones each project must have; the rest may be absent. Callers have to
// test an optional before reading it, as an empty one is not the same as an empty string or zero.
struct Project {
  std::string id;
  std::string main_repo_path;
  std::string name;
  std::string color;
  // Optional here, but a plain integer in Workspace: a project can lack a position, and code that
  // sorts projects has to decide where those go.
  std::optional<std::int64_t> tab_order;
  std::int64_t last_opened_at = 0;
  std::int64_t created_at = 0;
  // Held as an optional integer, not a bool, so absent, 0 and 1 are three distinct states.
  // hide_image below works the same way.
  std::optional<std::int64_t> config_toast_dismissed;
  std::optional<std::string> default_branch;
  std::optional<std::string> workspace_base_branch;
  std::optional<std::string> github_owner;
  std::optional<std::string> branch_prefix_mode;
  std::optional<std::string> branch_prefix_custom;
  std::optional<std::string> worktree_base_dir;
  std::optional<std::int64_t> hide_image;
  std::optional<std::string> icon_url;
  std::optional<std::string> neon_project_id;
  std::optional<std::string> default_app;
};

// project_id is a plain string, so nothing in this type ensures that a project with that id
// exists. The same holds for the optional worktree_id and section_id.
struct Workspace {
  std::string id;
  std::string project_id;
  std::optional<std::string> worktree_id;
  std::string type;
  std::string branch;
  std::string name;
  // Starts at 0, so workspaces built without setting it compare equal in order.
  std::int64_t tab_order = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::int64_t last_opened_at = 0;
  // Testing the optional itself asks only whether a value is present: one that holds 0 still tests
  // true. Compare the contained value to learn the flag's state.
  std::optional<std::int64_t> is_unread;
  std::optional<std::int64_t> is_unnamed;
  std::optional<std::int64_t> deleting_at;
  std::optional<std::int64_t> port_base;
  std::optional<std::string> section_id;
};

// One wide row in which everything but id is optional, so a default-built Settings records no
// choice at all. The struct supplies no fallback values; code that reads a setting has to handle
// the absent case itself.
struct Settings {
  std::int64_t id = 0;
  std::optional<std::string> last_active_workspace_id;
  std::optional<std::string> terminal_presets;
  // Separate from terminal_presets, so "initialized but with no presets" can be told from "never
  // initialized".
  std::optional<std::int64_t> terminal_presets_initialized;
  std::optional<std::int64_t> confirm_on_quit;
  std::optional<std::string> terminal_link_behavior;
  std::optional<std::int64_t> terminal_persistence;
  std::optional<std::string> terminal_font_family;
  // A 64-bit integer without range checks, like the scrollback and volume settings below; zero and
  // negative values fit the type, so limits have to be applied where the value is used.
  std::optional<std::int64_t> terminal_font_size;
  std::optional<std::int64_t> show_resource_monitor;
  std::optional<std::string> theme;
  std::optional<std::string> file_open_mode;
  std::optional<std::string> git_branch_prefix;
  std::optional<std::int64_t> terminal_scrollback_lines;
  std::optional<std::int64_t> notification_sounds_muted;
  std::optional<std::int64_t> notification_volume;
  std::optional<std::string> sidebar_side;
  std::optional<std::int64_t> sidebar_collapsed_projects;
  std::optional<std::int64_t> sidebar_collapsed_git;
  std::optional<std::int64_t> sidebar_collapsed_filetree;
  std::optional<std::int64_t> command_history_enabled;
  std::optional<std::int64_t> terminal_ai_enabled;
  std::optional<std::int64_t> terminal_ai_auto_trigger;
  std::optional<std::string> terminal_ai_provider;
  std::optional<std::string> terminal_ai_model;
  std::optional<std::string> terminal_ai_base_url;
  std::optional<std::int64_t> terminal_ai_privacy_acknowledged;
  std::optional<std::int64_t> terminal_completer_enabled;
  // An integer, whereas terminal_ai_provider above is text, so the two cannot be compared or
  // assigned to each other directly.
  std::optional<std::int64_t> terminal_completer_llm_source;
  std::optional<std::string> anonymous_id;
  std::optional<std::int64_t> telemetry_enabled;
};

// Both members are plain strings: a row without a binding can only be shown by empty text, not by
// an absent value.
struct KeyBindingRow {
  std::string action_id;
  std::string binding;
};

// Carries no project id, so code that passes these rows around has to keep track of which project
// they belong to. The value is text whatever the setting means, and numbers or flags need parsing
// by the reader.
struct ProjectSettingRow {
  std::string key;
  std::string value;
};

// The timestamps are strings here and in ChatMessageRecord, while projects and workspaces use
// 64-bit integers. Ordering chats together with those rows needs a conversion first.
struct ChatSessionRecord {
  std::string id;
  std::optional<std::string> title;
  std::string provider_id;
  std::optional<std::string> model;
  std::string created_at;
  std::string updated_at;
};

// Covers ordinary and tool messages in one shape: the content, tool and error members are all
// optional, and no rule in the type ties them to the kind.
struct ChatMessageRecord {
  std::string id;
  std::string session_id;
  // Absent for a message without a parent. Following this link from message to message gives a
  // chain, so code that walks it should stop at the first absent value.
  std::optional<std::string> parent_message_id;
  // Role, kind and status are free text rather than enums, so a misspelt value compiles and is
  // stored as it is.
  std::string role;
  std::string kind;
  std::string status;
  std::optional<std::string> content;
  std::optional<std::string> tool_call_id;
  std::optional<std::string> tool_name;
  // Kept as text, as is tool_result_json: nothing here checks that it parses, and a reader that
  // needs its parts has to parse it separately.
  std::optional<std::string> tool_input_json;
  std::optional<std::string> tool_result_json;
  std::optional<std::string> error;
  std::string created_at;
  std::string updated_at;
};

}  // namespace quorvane::db

namespace quorvane::json {

// A full specialization has to be declared before the first use that would instantiate it, which
// is why it sits in the same header as the struct.
template <>
struct Record<db::Project> {
  using T = db::Project;
  static constexpr std::string_view name = "Project";
  // Each Field ties a key to a member pointer. The key is a separate string, so renaming a member
  // leaves the JSON key as it was, and changing the key alters the format for whoever reads it.
  static constexpr auto fields =
      std::tuple{Field{"id", &T::id},
                 Field{"main_repo_path", &T::main_repo_path},
                 Field{"name", &T::name},
                 Field{"color", &T::color},
                 Field{"tab_order", &T::tab_order},
                 Field{"last_opened_at", &T::last_opened_at},
                 Field{"created_at", &T::created_at},
                 Field{"config_toast_dismissed", &T::config_toast_dismissed},
                 Field{"default_branch", &T::default_branch},
                 Field{"workspace_base_branch", &T::workspace_base_branch},
                 Field{"github_owner", &T::github_owner},
                 Field{"branch_prefix_mode", &T::branch_prefix_mode},
                 Field{"branch_prefix_custom", &T::branch_prefix_custom},
                 Field{"worktree_base_dir", &T::worktree_base_dir},
                 Field{"hide_image", &T::hide_image},
                 Field{"icon_url", &T::icon_url},
                 Field{"neon_project_id", &T::neon_project_id},
                 Field{"default_app", &T::default_app}};
};

template <>
struct Record<db::Workspace> {
  using T = db::Workspace;
  static constexpr std::string_view name = "Workspace";
  // Many neighbours share a type, for example created_at and updated_at. Swapping their member
  // pointers would still compile and would exchange the two values under their keys.
  static constexpr auto fields = std::tuple{Field{"id", &T::id},
                                            Field{"project_id", &T::project_id},
                                            Field{"worktree_id", &T::worktree_id},
                                            Field{"type", &T::type},
                                            Field{"branch", &T::branch},
                                            Field{"name", &T::name},
                                            Field{"tab_order", &T::tab_order},
                                            Field{"created_at", &T::created_at},
                                            Field{"updated_at", &T::updated_at},
                                            Field{"last_opened_at", &T::last_opened_at},
                                            Field{"is_unread", &T::is_unread},
                                            Field{"is_unnamed", &T::is_unnamed},
                                            Field{"deleting_at", &T::deleting_at},
                                            Field{"port_base", &T::port_base},
                                            Field{"section_id", &T::section_id}};
};

template <>
struct Record<db::Settings> {
  using T = db::Settings;
  static constexpr std::string_view name = "Settings";
  // With 31 entries this is the longest list. A member added to Settings but not here compiles
  // without complaint and is simply not among the record's fields.
  static constexpr auto fields =
      std::tuple{Field{"id", &T::id},
                 Field{"last_active_workspace_id", &T::last_active_workspace_id},
                 Field{"terminal_presets", &T::terminal_presets},
                 Field{"terminal_presets_initialized", &T::terminal_presets_initialized},
                 Field{"confirm_on_quit", &T::confirm_on_quit},
                 Field{"terminal_link_behavior", &T::terminal_link_behavior},
                 Field{"terminal_persistence", &T::terminal_persistence},
                 Field{"terminal_font_family", &T::terminal_font_family},
                 Field{"terminal_font_size", &T::terminal_font_size},
                 Field{"show_resource_monitor", &T::show_resource_monitor},
                 Field{"theme", &T::theme},
                 Field{"file_open_mode", &T::file_open_mode},
                 Field{"git_branch_prefix", &T::git_branch_prefix},
                 Field{"terminal_scrollback_lines", &T::terminal_scrollback_lines},
                 Field{"notification_sounds_muted", &T::notification_sounds_muted},
                 Field{"notification_volume", &T::notification_volume},
                 Field{"sidebar_side", &T::sidebar_side},
                 Field{"sidebar_collapsed_projects", &T::sidebar_collapsed_projects},
                 Field{"sidebar_collapsed_git", &T::sidebar_collapsed_git},
                 Field{"sidebar_collapsed_filetree", &T::sidebar_collapsed_filetree},
                 Field{"command_history_enabled", &T::command_history_enabled},
                 Field{"terminal_ai_enabled", &T::terminal_ai_enabled},
                 Field{"terminal_ai_auto_trigger", &T::terminal_ai_auto_trigger},
                 Field{"terminal_ai_provider", &T::terminal_ai_provider},
                 Field{"terminal_ai_model", &T::terminal_ai_model},
                 Field{"terminal_ai_base_url", &T::terminal_ai_base_url},
                 Field{"terminal_ai_privacy_acknowledged", &T::terminal_ai_privacy_acknowledged},
                 Field{"terminal_completer_enabled", &T::terminal_completer_enabled},
                 Field{"terminal_completer_llm_source", &T::terminal_completer_llm_source},
                 Field{"anonymous_id", &T::anonymous_id},
                 Field{"telemetry_enabled", &T::telemetry_enabled}};
};

// The name constant repeats the struct's name as text; renaming the struct does not change it.
template <>
struct Record<db::KeyBindingRow> {
  using T = db::KeyBindingRow;
  static constexpr std::string_view name = "KeyBindingRow";
  static constexpr auto fields =
      std::tuple{Field{"action_id", &T::action_id}, Field{"binding", &T::binding}};
};

template <>
struct Record<db::ProjectSettingRow> {
  using T = db::ProjectSettingRow;
  static constexpr std::string_view name = "ProjectSettingRow";
  // The keys are literally "key" and "value": a setting is described as a pair of members, not as
  // a single member named after the setting.
  static constexpr auto fields = std::tuple{Field{"key", &T::key}, Field{"value", &T::value}};
};

template <>
struct Record<db::ChatSessionRecord> {
  using T = db::ChatSessionRecord;
  static constexpr std::string_view name = "ChatSessionRecord";
  // Both timestamps are described as strings, matching the struct; turning them into integers
  // there would change the type under these keys too.
  static constexpr auto fields = std::tuple{Field{"id", &T::id},
                                            Field{"title", &T::title},
                                            Field{"provider_id", &T::provider_id},
                                            Field{"model", &T::model},
                                            Field{"created_at", &T::created_at},
                                            Field{"updated_at", &T::updated_at}};
};

template <>
struct Record<db::ChatMessageRecord> {
  using T = db::ChatMessageRecord;
  static constexpr std::string_view name = "ChatMessageRecord";
  // The tool members keep their "_json" suffix in the keys, which tells a reader that they are
  // strings holding JSON text rather than nested objects.
  static constexpr auto fields = std::tuple{Field{"id", &T::id},
                                            Field{"session_id", &T::session_id},
                                            Field{"parent_message_id", &T::parent_message_id},
                                            Field{"role", &T::role},
                                            Field{"kind", &T::kind},
                                            Field{"status", &T::status},
                                            Field{"content", &T::content},
                                            Field{"tool_call_id", &T::tool_call_id},
                                            Field{"tool_name", &T::tool_name},
                                            Field{"tool_input_json", &T::tool_input_json},
                                            Field{"tool_result_json", &T::tool_result_json},
                                            Field{"error", &T::error},
                                            Field{"created_at", &T::created_at},
                                            Field{"updated_at", &T::updated_at}};
};

}  // namespace quorvane::json
