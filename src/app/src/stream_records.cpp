#include "app/stream_records.hpp"

#include <array>
#include <cstring>

namespace quorvane::app {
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

void append_int(std::string& out, std::int64_t v) { out += std::to_string(v); }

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

std::string to_json_text(const TerminalEvent& event) {
  std::string out;
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, TerminalEvent::Output>) {
          append_output_record(out, v.data);
        } else if constexpr (std::is_same_v<V, TerminalEvent::Exit>) {
          out += R"({"type":"Exit","data":{"code":)";
          append_int(out, v.code);
          out += "}}";
        } else if constexpr (std::is_same_v<V, TerminalEvent::ShellReady>) {
          out += R"({"type":"ShellReady"})";
        } else {
          out += R"({"type":"CwdChanged","data":{"cwd":)";
          json::append_string(out, v.cwd);
          out += "}}";
        }
      },
      event.value);
  return out;
}

std::string to_json_text(const ChatStreamEvent& event) {
  std::string out;
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, ChatStreamEvent::Text>) {
          out += R"({"type":"Text","data":{"delta":)";
          json::append_string(out, v.delta);
        } else if constexpr (std::is_same_v<V, ChatStreamEvent::ToolCall>) {
          out += R"({"type":"ToolCall","data":{"tool_use_id":)";
          json::append_string(out, v.tool_use_id);
          out += R"(,"name":)";
          json::append_string(out, v.name);
          out += R"(,"input":)";
          json::append_string(out, v.input);
          out += R"(,"parse_error":)";
          if (v.parse_error) json::append_string(out, *v.parse_error);
          else out += "null";
        } else if constexpr (std::is_same_v<V, ChatStreamEvent::Stop>) {
          out += R"({"type":"Stop","data":{"reason":)";
          json::append_string(out, v.reason);
        } else {
          out += R"({"type":"Error","data":{"message":)";
          json::append_string(out, v.message);
        }
        out += "}}";
      },
      event.value);
  return out;
}

}  // namespace quorvane::app
