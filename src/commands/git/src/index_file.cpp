/*
 * Reads a git index file from disk into entries, their paths, the trailing checksum and the cached
 * tree name of the top folder. read_index_file loads the whole file, then moves one offset through
 * header, entries and extensions up to limit, where the checksum starts. A malformed entry, or an
 * extension that changes how entries are read, gives nullopt instead of a partial list. The paths
 * share one buffer, and entries are pointed into it after the last path is added.
 */
#include "index_file.hpp"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string_view>

namespace quorvane::commands::lg {
namespace {

constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kOidBytes = 20;
// Stat fields, object name and flags before each entry's path.
constexpr std::size_t kEntryFixedBytes = 62;
// Far above the index of any working tree this reads (50000 files: 4 MB).
constexpr std::streamoff kMaxIndexBytes = std::streamoff{1} << 31;

// Each byte is widened to unsigned before its shift, so the top byte cannot land in the sign bit
// of an int. Bytes 0, 0, 1, 2 give 258.
std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

std::uint16_t be16(const unsigned char* p) {
  return static_cast<std::uint16_t>((unsigned{p[0]} << 8) | p[1]);
}

bool read_whole(const std::string& path, std::vector<unsigned char>& out) {
  // Opening at the end makes tellg return the file size. If the file shrinks before the read, the
  // read comes up short and the result is false.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0 || size > kMaxIndexBytes) return false;
  out.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), size));
}

// Version 4 keeps a varint of bytes to drop from the previous path.
bool read_varint(const std::vector<unsigned char>& file, std::size_t& at, std::size_t limit,
                 std::size_t& out) {
  if (at >= limit) return false;
  unsigned char c = file[at++];
  std::size_t value = c & 0x7f;
  while ((c & 0x80) != 0) {
    // The bound keeps the shift below from overflowing. The added 1 gives each number a single
    // encoding: 0x80 0x00 is 128, not a second form of 0.
    if (at >= limit || value > (SIZE_MAX >> 8)) return false;
    c = file[at++];
    value = ((value + 1) << 7) + (c & 0x7f);
  }
  out = value;
  return true;
}

// The top folder's object name in a TREE extension's data: its path (empty),
// its entry count (-1 once dropped), its subtree count, then the name.
std::optional<git_oid> top_tree(const unsigned char* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.empty() || text[0] != '\0') return std::nullopt;
  const auto line_end = text.find('\n');
  if (line_end == std::string_view::npos) return std::nullopt;
  // For a NUL, "12 3", a newline and 20 bytes, line_end is 5, counts is "12 3" and the name starts
  // at offset 6.
  const std::string_view counts = text.substr(1, line_end - 1);
  if (counts.empty() || counts[0] == '-') return std::nullopt;
  for (char c : counts)
    if ((c < '0' || c > '9') && c != ' ') return std::nullopt;
  git_oid oid;
  if (size - (line_end + 1) < kOidBytes || git_oid_fromraw(&oid, data + line_end + 1) != 0)
    return std::nullopt;
  return oid;
}

}  // namespace

std::optional<IndexFile> read_index_file(const std::string& path) {
  std::vector<unsigned char> file;
  if (!read_whole(path, file)) return std::nullopt;
  // The minimum size keeps the header reads and the subtraction for limit in range.
  if (file.size() < kHeaderBytes + kOidBytes || std::memcmp(file.data(), "DIRC", 4) != 0)
    return std::nullopt;
  const std::size_t limit = file.size() - kOidBytes;
  const std::uint32_t version = be32(file.data() + 4);
  const std::uint32_t count = be32(file.data() + 8);
  // An entry takes at least 62 bytes, so a larger count cannot be true and is refused before
  // memory is set aside for it.
  if (version < 2 || version > 4 || count > limit / kEntryFixedBytes) return std::nullopt;
  IndexFile out;
  std::memcpy(out.checksum.id, file.data() + limit, kOidBytes);
  out.entries.resize(count);
  // Offsets, not pointers, because the path buffer can move in memory as it grows.
  std::vector<std::size_t> offsets(count);
  std::size_t at = kHeaderBytes;
  std::string previous;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t start = at;
    if (limit - at < kEntryFixedBytes) return std::nullopt;
    const unsigned char* p = file.data() + at;
    git_index_entry& e = out.entries[i];
    e.ctime = {static_cast<std::int32_t>(be32(p)), be32(p + 4)};
    e.mtime = {static_cast<std::int32_t>(be32(p + 8)), be32(p + 12)};
    e.dev = be32(p + 16);
    e.ino = be32(p + 20);
    e.mode = be32(p + 24);
    e.uid = be32(p + 28);
    e.gid = be32(p + 32);
    e.file_size = be32(p + 36);
    std::memcpy(e.id.id, p + 40, kOidBytes);
    e.flags = be16(p + 60);
    at += kEntryFixedBytes;
    if ((e.flags & GIT_INDEX_ENTRY_EXTENDED) != 0) {
      if (version < 3 || limit - at < 2) return std::nullopt;
      e.flags_extended = be16(file.data() + at);
      at += 2;
    }
    // After "src/a.cpp", a drop of 5 and the tail "b.cpp" give "src/b.cpp".
    std::size_t drop = 0;
    if (version == 4 && (!read_varint(file, at, limit, drop) || drop > previous.size()))
      return std::nullopt;
    // The path's end is found by its NUL because the length field in the flags stops at 4095.
    const void* nul = std::memchr(file.data() + at, 0, limit - at);
    if (nul == nullptr) return std::nullopt;
    const auto end = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - file.data());
    const std::string_view tail(reinterpret_cast<const char*>(file.data() + at), end - at);
    if (version == 4) {
      previous.resize(previous.size() - drop);
      previous += tail;
    } else {
      // With start 12 and a 5-byte path, end is 79: 67 bytes used, rounded to 72, so the next
      // entry starts at 84. A length of exactly 72 becomes 80, which leaves room for the closing
      // NUL.
      previous.assign(tail);
      // padded with NULs to a multiple of eight
      at = start + ((end - start + 8) & ~std::size_t{7});
      if (at > limit) return std::nullopt;
    }
    if (version == 4) at = end + 1;
    offsets[i] = out.paths.size();
    out.paths.append(previous).push_back('\0');
  }
  for (std::uint32_t i = 0; i < count; ++i) out.entries[i].path = out.paths.data() + offsets[i];
  while (limit - at >= 8) {
    const std::uint32_t size = be32(file.data() + at + 4);
    // Compared with what is left after the 8-byte extension header, so a huge size cannot carry
    // the offset past limit.
    if (size > limit - at - 8) return std::nullopt;
    const unsigned char* sig = file.data() + at;
    // An extension named in lower case must be understood to read the
    // entries right (a split or sparse index).
    if (sig[0] >= 'a' && sig[0] <= 'z') return std::nullopt;
    // Other extensions are skipped by their size. A TREE without a usable name leaves top_tree
    // empty and does not fail the read.
    if (std::memcmp(sig, "TREE", 4) == 0) out.top_tree = top_tree(sig + 8, size);
    at += 8 + size;
  }
  if (at != limit) return std::nullopt;
  return out;
}

}  // namespace quorvane::commands::lg
