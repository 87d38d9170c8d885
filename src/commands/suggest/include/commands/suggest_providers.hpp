#pragma once
// The value sources behind generators and context facts: git name queries
// (libgit2, searching upward for the repository), file-parse providers
// (package.json, compose files, Dockerfiles, makefiles) and the runner of
// outside programs with a time limit. None of them reports an error: every
// failure ends as fewer values.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/suggest_generators.hpp"

namespace quorvane::commands {

// Names from the repository holding `folder` (searched upward). Empty when
// there is none or it cannot be read.
[[nodiscard]] std::vector<std::string> git_branches(std::string_view folder);  // local only
[[nodiscard]] std::vector<std::string> git_tags(std::string_view folder);
[[nodiscard]] std::vector<std::string> git_remotes(std::string_view folder);
// Changed paths, untracked included (an untracked folder as one entry),
// ignored ones not; each once, written from `folder` as git takes them
// there ("../a" from a subfolder).
[[nodiscard]] std::vector<std::string> git_modified_files(std::string_view folder);
// The same for changes not yet staged and untracked files: a file whose
// changes are all staged is left out.
[[nodiscard]] std::vector<std::string> git_unstaged_files(std::string_view folder);

// Files bigger than this are not read: a generator wants names, and a
// multi-megabyte package.json must not stall a keystroke.
inline constexpr std::size_t kMaxParsedFileBytes = 4 * 1024 * 1024;

// The first entry of `files` that yields a result decides (see the parser
// rules in file_parse.cpp). Blocking; never fails.
[[nodiscard]] std::vector<std::string> run_file_parse_provider(
    const std::vector<std::string>& files, const Parser& parser, std::string_view cwd);
// One file's text through a parser (never kFilePath).
[[nodiscard]] std::vector<std::string> apply_parser(std::string_view text, const Parser& parser);
// "*" any run, "?" one character, anything else itself; over code points.
[[nodiscard]] bool glob_match(std::string_view pattern, std::string_view name);

// Whether an executable regular file called `tool` lies in an absolute
// folder of PATH.
[[nodiscard]] bool find_on_path(std::string_view tool);

// Outside programs for suggestions: argv one by one, never a shell, input
// from /dev/null, no controlling terminal, GIT_TERMINAL_PROMPT=0, killed
// (with everything they started) when the limit passes, standard output
// kept up to a bound and standard error drained and dropped.
struct Outcome {
  struct Success {
    std::string out;  // lossy UTF-8
  };
  struct NonZeroExit {};
  struct NotFound {};
  struct Failed {
    std::string text;  // "empty argv", "timeout", or the system's text
  };
  std::variant<Success, NonZeroExit, NotFound, Failed> value;
};

// Output past this is dropped and the child still runs to its end or limit.
inline constexpr std::size_t kMaxChildOutputBytes = 1024 * 1024;

// Blocks for at most about `limit` after the child has started.
[[nodiscard]] Outcome run_with_limit(const std::vector<std::string>& argv,
                                     std::chrono::milliseconds limit);

// The runner the runtime context source holds; tests put their own in.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  [[nodiscard]] virtual Outcome run(const std::vector<std::string>& argv) = 0;
};

// Looks the program up on PATH first (NotFound starts nothing) and gives it
// one second.
class SystemCommandRunner final : public CommandRunner {
 public:
  [[nodiscard]] Outcome run(const std::vector<std::string>& argv) override;
};

// Output cut into trimmed, non-empty lines (CR LF counts as a line end).
[[nodiscard]] std::vector<std::string> output_lines(std::string_view text);

}  // namespace quorvane::commands
