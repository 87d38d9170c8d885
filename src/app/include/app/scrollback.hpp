#pragma once
// The files a terminal session leaves on disk, under
// terminal-history/WORKSPACE/PANE/: scrollback.bin, the shell's raw output
// (at most kScrollbackCapBytes, always a prefix of the stream), and
// meta.json, the session's folder, size, start and end, replaced whole
// through a temporary file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace quorvane::app {

// Per session: enough for a re-attached tab, small enough to read whole.
inline constexpr std::uint64_t kScrollbackCapBytes = 5u * 1024 * 1024;
// Output is written to the file in blocks of this size.
inline constexpr std::size_t kScrollbackBufferBytes = 8192;
// Longest id accepted as a folder name.
inline constexpr std::size_t kMaxIdBytes = 128;

struct SessionMeta {
  std::string cwd;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  std::string started_at;
  std::optional<std::string> ended_at;
  std::optional<std::int32_t> exit_code;
};

// meta.json's text: two-space indented, keys in field order, absent fields
// left out, no line break at the end.
[[nodiscard]] std::string meta_json(const SessionMeta& meta);

// An id that names a folder: 1 to kMaxIdBytes bytes of ASCII letters,
// digits, "-", "_" and ".", not starting with "." and without "..".
// Fails with "Unsafe ID segment: " + id.
[[nodiscard]] Result<void> validate_path_component(std::string_view id);

// The writer of one session's files. Not thread-safe: the session keeps it
// behind a lock. Move-only; destroying an open writer closes it without an
// exit code.
class HistoryWriter {
 public:
  // Checks both ids (workspace first), creates the folder, writes meta.json
  // and opens scrollback.bin for appending. Fails with "Unsafe ID segment: ",
  // "IO error: " or "JSON error: "; what was made before a failure stays.
  [[nodiscard]] static Result<HistoryWriter> create(const std::filesystem::path& history_dir,
                                                    std::string_view workspace_id,
                                                    std::string_view pane_id, std::string cwd,
                                                    std::uint16_t cols, std::uint16_t rows);

  HistoryWriter(HistoryWriter&& other) noexcept;
  HistoryWriter& operator=(HistoryWriter&& other) noexcept;
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;
  ~HistoryWriter();

  // Buffers `bytes` for scrollback.bin. Once a chunk would pass the cap the
  // writer is full and takes nothing more, so the file stays a clean prefix
  // of the output. Does nothing after close(). Fails with "IO error: "; the
  // chunk is then not counted and the next one is tried.
  [[nodiscard]] Result<void> append(std::span<const std::uint8_t> bytes);

  // Writes what is buffered to scrollback.bin now (the session's output has
  // paused). Fails with "IO error: "; the buffer is dropped then.
  [[nodiscard]] Result<void> flush();
  [[nodiscard]] bool buffered() const { return !buffer_.empty(); }

  // Writes what is buffered, closes the file and rewrites meta.json with
  // ended_at and `exit_code`. Only the first close counts; the writer is
  // closed even when this fails.
  [[nodiscard]] Result<void> close(std::optional<std::int32_t> exit_code);

  [[nodiscard]] std::uint64_t bytes_written() const { return bytes_written_; }
  [[nodiscard]] bool full() const { return full_; }
  [[nodiscard]] bool closed() const { return closed_; }
  [[nodiscard]] const SessionMeta& meta() const { return meta_; }
  [[nodiscard]] const std::filesystem::path& session_dir() const { return session_dir_; }

 private:
  HistoryWriter() = default;
  Result<void> flush_buffer();

  std::filesystem::path session_dir_;
  std::filesystem::path meta_path_;
  SessionMeta meta_;
  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t bytes_written_ = 0;
  bool full_ = false;
  bool closed_ = false;
};

// The whole of the session's scrollback.bin (what has reached the file; up
// to one buffer of output may still be in the writer). Fails with "Unsafe ID
// segment: " or "IO error: ".
[[nodiscard]] Result<std::vector<std::uint8_t>> read_scrollback(
    const std::filesystem::path& history_dir, std::string_view workspace_id,
    std::string_view pane_id);

}  // namespace quorvane::app
