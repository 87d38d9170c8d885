// Values cut out of files in the pane's folder. These are small scanners,
// not parsers of the formats: only the JSON one reads a whole document; the
// YAML and makefile ones look at lines, indentation and colons.

#include <re2/re2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "commands/suggest_providers.hpp"
#include "json/json.hpp"
#include "runtime/text.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::commands {
namespace fs = std::filesystem;
namespace {

// The file as UTF-8 text; nothing when it cannot be read, is too big or
// is not UTF-8.
std::optional<std::string> read_text(const fs::path& path) {
  // The size is checked before the string is allocated. Afterwards gcount() cuts the string to the
  // bytes really read, so a file that shrank in between leaves no trailing NULs.
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec || size > kMaxParsedFileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (runtime::lossy_utf8(text) != text) return std::nullopt;
  return text;
}

// The views point into the text, which must outlive them. A final LF adds no empty line:
// "a\n\nb\n" gives "a", "" and "b". A CR is dropped only in front of an LF.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

std::size_t indent_of(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && runtime::is_ascii_space(line[n])) ++n;
  return n;
}

// Gives the member names of the object at the pointer, sorted by the set. Broken JSON, a malformed
// or absent pointer and a value that is not an object all give an empty list.
std::vector<std::string> json_keys(std::string_view text, const std::string& pointer) {
  auto doc = json::parse(text);
  if (!doc) return {};
  const json::Value* at = &*doc;
  try {
    const json::Value::json_pointer ptr(pointer);
    if (!doc->contains(ptr)) return {};
    at = &doc->at(ptr);
  } catch (const std::exception&) {
    return {};
  }
  if (!at->is_object()) return {};
  std::set<std::string> names;
  for (const auto& [name, value] : at->items()) names.insert(name);
  return {names.begin(), names.end()};
}

// Finds the key at column 0 and takes its direct children. With key "services" and the lines
// "services:", "  web:", "    image: x", "  db:", the first child fixes the indent at 2, the line
// at 4 is skipped, and the result is web and db.
std::vector<std::string> yaml_keys(std::string_view text, std::string_view key) {
  std::vector<std::string> out;
  bool inside = false;
  std::optional<std::size_t> child_indent;
  for (std::string_view line : split_lines(text)) {
    const std::string_view trimmed = runtime::trim(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    const std::size_t indent = indent_of(line);
    if (!inside) {
      if (indent == 0 && line.starts_with(key) && line.substr(key.size()).starts_with(':'))
        inside = true;
      continue;
    }
    // The next line at column 0 ends the block.
    if (indent == 0) break;
    if (!child_indent) child_indent = indent;
    if (indent != *child_indent) continue;
    std::string_view rest = line.substr(indent);
    rest = runtime::trim(rest.substr(0, rest.find(':')));
    if (!rest.empty()) out.emplace_back(rest);
  }
  return out;
}

// Takes the word before the first colon as a target, once each, in file order: "build: deps" gives
// build.
std::vector<std::string> make_targets(std::string_view text) {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  for (std::string_view line : split_lines(text)) {
    // A leading tab marks a recipe line, whose colons belong to shell commands.
    if (line.starts_with('\t')) continue;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view at = line.substr(colon);
    // These are assignments, not rules. One like "X = a:b" gets past this test and is caught below
    // by the = before its colon.
    if (at.starts_with(":=") || at.starts_with("::=")) continue;
    const std::string_view target = runtime::trim(line.substr(0, colon));
    // Pattern rules such as "%.o" and special targets such as ".PHONY" are not things a user
    // types.
    if (target.empty() || target.find('%') != std::string_view::npos || target.front() == '.' ||
        target.find('=') != std::string_view::npos)
      continue;
    if (std::any_of(target.begin(), target.end(), runtime::is_ascii_space)) continue;
    if (seen.count(target)) continue;
    seen.emplace(target);
    out.emplace_back(target);
  }
  return out;
}

std::vector<std::string> regex_values(std::string_view text, const Parser& parser) {
  const RE2 re(parser.pattern, RE2::Quiet);
  // ok() comes first because a failed pattern has no valid group count. The range check keeps
  // found[parser.group] inside the vector.
  if (!re.ok() || parser.group > static_cast<std::uint64_t>(re.NumberOfCapturingGroups()))
    return {};
  // Slot 0 is the whole match, so group 2 needs three slots. Each line gives at most its first
  // match.
  const int groups = static_cast<int>(parser.group) + 1;
  std::vector<re2::StringPiece> found(static_cast<std::size_t>(groups));
  std::vector<std::string> out;
  for (std::string_view line : split_lines(text)) {
    if (!re.Match(line, 0, line.size(), RE2::UNANCHORED, found.data(), groups)) continue;
    const auto& g = found[parser.group];
    if (g.data() == nullptr) continue;  // the group took no part
    out.emplace_back(g.data(), g.size());
  }
  return out;
}

// Code points of a UTF-8 text (already valid or lossy-decoded).
std::vector<std::string_view> code_points(std::string_view s) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < s.size();) {
    const int seq = runtime::utf8_sequence(s, i);
    // At least one byte is taken, so the loop moves on even at a malformed sequence.
    const int n = std::max(1, seq < 0 ? -seq : seq);
    out.push_back(s.substr(i, static_cast<std::size_t>(n)));
    i += static_cast<std::size_t>(n);
  }
  return out;
}

