// The readers on arbitrary bytes: never crash, the ordered and the sorted
// tree agree on what is JSON, and what is read writes back and reads again
// as the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto ordered = json::parse(text);
  const auto sorted = json::parse_sorted(text);
  if (ordered.has_value() != sorted.has_value()) std::abort();
  (void)json::read<json::Value>(text);
  if (!ordered) {
    (void)json::redacted(ordered.error().text);
    return 0;
  }
  if (nlohmann::json(*ordered) != *sorted) std::abort();
  const std::string again = json::dump(*ordered);
  const auto reread = json::parse(again);
  if (!reread || json::dump(*reread) != again) std::abort();
  return 0;
}
