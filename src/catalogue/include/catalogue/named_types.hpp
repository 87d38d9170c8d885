/*
 * Feeds the type registry through template specializations that are resolved at compile time.
 * CustomDataType turns a C++ type straight into a primitive, so it gets no named entry; Described
 * gives a type its registry name, module, doc text and source site. A specialization may add
 * tables that attach texts to fields or cases by name, or a definition() that builds the whole
 * shape where the JSON form depends on the case. Most types need just the four basic members and
 * use the QUORVANE_DESCRIBED macro, which is undefined again at the end. C++ requires a
 * specialization to be declared before the first use that would instantiate the template, so code
 * that describes these types must include this header first.
 */
#pragma once
// The registry's description of every named type that crosses the command
// boundary: its name, the module that declares it, its doc text and the doc
// texts of its fields. Fields and cases come from the types' own JSON
// codecs (json::Record, json::Names); the few shapes those cannot give are
// written out here.
//
// Doc texts are stored as written in a documentation comment: every line
// keeps the blank after the comment marker.

#include <array>
#include <string_view>
#include <utility>

#include "app/stream_records.hpp"
#include "bridge/registry.hpp"
#include "commands/ai_types.hpp"
#include "commands/app_types.hpp"
#include "commands/auth_types.hpp"
#include "commands/completion_types.hpp"
#include "commands/fs_types.hpp"
#include "commands/git_types.hpp"
#include "commands/mcp_types.hpp"
#include "commands/process_types.hpp"
#include "commands/settings_types.hpp"
#include "commands/terminal_types.hpp"
#include "commands/wire_types.hpp"
#include "completer_types.hpp"
#include "db_types.hpp"
#include "runtime/time.hpp"

namespace quorvane::bridge {

// Values that travel as a primitive of their own.
template <>
struct CustomDataType<completer::ByteOffset> {
  // Offsets are described as 32-bit unsigned numbers, so a field such as insert_start appears as a
  // plain number and not as a type of its own.
  static DataType get() { return DataType::of(Primitive::kU32); }
};
template <>
struct CustomDataType<completer::SourceTag> {
  // Described as a bare string: the registry does not list the possible tags, and a reader of the
  // description cannot tell which ones occur.
  static DataType get() { return DataType::of(Primitive::kString); }
};
template <>
struct CustomDataType<runtime::UtcTime> {
  // A time crosses the boundary as text, so the receiving side has to parse it before doing
  // arithmetic with it.
  static DataType get() { return DataType::of(Primitive::kString); }
};

}  // namespace quorvane::bridge

