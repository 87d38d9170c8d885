#include "completer/shell_word.hpp"

namespace quorvane::completer {
namespace {

bool bash_like(ShellKind shell) { return shell != ShellKind::kFish; }

bool is_in(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// Bytes of a control character at i: C0, DEL, or C1 in its UTF-8 form; 0
// for any other character. None of them can be typed as it is.
std::size_t control_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x20 || c == 0x7f) return 1;
  if (c == 0xc2 && i + 1 < s.size()) {
    const auto d = static_cast<unsigned char>(s[i + 1]);
    if (d >= 0x80 && d <= 0x9f) return 2;
  }
  return 0;
}

// Bytes left alone outside quotes in bash and zsh; everything else printable
// gets a backslash. "=" and "~" are escaped too: zsh expands a leading "=",
// bash a "~" after one.
bool bash_plain(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         is_in(c, "_-./+:@,%") || u >= 0x80;
}

// Fish treats a backslash before a letter as an escape of its own (\n, \x),
// so only these get one.
bool fish_special(char c) { return c == ' ' || is_in(c, "$*?~#(){}[]<>&|;\"'\\%^"); }

constexpr char kHex[] = "0123456789ABCDEF";

// Control bytes as backslash escapes, the form both $'...' and fish's
// unquoted text read.
void append_escapes(std::string& out, std::string_view run) {
  for (const char c : run) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      const auto u = static_cast<unsigned char>(c);
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xf];
    }
  }
}

void append_controls(std::string& out, std::string_view run, Quote quote, ShellKind shell) {
  if (bash_like(shell)) {
    switch (quote) {
      case Quote::kNone:
        out += "$'";
        append_escapes(out, run);
        out += "'";
        return;
      case Quote::kSingle:
        out += "'$'";
        append_escapes(out, run);
        out += "''";
        return;
      case Quote::kDouble:
        out += "\"$'";
        append_escapes(out, run);
        out += "'\"";
        return;
      case Quote::kDollarSingle:
        append_escapes(out, run);
        return;
    }
  }
  const char* close = quote == Quote::kSingle ? "'" : quote == Quote::kDouble ? "\"" : "";
  out += close;
  append_escapes(out, run);
  out += close;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The escape at raw[i] == '\\' with a byte after it, as $'...' (bash) or
// unquoted fish text reads it: appends what it stands for, returns the
// position after it.
std::size_t read_escape(std::string_view raw, std::size_t i, std::string& out, bool fish) {
  const char d = raw[i + 1];
  std::size_t j = i + 2;
  switch (d) {
    case 'a':
      out += '\a';
      return j;
    case 'b':
      out += '\b';
      return j;
    case 'e':
      out += '\x1b';
      return j;
    case 'f':
      out += '\f';
      return j;
    case 'n':
      out += '\n';
      return j;
    case 'r':
      out += '\r';
      return j;
    case 't':
      out += '\t';
      return j;
    case 'v':
      out += '\v';
      return j;
    default:
      break;
  }
  if (d == 'x' || (fish && d == 'X')) {
    int value = 0, digits = 0;
    while (digits < 2 && j < raw.size() && hex_value(raw[j]) >= 0)
      value = value * 16 + hex_value(raw[j++]), ++digits;
    if (digits > 0) {
      out += static_cast<char>(value);
      return j;
    }
  } else if (d >= '0' && d <= '7') {
    int value = 0, digits = 0;
    j = i + 1;
    while (digits < 3 && j < raw.size() && raw[j] >= '0' && raw[j] <= '7')
      value = value * 8 + (raw[j++] - '0'), ++digits;
    out += static_cast<char>(value & 0xff);
    return j;
  }
  // Anything else: fish drops the backslash; $'...' keeps it except before
  // its own quote characters and the backslash.
  if (!fish && !is_in(d, "\\'\"?")) out += '\\';
  out += d;
  return j;
}

}  // namespace

std::string WordContinuation::operator()(std::string_view rest, bool path) const {
  std::string out = typed;
  std::string dotted;
  if (path && at_start && rest.starts_with('-')) {
    dotted = "./";
    dotted += rest;
    rest = dotted;
  }
  shell_word::append_quoted(out, rest, quote, shell);
  if (quote == Quote::kDouble)
    out += '"';
  else if (quote != Quote::kNone)
    out += '\'';
  return out;
}

