/*
 * Lists the family names of the installed fonts that are monospaced. list_system_fonts asks a
 * process-wide cache; on a miss it runs the scan on the blocking pool and waits for it. The scan
 * keeps files with a font extension, splits them into chunks over threads that each have their own
 * FreeType library and result set, and merges the sets into one sorted list without duplicates. A
 * face must pass the advance test before its name is read. A file or face that does not load is
 * skipped, not reported.
 */
#include "commands/fonts.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <exception>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <set>
#include <system_error>
#include <thread>

#include "platform/fonts.hpp"
#include "runtime/pools.hpp"

namespace quorvane::commands {
namespace {

constexpr std::uint16_t kEnglishUnitedStates = 1033;
constexpr FT_UShort kTypographicFamily = 16;
constexpr FT_UShort kFamily = 1;
// A collection's header: tag, version, face count, then one 32-bit offset per face.
constexpr std::size_t kCollectionHeaderBytes = 12;

std::uint32_t read_be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}

std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Expects a Unicode scalar value and checks nothing; decode_name refuses lone surrogates
// beforehand. U+00E9 takes two bytes: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// UTF-16 big-endian text, trimmed; none when it does not decode or is blank.
std::optional<std::string> decode_name(const FT_Byte* bytes, FT_UInt length) {
  if (length % 2 != 0) return std::nullopt;
  std::vector<char32_t> chars;
  for (FT_UInt i = 0; i < length; i += 2) {
    const char32_t unit = (char32_t{bytes[i]} << 8) | bytes[i + 1];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A surrogate pair needs four bytes, i to i + 3, so a high half at the end of the text is
      // refused instead of read past.
      if (i + 3 >= length) return std::nullopt;
      const char32_t low = (char32_t{bytes[i + 2]} << 8) | bytes[i + 3];
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra step of i below keeps the low half from being read again as a unit of its own.
      chars.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return std::nullopt;
    } else {
      chars.push_back(unit);
    }
  }
  auto b = chars.begin();
  auto e = chars.end();
  while (b != e && is_white_space(*b)) ++b;
  while (e != b && is_white_space(*(e - 1))) --e;
  if (b == e) return std::nullopt;
  std::string out;
  for (auto it = b; it != e; ++it) append_utf8(out, *it);
  return out;
}

bool is_unicode_name(const FT_SfntName& name) {
  return name.platform_id == TT_PLATFORM_APPLE_UNICODE ||
         (name.platform_id == TT_PLATFORM_MICROSOFT &&
          (name.encoding_id == TT_MS_ID_SYMBOL_CS || name.encoding_id == TT_MS_ID_UNICODE_CS));
}

// Prefers the typographic family, since the plain family name may carry the weight ("Foo Light"
// against "Foo"). For each of the two, the first record that decodes is kept until a US English
// one replaces it; after that nothing does.
std::optional<std::string> family_name(FT_Face face) {
  struct Candidate {
    std::string text;
    FT_UShort language;
  };
  std::optional<Candidate> typographic, family;
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName name{};
    if (FT_Get_Sfnt_Name(face, i, &name) != 0) continue;
    if (name.name_id != kTypographicFamily && name.name_id != kFamily) continue;
    if (!is_unicode_name(name)) continue;
    // FreeType's string belongs to the face and has no terminating zero, so it is decoded by
    // length into a copy that outlives FT_Done_Face.
    auto text = decode_name(name.string, name.string_len);
    if (!text) continue;
    auto& slot = name.name_id == kTypographicFamily ? typographic : family;
    if (!slot)
      slot = Candidate{std::move(*text), name.language_id};
    else if (slot->language != kEnglishUnitedStates && name.language_id == kEnglishUnitedStates)
      slot = Candidate{std::move(*text), name.language_id};
  }
  if (typographic) return std::move(typographic->text);
  if (family) return std::move(family->text);
  return std::nullopt;
}

// The glyph of `c` in the first Unicode character map that has one.
FT_UInt unicode_glyph(FT_Face face, FT_ULong c) {
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    FT_CharMap map = face->charmaps[i];
    bool unicode =
        map->platform_id == TT_PLATFORM_APPLE_UNICODE ||
        (map->platform_id == TT_PLATFORM_MICROSOFT && map->encoding_id == TT_MS_ID_UNICODE_CS);
    if (map->platform_id == TT_PLATFORM_MICROSOFT && map->encoding_id == TT_MS_ID_UCS_4) {
      const FT_Long format = FT_Get_CMap_Format(map);
      unicode = format == 12 || format == 13;
    }
    // FT_Get_Char_Index looks only in the active map, so each candidate is made active first, and
    // the face keeps the last one set. Glyph 0 is the missing glyph, hence the move to the next
    // map.
    if (!unicode || FT_Set_Charmap(face, map) != 0) continue;
    if (const FT_UInt glyph = FT_Get_Char_Index(face, c); glyph != 0) return glyph;
  }
  return 0;
}

// Unscaled advances come from hmtx; at a variable font's default instance
// its HVAR deltas are all zero, so hmtx alone decides.
bool is_monospaced(FT_Face face) {
  // Compares a narrow letter with a wide one: 600 and 600 font units pass, 250 and 900 do not. A
  // font lacking either letter, or with zero advances, counts as not monospaced.
  const FT_UInt i = unicode_glyph(face, U'i');
  const FT_UInt w = unicode_glyph(face, U'W');
  if (i == 0 || w == 0) return false;
  FT_Fixed advance_i = 0, advance_w = 0;
  if (FT_Get_Advance(face, i, FT_LOAD_NO_SCALE, &advance_i) != 0) return false;
  if (FT_Get_Advance(face, w, FT_LOAD_NO_SCALE, &advance_w) != 0) return false;
  return advance_i != 0 && advance_i == advance_w;
}

