/*
 * Lays out font files byte by byte in big-endian order. A FaceSpec becomes eight tables, sfnt puts
 * a directory in front of them, and the two public functions return that as a single face or join
 * several into a collection. Directory offsets count from the start of the whole file, so each
 * face must be told its position before it is built. Checksums are zero and the outlines are
 * empty, so the result suits readers that neither verify nor draw.
 */
#pragma once
// Builds small TrueType files in memory: just the tables a reader needs to
// find the glyphs of "i" and "W", their advances and the family names.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::testing {

// The defaults describe a Windows record in US English holding the family name. The text is copied
// unit by unit as UTF-16, so a test may put a lone surrogate in it.
struct NameRecord {
  std::uint16_t platform = 3;
  std::uint16_t encoding = 1;
  std::uint16_t language = 1033;
  std::uint16_t name_id = 1;
  std::u16string text;
};

// Equal advances make the face look monospaced to a reader that compares "i" with "W". Without
// added names the face has no family at all.
struct FaceSpec {
  std::uint16_t advance_i = 600;
  std::uint16_t advance_w = 600;
  std::vector<NameRecord> names;
};

// A face with one family name (ID 1, English).
inline FaceSpec face(std::u16string family, std::uint16_t advance_i = 600,
                     std::uint16_t advance_w = 600) {
  return FaceSpec{advance_i, advance_w, {NameRecord{3, 1, 1033, 1, std::move(family)}}};
}

class Bytes {
 public:
  // Takes 32 bits and keeps the low 16, high byte first: 0x1234 is stored as 12 34.
  void u16(std::uint32_t v) {
    b_.push_back(static_cast<std::uint8_t>(v >> 8));
    b_.push_back(static_cast<std::uint8_t>(v));
  }
  void u32(std::uint32_t v) {
    u16(v >> 16);
    u16(v & 0xFFFF);
  }
  void zeros(std::size_t n) { b_.insert(b_.end(), n, 0); }
  void append(const std::vector<std::uint8_t>& o) { b_.insert(b_.end(), o.begin(), o.end()); }
  // Copies exactly four characters without the terminator, so `t` must hold at least four.
  void tag(const char* t) { b_.insert(b_.end(), t, t + 4); }
  void pad4() {
    while (b_.size() % 4) b_.push_back(0);
  }
  [[nodiscard]] std::size_t size() const { return b_.size(); }
  std::vector<std::uint8_t>& data() { return b_; }

 private:
  std::vector<std::uint8_t> b_;
};

