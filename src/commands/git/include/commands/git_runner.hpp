#pragma once
// Every git and gh child goes through here: an argv, never a shell; the
// program's exact path from PATH; standard input from /dev/null unless the
// call feeds it; no terminal to prompt on; both outputs collected whole.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace quorvane::commands {

// The first folder of `search_path` (":"-separated) holding an executable
// regular file `name`. Empty and relative elements are skipped, so the
// working folder is never searched; a name holding "/" is never found.
std::optional<std::string> find_program(std::string_view name, std::string_view search_path);

struct ProgramCall {
  std::string program;  // a bare name looked up on PATH: "git", "gh"
  std::vector<std::string> args;
  std::string cwd;                  // empty: the program's own working folder
  std::optional<std::string> input; // written to a pipe on standard input; none: /dev/null
  std::vector<std::string> env;     // "NAME=value", added to the inherited environment
};

// Bounds for children nobody asked for (suggestions).
struct ProgramLimits {
  // Past it the child and everything it started are killed and the call
  // fails with kTimedOutText. None: wait as long as it takes.
  std::optional<std::chrono::milliseconds> limit;
  // Bytes kept of each output; the rest is read and dropped. 0: all.
  std::size_t max_output = 0;
};

inline constexpr std::string_view kTimedOutText = "timeout";

struct ProgramOutcome {
  int exit_code = 0;  // 128 + the signal for a child killed by one
  std::string out;    // raw bytes
  std::string err;
  std::string input_error;  // why the input could not be written whole; empty when it was
};

// Starts the program in a session of its own (no controlling terminal, so
// nothing can prompt on one), with GIT_TERMINAL_PROMPT=0, and waits for it.
// Fails with the system's error text when it cannot be started (a program
// not on PATH: "No such file or directory") or when an argument holds NUL.
// No time-out: clones and pushes may be long.
Result<ProgramOutcome> run_program(const ProgramCall& call);
Result<ProgramOutcome> run_program(const ProgramCall& call, const ProgramLimits& limits);

// The argument list of one git call. Values from the interface go in only
// through `refs` (after "--end-of-options"), `paths` or `operands` (after
// "--"), or as the value of an option we name (`value`), so none can act as
// an option. Every call runs with the repository's fsmonitor off.
class GitArgv {
 public:
  enum class Kind {
    kWrite,       // the user asked for a change: the repository's hooks run as usual
    kBackground,  // a read the user did not ask for: no signature checks, no optional locks
    kRemote,      // talks to a remote: the ext:: transport refused whatever the config says
  };
  explicit GitArgv(Kind kind = Kind::kWrite) : kind_(kind) {}

  GitArgv& word(std::string_view fixed);       // a word of ours: "switch", "-c"
  GitArgv& value(std::string_view user_value);  // right after an option that takes it
  GitArgv& refs(std::initializer_list<std::string_view> names);
  // Pathspecs, taken literally: no glob, no ":" magic.
  GitArgv& paths(std::initializer_list<std::string_view> paths);
  // Operands that are no pathspec: a URL, a folder to make, a branch.
  GitArgv& operands(std::initializer_list<std::string_view> values);

  [[nodiscard]] ProgramCall call(std::string cwd) const;
  [[nodiscard]] const std::vector<std::string>& args() const { return args_; }

 private:
  Kind kind_;
  bool literal_paths_ = false;
  std::vector<std::string> args_;
};

// Checks the folder (validate_repo_path's texts), runs git there and answers
// its standard output (lossy UTF-8, untrimmed). Non-zero exit: standard
// error, or standard output when that is empty. Not started: "Failed to run
// git: " and the system's text.
Result<std::string> run_git(std::string_view repo_path, const GitArgv& argv);

}  // namespace quorvane::commands
