/*
 * Turns the text of an ignore file into compiled globs and decides from them whether a path is
 * ignored. Each line is stripped of its markers, which become flags, and the rest is compiled into
 * tokens, with bracket sets kept as 256-bit tables. Matching moves a set of reachable text offsets
 * through the tokens instead of backtracking, so a pattern full of stars cannot blow up the
 * running time. Rules are tried from the last line to the first, and the first hit decides.
 */
#include "search/ignore.hpp"

#include <algorithm>
#include <bitset>
#include <memory>

namespace quorvane::search {
namespace {

bool ascii_alpha(unsigned c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(unsigned c) { return c >= '0' && c <= '9'; }

// The members of a "[:name:]" class, in the C locale; false for an unknown name.
bool add_named_class(std::string_view name, std::bitset<256>& set) {
  bool (*test)(unsigned) = nullptr;
  if (name == "alnum") test = [](unsigned c) { return ascii_alpha(c) || ascii_digit(c); };
  else if (name == "alpha") test = [](unsigned c) { return ascii_alpha(c); };
  else if (name == "blank") test = [](unsigned c) { return c == ' ' || c == '\t'; };
  else if (name == "cntrl") test = [](unsigned c) { return c < 0x20 || c == 0x7f; };
  else if (name == "digit") test = [](unsigned c) { return ascii_digit(c); };
  else if (name == "graph") test = [](unsigned c) { return c > 0x20 && c < 0x7f; };
  else if (name == "lower") test = [](unsigned c) { return c >= 'a' && c <= 'z'; };
  else if (name == "print") test = [](unsigned c) { return c >= 0x20 && c < 0x7f; };
  else if (name == "punct")
    test = [](unsigned c) { return c > 0x20 && c < 0x7f && !ascii_alpha(c) && !ascii_digit(c); };
  else if (name == "space") test = [](unsigned c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  else if (name == "upper") test = [](unsigned c) { return c >= 'A' && c <= 'Z'; };
  else if (name == "xdigit")
    test = [](unsigned c) { return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  // An unknown name makes the whole bracket set malformed, and through that the whole glob match
  // nothing.
  if (test == nullptr) return false;
  for (unsigned c = 0; c < 256; ++c)
    if (test(c)) set.set(c);
  return true;
}

// A "[...]" set starting at g[i] == '['. Returns the index after its "]",
// or npos when the set is malformed (git then matches nothing).
std::size_t parse_class(std::string_view g, std::size_t i, std::bitset<256>& set) {
  const std::size_t n = g.size();
  // Reading past the end yields 0, which the parser takes as the end of the glob. That works
  // because compile cuts the glob at its first NUL.
  auto at = [&](std::size_t k) -> unsigned char { return k < n ? static_cast<unsigned char>(g[k]) : 0; };
  std::size_t k = i + 1;
  bool negated = false;
  if (at(k) == '!' || at(k) == '^') {
    negated = true;
    ++k;
  }
  unsigned char prev = 0;
  unsigned char c = at(k);
  // The first member is taken before "]" is tested, so "[]a]" holds "]" and "a", while "[]" is
  // unclosed and malformed.
  do {
    if (c == 0) return std::string_view::npos;
    if (c == '\\') {
      c = at(++k);
      if (c == 0) return std::string_view::npos;
      set.set(c);
    } else if (c == '-' && prev != 0 && at(k + 1) != 0 && at(k + 1) != ']') {
      // "-" makes a range only between two members; in "[-a]" and "[a-]" it stands for itself.
      c = at(++k);
      if (c == '\\') {
        c = at(++k);
        if (c == 0) return std::string_view::npos;
      }
      // The counter is wider than a byte so that a range ending at 255 can finish. A reversed
      // range such as "[c-a]" adds nothing beyond the "c" already set.
      for (unsigned x = prev; x <= c; ++x) set.set(x);
      // Zero becomes prev, so in "[a-c-e]" the second "-" is an ordinary member and "d" is not
      // included.
      c = 0;  // a range never starts another
    } else if (c == '[' && at(k + 1) == ':') {
      const std::size_t s = k + 2;
      std::size_t q = s;
      while (at(q) != 0 && at(q) != ']') ++q;
      if (at(q) == 0) return std::string_view::npos;
      if (q < s + 1 || at(q - 1) != ':') {
        set.set('[');  // no ":]": an ordinary "[", and parsing goes on after it
        c = '[';
      } else {
        // In "[[:digit:]]" s is 3 and q is 9, so the length 9 - 3 - 1 = 5 leaves out the closing
        // colon. Parsing then resumes after the inner "]".
        if (!add_named_class(g.substr(s, q - s - 1), set)) return std::string_view::npos;
        k = q;
        c = 0;
      }
    } else {
      set.set(c);
    }
    prev = c;
    c = at(++k);
  } while (c != ']');
  if (negated) set.flip();
  // This has to follow the flip, or "[!a]" would match "/" and let a class cross into another
  // folder.
  set.reset('/');
  return k + 1;
}

// Trailing blanks go unless escaped with "\".
std::string_view trim_trailing_spaces(std::string_view line) {
  std::size_t keep = line.size();
  bool in_spaces = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      // Remembers where the current run of spaces began: for "a b" followed by two spaces it ends
      // as 3, which keeps the inner space. Tabs are not trimmed.
      if (!in_spaces) keep = i;
      in_spaces = true;
    } else {
      if (line[i] == '\\') {
        // Skipping the escaped character keeps an escaped space out of the run, so only unescaped
        // spaces after it are cut.
        if (++i == line.size()) return line;
      }
      in_spaces = false;
    }
  }
  return in_spaces ? line.substr(0, keep) : line;
}

}  // namespace

// A token of its own is needed for failure, since an empty token list matches the empty text.
Glob Glob::never() {
  Glob g;
  g.tokens_.push_back(Token{Op::kNever});
  return g;
}

Glob Glob::compile(std::string_view g) {
  g = g.substr(0, g.find('\0'));
  Glob out;
  const std::size_t n = g.size();
  for (std::size_t i = 0; i < n;) {
    const auto c = static_cast<unsigned char>(g[i]);
    if (c == '\\') {
      if (i + 1 == n) return never();
      out.tokens_.push_back(Token{Op::kByte, static_cast<unsigned char>(g[i + 1])});
      i += 2;
    } else if (c == '?') {
      out.tokens_.push_back(Token{Op::kAny});
      ++i;
    } else if (c == '*') {
      std::size_t j = i;
      while (j < n && g[j] == '*') ++j;
      const bool at_start = i == 0 || g[i - 1] == '/';
      const bool at_end = j == n || g[j] == '/' || (g[j] == '\\' && j + 1 < n && g[j + 1] == '/');
      if (j - i >= 2 && at_start && at_end) {
        if (j < n && g[j] == '/') {
          out.tokens_.push_back(Token{Op::kDirs});  // "**/": no folder or any folders
          ++j;
        } else {
          out.tokens_.push_back(Token{Op::kStarStar});
        }
      } else {
        out.tokens_.push_back(Token{Op::kStar});  // "**" elsewhere is an ordinary "*"
      }
      i = j;
    } else if (c == '[') {
      std::bitset<256> set;
      const std::size_t next = parse_class(g, i, set);
      if (next == std::string_view::npos) return never();
      out.tokens_.push_back(Token{Op::kClass, 0, static_cast<std::uint16_t>(out.classes_.size())});
      out.classes_.push_back(set);
      i = next;
    } else {
      out.tokens_.push_back(Token{Op::kByte, c});
      ++i;
    }
  }
  return out;
}

bool Glob::matches(std::string_view text) const {
  const std::size_t n = text.size();
  // Literal globs, and "*" followed by a literal ("*.o"), need no table.
  const bool star_first = !tokens_.empty() && tokens_.front().op == Op::kStar;
  // For "*.o" the last two bytes are compared and the part before them must hold no "/": "a.o"
  // matches, "a/b.o" does not. Without a star the lengths must be equal, so the same indexing
  // starts at 0.
  if (std::all_of(tokens_.begin() + (star_first ? 1 : 0), tokens_.end(),
                  [](const Token& t) { return t.op == Op::kByte; })) {
    const std::size_t len = tokens_.size() - (star_first ? 1 : 0);
    if (star_first ? n < len : n != len) return false;
    for (std::size_t k = 0; k < len; ++k)
      if (static_cast<unsigned char>(text[n - len + k]) != tokens_[k + (star_first ? 1 : 0)].byte) return false;
    return !star_first || text.substr(0, n - len).find('/') == std::string_view::npos;
  }
  // The set of text offsets the tokens so far can end at.
  auto cur = std::make_unique<unsigned char[]>(n + 1);
  auto next = std::make_unique<unsigned char[]>(n + 1);
  cur[0] = 1;
  for (const Token& t : tokens_) {
    // The buffers swap after each token, and the single-byte cases write only their hits, so old
    // marks must be cleared first.
    std::fill(next.get(), next.get() + n + 1, 0);
    bool any = false;
    bool reach = false;
    switch (t.op) {
      case Op::kNever:
        return false;
      case Op::kByte:
      case Op::kAny:
      case Op::kClass:
        for (std::size_t i = 0; i < n; ++i) {
          if (!cur[i]) continue;
          const auto b = static_cast<unsigned char>(text[i]);
          const bool ok = t.op == Op::kByte ? b == t.byte : t.op == Op::kAny ? b != '/' : classes_[t.klass][b];
          if (ok) next[i + 1] = 1, any = true;
        }
        break;
      case Op::kStar:
        // Each reached offset spreads to the right up to the next "/". The mark is set before the
        // slash is tested, so a star may end just before a slash but never pass it.
        for (std::size_t j = 0; j <= n; ++j) {
          reach = reach || cur[j];
          next[j] = reach;
          any = any || reach;
          if (j < n && text[j] == '/') reach = false;
        }
        break;
      case Op::kStarStar:
        for (std::size_t j = 0; j <= n; ++j) {
          reach = reach || cur[j];
          next[j] = reach;
          any = any || reach;
        }
        break;
      case Op::kDirs:
        for (std::size_t j = 0; j <= n; ++j) {
          next[j] = cur[j] || (j > 0 && reach && text[j - 1] == '/');
          any = any || next[j];
          reach = reach || cur[j];
        }
        break;
    }
    if (!any) return false;
    cur.swap(next);
  }
  // The tokens must use up the whole text; a match that stops earlier does not count.
  return cur[n] != 0;
}

std::optional<IgnorePattern> parse_ignore_line(std::string_view line) {
  if (line.size() > kMaxPatternBytes) return std::nullopt;
  // The CR goes before the other steps, or it would hide trailing spaces and the "/" that marks a
  // folder rule.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Tested before "!" is removed, so "!#a" re-includes a file named "#a", and "\#a" is a pattern
  // too.
  if (line.empty() || line.front() == '#') return std::nullopt;
  line = trim_trailing_spaces(line);
  IgnorePattern out;
  if (!line.empty() && line.front() == '!') {
    out.negated = true;
    line.remove_prefix(1);
  }
  if (!line.empty() && line.back() == '/') {
    out.dir_only = true;
    line.remove_suffix(1);
  }
  // The trailing "/" is already gone, so "build/" stays unanchored and matches at any depth, while
  // "/build" and "src/build/" are tied to the rule file's folder.
  if (line.find('/') != std::string_view::npos) {
    out.anchored = true;
    if (line.front() == '/') line.remove_prefix(1);
  }
  // Lines such as "!" or "/" have nothing left after their markers.
  if (line.empty()) return std::nullopt;
  out.text = std::string(line);
  out.glob = Glob::compile(out.text);
  return out;
}

IgnoreRules IgnoreRules::parse(std::string_view text) {
  IgnoreRules rules;
  // Left in place, the mark would become part of the first pattern.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const auto line = text.substr(0, nl);
    if (auto pattern = parse_ignore_line(line)) rules.patterns_.push_back(std::move(*pattern));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return rules;
}

IgnoreMatch IgnoreRules::match(std::string_view relative, bool is_dir) const {
  if (patterns_.empty()) return IgnoreMatch::kNone;
  const auto slash = relative.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  // With "*.log" followed by "!keep.log", going backwards meets the re-include first, so
  // "keep.log" is kept.
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    // Only the path itself is judged, not its parents: with "build/", the file "build/a.o" gives
    // kNone. Callers must test the folder and not enter it when it is ignored.
    if (it->dir_only && !is_dir) continue;
    if (it->glob.matches(it->anchored ? relative : base))
      return it->negated ? IgnoreMatch::kWhitelist : IgnoreMatch::kIgnore;
  }
  return IgnoreMatch::kNone;
}

}  // namespace quorvane::search