// Owns one FreeType instance and cannot be copied, so it is released once. A failed start leaves
// `handle` null, which users must test. FreeType wants one instance per thread or a lock, so each
// worker makes its own.
struct Library {
  FT_Library handle = nullptr;
  Library() {
    if (FT_Init_FreeType(&handle) != 0) handle = nullptr;
  }
  ~Library() {
    if (handle) FT_Done_FreeType(handle);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
};

// FT_New_Memory_Face does not copy the font data, so `bytes` must stay alive until FT_Done_Face. A
// face that fails to open does not stop the ones after it.
void collect_families(FT_Library library, std::span<const std::uint8_t> bytes,
                      std::set<std::string>& out) {
  const std::uint32_t faces = face_count(bytes);
  for (std::uint32_t index = 0; index < faces; ++index) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()),
                           static_cast<FT_Long>(index), &face) != 0)
      continue;
    if (FT_IS_SFNT(face) && is_monospaced(face))
      if (auto name = family_name(face)) out.insert(std::move(*name));
    FT_Done_Face(face);
  }
}

unsigned scan_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? kFallbackFontScanThreads : std::min(n, kMaxFontScanThreads);
}

}  // namespace

bool is_font_file_name(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  return ext == ".ttf" || ext == ".otf" || ext == ".ttc";
}

std::vector<std::filesystem::path> system_font_files() {
  auto files = platform::installed_font_files();
  std::erase_if(files, [](const std::filesystem::path& f) { return !is_font_file_name(f); });
  return files;
}

// The count in a collection's header is capped by the offsets that fit in the data: 20 bytes leave
// room for (20 - 12) / 4 = 2, so a header claiming 1000 faces costs two tries. Data without the
// tag, or with a cut-off header, counts as one face and FreeType decides whether it loads.
std::uint32_t face_count(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4 || !std::equal(bytes.begin(), bytes.begin() + 4, "ttcf")) return 1;
  if (bytes.size() < kCollectionHeaderBytes) return 1;
  const std::uint64_t fit = (bytes.size() - kCollectionHeaderBytes) / 4;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(read_be32(bytes, 8), fit));
}

std::vector<std::string> monospaced_families(std::span<const std::uint8_t> bytes) {
  Library library;
  std::set<std::string> names;
  if (library.handle) collect_families(library.handle, bytes, names);
  return {names.begin(), names.end()};
}

// The chunk size is rounded up: ten paths on four threads give (10 + 3) / 4 = 3 per chunk and four
// workers, the last with one path. Nine paths need only three workers, and no paths give none and
// an empty list.
std::vector<std::string> scan_font_files(const std::vector<std::filesystem::path>& paths,
                                         unsigned threads) {
  threads = std::max(threads, 1u);
  const std::size_t chunk = std::max<std::size_t>(1, (paths.size() + threads - 1) / threads);
  // Sized before any thread starts and not resized after. Each worker writes only its own element,
  // so no lock is needed, but a set may be read only once its worker is joined.
  std::vector<std::set<std::string>> found((paths.size() + chunk - 1) / chunk);
  auto work = [&paths, &found, chunk](std::size_t w) {
    // A worker that fails loses its own chunk only.
    try {
      Library library;
      if (!library.handle) return;
      const std::size_t end = std::min(paths.size(), (w + 1) * chunk);
      for (std::size_t i = w * chunk; i < end; ++i)
        if (auto bytes = read_file(paths[i])) collect_families(library.handle, *bytes, found[w]);
    } catch (...) {
      found[w].clear();
    }
  };
  std::vector<std::thread> workers(found.size());
  for (std::size_t w = 0; w < found.size(); ++w) {
    try {
      workers[w] = std::thread(work, w);
    } catch (const std::system_error&) {
      work(w);  // no thread to be had: this chunk runs here
    }
  }
  std::set<std::string> merged;
  for (std::size_t w = 0; w < workers.size(); ++w) {
    if (workers[w].joinable()) workers[w].join();
    merged.merge(found[w]);
  }
  return {merged.begin(), merged.end()};
}

// The lock is not held during the scan, so two early callers may both scan; the first to finish
// stores its list and the other returns that one. A failed scan stores nothing, and the next call
// tries again.
Result<std::vector<std::string>> FontCache::get(
    const std::function<Result<std::vector<std::string>>()>& scan) {
  {
    std::lock_guard lock(mutex_);
    if (names_) return *names_;
  }
  auto scanned = scan();
  if (!scanned) return scanned;
  std::lock_guard lock(mutex_);
  if (!names_) names_ = std::move(*scanned);
  return *names_;
}

// Blocks the caller until the pool's task is done. An exception in the task travels through the
// promise to future.get, where a std::exception becomes a failed Result, which the cache does not
// keep.
Result<std::vector<std::string>> list_system_fonts() {
  static FontCache cache;
  return cache.get([]() -> Result<std::vector<std::string>> {
    auto promise = std::make_shared<std::promise<std::vector<std::string>>>();
    auto future = promise->get_future();
    runtime::blocking_pool()->spawn([promise] {
      try {
        promise->set_value(scan_font_files(system_font_files(), scan_threads()));
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    try {
      return future.get();
    } catch (const std::exception& e) {
      return fail(std::string("font scan failed: ") + e.what());
    }
  });
}

}  // namespace quorvane::commands
