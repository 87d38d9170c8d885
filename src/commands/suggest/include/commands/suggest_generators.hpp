#pragma once
// Generators: named sources of argument values that completion specs point
// at, and the built-in table that maps each name to where its values come
// from. The table is a JSON document built into the program and read once.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "completer/spec.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

// How a file-parse provider cuts values out of a file.
struct Parser {
  enum class Type { kLines, kJsonKeys, kYamlKeys, kRegex, kMakeTargets, kFilePath };
  Type type = Type::kLines;
  std::string pointer;      // json_keys: a JSON Pointer; yaml_keys: a top-level key name
  std::string pattern;      // regex
  std::uint64_t group = 0;  // regex: the capture group, 0 the whole match
  friend bool operator==(const Parser&, const Parser&) = default;
};

enum class GitQuery { kBranches, kTags, kRemotes, kModifiedFiles, kUnstagedFiles };

struct FileParseProvider {
  std::vector<std::string> files;  // names or "*"/"?" patterns in the working folder
  Parser parser;
  friend bool operator==(const FileParseProvider&, const FileParseProvider&) = default;
};
struct GitProvider {
  GitQuery query = GitQuery::kBranches;
  friend bool operator==(const GitProvider&, const GitProvider&) = default;
};
// Output is always split into lines: that is the one parse mode there is.
struct SubprocessProvider {
  std::vector<std::string> argv;
  std::string requires_tool;  // must be on PATH before argv runs
  friend bool operator==(const SubprocessProvider&, const SubprocessProvider&) = default;
};
using ProviderKind = std::variant<FileParseProvider, GitProvider, SubprocessProvider>;

using GeneratorTable = std::unordered_map<std::string, ProviderKind>;

// Reads a generator table: an object of name -> provider; a provider is
// tagged by "kind", a parser and a parse mode by "type", the tag anywhere
// among the keys; every field required; unknown keys skipped; a known key
// given twice, an unknown tag or a value of the wrong type fails the whole
// table. A name given twice keeps its later definition.
[[nodiscard]] Result<GeneratorTable> read_generator_table(std::string_view text);

// The built-in table's text (CR LF line ends).
[[nodiscard]] std::string_view builtin_generator_table();

// The built-in table, read on first use and shared read-only afterwards;
// empty for the life of the process when the text does not read.
[[nodiscard]] const GeneratorTable& default_providers();

// The built-in completion specs as (name, JSON text), in their fixed order.
[[nodiscard]] std::span<const std::pair<std::string_view, std::string_view>> builtin_spec_table();

// Inserts every spec of `table` that reads, in order (a later one of the
// same "name" replaces an earlier one); a spec that does not read is left
// out silently. Answers how many were inserted.
std::size_t load_builtin_specs(
    completer::SpecRegistry& registry,
    std::span<const std::pair<std::string_view, std::string_view>> table);

}  // namespace quorvane::commands
