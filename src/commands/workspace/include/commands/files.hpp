#pragma once
// Whole files between the disk and the interface's editors, and the path rule
// that every file command of the workspace applies to the paths it is given.
// A path that passes the rule is used as given: never normalised, made
// canonical or resolved.

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace quorvane::commands {

// Largest file read_file accepts: an editor buffer, not a data dump.
inline constexpr std::uint64_t kMaxReadFileBytes = 10485760;
// Bytes at the start of a file searched for a zero byte to tell binary files.
inline constexpr std::size_t kBinaryHeaderBytes = 512;
// Appended to the target path to name write_file's temporary file.
inline constexpr std::string_view kWriteTempSuffix = ".quor-tmp";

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

// Replaces the file with `content` through a temporary file beside it and a
// rename, so that a reader sees the old or the new file, never a part. The
// new file takes the mode of the file it replaces (through a link, of the
// file the link names); a link at the path is replaced, not followed. Fails
// with the path rule's text, "Failed to write temp file: ..." (missing
// folder, no space) or "Failed to rename temp file: ..." (the target is a
// folder); the target is untouched on failure and the temporary file is
// removed. Calls for one path are serialised. Blocks on the blocking pool.
Result<void> write_file(std::string path, std::string content);

// Creates the folder and every missing parent; an existing folder is success.
// No path rule: a relative path resolves against the working folder. Fails
// with the system's message alone; parents made before the failure stay.
// Blocks the calling task.
Result<void> create_directory(std::string path);

// "Description (os error N)" for an errno value: the system's message as the
// file commands report it.
std::string system_message(int error_number);

}  // namespace quorvane::commands
