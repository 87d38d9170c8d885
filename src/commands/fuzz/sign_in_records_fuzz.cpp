// The sign-in record readers on arbitrary bytes: never crash, and a refusal
// redacts to a text that quotes nothing of the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/auth_types.hpp"

namespace {

template <class R>
void check(const R& read) {
  if (read) return;
  const std::string clean = quorvane::json::redacted(read.error().text);
  if (clean.find("last read") != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane::commands;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(read_token_response(text));
  check(read_codex_token_response(text));
  check(read_codex_oauth_tokens(text));
  check(read_provider_config(text));
  return 0;
}