namespace quorvane::bridge {

// Usize has a primitive of its own, kUsize, which keeps it distinct from the fixed-width kU32 used
// for byte offsets.
template <>
struct CustomDataType<commands::Usize> {
  static DataType get() { return DataType::of(Primitive::kUsize); }
};

namespace named {
using FieldDoc = std::pair<std::string_view, std::string_view>;
// These module paths are plain text for the registry and need not match C++ namespaces:
// commands::ProcessMetrics, for instance, is listed under quorvane_process::metrics. Nothing in
// the compiler checks them, so a mistyped path would build and simply show up in the description.
inline constexpr std::string_view kLib = "quorvane_lib";
inline constexpr std::string_view kHistory = "quorvane_lib::command_history";
inline constexpr std::string_view kSessionRecovery = "quorvane_lib::commands::session_recovery";
inline constexpr std::string_view kGit = "quorvane_lib::commands::git";
inline constexpr std::string_view kFs = "quorvane_lib::commands::fs";
inline constexpr std::string_view kMcp = "quorvane_lib::commands::mcp";
inline constexpr std::string_view kAi = "quorvane_lib::commands::ai";
inline constexpr std::string_view kAuth = "quorvane_lib::commands::auth";
inline constexpr std::string_view kCodex = "quorvane_lib::commands::codex";
inline constexpr std::string_view kCompletion = "quorvane_lib::commands::terminal_completion";
inline constexpr std::string_view kEditor = "quorvane_lib::commands::editor_state";
inline constexpr std::string_view kSettings = "quorvane_lib::commands::settings";
inline constexpr std::string_view kTelemetry = "quorvane_lib::commands::telemetry";
inline constexpr std::string_view kUpdater = "quorvane_lib::updater";
inline constexpr std::string_view kDbSchema = "quorvane_db::schema";
inline constexpr std::string_view kMetrics = "quorvane_process::metrics";
inline constexpr std::string_view kPorts = "quorvane_process::ports";
inline constexpr std::string_view kCompleter = "quorvane_completer";

// A raw string lets the quoted status values stand without escapes. The blank after the opening
// parenthesis belongs to the text, as in the other docs. The list ends in null, since a file may
// have no status at all.
inline constexpr std::string_view kGitStatusDoc =
    R"( One of: "modified"|"new"|"deleted"|"staged-modified"|"renamed"|null)";
// Shared by several types, so an edit here changes the doc of each of them. The second line starts
// with its own blank after the line break, which keeps the documentation-comment form.
inline constexpr std::string_view kNonUtf8Doc =
    " The path on disk is not UTF-8: the texts only show it (they may name another file), so no\n"
    " action may use them.";
// Differs from the text above in that git paths are replaced by one fixed placeholder. Two such
// files therefore show the same path, which makes it unfit as a unique key.
inline constexpr std::string_view kGitNonUtf8Doc =
    " The path is not UTF-8: `path` is the placeholder \"<non-utf8>\", which no action may pass to git.";

// The JSON field of a hand-written variant.
inline std::pair<std::string, Field> text_field(std::string name, DataType type) {
  // Works for a field of any type despite its name: the Exit case uses it for a 32-bit integer.
  // The empty first member of Field leaves the field without a doc text. Both arguments are taken
  // by value and moved into the pair.
  return {std::move(name), Field{"", std::move(type)}};
}
}  // namespace named

// A plain description: name, module and doc text.
#define QUORVANE_DESCRIBED(Type, Name, Module, Doc)        \
  template <>                                              \
  struct Described<Type> {                                 \
    static constexpr std::string_view name = Name;         \
    static constexpr std::string_view module = Module;     \
    static constexpr std::string_view doc = Doc;           \
    static constexpr SourceSite site = SourceSite::here(); \
  }

// Application core.
QUORVANE_DESCRIBED(commands::UpdateInfo, "UpdateInfo", named::kUpdater, "");

// Has the same four members the macro would produce, written out in full.
template <>
struct Described<commands::TelemetryConfig> {
  static constexpr std::string_view name = "TelemetryConfig";
  static constexpr std::string_view module = named::kTelemetry;
  // Adjacent literals join without a break, so the first two form one line; the single \n after
  // "native capture." makes this a doc of two lines, each beginning with a blank.
  static constexpr std::string_view doc =
      " Analytics configuration shared by the frontend analytics client (`posthog-js`) and the "
      "native capture.\n"
      " An empty `api_key` means analytics are off: no key was configured for this build.";
  static constexpr SourceSite site = SourceSite::here();
};

// Stream records.
template <>
struct Described<app::TerminalEvent> {
  static constexpr std::string_view name = "TerminalEvent";
  static constexpr std::string_view module = named::kLib;
  static constexpr std::string_view doc =
      " Events streamed from the terminal backend to the frontend via Channel.";
  static constexpr SourceSite site = SourceSite::here();
  // Built by hand because each case carries different data. The TypeCollection stays unnamed and
  // unused: the fields are primitives and a list of them, so there is no further named type to
  // register.
  static Definition definition(TypeCollection&, const TypeKey& key) {
    using E = app::TerminalEvent;
    // Puts the leading blank in front of the event's own kDoc constant, so that constant must not
    // bring one. The blank is added once, so a kDoc of several lines would need its own blanks
    // from the second line on.
    auto variant = [](std::string_view kdoc, Fields fields) {
      return Variant{" " + std::string(kdoc), std::nullopt, std::move(fields), false};
    };
    // Adjacent representation: the case name goes under "type" and its content under "data". An
    // exit with code 0 reads {"type":"Exit","data":{"code":0}}. These two keys have to agree with
    // what the stream really sends, because nothing here derives them from the codec.
    EnumShape shape{
        std::string(name), {}, {}, {Representation::Kind::kAdjacent, "type", "data"}, key};
    // An unnamed field makes the byte list itself the content, as in
    // {"type":"Output","data":[104,105]}; with a named field there would be an object in between.
    shape.variants.emplace_back(
        "Output",
        variant(E::Output::kDoc,
                unnamed_fields({Field{"", DataType::list(DataType::of(Primitive::kU8))}})));
    shape.variants.emplace_back(
        "Exit", variant(E::Exit::kDoc,
                        named_fields({named::text_field("code", DataType::of(Primitive::kI32))})));
    // Empty Fields mark a case that carries no data, as CatchUp does below.
    shape.variants.emplace_back("ShellReady", variant(E::ShellReady::kDoc, Fields{}));
    shape.variants.emplace_back(
        "CwdChanged",
        variant(E::CwdChanged::kDoc,
                named_fields({named::text_field("cwd", DataType::of(Primitive::kString))})));
    shape.variants.emplace_back("CatchUp", variant(E::CatchUp::kDoc, Fields{}));
    return shape;
  }
};

template <>
struct Described<app::ChatStreamEvent> {
  static constexpr std::string_view name = "ChatStreamEvent";
  static constexpr std::string_view module = named::kLib;
  static constexpr std::string_view doc =
      " Events streamed from the chat backend to the frontend via Channel.";
  static constexpr SourceSite site = SourceSite::here();
  // Uses the same "type" and "data" layout as TerminalEvent, so a receiver can branch on "type"
  // for both streams. The cases have no doc text, hence the empty string in the helper.
  static Definition definition(TypeCollection&, const TypeKey& key) {
    // One string type is copied into every field below; parse_error wraps it as optional.
    const DataType text = DataType::of(Primitive::kString);
    auto variant = [](Fields fields) {
      return Variant{"", std::nullopt, std::move(fields), false};
    };
    EnumShape shape{
        std::string(name), {}, {}, {Representation::Kind::kAdjacent, "type", "data"}, key};
    shape.variants.emplace_back("Text", variant(named_fields({named::text_field("delta", text)})));
    // The tool's input is described as text, not as an object, so its structure is not part of the
    // description. parse_error is the one field of this event that may be absent or null.
    shape.variants.emplace_back(
        "ToolCall",
        variant(named_fields({named::text_field("tool_use_id", text),
                              named::text_field("name", text), named::text_field("input", text),
                              named::text_field("parse_error", DataType::optional(text))})));
    shape.variants.emplace_back("Stop", variant(named_fields({named::text_field("reason", text)})));
    shape.variants.emplace_back("Error",
                                variant(named_fields({named::text_field("message", text)})));
    return shape;
  }
};

// The preprocessor joins neither type nor text: neighbouring string literals count as one macro
// argument, and commas inside a literal do not split it. A type with a comma in its own template
// arguments would be split.
QUORVANE_DESCRIBED(app::SessionListItem, "SessionListItem", named::kLib,
                   " Item returned by list_sessions command.");

// Local database rows.
QUORVANE_DESCRIBED(db::Project, "Project", named::kDbSchema, "");
// These row types have no field tables, so a renamed column field changes the description through
// the codec and needs no edit here.
QUORVANE_DESCRIBED(db::Workspace, "Workspace", named::kDbSchema, "");
QUORVANE_DESCRIBED(db::Settings, "Settings", named::kDbSchema, "");
QUORVANE_DESCRIBED(db::KeyBindingRow, "KeyBindingRow", named::kDbSchema, "");
QUORVANE_DESCRIBED(db::ProjectSettingRow, "ProjectSettingRow", named::kDbSchema, "");
QUORVANE_DESCRIBED(db::ChatSessionRecord, "ChatSessionRecord", named::kDbSchema, "");
QUORVANE_DESCRIBED(db::ChatMessageRecord, "ChatMessageRecord", named::kDbSchema, "");

// Terminal sessions and command history.
QUORVANE_DESCRIBED(commands::CommandEntry, "CommandEntry", named::kHistory, "");
QUORVANE_DESCRIBED(commands::Shell, "Shell", named::kHistory, "");

// Each scope needs a different key beside its tag, or none, which is why the shape is spelled out
// case by case.
template <>
struct Described<commands::SearchScope> {
  static constexpr std::string_view name = "SearchScope";
  static constexpr std::string_view module = named::kHistory;
  static constexpr std::string_view doc = "";
  static constexpr SourceSite site = SourceSite::here();
  static Definition definition(TypeCollection&, const TypeKey& key) {
    const DataType text = DataType::of(Primitive::kString);
    auto variant = [](Fields fields) {
      return Variant{"", std::nullopt, std::move(fields), false};
    };
    // Internal representation: the tag sits among the case's own fields instead of wrapping them.
    // A workspace scope reads {"kind":"workspace","workspace_id":"w1"} and the global one just
    // {"kind":"global"}. The content key is empty because this layout has none.
    EnumShape shape{std::string(name), {}, {}, {Representation::Kind::kInternal, "kind", ""}, key};
    // Case names are in lower case here, unlike those of the stream events, and field names keep
    // their underscores: these strings are the JSON spelling, not C++ identifiers.
    shape.variants.emplace_back("workspace",
                                variant(named_fields({named::text_field("workspace_id", text)})));
    shape.variants.emplace_back("directory",
                                variant(named_fields({named::text_field("cwd", text)})));
    shape.variants.emplace_back("global", variant(Fields{}));
    return shape;
  }
};

// The four session-recovery types are described separately; the macro does not express that one
// contains another. Nesting shows up through the field types in their codecs.
QUORVANE_DESCRIBED(commands::TabStateInput, "TabStateInput", named::kSessionRecovery, "");
QUORVANE_DESCRIBED(commands::RestoredState, "RestoredState", named::kSessionRecovery, "");
QUORVANE_DESCRIBED(commands::RestoredTab, "RestoredTab", named::kSessionRecovery, "");
QUORVANE_DESCRIBED(commands::RestoredPane, "RestoredPane", named::kSessionRecovery, "");
QUORVANE_DESCRIBED(commands::ProcessMetrics, "ProcessMetrics", named::kMetrics,
                   " Metrics for a single process.");
QUORVANE_DESCRIBED(commands::AggregateMetrics, "AggregateMetrics", named::kMetrics,
                   " Aggregated metrics for a process tree.");
QUORVANE_DESCRIBED(commands::PortInfo, "PortInfo", named::kPorts,
                   " Information about a detected listening port.");

// Completion engine.
template <>
struct Described<completer::Suggestion> {
  static constexpr std::string_view name = "Suggestion";
  static constexpr std::string_view module = named::kCompleter;
  // The range is half open. For the line "git che" with insert_start 4 and insert_end 7, accepting
  // the value "checkout" replaces "che" and gives "git checkout". The offsets count bytes, so text
  // with non-ASCII characters before the cursor must not be indexed by character.
  static constexpr std::string_view doc =
      " A single suggestion ready to render. `insert_start`/`insert_end` are byte\n"
      " offsets into the original input `line`; accept replaces `[start, end)` with\n"
      " `value`.";
  static constexpr SourceSite site = SourceSite::here();
  // Texts are matched to fields by name, so a field renamed in the codec must be renamed here too.
  // The array size is written by hand: too many entries fail to compile, but too few compile and
  // leave pairs with empty names at the end.
  static constexpr std::array<named::FieldDoc, 6> field_docs{{
      {"display", " Text shown in the menu row."},
      {"value", " Text inserted into the line on accept."},
      {"insert_start", " Byte offset (inclusive) where the insert begins."},
      {"insert_end", " Byte offset (exclusive) where the insert ends."},
      {"score", " Higher = better match. Comparable only within the same engine call."},
      {"source", " Origin source tag — every suggestion is grounded (R3)."},
  }};
  // Keeps the doc text of a field that is not in the JSON. It stands apart from field_docs because
  // the codec does not write context_score, and a reader of the output must not expect it.
  static constexpr std::array<named::FieldDoc, 1> hidden_fields{{
      {"context_score",
       " Internal context-relevance boost threaded up from the source's\n"
       " `Candidate` (history scores cwd/repo/workspace/exit/recency/frequency;\n"
       " other sources leave it `0`). It is the *primary* intra-tier sort key in\n"
       " `coalesce` — ahead of the fuzzy `score` — so structural context, not\n"
       " substring quality, orders the Context tier. Not part of the serialized\n"
       " output: the frontend never reads it, so it's skipped from the generated\n"
       " TS bindings."},
  }};
};

// Gives a text for the type as a whole but none for its cases, in contrast to PriorityTier below.
QUORVANE_DESCRIBED(completer::SuggestKind, "SuggestKind", named::kCompleter,
                   " What kind of thing a suggestion represents — used for icon + scoring.");

template <>
struct Described<completer::PriorityTier> {
  static constexpr std::string_view name = "PriorityTier";
  static constexpr std::string_view module = named::kCompleter;
  // The two sort rules differ by tier. In High, Context and Low a suggestion with context_score 5
  // and fuzzy score 10 comes before one with 0 and 90, since the fuzzy score just breaks ties.
  // Default is not sorted at all, so its insertion order carries meaning.
  static constexpr std::string_view doc =
      " Coalescing tiers — High beats Context beats Default(=Generic) beats Low.\n"
      " Within High/Context/Low `coalesce` sorts by `context_score` descending\n"
      " first (the primary intra-tier key, set by the history source), then by\n"
      " fuzzy score descending, with a display lexicographic tiebreak; Default\n"
      " preserves insertion order (source-priority signal). See `coalesce`.";
  static constexpr SourceSite site = SourceSite::here();
  // Keys are the cases' lower-case names, and the entries run from the strongest tier to the
  // weakest.
  static constexpr std::array<named::FieldDoc, 4> variant_docs{{
      {"high", " Reserved for explicit forced-top overrides. Empty by default."},
      {"context", " cwd / project / repo / tool-derived context. Always above Generic."},
      {"default", " Generic: PATH, builtins, static subcommands/flags, env. Insertion order."},
      {"low", " LLM suggestions."},
  }};
};

// Accounts and credentials.
QUORVANE_DESCRIBED(app::ProviderConfig, "ProviderConfig", named::kAuth,
                   " OAuth provider configuration passed from the frontend.");
// Listed under the same module as ProviderConfig, although the two C++ types live in different
// namespaces.
QUORVANE_DESCRIBED(commands::AuthState, "AuthState", named::kAuth,
                   " Current authentication state returned to the frontend.");
QUORVANE_DESCRIBED(commands::CodexOAuthStartResult, "CodexOAuthStartResult", named::kCodex, "");
QUORVANE_DESCRIBED(commands::CodexOAuthStatus, "CodexOAuthStatus", named::kCodex, "");

// AI providers and chat.
QUORVANE_DESCRIBED(commands::ChatRequestMessage, "ChatRequestMessage", named::kAi, "");

// Written out instead of using the macro because the macro has no place for a field table. Fields
// without an entry are still described, just without a text.
template <>
struct Described<commands::ChatToolDefinition> {
  static constexpr std::string_view name = "ChatToolDefinition";
  static constexpr std::string_view module = named::kAi;
  static constexpr std::string_view doc = "";
  static constexpr SourceSite site = SourceSite::here();
  // The schema travels as JSON inside a JSON string, so the receiver has to parse it a second
  // time. In return the registry needs to describe nothing but a string.
  static constexpr std::array<named::FieldDoc, 1> field_docs{{
      {"input_schema",
       " JSON-encoded object schema, carried as a string for the typed command registry."},
  }};
};

// The tool results and the directory entry carry neither type nor field texts; their shape comes
// wholly from the codecs.
QUORVANE_DESCRIBED(commands::ToolReadFileResult, "ToolReadFileResult", named::kAi, "");
QUORVANE_DESCRIBED(commands::ToolListDirectoryResult, "ToolListDirectoryResult", named::kAi, "");
QUORVANE_DESCRIBED(commands::ToolDirectoryEntry, "ToolDirectoryEntry", named::kAi, "");

// Terminal suggestions and AI command completion.
QUORVANE_DESCRIBED(commands::TerminalCompletionRequest, "TerminalCompletionRequest",
                   named::kCompletion, "");

template <>
struct Described<commands::InstallShellIntegrationResult> {
  static constexpr std::string_view name = "InstallShellIntegrationResult";
  static constexpr std::string_view module = named::kCompletion;
  static constexpr std::string_view doc = "";
  static constexpr SourceSite site = SourceSite::here();
  // With already_installed true, path still names the startup file, but this call wrote nothing to
  // it.
  static constexpr std::array<named::FieldDoc, 2> field_docs{{
      {"path", " Absolute path of the shell startup file we appended to."},
      {"already_installed", " True if the snippet was already present (no write was needed)."},
  }};
};

// Git integration.
QUORVANE_DESCRIBED(commands::GitStatusInfo, "GitStatusInfo", named::kGit,
                   " Git status information for a repository path.");

template <>
struct Described<commands::ChangedFile> {
  static constexpr std::string_view name = "ChangedFile";
  static constexpr std::string_view module = named::kGit;
  static constexpr std::string_view doc = " A single changed file with its status.";
  static constexpr SourceSite site = SourceSite::here();
  // This list contains "staged-new", which kGitStatusDoc does not, and it has no null; the two
  // texts are therefore kept apart and must not be merged.
  static constexpr std::array<named::FieldDoc, 2> field_docs{{
      {"status",
       R"( One of: "modified", "new", "deleted", "staged-modified", "staged-new", "renamed")"},
      {"non_utf8", named::kGitNonUtf8Doc},
  }};
};

template <>
struct Described<commands::ConflictedFile> {
  static constexpr std::string_view name = "ConflictedFile";
  static constexpr std::string_view module = named::kGit;
  static constexpr std::string_view doc = " A path the index holds unmerged.";
  static constexpr SourceSite site = SourceSite::here();
  // Seven kinds, one for each way git can leave a path unmerged. "us" and "them" are git's two
  // sides; during a rebase, "us" is the branch being rebased onto.
  static constexpr std::array<named::FieldDoc, 2> field_docs{{
      {"kind",
       R"( One of: "both-modified", "both-added", "both-deleted", "added-by-us", "added-by-them", "deleted-by-us", "deleted-by-them")"},
      {"non_utf8", named::kGitNonUtf8Doc},
  }};
};

template <>
struct Described<commands::ChangesStatusInfo> {
  static constexpr std::string_view name = "ChangesStatusInfo";
  static constexpr std::string_view module = named::kGit;
  static constexpr std::string_view doc =
      " Enhanced changes status with separated staged/unstaged files.";
  static constexpr SourceSite site = SourceSite::here();
  // A conflicted path appears in both conflicts and unstaged, so adding up the two lists counts it
  // twice. operation is null when nothing is under way.
  static constexpr std::array<named::FieldDoc, 2> field_docs{{
      {"conflicts", " Unmerged paths; each is also in `unstaged`."},
      {"operation",
       R"( The operation under way: "merge", "rebase", "cherry-pick", "revert", "bisect", "apply-mailbox", or null)"},
  }};
};
template <>
struct Described<commands::ChangedFileInfo> {
  static constexpr std::string_view name = "ChangedFileInfo";
  static constexpr std::string_view module = named::kGit;
  static constexpr std::string_view doc = " A changed file with its status category.";
  static constexpr SourceSite site = SourceSite::here();
  // Refers to the same constant as ChangedFile and ConflictedFile, so the placeholder rule reads
  // alike for all three.
  static constexpr std::array<named::FieldDoc, 1> field_docs{{
      {"non_utf8", named::kGitNonUtf8Doc},
  }};
};
QUORVANE_DESCRIBED(commands::BranchInfo, "BranchInfo", named::kGit, " Branch information.");
QUORVANE_DESCRIBED(commands::PrStatusInfo, "PrStatusInfo", named::kGit,
                   " Pull request status information from GitHub.");

// Three cases are bare names and one carries a value, a mix that the shape below states
// explicitly.
template <>
struct Described<commands::DiffBase> {
  static constexpr std::string_view name = "DiffBase";
  static constexpr std::string_view module = named::kGit;
  static constexpr std::string_view doc =
      " Diff base selection for comparing files against different reference points.";
  static constexpr SourceSite site = SourceSite::here();
  static Definition definition(TypeCollection&, const TypeKey& key) {
    auto variant = [](Fields fields) {
      return Variant{"", std::nullopt, std::move(fields), false};
    };
    // External representation uses neither a tag key nor a content key, so both are left empty.
    // The case name itself identifies the value: "Staged" stands alone as a string, while a
    // comparison with main reads {"AgainstBase":"main"}.
    EnumShape shape{std::string(name), {}, {}, {Representation::Kind::kExternal, {}, {}}, key};
    shape.variants.emplace_back("Staged", variant(Fields{}));
    shape.variants.emplace_back("Unstaged", variant(Fields{}));
    shape.variants.emplace_back("Head", variant(Fields{}));
    // The single unnamed field makes the content a bare string, not an object with a key.
    shape.variants.emplace_back(
        "AgainstBase", variant(unnamed_fields({Field{"", DataType::of(Primitive::kString)}})));
    return shape;
  }
};

QUORVANE_DESCRIBED(commands::MergeStrategy, "MergeStrategy", named::kGit,
                   " Merge strategy for PR merge operations.");
// File, hunk and line data are three separate named types, so each can be referred to by its own
// name in the generated description.
QUORVANE_DESCRIBED(commands::DiffFileData, "DiffFileData", named::kGit,
                   " Structured diff data for a single file.");
QUORVANE_DESCRIBED(commands::DiffHunkData, "DiffHunkData", named::kGit,
                   " A single hunk within a diff.");

template <>
struct Described<commands::DiffLineData> {
  static constexpr std::string_view name = "DiffLineData";
  static constexpr std::string_view module = named::kGit;
  static constexpr std::string_view doc = " A single line within a diff hunk.";
  static constexpr SourceSite site = SourceSite::here();
  // Holds names without texts, unlike field_docs. origin is matched by its JSON name, so renaming
  // the field in the codec means changing this entry as well.
  static constexpr std::array<std::string_view, 1> char_fields{"origin"};
};

QUORVANE_DESCRIBED(commands::WorktreeInfo, "WorktreeInfo", named::kGit,
                   " Parsed entry from `git worktree list --porcelain`.");
// The git types end here; they share one module constant, so moving that module means changing a
// single string.
QUORVANE_DESCRIBED(commands::GitLogEntry, "GitLogEntry", named::kGit,
                   " Most-recent git log entry for a repository.");

// Workspaces and files.
template <>
struct Described<commands::FileNode> {
  static constexpr std::string_view name = "FileNode";
  static constexpr std::string_view module = named::kFs;
  static constexpr std::string_view doc = "";
  static constexpr SourceSite site = SourceSite::here();
  // path and git_status are documented, and non_utf8 qualifies them: when it is set, path is for
  // display and must not be used to open or change the file.
  static constexpr std::array<named::FieldDoc, 3> field_docs{{
      {"path", " Absolute path to the file or directory."},
      {"git_status", named::kGitStatusDoc},
      {"non_utf8", named::kNonUtf8Doc},
  }};
};

template <>
struct Described<commands::FileTreeEntry> {
  static constexpr std::string_view name = "FileTreeEntry";
  static constexpr std::string_view module = named::kFs;
  static constexpr std::string_view doc = "";
  static constexpr SourceSite site = SourceSite::here();
  // Has its own non_utf8 text instead of kNonUtf8Doc because the flag covers more here: a folder
  // above the entry with a non-UTF-8 name sets it too, even when the entry's own name is fine.
  static constexpr std::array<named::FieldDoc, 4> field_docs{{
      {"relative_path", " Path relative to the project root, normalized to forward slashes."},
      {"path", " Absolute path to the file or directory."},
      {"git_status", named::kGitStatusDoc},
      {"non_utf8", " The path on disk is not UTF-8 (this name or a folder above it): the texts only show it\n"
                   " (they may name another file), so no action may use them."},
  }};
};

template <>
struct Described<commands::RgMatch> {
  static constexpr std::string_view name = "RgMatch";
  static constexpr std::string_view module = named::kFs;
  static constexpr std::string_view doc = "";
  static constexpr SourceSite site = SourceSite::here();
  // The outer two braces open std::array and the array inside it; the third opens the one pair.
  // Dropping a level changes what the two strings initialize.
  static constexpr std::array<named::FieldDoc, 1> field_docs{{{"non_utf8", named::kNonUtf8Doc}}};
};

template <>
struct Described<commands::FileNameMatch> {
  static constexpr std::string_view name = "FileNameMatch";
  static constexpr std::string_view module = named::kFs;
  static constexpr std::string_view doc = "";
  static constexpr SourceSite site = SourceSite::here();
  // Follows the same rule as for content matches: a hit whose path is not UTF-8 can be shown but
  // not acted on.
  static constexpr std::array<named::FieldDoc, 1> field_docs{{{"non_utf8", named::kNonUtf8Doc}}};
};

template <>
struct Described<commands::SetupRecommendation> {
  static constexpr std::string_view name = "SetupRecommendation";
  static constexpr std::string_view module = named::kFs;
  static constexpr std::string_view doc = "";
  static constexpr SourceSite site = SourceSite::here();
  // The allowed values exist only in these texts; the description does not restrict the fields to
  // them, so a new category or priority must be added here by hand.
  static constexpr std::array<named::FieldDoc, 2> field_docs{{
      {"category", R"( One of: "package-manager"|"runtime"|"env"|"build")"},
      {"priority", R"( One of: "required"|"recommended"|"optional")"},
  }};
};

// MCP client.
QUORVANE_DESCRIBED(commands::McpServerConfigInput, "McpServerConfigInput", named::kMcp, "");
QUORVANE_DESCRIBED(commands::McpServerStatus, "McpServerStatus", named::kMcp, "");

// Resembles ChatToolDefinition in carrying input_schema as encoded text, but belongs to another
// module and is a separate named type.
template <>
struct Described<commands::McpToolDefinition> {
  static constexpr std::string_view name = "McpToolDefinition";
  static constexpr std::string_view module = named::kMcp;
  static constexpr std::string_view doc = "";
  static constexpr SourceSite site = SourceSite::here();
  static constexpr std::array<named::FieldDoc, 1> field_docs{{
      {"input_schema",
       " JSON-encoded input schema. Carried as a string because the typed command\n"
       " registry cannot describe the schema's recursive type."},
  }};
};

// Has no field texts, so the macro is enough for it, unlike its two neighbours.
QUORVANE_DESCRIBED(commands::McpToolSource, "McpToolSource", named::kMcp, "");

template <>
struct Described<commands::McpToolCallResult> {
  static constexpr std::string_view name = "McpToolCallResult";
  static constexpr std::string_view module = named::kMcp;
  static constexpr std::string_view doc = "";
  static constexpr SourceSite site = SourceSite::here();
  // The text in meta must be parsed as JSON before use; the registry itself describes it as a
  // string.
  static constexpr std::array<named::FieldDoc, 1> field_docs{{
      {"meta", " JSON-encoded metadata, carried as a string for the typed command registry."},
  }};
};

// Settings and preferences.
QUORVANE_DESCRIBED(commands::EditorStatePayload, "EditorStatePayload", named::kEditor, "");
// Cursor and buffer types are registered under the editor-state module along with the payload,
// while the terminal preset below belongs to settings.
QUORVANE_DESCRIBED(commands::CursorPosition, "CursorPosition", named::kEditor, "");
QUORVANE_DESCRIBED(commands::UnsavedBuffer, "UnsavedBuffer", named::kEditor, "");
QUORVANE_DESCRIBED(commands::TerminalPreset, "TerminalPreset", named::kSettings,
                   " A terminal preset configuration for quick session creation.");

#undef QUORVANE_DESCRIBED

}  // namespace quorvane::bridge
