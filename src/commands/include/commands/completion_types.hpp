/*
 * Gives a request for completing a command line, and the outcome of setting up shell integration,
 * a typed form and a JSON form. Each struct holds data only and is paired with a Record
 * specialisation that ties its wire keys to its members.
 */
#pragma once
// Records of the AI command completion and the shell-integration set-up.

#include <optional>
#include <string>

#include "json/json.hpp"

namespace quorvane::commands {

struct TerminalCompletionRequest {
  std::string prompt;
  std::string current_line;
  // None is distinct from an empty string: no directory was given at all.
  std::optional<std::string> cwd;
  std::string shell;
  std::string recent_output;
};

struct InstallShellIntegrationResult {
  std::string path;  // the shell start-up file appended to
  bool already_installed = false;
};

}  // namespace quorvane::commands

namespace quorvane::json {

template <>
struct Record<commands::TerminalCompletionRequest> {
  using T = commands::TerminalCompletionRequest;
  static constexpr std::string_view name = "TerminalCompletionRequest";
  // The quoted keys are the wire names, so renaming a member leaves the JSON as it is, while
  // editing a key changes it for the other side.
  static constexpr auto fields = std::tuple{
      Field{"prompt", &T::prompt}, Field{"current_line", &T::current_line}, Field{"cwd", &T::cwd},
      Field{"shell", &T::shell}, Field{"recent_output", &T::recent_output}};
};

template <>
struct Record<commands::InstallShellIntegrationResult> {
  using T = commands::InstallShellIntegrationResult;
  static constexpr std::string_view name = "InstallShellIntegrationResult";
  static constexpr auto fields =
      std::tuple{Field{"path", &T::path}, Field{"already_installed", &T::already_installed}};
};

}  // namespace quorvane::json
