#include "cached_tree.hpp"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace quorvane::commands::lg {
namespace {

constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kOidBytes = 20;
// Stat fields, object name and flags before each entry's path.
constexpr std::size_t kEntryFixedBytes = 62;
// Far above the index of any working tree this reads (50000 files: 4 MB).
constexpr std::streamoff kMaxIndexBytes = std::streamoff{1} << 31;

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

// The offset just past the entries, or 0 when they do not fit the file.
std::size_t end_of_entries(const std::vector<unsigned char>& file, std::uint32_t version,
                           std::uint32_t count, std::size_t limit) {
  std::size_t at = kHeaderBytes;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t start = at;
    if (limit - at < kEntryFixedBytes) return 0;
    const unsigned flags = (unsigned{file[at + 60]} << 8) | file[at + 61];
    at += kEntryFixedBytes;
    if ((flags & GIT_INDEX_ENTRY_EXTENDED) != 0) {
      if (version < 3 || limit - at < 2) return 0;
      at += 2;
    }
    if (version == 4) {  // a varint of bytes kept from the previous path
      while (at < limit && (file[at] & 0x80) != 0) ++at;
      if (at++ >= limit) return 0;
    }
    const void* nul = std::memchr(file.data() + at, 0, limit - at);
    if (nul == nullptr) return 0;
    at = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - file.data()) + 1;
    if (version != 4) {  // padded with NULs to a multiple of eight
      at = start + ((at - 1 - start + 8) & ~std::size_t{7});
      if (at > limit) return 0;
    }
  }
  return at;
}

// The top folder's object name in a TREE extension's data: its path (empty),
// its entry count (-1 once dropped), its subtree count, then the name.
bool top_tree(const unsigned char* data, std::size_t size, git_oid& out) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.empty() || text[0] != '\0') return false;
  const auto line_end = text.find('\n');
  if (line_end == std::string_view::npos) return false;
  const std::string_view counts = text.substr(1, line_end - 1);
  if (counts.empty() || counts[0] == '-') return false;
  for (char c : counts)
    if ((c < '0' || c > '9') && c != ' ') return false;
  if (size - (line_end + 1) < kOidBytes) return false;
  return git_oid_fromraw(&out, data + line_end + 1) == 0;
}

bool read_whole(const std::string& path, std::vector<unsigned char>& out) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0 || size > kMaxIndexBytes) return false;
  out.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), size));
}

}  // namespace

bool index_makes_tree(const std::string& path, const git_oid& checksum, const git_oid& tree) {
  std::vector<unsigned char> file;
  if (!read_whole(path, file)) return false;
  if (file.size() < kHeaderBytes + kOidBytes || std::memcmp(file.data(), "DIRC", 4) != 0)
    return false;
  const std::size_t limit = file.size() - kOidBytes;
  if (std::memcmp(file.data() + limit, checksum.id, kOidBytes) != 0) return false;
  const std::uint32_t version = be32(file.data() + 4);
  if (version < 2 || version > 4) return false;
  std::size_t at = end_of_entries(file, version, be32(file.data() + 8), limit);
  while (at != 0 && limit - at >= 8) {
    const std::uint32_t size = be32(file.data() + at + 4);
    const unsigned char* data = file.data() + at + 8;
    if (size > limit - at - 8) return false;
    if (std::memcmp(file.data() + at, "TREE", 4) == 0) {
      git_oid top;
      return top_tree(data, size, top) && git_oid_equal(&top, &tree) != 0;
    }
    at += 8 + size;
  }
  return false;
}

}  // namespace quorvane::commands::lg
