#pragma once
// The candidate sources the engine asks by the class of the cursor token.
// None of them filters by what was typed: the engine scores afterwards.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "completer/inputs.hpp"
#include "completer/spec.hpp"
#include "completer/suggestion.hpp"

namespace quorvane::completer {

// The options, subcommands and generators of one level of a spec.
struct SpecLevel {
  const std::vector<Option_>* options;
  const std::vector<Subcommand>* subcommands;
  const std::vector<std::string>* arg_generators;
};

// Walks the typed subcommand path (words after the command) from the completion spec:
// each word selects the subcommand of the current level with that name or
// alias (exact); the walk stops at the first word that matches nothing or
// at a level without subcommands. The level reached, or the completion spec's own.
[[nodiscard]] SpecLevel walk_subcommands(const Spec& spec, std::span<const std::string> path);

namespace sources::spec {
// "spec:git" and the like for the nine known tools, "spec" for any other.
[[nodiscard]] SourceTag source_tag(std::string_view command);
// The spec's first-level subcommands, each followed by its aliases.
[[nodiscard]] std::vector<Candidate> subcommand_candidates(const Spec& spec);
// Every spelling of every option of the level the path reaches (no inherited ones).
[[nodiscard]] std::vector<Candidate> option_candidates(const Spec& spec,
                                                       std::span<const std::string> path);
}  // namespace sources::spec

namespace sources::env {
// "$NAME" for every name, in order.
[[nodiscard]] std::vector<Candidate> candidates(std::span<const std::string> names);
}  // namespace sources::env

namespace sources::alias {
// The alias names, described by their expansions.
[[nodiscard]] std::vector<Candidate> candidates(
    std::span<const std::pair<std::string, std::string>> aliases);
}  // namespace sources::alias

namespace sources::project {
// Package scripts, described by their commands: context tier, score 400.
[[nodiscard]] std::vector<Candidate> script_candidates(
    std::span<const std::pair<std::string, std::string>> scripts, SuggestKind kind);
}  // namespace sources::project

namespace sources::runtime {
// Local docker images ("repo:tag"): context tier, score 400.
[[nodiscard]] std::vector<Candidate> docker_image_candidates(std::span<const std::string> facts);
}  // namespace sources::runtime

namespace sources::history {

// The request side of the comparison. The engine fills only `cwd`.
struct HistoryQuery {
  std::string_view cwd{};
  std::optional<std::string_view> repo_root{};
  std::optional<std::string_view> workspace_id{};
};

// Smallest and largest start time among the records that have one.
struct TimeRange {
  std::int64_t smallest = 0;
  std::int64_t largest = 0;
};
[[nodiscard]] std::optional<TimeRange> time_range(std::span<const HistoryRecord> records);

// Whole-line candidates, ranked by context (score descending, then command).
[[nodiscard]] std::vector<Candidate> candidates(std::span<const HistoryRecord> records,
                                                std::string_view cwd, std::string_view line_prefix);
[[nodiscard]] std::int64_t context_score(const HistoryRecord& record, const HistoryQuery& query,
                                         std::string_view line_prefix,
                                         const std::optional<TimeRange>& range);
// Context when the prefix starts the command and the record ran in the same
// folder, repository or workspace; default otherwise.
[[nodiscard]] PriorityTier tier(const HistoryRecord& record, const HistoryQuery& query,
                                std::string_view line_prefix);

}  // namespace sources::history

// A folder's short form for descriptions: "…/projects/app".
[[nodiscard]] std::string shorten_dir(std::string_view path);

namespace sources::fs {
// The entries of the folder the typed path points into whose names begin
// with the typed name in any ASCII case: folders first (ending in "/"), then
// files, visible names before dot entries, each group in byte order. The token is read as `shell`
// reads a word; displays are the plain paths, values the text to type for them, keeping what the
// user typed up to the last "/" (a leading "~", a quote) and quoted for `shell`. An unquoted
// leading "~/" uses `home` when given. Reads one folder listing (blocking); an unreadable folder
// gives nothing. Never fails.
[[nodiscard]] std::vector<Candidate> complete_path(std::string_view token, std::string_view cwd,
                                                   std::optional<std::string_view> home,
                                                   ShellKind shell = ShellKind::kBash);
}  // namespace sources::fs

}  // namespace quorvane::completer
