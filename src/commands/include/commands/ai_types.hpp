/*
 * Plain structs hold the data, and a Record specialization for each, in the json namespace, lists
 * its fields as pairs of a key and a member pointer. The structs know nothing of JSON, so a member
 * added to one stays out of its Record until it is also listed there.
 */
#pragma once
// Records of the AI chat requests and the built-in read-only tools.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"

namespace quorvane::commands {

struct ChatRequestMessage {
  std::string role;
  std::string content;
};

struct ChatToolDefinition {
  std::string name;
  std::optional<std::string> description;
  // Kept as text: nothing in this struct parses it or checks that it is valid JSON.
  std::string input_schema;  // JSON text of the object schema
};

struct ToolReadFileResult {
  std::string content;
  // With the defaults here and below, a fresh result reads as empty and complete until it is
  // filled in.
  bool truncated = false;
  std::uint64_t bytes_read = 0;
};

struct ToolDirectoryEntry {
  std::string name;
  std::string kind;
  std::uint64_t size = 0;
};

struct ToolListDirectoryResult {
  std::vector<ToolDirectoryEntry> entries;
};

}  // namespace quorvane::commands

namespace quorvane::json {

template <>
struct Record<commands::ChatRequestMessage> {
  using T = commands::ChatRequestMessage;
  static constexpr std::string_view name = "ChatRequestMessage";
  static constexpr std::size_t sequence_min = 2;
  static constexpr auto fields = std::tuple{Field{"role", &T::role}, Field{"content", &T::content}};
};

template <>
struct Record<commands::ChatToolDefinition> {
  using T = commands::ChatToolDefinition;
  static constexpr std::string_view name = "ChatToolDefinition";
  // Equals the number of fields listed below, counting description even though that one is
  // optional.
  static constexpr std::size_t sequence_min = 3;
  // A tuple, not an array, because the member pointers differ in type: name is a string,
  // description an optional string.
  static constexpr auto fields =
      std::tuple{Field{"name", &T::name}, Field{"description", &T::description},
                 Field{"input_schema", &T::input_schema}};
};

template <>
struct Record<commands::ToolReadFileResult> {
  using T = commands::ToolReadFileResult;
  static constexpr std::string_view name = "ToolReadFileResult";
  static constexpr auto fields =
      std::tuple{Field{"content", &T::content}, Field{"truncated", &T::truncated},
                 Field{"bytes_read", &T::bytes_read}};
};

template <>
struct Record<commands::ToolDirectoryEntry> {
  using T = commands::ToolDirectoryEntry;
  static constexpr std::string_view name = "ToolDirectoryEntry";
  static constexpr auto fields =
      std::tuple{Field{"name", &T::name}, Field{"kind", &T::kind}, Field{"size", &T::size}};
};

template <>
struct Record<commands::ToolListDirectoryResult> {
  using T = commands::ToolListDirectoryResult;
  static constexpr std::string_view name = "ToolListDirectoryResult";
  // The elements are ToolDirectoryEntry values, whose own Record stands above, so it is declared
  // before this one refers to them.
  static constexpr auto fields = std::tuple{Field{"entries", &T::entries}};
};

}  // namespace quorvane::json
