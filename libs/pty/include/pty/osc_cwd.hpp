#pragma once
// Folder reports in shell output, in their POSIX form:
//   OSC 7:   ESC ] 7 ; file://HOST/PATH   terminated by BEL or ESC backslash
//   OSC 9;9: ESC ] 9 ; 9 ; PATH           (the path possibly in double quotes)
// The folder comes from untrusted output (any program can print these), so a
// caller acts on it only when is_plausible_cwd() accepts it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvane::pty {

// Longest folder text believed; longer reports are ignored.
inline constexpr std::size_t kMaxCwdBytes = 1024;

// The folder named by the first usable report in `chunk`: the first OSC 7
// report when it is a file URL with a path (percent escapes decoded, forward
// slashes and the leading "/" kept), else the first OSC 9;9 report with
// surrounding double quotes removed. A path that is not UTF-8 is cut back to
// its nearest ancestor that is; the rest of the chunk may hold any bytes.
// Nothing when the chunk holds no complete usable report; a report split
// across chunks is found in neither. Pure; allocates only when the chunk
// holds a report prefix.
[[nodiscard]] std::optional<std::string> scan_cwd_reports(std::span<const std::uint8_t> chunk);

// "%XX" turned into the byte it spells; any other byte, and a "%" not
// followed by two hex digits, kept as it is. Pure.
[[nodiscard]] std::string percent_decode(std::string_view text);

// True for an absolute POSIX path ("/" first) of at most kMaxCwdBytes bytes
// with no ".." component and no NUL byte. Pure.
[[nodiscard]] bool is_plausible_cwd(std::string_view folder);

}  // namespace quorvane::pty
