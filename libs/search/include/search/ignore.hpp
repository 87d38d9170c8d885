#pragma once
// Ignore files in gitignore syntax: one pattern a line, "#" comments, "!"
// re-includes, "\" escapes, a trailing "/" for folders only, and patterns
// with an inner or leading "/" anchored to the file's folder. Within one
// file the last matching line decides.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::search {

// The three answers of an ignore rule set: no line matched, the last
// matching line ignores the path, or it re-includes it ("!").
enum class IgnoreMatch { kNone, kIgnore, kWhitelist };

// Longest pattern line kept: no real rule is longer, and matching costs
// time in proportion to the pattern's length. Longer lines are skipped.
inline constexpr std::size_t kMaxPatternBytes = 4096;

// A glob compiled once and matched in time proportional to its length times
// the text's, whatever its stars: git's rules ("*" and "?" never match "/",
// "**" between slashes or at either end matches across folders, "[...]"
// classes with "!" or "^" negation, ranges and "[:name:]" classes, "\"
// escapes). A malformed class matches nothing.
class Glob {
 public:
  Glob() = default;
  static Glob compile(std::string_view glob);
  [[nodiscard]] bool matches(std::string_view text) const;

 private:
  static Glob never();
  enum class Op : unsigned char { kByte, kAny, kClass, kStar, kStarStar, kDirs, kNever };
  struct Token {
    Op op;
    unsigned char byte = 0;
    std::uint16_t klass = 0;  // index into classes_
  };
  std::vector<Token> tokens_;
  std::vector<std::bitset<256>> classes_;
};

struct IgnorePattern {
  std::string text;  // escapes kept; no "!", leading "/" or trailing "/"
  Glob glob;
  bool negated = false;
  bool dir_only = false;  // written with a trailing "/"
  bool anchored = false;  // holds a "/": matched against the whole relative path
};

// The pattern of one line (without its line feed), or nothing for a blank
// line, a comment, an overlong line or a line that leaves no pattern.
std::optional<IgnorePattern> parse_ignore_line(std::string_view line);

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
