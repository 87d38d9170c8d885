#pragma once
// Text search: a literal query matched line by line in every file of an
// ignore-aware walk.
//
// Files are read in steps of at most 64 KiB, each ending on a whole line; a
// step that brings in a NUL byte ends the file as binary, its lines
// unsearched. A UTF-16 byte-order mark (either order) has the file decoded
// to UTF-8 first; a UTF-8 mark is dropped; anything else is searched as raw
// bytes. Lines end at line feeds only. Case-insensitive matching uses
// Unicode simple case folding. A line is reported once, however often it
// matches; a matching line that is not UTF-8 ends that file. Only regular
// files are opened (links to them included), so a FIFO or a device never
// blocks or floods the search.

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"
#include "search/walker.hpp"

namespace re2 {
class RE2;
}

namespace quorvane::search {

// Largest read step.
inline constexpr std::size_t kReadStepBytes = 64 * 1024;

// The query's characters escaped for the pattern engine, so that each
// matches only itself.
std::string escape_literal(std::string_view query);

class LiteralMatcher {
 public:
  // Fails with "Invalid search pattern: " and the reason when the engine
  // refuses the pattern. A query holding a line feed is accepted and matches
  // nothing, since lines are matched one at a time.
  static Result<std::shared_ptr<const LiteralMatcher>> create(std::string_view query,
                                                              bool case_sensitive);
  ~LiteralMatcher();
  LiteralMatcher(const LiteralMatcher&) = delete;
  LiteralMatcher& operator=(const LiteralMatcher&) = delete;

  // Offset of the first match in `hay`, or npos.
  [[nodiscard]] std::size_t find(std::string_view hay) const;
  // True when no line can match, so no file needs reading.
  [[nodiscard]] bool matches_nothing() const { return matches_nothing_; }

 private:
  LiteralMatcher() = default;
  std::string needle_;
  std::size_t rare_at_ = 0;  // the needle's byte least likely in text, found first
  bool matches_nothing_ = false;
  std::unique_ptr<re2::RE2> regex_;  // case-insensitive matching only
};

struct LineHit {
  std::uint64_t line_number = 0;  // from 1
  std::string text;               // without its line feed
};

// Appends the file's matching lines to `out` until it holds `limit` hits,
// or until `stop` is requested (checked before every read step). Failures
// (cannot open, read error, not a regular file) end the file quietly with
// what was found so far.
void search_file(const std::string& path, const LiteralMatcher& matcher, std::size_t limit,
                 std::vector<LineHit>& out, const std::stop_token& stop = {});

struct TextHit {
  std::string path;  // as the walk formed it, made valid UTF-8
  std::uint64_t line_number = 0;
  std::string text;
  bool non_utf8 = false;  // the path on disk is not UTF-8: `path` only shows it
};

struct TextSearch {
  std::string root;
  std::shared_ptr<const LiteralMatcher> matcher;
  std::uint64_t limit = 200;
  // Files searched at once; the answer is the same for any number: the
  // first `limit` hits in walk order, lines ascending within a file.
  unsigned threads = 1;
  WalkOptions walk;
};

// Blocks on the disk; spreads the files over the blocking pool when
// `threads` is above one. Once the answer holds `limit` hits no searcher
// reads further, not even the rest of a file it is in.
std::vector<TextHit> search_text(const TextSearch& search);

}  // namespace quorvane::search
