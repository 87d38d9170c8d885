#pragma once
// Wire types that plain C++ types cannot tell apart.
//
// Usize: an unsigned count of pointer width. On this platform std::size_t and
// std::uint64_t are the same type, yet the interface's contract keeps "usize"
// and "u64" apart, so counts of pointer width get a type of their own.

#include <compare>
#include <cstddef>
#include <string>

#include "json/json.hpp"

namespace quorvane::commands {

struct Usize {
  std::size_t value = 0;
  friend auto operator<=>(const Usize&, const Usize&) = default;
};

}  // namespace quorvane::commands

template <>
struct quorvane::json::Codec<quorvane::commands::Usize> {
  static Result<quorvane::commands::Usize> decode(const Value& v);
  static Value encode(const quorvane::commands::Usize& u) { return u.value; }
};
