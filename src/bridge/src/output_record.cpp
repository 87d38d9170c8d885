#include "bridge/output_record.hpp"

#include <array>
#include <cstring>

namespace quorvane::bridge {
namespace {

// Each byte's decimal digits followed by a comma, and how many of the four
// characters count; copying all four and advancing by the count avoids a
// branch per byte.
struct DigitEntry {
  std::array<char, 4> text;
  std::uint8_t len;
};

constexpr std::array<DigitEntry, 256> make_digit_table() {
  std::array<DigitEntry, 256> table{};
  for (int b = 0; b < 256; ++b) {
    DigitEntry e{};
    int n = 0;
    if (b >= 100) e.text[n++] = static_cast<char>('0' + b / 100);
    if (b >= 10) e.text[n++] = static_cast<char>('0' + b / 10 % 10);
    e.text[n++] = static_cast<char>('0' + b % 10);
    e.text[n++] = ',';
    e.len = static_cast<std::uint8_t>(n);
    table[b] = e;
  }
  return table;
}

constexpr auto kDigits = make_digit_table();

}  // namespace

void append_output_record(std::string& out, std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view kHead = R"({"type":"Output","data":[)";
  const std::size_t start = out.size();
  // Worst case four characters a byte, plus room for the unconditional
  // four-byte copy of the last entry.
  out.resize(start + kHead.size() + bytes.size() * 4 + 4);
  char* p = out.data() + start;
  std::memcpy(p, kHead.data(), kHead.size());
  p += kHead.size();
  for (const std::uint8_t b : bytes) {
    std::memcpy(p, kDigits[b].text.data(), 4);
    p += kDigits[b].len;
  }
  if (!bytes.empty()) --p;  // the last comma
  *p++ = ']';
  *p++ = '}';
  out.resize(static_cast<std::size_t>(p - out.data()));
}

}  // namespace quorvane::bridge
