#include "completer/spec.hpp"

#include <algorithm>
#include <array>

namespace quorvane::completer {
namespace {

enum class RecordKind : std::uint8_t { kNone, kSpec, kSubcommand, kOption, kArg };

constexpr std::array<std::string_view, 7> kSpecKeys{"name",
                                                    "description",
                                                    "args",
                                                    "options",
                                                    "subcommands",
                                                    "arg_generators",
                                                    "arg_generators_in_subcommand_slot"};
constexpr std::array<std::string_view, 8> kSubcommandKeys{
    "name",    "aliases",     "description",    "args",
    "options", "subcommands", "arg_generators", "arg_generators_in_subcommand_slot"};
constexpr std::array<std::string_view, 4> kOptionKeys{"names", "description", "takes_argument",
                                                      "arg_generators"};
constexpr std::array<std::string_view, 2> kArgKeys{"name", "description"};

bool is_known(RecordKind kind, std::string_view key) {
  auto in = [&](const auto& keys) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  };
  switch (kind) {
    case RecordKind::kSpec:
      return in(kSpecKeys);
    case RecordKind::kSubcommand:
      return in(kSubcommandKeys);
    case RecordKind::kOption:
      return in(kOptionKeys);
    case RecordKind::kArg:
      return in(kArgKeys);
    case RecordKind::kNone:
      break;
  }
  return false;
}

// What the elements of the array under `key` of a record are.
RecordKind element_kind(RecordKind parent, std::string_view key) {
  if (parent != RecordKind::kSpec && parent != RecordKind::kSubcommand) return RecordKind::kNone;
  if (key == "subcommands") return RecordKind::kSubcommand;
  if (key == "options") return RecordKind::kOption;
  if (key == "args") return RecordKind::kArg;
  return RecordKind::kNone;
}

// Follows the parse to find a known key given twice in one record object.
// The tree the parser builds keeps only the last of repeated keys, so this
// has to happen while parsing. Values of unknown keys are never records.
class DuplicateKeyCheck {
 public:
  bool operator()(int /*depth*/, nlohmann::detail::parse_event_t event, json::Value& parsed) {
    using E = nlohmann::detail::parse_event_t;
    switch (event) {
      case E::object_start: {
        RecordKind kind = RecordKind::kSpec;
        if (!frames_.empty())
          kind = frames_.back().is_array ? frames_.back().kind : RecordKind::kNone;
        frames_.push_back(Frame{false, kind, {}, {}});
        break;
      }
      case E::array_start: {
        RecordKind kind = RecordKind::kNone;
        if (!frames_.empty() && !frames_.back().is_array)
          kind = element_kind(frames_.back().kind, frames_.back().last_key);
        frames_.push_back(Frame{true, kind, {}, {}});
        break;
      }
      case E::object_end:
      case E::array_end:
        if (!frames_.empty()) frames_.pop_back();
        break;
      case E::key: {
        if (frames_.empty()) break;
        Frame& f = frames_.back();
        f.last_key = parsed.get<std::string>();
        if (!is_known(f.kind, f.last_key)) break;
        if (std::find(f.seen.begin(), f.seen.end(), f.last_key) != f.seen.end()) {
          if (!error_) error_ = Error("duplicate field `" + f.last_key + "`");
        } else {
          f.seen.push_back(f.last_key);
        }
        break;
      }
      case E::value:
        break;
    }
    return true;
  }
  [[nodiscard]] const std::optional<Error>& error() const { return error_; }

 private:
  struct Frame {
    bool is_array;
    RecordKind kind;  // of this object, or of this array's elements
    std::vector<std::string> seen;
    std::string last_key;
  };
  std::vector<Frame> frames_;
  std::optional<Error> error_;
};

}  // namespace

Result<Spec> read_spec(std::string_view text) {
  DuplicateKeyCheck check;
  json::Value value;
  try {
    value = json::Value::parse(text.begin(), text.end(), std::ref(check));
  } catch (const nlohmann::json::exception& e) {
    std::string_view what = e.what();
    if (auto close = what.find("] "); !what.empty() && what.front() == '[' && close != what.npos)
      what.remove_prefix(close + 2);
    return fail(std::string(what));
  }
  if (check.error()) return tl::unexpected(*check.error());
  return json::decode<Spec>(value);
}

void SpecRegistry::insert(Spec spec) {
  std::string key = spec.name;
  specs_.insert_or_assign(std::move(key), std::move(spec));
}

const Spec* SpecRegistry::find(std::string_view command) const {
  const auto it = specs_.find(command);
  return it == specs_.end() ? nullptr : &it->second;
}

}  // namespace quorvane::completer
