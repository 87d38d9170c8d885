/*
 * Defines one completion suggestion with its kind and priority tier, and the tables that give each
 * its JSON form. The Names tables pair enumerators with their spelling, and the Record table pairs
 * JSON keys with members. The tables are separate from the types, so a change to an enum or struct
 * has to be repeated in them.
 */
#pragma once
// Stand-ins for the completion library's result records until that library
// lands; replaced by its own header at merge.

#include <cstdint>
#include <optional>
#include <string>

#include "json/json.hpp"

namespace quorvane::completer {

enum class SuggestKind {
  kCommand,
  kBuiltin,
  kSubcommand,
  kFlag,
  kFile,
  kDirectory,
  kEnvVar,
  kAlias,
  kHistoryLine,
  kArgument
};

enum class PriorityTier { kHigh, kContext, kDefault, kLow };

// Numbers start at zero and the enums at kCommand and kDefault, so a default-built value has no
// indeterminate members.
struct Suggestion {
  std::string display;
  std::string value;
  std::uint32_t insert_start = 0;
  std::uint32_t insert_end = 0;
  SuggestKind kind = SuggestKind::kCommand;
  std::optional<std::string> description;
  PriorityTier tier = PriorityTier::kDefault;
  std::int32_t score = 0;
  std::string source;
  double context_score = 0;  // internal sort key; not part of the JSON form
};

}  // namespace quorvane::completer

namespace quorvane::json {

template <>
struct Names<completer::SuggestKind> {
  using K = completer::SuggestKind;
  static constexpr std::string_view type_name = "SuggestKind";
  // The size is written out: an eleventh row without raising it fails to compile, while a missing
  // row compiles and leaves a pair of kCommand and an empty name. Spellings use hyphens
  // ("env-var"), unlike the underscores in record keys.
  static constexpr std::array<std::pair<K, std::string_view>, 10> names{
      {{K::kCommand, "command"},
       {K::kBuiltin, "builtin"},
       {K::kSubcommand, "subcommand"},
       {K::kFlag, "flag"},
       {K::kFile, "file"},
       {K::kDirectory, "directory"},
       {K::kEnvVar, "env-var"},
       {K::kAlias, "alias"},
       {K::kHistoryLine, "history-line"},
       {K::kArgument, "argument"}}};
};

template <>
struct Names<completer::PriorityTier> {
  using P = completer::PriorityTier;
  static constexpr std::string_view type_name = "PriorityTier";
  static constexpr std::array<std::pair<P, std::string_view>, 4> names{
      {{P::kHigh, "high"}, {P::kContext, "context"}, {P::kDefault, "default"}, {P::kLow, "low"}}};
};

template <>
struct Record<completer::Suggestion> {
  using T = completer::Suggestion;
  static constexpr std::string_view name = "Suggestion";
  // A new member of Suggestion stays out of this list, without a compile error, until a Field is
  // added for it.
  static constexpr auto fields = std::tuple{Field{"display", &T::display},
                                            Field{"value", &T::value},
                                            Field{"insert_start", &T::insert_start},
                                            Field{"insert_end", &T::insert_end},
                                            Field{"kind", &T::kind},
                                            Field{"description", &T::description},
                                            Field{"tier", &T::tier},
                                            Field{"score", &T::score},
                                            Field{"source", &T::source}};
};

}  // namespace quorvane::json
