#pragma once
// Records of the file commands: listings, project trees, search hits and
// set-up recommendations.
//
// `non_utf8` marks an entry whose path on disk is not UTF-8: its texts show
// the name lossily (U+FFFD for each broken sequence), may equal another
// file's path, and are never to be used to reach it.

#include <cstdint>
#include <optional>
#include <string>

#include "json/json.hpp"

namespace quorvane::commands {

struct FileNode {
  std::string name;
  std::string path;  // absolute
  bool is_dir = false;
  std::optional<std::string> git_status;
  bool non_utf8 = false;
};

struct FileTreeEntry {
  std::string relative_path;  // forward slashes
  std::string path;           // absolute
  bool is_dir = false;
  std::optional<std::string> git_status;
  bool non_utf8 = false;  // also for everything below such a folder
};

struct RgMatch {
  std::string path;
  std::uint64_t line_number = 0;
  std::string text;
  bool non_utf8 = false;
};

struct FileNameMatch {
  std::string path;
  std::string relative_path;
  bool non_utf8 = false;
};

struct SetupRecommendation {
  std::string category;  // "package-manager", "runtime", "env" or "build"
  std::string priority;  // "required", "recommended" or "optional"
  std::string title;
  std::string description;
  std::optional<std::string> action;
};

}  // namespace quorvane::commands

namespace quorvane::json {

template <>
struct Record<commands::FileNode> {
  using T = commands::FileNode;
  static constexpr std::string_view name = "FileNode";
  static constexpr auto fields =
      std::tuple{Field{"name", &T::name}, Field{"path", &T::path}, Field{"is_dir", &T::is_dir},
                 Field{"git_status", &T::git_status}, Field{"non_utf8", &T::non_utf8, Absent::kDefault}};
};

template <>
struct Record<commands::FileTreeEntry> {
  using T = commands::FileTreeEntry;
  static constexpr std::string_view name = "FileTreeEntry";
  static constexpr auto fields =
      std::tuple{Field{"relative_path", &T::relative_path}, Field{"path", &T::path},
                 Field{"is_dir", &T::is_dir}, Field{"git_status", &T::git_status},
                 Field{"non_utf8", &T::non_utf8, Absent::kDefault}};
};

template <>
struct Record<commands::RgMatch> {
  using T = commands::RgMatch;
  static constexpr std::string_view name = "RgMatch";
  static constexpr auto fields = std::tuple{
      Field{"path", &T::path}, Field{"line_number", &T::line_number}, Field{"text", &T::text},
      Field{"non_utf8", &T::non_utf8, Absent::kDefault}};
};

template <>
struct Record<commands::FileNameMatch> {
  using T = commands::FileNameMatch;
  static constexpr std::string_view name = "FileNameMatch";
  static constexpr auto fields =
      std::tuple{Field{"path", &T::path}, Field{"relative_path", &T::relative_path},
                 Field{"non_utf8", &T::non_utf8, Absent::kDefault}};
};

template <>
struct Record<commands::SetupRecommendation> {
  using T = commands::SetupRecommendation;
  static constexpr std::string_view name = "SetupRecommendation";
  static constexpr auto fields = std::tuple{
      Field{"category", &T::category}, Field{"priority", &T::priority}, Field{"title", &T::title},
      Field{"description", &T::description}, Field{"action", &T::action}};
};

}  // namespace quorvane::json
