#include "pty/osc_cwd.hpp"

#include <algorithm>
#include <string_view>

#include "runtime/text.hpp"
#include "utf8.hpp"

namespace quorvane::pty {
namespace {

// What follows ESC ] in each report.
constexpr std::string_view kOsc7 = "7;";
constexpr std::string_view kOsc99 = "9;9;";
constexpr std::string_view kFileScheme = "file://";

// Where the first ESC ] `command` ends, or npos.
std::size_t after_osc(std::string_view text, std::string_view command) {
  for (auto at = runtime::find_pair(text, '\x1b', ']'); at != std::string_view::npos;
       at = runtime::find_pair(text, '\x1b', ']', at + 1)) {
    if (text.substr(at + 2).starts_with(command)) return at + 2 + command.size();
  }
  return std::string_view::npos;
}

// The text after `prefix` up to the first BEL or ESC backslash, whichever
// comes first; nothing without a terminator.
std::optional<std::string_view> payload_after(std::string_view text, std::size_t prefix_end) {
  const std::string_view rest = text.substr(prefix_end);
  const std::size_t bel = rest.find('\x07');
  const std::size_t st = rest.find("\x1b\\");
  const std::size_t stop = std::min(bel, st);
  if (stop == std::string_view::npos) return std::nullopt;
  return rest.substr(0, stop);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Folders are text everywhere past here, and a name that is not UTF-8 has no
// text that names it: the folder is then its nearest ancestor whose name is,
// which exists, rather than a lookalike path that does not.
std::string utf8_folder(std::string_view path) {
  if (is_valid_utf8(path)) return std::string(path);
  std::size_t keep = 0;
  for (std::size_t start = 1; start <= path.size();) {
    std::size_t stop = path.find('/', start);
    if (stop == std::string_view::npos) stop = path.size();
    if (!is_valid_utf8(path.substr(start, stop - start))) break;
    keep = stop;
    start = stop + 1;
  }
  return keep == 0 ? std::string("/") : std::string(path.substr(0, keep));
}

std::optional<std::string> osc7_folder(std::string_view text) {
  const std::size_t at = after_osc(text, kOsc7);
  if (at == std::string_view::npos) return std::nullopt;
  const auto payload = payload_after(text, at);
  if (!payload || payload->empty() || !payload->starts_with(kFileScheme)) return std::nullopt;
  const std::string_view after_scheme = payload->substr(kFileScheme.size());
  const std::size_t slash = after_scheme.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  // The host is ignored; the path keeps its leading "/".
  return utf8_folder(percent_decode(after_scheme.substr(slash)));
}

std::optional<std::string> osc99_folder(std::string_view text) {
  const std::size_t at = after_osc(text, kOsc99);
  if (at == std::string_view::npos) return std::nullopt;
  auto payload = payload_after(text, at);
  if (!payload) return std::nullopt;
  std::string_view path = *payload;
  while (!path.empty() && path.front() == '"') path.remove_prefix(1);
  while (!path.empty() && path.back() == '"') path.remove_suffix(1);
  if (path.empty()) return std::nullopt;
  return utf8_folder(path);
}

}  // namespace

// An incomplete or non-hex escape is not looked at again.
std::string percent_decode(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size();) {
    if (path[i] != '%') {
      out.push_back(path[i++]);
      continue;
    }
    const std::size_t taken = std::min<std::size_t>(2, path.size() - i - 1);
    if (taken == 2) {
      const int hi = hex_value(path[i + 1]);
      const int lo = hex_value(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 3;
        continue;
      }
    }
    out.append(path.substr(i, 1 + taken));
    i += 1 + taken;
  }
  return out;
}

std::optional<std::string> scan_cwd_reports(std::span<const std::uint8_t> chunk) {
  // Only the report's own bytes count: a title beside it may hold the
  // folder's raw name.
  const std::string_view text(reinterpret_cast<const char*>(chunk.data()), chunk.size());
  if (auto folder = osc7_folder(text)) return folder;
  return osc99_folder(text);
}

bool is_plausible_cwd(std::string_view folder) {
  if (folder.size() > kMaxCwdBytes || folder.empty() || folder.front() != '/') return false;
  // A NUL would cut the path short wherever it reaches a system call.
  if (folder.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= folder.size()) {
    std::size_t stop = folder.find('/', start);
    if (stop == std::string_view::npos) stop = folder.size();
    if (folder.substr(start, stop - start) == "..") return false;
    start = stop + 1;
  }
  return true;
}

}  // namespace quorvane::pty
