// Arbitrary ignore files against paths taken from the same input: parsing
// and matching must neither crash nor read out of bounds.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "search/ignore.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\0');
  const auto rules_text = input.substr(0, split);
  const auto path = split == std::string_view::npos ? input : input.substr(split + 1);
  const auto rules = quorvane::search::IgnoreRules::parse(rules_text);
  (void)rules.match(path, false);
  (void)rules.match(path, true);
  (void)quorvane::search::Glob::compile(rules_text).matches(path);
  return 0;
}
