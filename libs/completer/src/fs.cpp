#include <algorithm>

#include "completer/sources.hpp"
#include "folder_listing.hpp"
#include "utf8.hpp"

namespace quorvane::completer::sources::fs {
namespace {

std::size_t last_separator(std::string_view s) { return s.find_last_of("/\\"); }

// The token with a leading "~" replaced by the home folder, where it names it.
std::string expand_home(std::string_view token, std::optional<std::string_view> home) {
  if (!home || token.empty() || token[0] != '~') return std::string(token);
  if (token.size() >= 2 && (token[1] == '/' || token[1] == '\\')) {
    std::string out(*home);
    out.push_back(token[1]);
    out.append(token.substr(2));
    return out;
  }
  return std::string(token);  // "~name" is left alone
}

bool starts_with_ascii_folded(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (utf8::ascii_lower(name[i]) != utf8::ascii_lower(prefix[i])) return false;
  return true;
}

std::string join(std::string_view cwd, std::string_view part) {
  if (!part.empty() && part[0] == '/') return std::string(part);
  std::string out(cwd);
  if (!out.empty() && out.back() != '/' && !part.empty()) out.push_back('/');
  out.append(part);
  return out;
}

Candidate entry_candidate(std::string display, bool folder) {
  Candidate c;
  c.value = display;
  c.display = std::move(display);
  c.source = kSourceFs;
  c.tier = PriorityTier::kDefault;
  c.kind = folder ? SuggestKind::kDirectory : SuggestKind::kFile;
  return c;
}

// Byte order of the displays of two entries of the same kind: the typed
// folder part is common and a folder's display ends in "/", so the names
// decide, with that "/" compared where one name is a prefix of the other.
bool display_less(const platform::FolderEntry& a, const platform::FolderEntry& b) {
  const std::string_view x = a.name, y = b.name;
  const std::size_t n = std::min(x.size(), y.size());
  if (const int c = x.substr(0, n).compare(y.substr(0, n)); c != 0) return c < 0;
  if (!a.is_folder) return x.size() < y.size();
  // Folders: compare the shorter name's "/" with the longer one's next byte.
  if (x.size() == y.size()) return false;
  if (x.size() < y.size())
    return static_cast<unsigned char>('/') < static_cast<unsigned char>(y[n]);
  return static_cast<unsigned char>(x[n]) < static_cast<unsigned char>('/');
}

// Lists `folder` and keeps the entries whose names begin with `prefix`;
// values start with the folder part as the user typed it. Folders first,
// each group in byte order of the displays. The order is found on the
// listing's entries, so each candidate is built once, in place.
std::vector<Candidate> list_dir(const std::string& folder, std::string_view prefix,
                                std::string_view typed_part) {
  auto entries = platform::list_folder(folder);
  if (!entries) return {};
  std::vector<std::uint32_t> kept;
  kept.reserve(entries->size());
  for (std::uint32_t i = 0; i < entries->size(); ++i) {
    const auto& name = (*entries)[i].name;
    if (!utf8::valid(name)) continue;
    if (!prefix.empty() && !starts_with_ascii_folded(name, prefix)) continue;
    kept.push_back(i);
  }
  std::stable_sort(kept.begin(), kept.end(), [&](std::uint32_t i, std::uint32_t j) {
    const auto& a = (*entries)[i];
    const auto& b = (*entries)[j];
    if (a.is_folder != b.is_folder) return a.is_folder;
    return display_less(a, b);
  });
  std::vector<Candidate> out;
  out.reserve(kept.size());
  for (const auto i : kept) {
    const auto& e = (*entries)[i];
    std::string display;
    display.reserve(typed_part.size() + e.name.size() + 1);
    display.append(typed_part).append(e.name);
    if (e.is_folder) display.push_back('/');
    out.push_back(entry_candidate(std::move(display), e.is_folder));
  }
  return out;
}

}  // namespace

std::vector<Candidate> complete_path(std::string_view token, std::string_view cwd,
                                     std::optional<std::string_view> home) {
  // "~" alone: offer the home folder itself, so accepting it gives "~/".
  if (token == "~" && home && !home->empty()) return {entry_candidate("~/", true)};

  const std::string expanded = expand_home(token, home);
  const auto typed_sep = last_separator(token);
  const std::string_view typed_part =
      typed_sep == std::string_view::npos ? std::string_view() : token.substr(0, typed_sep + 1);

  const std::string_view text = expanded;
  const auto sep = last_separator(text);
  if (sep == std::string_view::npos) return list_dir(std::string(cwd), text, typed_part);
  const std::string_view part = text.substr(0, sep + 1);
  if (part[0] == '"' || part[0] == '\'') return {};
  return list_dir(join(cwd, part), text.substr(sep + 1), typed_part);
}

}  // namespace quorvane::completer::sources::fs
