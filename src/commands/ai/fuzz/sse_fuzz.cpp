// The framing on arbitrary bytes cut at an arbitrary point: never crashes,
// the cut changes none of the events, and all text handed on is UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "commands/sse.hpp"
#include "runtime/utf8.hpp"

namespace {

std::vector<quorvane::commands::SseEvent> frame(std::string_view bytes, std::size_t cut) {
  quorvane::commands::Utf8Carry carry;
  quorvane::commands::SseBuffer buffer;
  std::vector<quorvane::commands::SseEvent> events;
  auto take = [&](std::string text) {
    for (auto& e : buffer.push(text)) events.push_back(std::move(e));
  };
  std::string text;
  carry.feed(bytes.substr(0, cut), text);
  take(std::move(text));
  text.clear();
  carry.feed(bytes.substr(cut), text);
  carry.finish(text);
  take(std::move(text));
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cut = data[0] % size;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto whole = frame(bytes, 0);
  if (frame(bytes, cut > bytes.size() ? bytes.size() : cut) != whole) std::abort();
  for (const auto& e : whole)
    if (quorvane::runtime::lossy_utf8(e.event) != e.event || quorvane::runtime::lossy_utf8(e.data) != e.data)
      std::abort();
  return 0;
}