namespace detail {

// Glyphs: 0 .notdef, 1 "W", 2 "i".
inline std::vector<std::pair<std::string, std::vector<std::uint8_t>>> tables(const FaceSpec& spec) {
  Bytes cmap;  // one format-4 subtable, Windows Unicode BMP
  cmap.u16(0);
  cmap.u16(1);
  cmap.u16(3);
  cmap.u16(1);
  // The subtable starts at 12, after a 4-byte header and one 8-byte record.
  cmap.u32(12);
  // Format 4 must end with a segment for 0xFFFF, so two characters need three segments.
  const std::uint16_t segments = 3;
  cmap.u16(4);
  // 16 fixed bytes and 8 for each segment give 40.
  cmap.u16(16 + segments * 8);
  cmap.u16(0);
  cmap.u16(segments * 2);
  // Binary search hints derived from the segment count: for three segments they are 4, 1 and 6 - 4
  // = 2.
  cmap.u16(4);
  cmap.u16(1);
  cmap.u16(segments * 2 - 4);
  for (std::uint16_t end : {0x57, 0x69, 0xFFFF}) cmap.u16(end);
  cmap.u16(0);
  for (std::uint16_t start : {0x57, 0x69, 0xFFFF}) cmap.u16(start);
  // The glyph is the character code plus this delta, modulo 65536: 0x57 + 0xFFAA wraps to 1. In
  // the last segment 0xFFFF + 1 wraps to 0, the .notdef glyph.
  cmap.u16((1 - 0x57) & 0xFFFF);
  cmap.u16((2 - 0x69) & 0xFFFF);
  cmap.u16(1);
  for (int i = 0; i < segments; ++i) cmap.u16(0);

  Bytes head;
  head.u32(0x00010000);
  head.u32(0x00010000);
  head.u32(0);
  head.u32(0x5F0F3CF5);
  head.u16(0);
  head.u16(1000);  // units per em
  head.zeros(16);  // created, modified
  head.u16(0);
  head.u16(0);
  head.u16(1000);
  head.u16(1000);
  head.u16(0);
  head.u16(8);
  head.u16(2);
  head.u16(0);  // short offsets in loca
  head.u16(0);

  Bytes hhea;
  hhea.u32(0x00010000);
  hhea.u16(800);
  hhea.u16(0xFF38);  // -200
  hhea.u16(0);
  hhea.u16(1000);
  hhea.zeros(20);
  hhea.u16(0);
  hhea.u16(3);  // advances for all three glyphs

  Bytes hmtx;
  // In glyph order, so "W" comes before "i", the reverse of the fields in FaceSpec.
  for (std::uint16_t adv : {std::uint16_t{500}, spec.advance_w, spec.advance_i}) {
    hmtx.u16(adv);
    hmtx.u16(0);
  }

  Bytes maxp;
  // Version 0.5 of this table holds nothing but the glyph count.
  maxp.u32(0x00005000);
  maxp.u16(3);

  Bytes loca;
  // One entry more than there are glyphs; equal neighbours mark each outline as empty.
  for (int i = 0; i < 4; ++i) loca.u16(0);
  Bytes glyf;
  glyf.zeros(4);

  Bytes name;
  name.u16(0);
  name.u16(static_cast<std::uint16_t>(spec.names.size()));
  // The strings begin after a 6-byte header and 12 bytes for each record, at 30 for two names.
  name.u16(static_cast<std::uint16_t>(6 + 12 * spec.names.size()));
  Bytes strings;
  for (const auto& r : spec.names) {
    name.u16(r.platform);
    name.u16(r.encoding);
    name.u16(r.language);
    name.u16(r.name_id);
    name.u16(static_cast<std::uint16_t>(r.text.size() * 2));
    // Must be taken before the text is appended, while the size is still the place where it will
    // start.
    name.u16(static_cast<std::uint16_t>(strings.size()));
    for (char16_t c : r.text) strings.u16(c);
  }
  name.append(strings.data());

  // In tag order, as the table directory wants them.
  return {{"cmap", cmap.data()}, {"glyf", glyf.data()}, {"head", head.data()},
          {"hhea", hhea.data()}, {"hmtx", hmtx.data()}, {"loca", loca.data()},
          {"maxp", maxp.data()}, {"name", name.data()}};
}

// One face's offset table and tables, with offsets counted from `base`.
inline std::vector<std::uint8_t> sfnt(const FaceSpec& spec, std::size_t base) {
  const auto t = tables(spec);
  Bytes out;
  out.u32(0x00010000);
  out.u16(static_cast<std::uint32_t>(t.size()));
  // This and the next two values are search hints for exactly eight tables (16 * 8, log2 of 8, no
  // remainder) and must change if a table is added.
  out.u16(128);
  out.u16(3);
  out.u16(0);
  std::size_t offset = base + 12 + 16 * t.size();
  for (const auto& [tag, data] : t) {
    out.tag(tag.c_str());
    out.u32(0);
    out.u32(static_cast<std::uint32_t>(offset));
    out.u32(static_cast<std::uint32_t>(data.size()));
    // The directory holds the true size, but the next table starts on a multiple of four: 30 bytes
    // advance by 32. This has to agree with pad4() in the loop below.
    offset += (data.size() + 3) / 4 * 4;
  }
  for (const auto& [tag, data] : t) {
    out.append(data);
    out.pad4();
  }
  return out.data();
}

}  // namespace detail

inline std::vector<std::uint8_t> font_file(const FaceSpec& spec) { return detail::sfnt(spec, 0); }

// A collection of `faces`; `claimed` overrides the face count in the header.
inline std::vector<std::uint8_t> collection_file(
    const std::vector<FaceSpec>& faces, std::optional<std::uint32_t> claimed = std::nullopt) {
  Bytes out;
  out.tag("ttcf");
  out.u32(0x00010000);
  out.u32(claimed.value_or(static_cast<std::uint32_t>(faces.size())));
  // Uses the real number of faces even when `claimed` differs, so three faces start at 24 and
  // extra claimed entries run into the first face's bytes.
  std::size_t offset = 12 + 4 * faces.size();
  std::vector<std::vector<std::uint8_t>> bodies;
  for (const auto& f : faces) {
    // Kept aside because all the offsets must be written before the first body.
    bodies.push_back(detail::sfnt(f, offset));
    out.u32(static_cast<std::uint32_t>(offset));
    offset += bodies.back().size();
  }
  for (const auto& b : bodies) out.append(b);
  return out.data();
}

}  // namespace quorvane::testing
