#pragma once
// The vocabulary every part of the completer shares: what a source yields
// (Candidate), what the engine returns (Suggestion), what a row represents
// (SuggestKind) and the bucket that orders it in the merge (PriorityTier).
// Suggestion has a JSON form (json::Record below) and doc texts kept here as
// constants for the typed registry of records.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "completer/offsets.hpp"
#include "json/json.hpp"

namespace quorvane::completer {

// What a suggestion represents; the interface picks its icon from it.
enum class SuggestKind : std::uint8_t {
  kCommand,
  kBuiltin,
  kSubcommand,
  kFlag,
  kFile,
  kDirectory,
  kEnvVar,
  kAlias,
  kHistoryLine,
  kArgument,
};

// Merge buckets; a lower value always ranks higher.
enum class PriorityTier : std::uint8_t { kHigh, kContext, kDefault, kLow };

// Where a row came from. Tags are constant texts, so a tag is a view of
// static storage and never owns anything.
struct SourceTag {
  std::string_view text;

  constexpr SourceTag() = default;
  constexpr explicit SourceTag(std::string_view t) : text(t) {}
  friend constexpr bool operator==(SourceTag, SourceTag) = default;
  friend std::ostream& operator<<(std::ostream& os, SourceTag t) { return os << t.text; }
};

inline constexpr SourceTag kSourcePath{"path"};
inline constexpr SourceTag kSourceBuiltin{"builtin"};
inline constexpr SourceTag kSourceHistory{"history"};
inline constexpr SourceTag kSourceFs{"fs"};
inline constexpr SourceTag kSourceEnv{"env"};
inline constexpr SourceTag kSourceAlias{"alias"};
inline constexpr SourceTag kSourceSpec{"spec"};
inline constexpr SourceTag kSourcePackageScript{"project:package-script"};
inline constexpr SourceTag kSourceDockerImages{"runtime:docker-images"};

// What a candidate source yields, before scoring. Never leaves the process.
struct Candidate {
  std::string display;
  std::string value;
  std::optional<std::string> description;
  SourceTag source;
  std::int64_t context_score = 0;
  PriorityTier tier = PriorityTier::kDefault;
  SuggestKind kind = SuggestKind::kCommand;
};

// One row of the completion menu. Accepting it replaces the bytes
// [insert_start, insert_end) of the request's whole line with `value`.
struct Suggestion {
  std::string display;
  std::string value;
  ByteOffset insert_start;
  ByteOffset insert_end;
  SuggestKind kind = SuggestKind::kCommand;
  std::optional<std::string> description;
  PriorityTier tier = PriorityTier::kDefault;
  std::int32_t score = 0;
  SourceTag source;
  // First sort key inside the sorted tiers; internal, never serialised.
  std::int64_t context_score = 0;

  friend bool operator==(const Suggestion&, const Suggestion&) = default;
};

// Appends the JSON array of `rows` in the wire form (the same text as
// json::dump(json::encode(rows))), without building a JSON tree: the answer
// to an empty line holds thousands of rows.
void append_json(std::string& out, std::span<const Suggestion> rows);

}  // namespace quorvane::completer

namespace quorvane::json {

template <>
struct Names<completer::SuggestKind> {
  using K = completer::SuggestKind;
  static constexpr std::string_view type_name = "SuggestKind";
  static constexpr std::array<std::pair<K, std::string_view>, 10> names{{
      {K::kCommand, "command"},
      {K::kBuiltin, "builtin"},
      {K::kSubcommand, "subcommand"},
      {K::kFlag, "flag"},
      {K::kFile, "file"},
      {K::kDirectory, "directory"},
      {K::kEnvVar, "env-var"},
      {K::kAlias, "alias"},
      {K::kHistoryLine, "history-line"},
      {K::kArgument, "argument"},
  }};
};

template <>
struct Names<completer::PriorityTier> {
  using T = completer::PriorityTier;
  static constexpr std::string_view type_name = "PriorityTier";
  static constexpr std::array<std::pair<T, std::string_view>, 4> names{{
      {T::kHigh, "high"},
      {T::kContext, "context"},
      {T::kDefault, "default"},
      {T::kLow, "low"},
  }};
};

template <>
struct Codec<completer::ByteOffset> {
  static Result<completer::ByteOffset> decode(const Value& v) {
    auto raw = Codec<std::uint32_t>::decode(v);
    if (!raw) return tl::unexpected(raw.error());
    return completer::ByteOffset(*raw);
  }
  static Value encode(completer::ByteOffset o) { return o.value; }
};

// Written only: the native side never reads a Suggestion back.
template <>
struct Codec<completer::SourceTag> {
  static Value encode(completer::SourceTag t) { return std::string(t.text); }
};

// The nine members of the wire form; context_score is left out.
template <>
struct Record<completer::Suggestion> {
  using S = completer::Suggestion;
  static constexpr std::string_view name = "Suggestion";
  // Template arguments spelled out: clang 14 (the fuzz build) has no
  // deduction for aggregates.
  static constexpr auto fields = std::tuple{
      Field<S, std::string>{"display", &S::display},
      Field<S, std::string>{"value", &S::value},
      Field<S, completer::ByteOffset>{"insert_start", &S::insert_start},
      Field<S, completer::ByteOffset>{"insert_end", &S::insert_end},
      Field<S, completer::SuggestKind>{"kind", &S::kind},
      Field<S, std::optional<std::string>>{"description", &S::description},
      Field<S, completer::PriorityTier>{"tier", &S::tier},
      Field<S, std::int32_t>{"score", &S::score},
      Field<S, completer::SourceTag>{"source", &S::source},
  };
};

}  // namespace quorvane::json
