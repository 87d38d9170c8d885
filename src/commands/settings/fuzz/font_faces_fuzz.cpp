// The face rules on arbitrary font bytes: never crash, never try more faces
// than a collection's header can hold, and every name found is non-empty.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "commands/fonts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const bool collection =
      size >= 12 && std::string_view(reinterpret_cast<const char*>(data), 4) == "ttcf";
  if (collection && quorvane::commands::face_count(bytes) > (size - 12) / 4) std::abort();
  for (const auto& name : quorvane::commands::monospaced_families(bytes))
    if (name.empty()) std::abort();
  return 0;
}
