// Codecs of the wire types whose JSON forms the generic record and name
// codecs cannot express: counts of pointer width and the diff base with its
// one payload-carrying case.

#include "commands/git_types.hpp"
#include "commands/terminal_types.hpp"
#include "commands/wire_types.hpp"

namespace quorvane::json {

using commands::DiffBase;
using commands::Usize;

Result<Usize> Codec<Usize>::decode(const Value& v) {
  // The unsigned test comes first because is_number_integer is true for unsigned values too, and a
  // count above the int64 range would come out negative through the branch below. Floating-point
  // numbers are refused, even 3.0.
  if (v.is_number_unsigned()) return Usize{v.get<std::size_t>()};
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i < 0) return fail("invalid value: integer `" + std::to_string(i) + "`, expected usize");
    return Usize{static_cast<std::size_t>(i)};
  }
  return tl::unexpected(invalid_type(v, "usize"));
}

namespace {
constexpr std::string_view kDiffBases[] = {"Staged", "Unstaged", "Head", "AgainstBase"};
}  // namespace

// A bare string is a case without payload, a one-key object a case with one: "Head" and
// {"AgainstBase": "main"}. {"Head": null} reads as "Head", while "AgainstBase" alone is refused
// for want of a branch.
Result<DiffBase> Codec<DiffBase>::decode(const Value& v) {
  std::string_view tag;
  const Value* payload = nullptr;
  if (v.is_string()) {
    tag = v.get_ref<const std::string&>();
  } else if (v.is_object() && v.size() == 1) {
    tag = v.begin().key();
    payload = &v.begin().value();
  } else {
    return tl::unexpected(invalid_type(v, "enum DiffBase"));
  }
  using K = DiffBase::Kind;
  if (tag == "AgainstBase") {
    if (payload == nullptr) return tl::unexpected(invalid_type(v, "newtype variant"));
    auto branch = Codec<std::string>::decode(*payload);
    if (!branch) return tl::unexpected(branch.error());
    return DiffBase{K::kAgainstBase, std::move(*branch)};
  }
  // Runs before the remaining names are compared, so an unknown tag with a non-null payload is
  // reported by its payload, not its name.
  if (payload != nullptr && !payload->is_null())
    return tl::unexpected(invalid_type(*payload, "unit variant"));
  if (tag == "Staged") return DiffBase{K::kStaged, {}};
  if (tag == "Unstaged") return DiffBase{K::kUnstaged, {}};
  if (tag == "Head") return DiffBase{K::kHead, {}};
  return tl::unexpected(unknown_variant(tag, {std::begin(kDiffBases), std::end(kDiffBases)}));
}

// Writes forms that decode accepts. `branch` goes out for AgainstBase only and is ignored for the
// other kinds.
Value Codec<DiffBase>::encode(const DiffBase& base) {
  switch (base.kind) {
    case DiffBase::Kind::kStaged:
      return "Staged";
    case DiffBase::Kind::kUnstaged:
      return "Unstaged";
    case DiffBase::Kind::kHead:
      return "Head";
    case DiffBase::Kind::kAgainstBase:
      break;
  }
  Value out = Value::object();
  out["AgainstBase"] = base.branch;
  return out;
}

}  // namespace quorvane::json
