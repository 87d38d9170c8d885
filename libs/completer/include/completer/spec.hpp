#pragma once
// Completion specs: one command-line tool's subcommands (to any depth), the
// options at each level and the value generators of argument positions; and
// the registry that holds them by command name.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/json.hpp"
#include "runtime/result.hpp"

namespace quorvane::completer {

struct Arg {
  std::string name{};
  std::optional<std::string> description{};
  friend bool operator==(const Arg&, const Arg&) = default;
};

struct Option_ {
  std::vector<std::string> names{};  // every spelling, e.g. "-m" and "--message"
  std::optional<std::string> description{};
  bool takes_argument = false;
  std::vector<std::string> arg_generators{};  // for the option's value
  friend bool operator==(const Option_&, const Option_&) = default;
};

struct Subcommand {
  std::string name{};
  std::vector<std::string> aliases{};
  std::optional<std::string> description{};
  std::vector<Arg> args{};
  std::vector<Option_> options{};
  std::vector<Subcommand> subcommands{};
  std::vector<std::string> arg_generators{};
  bool arg_generators_in_subcommand_slot = false;  // stored; only the Spec's is consulted
  friend bool operator==(const Subcommand&, const Subcommand&) = default;
};

struct Spec {
  std::string name{};  // the command name and the registry key
  std::optional<std::string> description{};
  std::vector<Arg> args{};
  std::vector<Option_> options{};
  std::vector<Subcommand> subcommands{};
  std::vector<std::string> arg_generators{};
  // The generators also apply where a subcommand is expected.
  bool arg_generators_in_subcommand_slot = false;
  friend bool operator==(const Spec&, const Spec&) = default;
};

// Reads one spec document: one JSON object, unknown keys ignored at every
// level, a known key given twice in one object refused ("duplicate field
// `options`"), required keys ("name", and "names" of an option) present,
// only "description" nullable. Any error rejects the whole document.
[[nodiscard]] Result<Spec> read_spec(std::string_view text);

// Specs by exact (case-sensitive) command name. Filled once, then only read
// and copied; iteration order means nothing.
class SpecRegistry {
 public:
  SpecRegistry() = default;

  // Stores the completion spec under its own name; an earlier one of that name is replaced.
  void insert(Spec spec);
  // The spec stored under exactly `command`, or null.
  [[nodiscard]] const Spec* find(std::string_view command) const;
  [[nodiscard]] bool empty() const { return specs_.empty(); }
  [[nodiscard]] std::size_t size() const { return specs_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Spec, Hash, std::equal_to<>> specs_;
};

}  // namespace quorvane::completer

namespace quorvane::json {

// The documents' defaults: absent lists are empty, absent booleans false.
template <>
struct Record<completer::Arg> {
  using T = completer::Arg;
  static constexpr std::string_view name = "Arg";
  static constexpr auto fields =
      std::tuple{Field{"name", &T::name}, Field{"description", &T::description}};
};

template <>
struct Record<completer::Option_> {
  using T = completer::Option_;
  static constexpr std::string_view name = "Option_";
  static constexpr auto fields =
      std::tuple{Field{"names", &T::names}, Field{"description", &T::description},
                 Field{"takes_argument", &T::takes_argument, Absent::kDefault},
                 Field{"arg_generators", &T::arg_generators, Absent::kDefault}};
};

template <>
struct Record<completer::Subcommand> {
  using T = completer::Subcommand;
  static constexpr std::string_view name = "Subcommand";
  static constexpr auto fields =
      std::tuple{Field{"name", &T::name},
                 Field{"aliases", &T::aliases, Absent::kDefault},
                 Field{"description", &T::description},
                 Field{"args", &T::args, Absent::kDefault},
                 Field{"options", &T::options, Absent::kDefault},
                 Field{"subcommands", &T::subcommands, Absent::kDefault},
                 Field{"arg_generators", &T::arg_generators, Absent::kDefault},
                 Field{"arg_generators_in_subcommand_slot", &T::arg_generators_in_subcommand_slot,
                       Absent::kDefault}};
};

template <>
struct Record<completer::Spec> {
  using T = completer::Spec;
  static constexpr std::string_view name = "Spec";
  static constexpr auto fields =
      std::tuple{Field{"name", &T::name},
                 Field{"description", &T::description},
                 Field{"args", &T::args, Absent::kDefault},
                 Field{"options", &T::options, Absent::kDefault},
                 Field{"subcommands", &T::subcommands, Absent::kDefault},
                 Field{"arg_generators", &T::arg_generators, Absent::kDefault},
                 Field{"arg_generators_in_subcommand_slot", &T::arg_generators_in_subcommand_slot,
                       Absent::kDefault}};
};

}  // namespace quorvane::json
