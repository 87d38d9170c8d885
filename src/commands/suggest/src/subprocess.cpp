/*
 * Runs a command under a time and output limit, reports how it ended as an Outcome, and splits
 * output text into suggestion lines.
 */
#include <cstdlib>

#include "commands/git_runner.hpp"
#include "commands/suggest_providers.hpp"
#include "runtime/text.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::commands {
namespace {

// An unset PATH is treated like an empty one.
std::string path_value() {
  const char* value = std::getenv("PATH");
  return value != nullptr ? value : "";
}

}  // namespace

bool find_on_path(std::string_view tool) { return find_program(tool, path_value()).has_value(); }

Outcome run_with_limit(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  if (argv.empty()) return {Outcome::Failed{"empty argv"}};
  ProgramCall call;
  call.program = argv.front();
  call.args.assign(argv.begin() + 1, argv.end());
  auto ran = run_program(call, ProgramLimits{limit, kMaxChildOutputBytes});
  if (!ran) return {Outcome::Failed{ran.error().text}};
  // A nonzero exit drops whatever the program printed.
  if (ran->exit_code != 0) return {Outcome::NonZeroExit{}};
  return {Outcome::Success{runtime::lossy_utf8(ran->out)}};
}

Outcome SystemCommandRunner::run(const std::vector<std::string>& argv) {
  if (argv.empty()) return {Outcome::Failed{"empty argv"}};
  // Looked up first so that a tool that isn't installed gives NotFound and not Failed.
  if (!find_on_path(argv.front())) return {Outcome::NotFound{}};
  return run_with_limit(argv, std::chrono::seconds(1));
}

std::vector<std::string> output_lines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto lf = text.find('\n');
    // Without a newline, lf is npos and substr takes the rest, so an unfinished last line still
    // counts. "a\n\nb" gives "a" and "b".
    const std::string_view line = runtime::trim(text.substr(0, lf));
    if (!line.empty()) out.emplace_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return out;
}

}  // namespace quorvane::commands
