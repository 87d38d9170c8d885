#pragma once
// The command catalogue: every command the interface can call, in the
// catalogue's order, and the typed registry built from it.

#include <cstddef>
#include <span>
#include <vector>

#include "bridge/command.hpp"
#include "bridge/registry.hpp"

namespace quorvane::bridge {

inline constexpr std::size_t kCommandCount = 128;

std::span<const CommandRow> command_table();

// The descriptors of the catalogue's commands in its order, registering in
// `types` every named type their arguments and results reach.
std::vector<CommandDescriptor> build_command_registry(TypeCollection& types);

// The whole registry. It declares no typed events: every broadcast event is
// emitted by name.
struct Registry {
  TypeCollection types;
  std::vector<CommandDescriptor> commands;
};

Registry build_registry();

}  // namespace quorvane::bridge
