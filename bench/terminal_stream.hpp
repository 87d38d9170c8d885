#pragma once
// A synthetic terminal stream, the same bytes on every run (fixed seed): what
// a busy shell prints, mixed from
//   - dense full-width lines that scroll the screen (as vtebench's scrolling
//     case, or `cat` of a log),
//   - text with SGR colours of all three kinds (16, 256, truecolor),
//   - multi-byte UTF-8 (2-, 3- and 4-byte characters, box drawing),
//   - cursor moves and erases over the screen (as a full-screen program
//     redrawing).
// Lines end in "\n" as in a file; the terminal's line discipline adds the
// "\r". No sequence in it asks the terminal for an answer.

#include <cstddef>
#include <filesystem>
#include <optional>

namespace quorvane::bench {

// Columns and rows the stream is drawn for; every session and anchor that
// processes it is given this size.
inline constexpr int kStreamCols = 120;
inline constexpr int kStreamRows = 40;

// Writes `bytes` bytes of the stream to `path` (created or truncated).
// Returns false when the file cannot be written.
// The stream ends at the first block boundary at or past `bytes`, so it never
// stops inside a sequence or a character. Returns the bytes written, or
// nothing when the file cannot be written.
[[nodiscard]] std::optional<std::size_t> write_terminal_stream(const std::filesystem::path& path,
                                                               std::size_t bytes);

}  // namespace quorvane::bench
