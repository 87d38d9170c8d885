#pragma once
// The command catalogue: every command the interface can call, in the
// catalogue's order, and the typed registry built from it.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "bridge/command.hpp"
#include "bridge/registry.hpp"

namespace quorvane::catalogue {

using bridge::CommandDescriptor;
using bridge::CommandRow;
using bridge::TypeCollection;

inline constexpr std::size_t kCommandCount = 130;

std::span<const CommandRow> command_table();

// The descriptors of the catalogue's commands in its order, registering in
// `types` every named type their arguments and results reach.
std::vector<CommandDescriptor> build_command_registry(TypeCollection& types);

// The whole registry.
struct Registry {
  TypeCollection types;
  std::vector<CommandDescriptor> commands;
  // Typed events: none. Every broadcast event is emitted by its name, so
  // mounting the registry's events registers nothing.
  std::vector<std::string> events;
};

Registry build_registry();

}  // namespace quorvane::catalogue
