#include <algorithm>

#include "completer/shell_word.hpp"
#include "completer/sources.hpp"
#include "folder_listing.hpp"
#include "utf8.hpp"

namespace quorvane::completer::sources::fs {
namespace {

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

Candidate entry_candidate(std::string display, std::string value, bool folder) {
  Candidate c;
  c.value = std::move(value);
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

bool hidden(const platform::FolderEntry& e) { return e.name.starts_with('.'); }

// Lists `folder` and keeps the entries whose names begin with `prefix`;
// displays start with the folder part as the shell reads it, values with
// the text the user typed for it. Folders first, visible entries before dot
// entries (.git is seldom what a user is after), each group in byte order of
// the displays. The order is found on the listing's entries, so each
// candidate is built once, in place.
std::vector<Candidate> list_dir(const std::string& folder, std::string_view prefix,
                                std::string_view typed_part, const WordContinuation& typed) {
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
    if (hidden(a) != hidden(b)) return hidden(b);
    return display_less(a, b);
  });
  std::vector<Candidate> out;
  out.reserve(kept.size());
  std::string name;
  for (const auto i : kept) {
    const auto& e = (*entries)[i];
    name = e.name;
    if (e.is_folder) name.push_back('/');
    std::string display;
    display.reserve(typed_part.size() + name.size());
    display.append(typed_part).append(name);
    out.push_back(entry_candidate(std::move(display), typed(name, /*path=*/true), e.is_folder));
  }
  return out;
}

}  // namespace

std::vector<Candidate> complete_path(std::string_view token, std::string_view cwd,
                                     std::optional<std::string_view> home, ShellKind shell) {
  const ShellWord word = shell_word::read(token, shell);
  const std::string_view text = word.text;
  const bool expand = word.home && home && !home->empty();
  // "~" alone: offer the home folder itself, so accepting it gives "~/".
  if (expand && text == "~") return {entry_candidate("~/", "~/", true)};

  // The word as the shell reads it: a backslash is part of a name, only "/"
  // separates.
  const auto sep = text.rfind('/');
  const std::size_t keep = sep == std::string_view::npos ? 0 : sep + 1;
  const std::string_view typed_part = text.substr(0, keep);
  const auto typed = shell_word::continuation(token, word, keep, shell);
  std::string folder;
  if (keep == 0)
    folder = cwd;
  else if (expand)
    folder = std::string(*home).append(typed_part.substr(1));
  else
    folder = join(cwd, typed_part);
  return list_dir(folder, text.substr(keep), typed_part, typed);
}

}  // namespace quorvane::completer::sources::fs
