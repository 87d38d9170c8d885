#pragma once
// The command catalogue: every command the interface can call, in the
// catalogue's order.

#include <cstddef>
#include <span>

#include "bridge/command.hpp"

namespace quorvane::bridge {

inline constexpr std::size_t kCommandCount = 128;

std::span<const CommandRow> command_table();

}  // namespace quorvane::bridge
