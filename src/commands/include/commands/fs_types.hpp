#pragma once
// Records of the file commands: listings, project trees, search hits and
// set-up recommendations.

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
};

struct FileTreeEntry {
  std::string relative_path;  // forward slashes
  std::string path;           // absolute
  bool is_dir = false;
  std::optional<std::string> git_status;
};

struct RgMatch {
  std::string path;
  std::uint64_t line_number = 0;
  std::string text;
};

struct FileNameMatch {
  std::string path;
  std::string relative_path;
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
                 Field{"git_status", &T::git_status}};
};

template <>
struct Record<commands::FileTreeEntry> {
  using T = commands::FileTreeEntry;
  static constexpr std::string_view name = "FileTreeEntry";
  static constexpr auto fields =
      std::tuple{Field{"relative_path", &T::relative_path}, Field{"path", &T::path},
                 Field{"is_dir", &T::is_dir}, Field{"git_status", &T::git_status}};
};

template <>
struct Record<commands::RgMatch> {
  using T = commands::RgMatch;
  static constexpr std::string_view name = "RgMatch";
  static constexpr auto fields = std::tuple{
      Field{"path", &T::path}, Field{"line_number", &T::line_number}, Field{"text", &T::text}};
};

template <>
struct Record<commands::FileNameMatch> {
  using T = commands::FileNameMatch;
  static constexpr std::string_view name = "FileNameMatch";
  static constexpr auto fields =
      std::tuple{Field{"path", &T::path}, Field{"relative_path", &T::relative_path}};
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
