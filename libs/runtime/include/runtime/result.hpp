#pragma once
// Errors as values. An Error carries the fixed text that reaches the user;
// context is prepended on the way up ("Failed to open repository: " + cause).

#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace quorvane {

struct Error {
  std::string text;

  Error() = default;
  explicit Error(std::string t) : text(std::move(t)) {}

  // "prefix" + text, for adding context on the way up.
  [[nodiscard]] Error with_context(std::string_view prefix) const {
    return Error(std::string(prefix) + text);
  }
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T, class E = Error>
using Result = tl::expected<T, E>;

// Returns an unexpected Error with the given text: `return fail("no such pane");`
inline tl::unexpected<Error> fail(std::string text) { return tl::unexpected<Error>(Error(std::move(text))); }

}  // namespace quorvane
