#pragma once
// The interface's command bindings, printed from the registry: the record
// types and `commandBindings`, one camelCase method per command in the
// catalogue's order.

#include <string>

#include "catalogue/catalogue.hpp"

namespace quorvane::catalogue {

// The whole text of ui/src/bindings.ts.
std::string typescript_bindings(const Registry& registry);

// The TypeScript form of a data type.
std::string typescript_type(const bridge::DataType& type);

}  // namespace quorvane::catalogue
