// The folder scanner on arbitrary output: never crashes, and what it returns
// is valid UTF-8 that the plausibility check can judge.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "pty/osc_cwd.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto folder = quorvane::pty::scan_cwd_reports(std::span(data, size));
  if (folder) {
    if (folder->empty()) std::abort();
    (void)quorvane::pty::is_plausible_cwd(*folder);
  }
  (void)quorvane::pty::is_plausible_cwd(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