namespace shell_word {

ShellWord read(std::string_view raw, ShellKind shell) {
  const bool bash = bash_like(shell);
  ShellWord w;
  Quote q = Quote::kNone;
  const auto put = [&](std::string_view bytes, std::size_t raw_end) {
    for (const char c : bytes) {
      w.text += c;
      w.marks.push_back(ShellWord::Mark{static_cast<std::uint32_t>(raw_end), q});
    }
  };
  const std::size_t n = raw.size();
  std::size_t i = 0;
  const auto take = [&] {  // the byte at i as it is
    ++i;
    put(raw.substr(i - 1, 1), i);
  };
  const auto escaped = [&] {  // the byte after the backslash at i; a newline joins lines
    i += 2;
    if (raw[i - 1] != '\n') put(raw.substr(i - 1, 1), i);
  };
  const auto enter = [&](Quote to, std::size_t len) {
    q = to;
    i += len;
  };
  std::string bytes;
  while (i < n) {
    const char c = raw[i];
    switch (q) {
      case Quote::kNone:
        if (c == '\\') {
          if (i + 1 >= n) {
            i = n;  // a dangling backslash stands for nothing yet
          } else if (bash) {
            escaped();
          } else {
            bytes.clear();
            i = read_escape(raw, i, bytes, /*fish=*/true);
            put(bytes, i);
          }
        } else if (c == '\'') {
          enter(Quote::kSingle, 1);
        } else if (c == '"') {
          enter(Quote::kDouble, 1);
        } else if (bash && c == '$' && i + 1 < n && raw[i + 1] == '\'') {
          enter(Quote::kDollarSingle, 2);
        } else {
          take();
        }
        break;
      case Quote::kSingle:
        if (c == '\'') {
          enter(Quote::kNone, 1);
        } else if (!bash && c == '\\' && i + 1 < n && (raw[i + 1] == '\\' || raw[i + 1] == '\'')) {
          escaped();
        } else {
          take();
        }
        break;
      case Quote::kDouble:
        if (c == '"') {
          enter(Quote::kNone, 1);
        } else if (c == '\\' && i + 1 < n && is_in(raw[i + 1], bash ? "$`\"\\\n" : "\"\\$\n")) {
          escaped();
        } else {
          take();
        }
        break;
      case Quote::kDollarSingle:
        if (c == '\'') {
          enter(Quote::kNone, 1);
        } else if (c == '\\' && i + 1 < n) {
          bytes.clear();
          i = read_escape(raw, i, bytes, /*fish=*/false);
          put(bytes, i);
        } else {
          take();
        }
        break;
    }
  }
  w.home = raw == "~" || raw.starts_with("~/");
  return w;
}

WordContinuation continuation(std::string_view raw, const ShellWord& word, std::size_t keep,
                              ShellKind shell) {
  std::size_t kept = 0;
  Quote q = Quote::kNone;
  if (keep > 0 && keep <= word.marks.size()) {
    kept = word.marks[keep - 1].raw_end;
    q = word.marks[keep - 1].quote;
  }
  if (q == Quote::kNone && kept < raw.size()) {
    const std::string_view after = raw.substr(kept);
    if (after.starts_with('\'')) {
      q = Quote::kSingle;
      kept += 1;
    } else if (after.starts_with('"')) {
      q = Quote::kDouble;
      kept += 1;
    } else if (bash_like(shell) && after.starts_with("$'")) {
      q = Quote::kDollarSingle;
      kept += 2;
    }
  }
  return WordContinuation{std::string(raw.substr(0, kept)), q, shell, keep == 0};
}

void append_quoted(std::string& out, std::string_view plain, Quote quote, ShellKind shell) {
  const bool bash = bash_like(shell);
  std::size_t i = 0;
  while (i < plain.size()) {
    if (control_at(plain, i) > 0) {
      std::size_t j = i;
      while (j < plain.size()) {
        const std::size_t len = control_at(plain, j);
        if (len == 0) break;
        j += len;
      }
      append_controls(out, plain.substr(i, j - i), quote, shell);
      i = j;
      continue;
    }
    const char c = plain[i++];
    switch (quote) {
      case Quote::kNone:
        if (bash ? !bash_plain(c) : fish_special(c)) out += '\\';
        out += c;
        break;
      case Quote::kSingle:
        if (c == '\'')
          out += "'\\''";
        else if (!bash && c == '\\')
          out += "\\\\";
        else
          out += c;
        break;
      case Quote::kDouble:
        if (bash && c == '!') {
          out += "\"\\!\"";  // history expansion reaches inside double quotes
        } else {
          if (is_in(c, bash ? "$`\"\\" : "\"\\$")) out += '\\';
          out += c;
        }
        break;
      case Quote::kDollarSingle:
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
        break;
    }
  }
}

}  // namespace shell_word
}  // namespace quorvane::completer
