#pragma once
// The monospaced font families installed on the machine, for the terminal
// font choice. The first scan's list is kept for the life of the process.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/result.hpp"

namespace quorvane::commands {

// Worker threads of one scan: the machine's parallelism up to this many, or
// kFallbackFontScanThreads when it is unknown.
inline constexpr unsigned kMaxFontScanThreads = 8;
inline constexpr unsigned kFallbackFontScanThreads = 4;

// The sorted family names (byte order, each once) of the monospaced faces
// of the installed fonts. The first successful scan is cached; a failed one
// is not, so the next call scans again. Blocks while it scans, on the
// blocking pool.
Result<std::vector<std::string>> list_system_fonts();

// --- the pieces, for tests -------------------------------------------------

// A ".ttf", ".otf" or ".ttc" name, extension compared ignoring ASCII case.
bool is_font_file_name(const std::filesystem::path& path);

// The installed font files with a font file name, each once, in the order
// the system lists them. Empty when the list cannot be read.
std::vector<std::filesystem::path> system_font_files();

// How many faces to try in a file: a collection's face count, bounded by
// the offsets its header can hold (a damaged header may claim billions),
// else 1.
std::uint32_t face_count(std::span<const std::uint8_t> bytes);

// The family names of the file's monospaced faces ("i" and "W" of equal,
// non-zero advance), typographic family before family, English (United
// States) preferred. Faces that do not parse are skipped.
std::vector<std::string> monospaced_families(std::span<const std::uint8_t> bytes);

// Reads and checks `paths` on `threads` workers (at least 1); unreadable
// files are skipped. Sorted, each name once.
std::vector<std::string> scan_font_files(const std::vector<std::filesystem::path>& paths,
                                         unsigned threads);

// A fill-once slot. get() returns the cached list, or runs `scan` and keeps
// its list unless another call filled the slot first. A failed scan leaves
// the slot empty. Safe for concurrent use; scans may overlap.
class FontCache {
 public:
  Result<std::vector<std::string>> get(
      const std::function<Result<std::vector<std::string>>()>& scan);

 private:
  std::mutex mutex_;
  std::optional<std::vector<std::string>> names_;
};

}  // namespace quorvane::commands
