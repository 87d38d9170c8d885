#pragma once
// Whole files between the disk and the interface's editors, and the path rule
// that every file command of the workspace applies to the paths it is given.
// A path that passes the rule is used as given: never normalised, made
// canonical or resolved.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace quorvane::commands {

// Largest file read_file accepts and write_file writes: an editor buffer, not
// a data dump.
inline constexpr std::uint64_t kMaxReadFileBytes = 10485760;
// Bytes at the start of a file searched for a zero byte to tell binary files.
inline constexpr std::size_t kBinaryHeaderBytes = 512;
// Appended to the target path, before a unique part, to name write_file's
// temporary file.
inline constexpr std::string_view kWriteTempSuffix = ".quor-tmp";
// write_file's answer when the file no longer holds what the caller read.
inline constexpr std::string_view kChangedOnDisk = "File changed on disk since it was read";

// Fails, in this order, with "Path traversal not allowed" when the text holds
// ".." anywhere (a plain substring test), "Null bytes not allowed in path"
// when it holds a NUL, and "Path must be absolute" when it does not begin
// with "/". Touches no file.
Result<void> validate_path(std::string_view path);

// The whole content of a regular text file. Fails with the path rule's text,
// "Failed to stat file: ...", "File too large (>10MB)", "Failed to open file:
// ..." (also for folders and anything that is not a regular file), "Failed to
// read file header: ...", "Binary file detected" (a zero byte among the
// first 512 bytes) or "Failed to read file: ..." ("stream did not contain
// valid UTF-8" for bad text). The text is returned unchanged, byte-order mark
// and line endings included. Blocks on the blocking pool.
Result<std::string> read_file(std::string path);

// The hash of a text as write_file's precondition compares it: 16 lowercase
// hexadecimal digits of its 64-bit FNV-1a over the UTF-8 bytes.
std::string content_hash(std::string_view text);

// Saves `content` as the file at `path`. A link at the path is followed and
// its target written (a dangling link's target is created); the link stays.
// A file with other hard links, another owner or in a folder the user may
// not write is rewritten in place, so links, owner and mode stay; otherwise
// a uniquely named temporary file beside it is renamed over it, keeping its
// mode and group, so that a reader sees the old or the new file, never a
// part. With `expected_hash`, the save is made only while the file still
// hashes to it (or no longer exists), else fails with kChangedOnDisk.
// Fails with the path rule's text, "File too large (>10MB)", "Failed to
// write file: ..." (not a regular file, "Permission denied", a failed write
// in place), "Failed to write temp file: ..." (missing folder, no space) or
// "Failed to rename temp file: ..." (the target is a folder); the target is
// untouched on failure and the temporary file is removed. Calls for one
// file are serialised. Blocks on the blocking pool.
Result<void> write_file(std::string path, std::string content,
                        std::optional<std::string> expected_hash = std::nullopt);

// Creates the folder and every missing parent; an existing folder is success.
// No path rule: a relative path resolves against the working folder. Fails
// with the system's message alone; parents made before the failure stay.
// Blocks the calling task.
Result<void> create_directory(std::string path);

}  // namespace quorvane::commands
