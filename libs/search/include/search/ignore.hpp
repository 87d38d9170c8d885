#pragma once
// Ignore files in gitignore syntax: one pattern a line, "#" comments, "!"
// re-includes, "\" escapes, a trailing "/" for folders only, and patterns
// with an inner or leading "/" anchored to the file's folder. Within one
// file the last matching line decides.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::search {

// The three answers of an ignore rule set: no line matched, the last
// matching line ignores the path, or it re-includes it ("!").
enum class IgnoreMatch { kNone, kIgnore, kWhitelist };

// Longest pattern line kept; matching recurses once per "*", so a longer
// line could exhaust a thread's stack. Longer lines are skipped.
inline constexpr std::size_t kMaxPatternBytes = 4096;

struct IgnorePattern {
  std::string glob;  // escapes kept; no "!", leading "/" or trailing "/"
  bool negated = false;
  bool dir_only = false;  // written with a trailing "/"
  bool anchored = false;  // holds a "/": matched against the whole relative path
};

// The pattern of one line (without its line feed), or nothing for a blank
// line, a comment, an overlong line or a line that leaves no pattern.
std::optional<IgnorePattern> parse_ignore_line(std::string_view line);

// Glob matching with git's rules: "*" and "?" never match "/", "**" between
// slashes (or at either end) matches across folders, "[...]" classes with
// "!" or "^" negation, ranges and "[:name:]" classes, "\" escapes.
bool glob_match(std::string_view glob, std::string_view text);

class IgnoreRules {
 public:
  IgnoreRules() = default;
  // Every line of an ignore file's text; a UTF-8 byte-order mark and CR line
  // ends are allowed.
  static IgnoreRules parse(std::string_view text);

  // `relative`: the path below the rule file's folder, "/" between names,
  // no leading "/".
  [[nodiscard]] IgnoreMatch match(std::string_view relative, bool is_dir) const;
  [[nodiscard]] bool empty() const { return patterns_.empty(); }

 private:
  std::vector<IgnorePattern> patterns_;
};

}  // namespace quorvane::search
