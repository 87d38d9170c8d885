/*
 * Parses specs from JSON and stores them by name; a later insert under the same name replaces the
 * earlier spec.
 */
#include "completer/spec.hpp"

namespace quorvane::completer {

Result<Spec> read_spec(std::string_view text) { return json::read<Spec>(text); }

void SpecRegistry::insert(Spec spec) {
  // Copied first, since spec is moved below.
  std::string key = spec.name;
  specs_.insert_or_assign(std::move(key), std::move(spec));
}

const Spec* SpecRegistry::find(std::string_view command) const {
  const auto it = specs_.find(command);
  return it == specs_.end() ? nullptr : &it->second;
}

}  // namespace quorvane::completer