// Matches the whole name from both positions on. A star tries every remaining suffix, the empty
// one included, so "Dockerfile*" also matches "Dockerfile". Each further star multiplies the
// tries.
bool glob_at(const std::vector<std::string_view>& p, std::size_t pi,
             const std::vector<std::string_view>& n, std::size_t ni) {
  while (pi < p.size()) {
    if (p[pi] == "*") {
      for (std::size_t skip = ni; skip <= n.size(); ++skip)
        if (glob_at(p, pi + 1, n, skip)) return true;
      return false;
    }
    if (ni == n.size()) return false;
    if (p[pi] != "?" && p[pi] != n[ni]) return false;
    ++pi;
    ++ni;
  }
  return ni == n.size();
}

}  // namespace

// Works on code points, so ? stands for one character even when it takes several bytes.
bool glob_match(std::string_view pattern, std::string_view name) {
  return glob_at(code_points(pattern), 0, code_points(name), 0);
}

std::vector<std::string> apply_parser(std::string_view text, const Parser& parser) {
  switch (parser.type) {
    case Parser::Type::kLines: {
      std::vector<std::string> out;
      for (std::string_view line : split_lines(text)) {
        line = runtime::trim(line);
        if (!line.empty() && line.front() != '#') out.emplace_back(line);
      }
      return out;
    }
    case Parser::Type::kJsonKeys:
      return json_keys(text, parser.pointer);
    case Parser::Type::kYamlKeys:
      // For YAML, pointer holds a plain top-level key, not a JSON pointer.
      return yaml_keys(text, parser.pointer);
    case Parser::Type::kRegex:
      return regex_values(text, parser);
    case Parser::Type::kMakeTargets:
      return make_targets(text);
    // This type asks for a file's name, not its content, and run_file_parse_provider answers it
    // before coming here.
    case Parser::Type::kFilePath:
      break;
  }
  return {};
}

// Tries the entries in order and stops at the first that answers. A plain file that can be read
// ends the search even when its list is empty; a glob ends it only with at least one value.
std::vector<std::string> run_file_parse_provider(const std::vector<std::string>& files,
                                                 const Parser& parser, std::string_view cwd) {
  const fs::path folder{std::string(cwd)};
  for (const auto& entry : files) {
    const fs::path path = folder / entry;
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
      if (parser.type == Parser::Type::kFilePath) {
        const std::string name = path.filename().string();
        return {runtime::lossy_utf8(name) == name ? name : entry};
      }
      auto text = read_text(path);
      if (!text) continue;
      return apply_parser(*text, parser);
    }
    // An entry with * or ? gets here only when no regular file has that literal name. The glob
    // sees the names directly in the folder, without descending.
    if (entry.find_first_of("*?") == std::string::npos) continue;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    std::vector<std::string> values;
    // Directory order is unspecified, so values from several files come in no fixed order and may
    // repeat. An error while stepping keeps what was gathered so far.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (!glob_match(entry, runtime::lossy_utf8(name))) continue;
      if (parser.type == Parser::Type::kFilePath) {
        if (runtime::lossy_utf8(name) == name) values.push_back(name);
        continue;
      }
      auto text = read_text(it->path());
      if (!text) continue;
      auto more = apply_parser(*text, parser);
      values.insert(values.end(), std::make_move_iterator(more.begin()),
                    std::make_move_iterator(more.end()));
    }
    if (!values.empty()) return values;
  }
  return {};
}

}  // namespace quorvane::commands
