#pragma once
// Facts about one folder for the completion engine and the AI prompt: the
// scripts of its package.json, the branches of its repository and the
// images docker knows. Each source is fail-soft: a failing one contributes
// nothing and is logged; a collection never fails.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/suggest_providers.hpp"
#include "completer/inputs.hpp"
#include "runtime/result.hpp"

namespace quorvane::app {
// What the context cache holds per folder.
struct ContextFacts {
  completer::CompletionContext lists;
};
}  // namespace quorvane::app

namespace quorvane::commands {

using Scripts = std::vector<std::pair<std::string, std::string>>;
using ProjectSource = std::function<Result<Scripts>(const std::filesystem::path&)>;
using FactSource = std::function<Result<std::vector<std::string>>(const std::filesystem::path&)>;

// The sources of one collection; an empty one is skipped.
struct ContextSources {
  std::vector<completer::HistoryRecord> history;
  ProjectSource project;
  FactSource runtime;
  FactSource vcs;

  // The default project and vcs sources in place of any set ones.
  [[nodiscard]] ContextSources with_default_providers() &&;
  // with_default_providers, and the default runtime source (docker through
  // the system runner).
  [[nodiscard]] ContextSources with_all_defaults() &&;
};

// History first, then project, vcs and runtime, one after the other on the
// calling thread. Blocking.
[[nodiscard]] completer::CompletionContext collect_context(ContextSources sources,
                                                           const std::filesystem::path& folder);
// Project and vcs only: docker never runs for a keystroke.
[[nodiscard]] completer::CompletionContext collect_context_blocking(const std::string& folder);

// package.json's "scripts" in byte order of their names; a value that is not
// a string gives an empty command.
[[nodiscard]] Scripts project_source_collect(const std::filesystem::path& folder);
[[nodiscard]] std::vector<std::string> vcs_source_collect(const std::filesystem::path& folder);
// `docker image ls` through the runner, one image per line.
[[nodiscard]] std::vector<std::string> runtime_source_collect(CommandRunner& runner);

}  // namespace quorvane::commands
