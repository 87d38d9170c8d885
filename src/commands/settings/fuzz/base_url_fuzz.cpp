// The URL checker on arbitrary text: never crashes, and a refusal always
// carries a verdict.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/base_url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto r = quorvane::commands::check_absolute_url(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (!r && r.error().text.empty()) std::abort();
  return 0;
}
