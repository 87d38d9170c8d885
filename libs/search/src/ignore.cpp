#include "search/ignore.hpp"

#include <cctype>
#include <cstring>

namespace quorvane::search {
namespace {

enum WildResult { kMatch = 0, kNoMatch = 1, kAbortAll = -1, kAbortToStarStar = -2 };

bool is_glob_special(unsigned char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

bool class_matches(std::string_view name, unsigned char c, bool& known) {
  known = true;
  if (name == "alnum") return std::isalnum(c) != 0;
  if (name == "alpha") return std::isalpha(c) != 0;
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return std::iscntrl(c) != 0;
  if (name == "digit") return std::isdigit(c) != 0;
  if (name == "graph") return std::isgraph(c) != 0;
  if (name == "lower") return std::islower(c) != 0;
  if (name == "print") return std::isprint(c) != 0;
  if (name == "punct") return std::ispunct(c) != 0;
  if (name == "space") return std::isspace(c) != 0;
  if (name == "upper") return std::isupper(c) != 0;
  if (name == "xdigit") return std::isxdigit(c) != 0;
  known = false;
  return false;
}

// git's wildmatch with pathname semantics. Both texts end in a NUL; the
// abort results keep the work linear in the number of "*"s.
int wild(const unsigned char* p, const unsigned char* text) {
  const unsigned char* pattern = p;
  for (unsigned char p_ch; (p_ch = *p) != '\0'; text++, p++) {
    unsigned char t_ch = *text;
    if (t_ch == '\0' && p_ch != '*') return kAbortAll;
    switch (p_ch) {
      case '\\':
        p_ch = *++p;
        [[fallthrough]];
      default:
        if (t_ch != p_ch) return kNoMatch;
        continue;
      case '?':
        if (t_ch == '/') return kNoMatch;
        continue;
      case '*': {
        bool match_slash = false;
        if (*++p == '*') {
          const unsigned char* prev_p = p - 2;
          while (*++p == '*') {
          }
          if ((prev_p < pattern || *prev_p == '/') &&
              (*p == '\0' || *p == '/' || (p[0] == '\\' && p[1] == '/'))) {
            // "**/" may match no folder at all: "a/**/b" matches "a/b".
            if (p[0] == '/' && wild(p + 1, text) == kMatch) return kMatch;
            match_slash = true;
          }
        }
        if (*p == '\0') {
          if (!match_slash && std::strchr(reinterpret_cast<const char*>(text), '/') != nullptr)
            return kNoMatch;
          return kMatch;
        }
        if (!match_slash && *p == '/') {
          const char* slash = std::strchr(reinterpret_cast<const char*>(text), '/');
          if (slash == nullptr) return kNoMatch;
          text = reinterpret_cast<const unsigned char*>(slash);
          break;  // the loop's step consumes the slash on both sides
        }
        for (;;) {
          if (t_ch == '\0') break;
          if (!is_glob_special(*p)) {
            // Skip ahead to the next place the literal after "*" can start.
            p_ch = *p;
            while ((t_ch = *text) != '\0' && (match_slash || t_ch != '/')) {
              if (t_ch == p_ch) break;
              text++;
            }
            if (t_ch != p_ch) return kNoMatch;
          }
          const int matched = wild(p, text);
          if (matched != kNoMatch) {
            if (!match_slash || matched != kAbortToStarStar) return matched;
          } else if (!match_slash && t_ch == '/') {
            return kAbortToStarStar;
          }
          t_ch = *++text;
        }
        return kAbortAll;
      }
      case '[': {
        p_ch = *++p;
        if (p_ch == '^') p_ch = '!';
        const bool negated = p_ch == '!';
        if (negated) p_ch = *++p;
        unsigned char prev_ch = 0;
        bool matched = false;
        do {
          if (p_ch == '\0') return kAbortAll;
          if (p_ch == '\\') {
            p_ch = *++p;
            if (p_ch == '\0') return kAbortAll;
            if (t_ch == p_ch) matched = true;
          } else if (p_ch == '-' && prev_ch != 0 && p[1] != '\0' && p[1] != ']') {
            p_ch = *++p;
            if (p_ch == '\\') {
              p_ch = *++p;
              if (p_ch == '\0') return kAbortAll;
            }
            if (t_ch <= p_ch && t_ch >= prev_ch) matched = true;
            p_ch = 0;  // a range is never the start of another
          } else if (p_ch == '[' && p[1] == ':') {
            const unsigned char* s = p += 2;
            while ((p_ch = *p) != '\0' && p_ch != ']') p++;
            if (p_ch == '\0') return kAbortAll;
            const auto len = p - s - 1;
            if (len < 0 || p[-1] != ':') {
              // No ":]": an ordinary "[" in the set.
              p = s - 2;
              p_ch = '[';
              if (t_ch == p_ch) matched = true;
              continue;
            }
            bool known = false;
            if (class_matches(std::string_view(reinterpret_cast<const char*>(s),
                                               static_cast<std::size_t>(len)),
                              t_ch, known))
              matched = true;
            if (!known) return kAbortAll;
            p_ch = 0;
          } else if (t_ch == p_ch) {
            matched = true;
          }
        } while (prev_ch = p_ch, (p_ch = *++p) != ']');
        if (matched == negated || t_ch == '/') return kNoMatch;
        continue;
      }
    }
  }
  return *text != '\0' ? kNoMatch : kMatch;
}

// Trailing blanks go unless escaped with "\".
std::string_view trim_trailing_spaces(std::string_view line) {
  std::size_t keep = line.size();
  bool in_spaces = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      if (!in_spaces) keep = i;
      in_spaces = true;
    } else {
      if (line[i] == '\\') {
        if (++i == line.size()) return line;
      }
      in_spaces = false;
    }
  }
  return in_spaces ? line.substr(0, keep) : line;
}

}  // namespace

bool glob_match(std::string_view glob, std::string_view text) {
  const std::string g(glob);
  const std::string t(text);
  return wild(reinterpret_cast<const unsigned char*>(g.c_str()),
              reinterpret_cast<const unsigned char*>(t.c_str())) == kMatch;
}

std::optional<IgnorePattern> parse_ignore_line(std::string_view line) {
  if (line.size() > kMaxPatternBytes) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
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
  if (line.find('/') != std::string_view::npos) {
    out.anchored = true;
    if (line.front() == '/') line.remove_prefix(1);
  }
  if (line.empty()) return std::nullopt;
  out.glob = std::string(line);
  return out;
}

IgnoreRules IgnoreRules::parse(std::string_view text) {
  IgnoreRules rules;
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
  const std::string whole(relative);
  const char* base = whole.c_str() + (slash == std::string_view::npos ? 0 : slash + 1);
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    const char* subject = it->anchored ? whole.c_str() : base;
    if (wild(reinterpret_cast<const unsigned char*>(it->glob.c_str()),
             reinterpret_cast<const unsigned char*>(subject)) == kMatch)
      return it->negated ? IgnoreMatch::kWhitelist : IgnoreMatch::kIgnore;
  }
  return IgnoreMatch::kNone;
}

}  // namespace quorvane::search
