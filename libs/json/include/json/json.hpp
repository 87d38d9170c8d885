#pragma once
// JSON at the program's edges.
//
// Values are nlohmann::ordered_json, so record fields are written in
// declaration order. Decoding is strict where nlohmann is lenient: integer
// kinds are range-checked (-1 is no u16, 1.5 is no integer, "5" is no
// number), optional means absent or null, unknown keys are ignored. A key
// given twice keeps its last value in parse + decode (command arguments), and
// is refused in read<T> (a record read straight from a stored or sent text).
// Error texts take the usual reader forms:
// "missing field `x`", "invalid type: string \"5\", expected u16",
// "unknown variant `X`, expected one of `A`, `B`".

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/string_sum_warnings.hpp"

namespace quorvane::json {

using Value = nlohmann::ordered_json;

// How many arrays and objects may be open at once in a text from outside
// the process; opening one more fails the parse with kDepthError. Records
// read straight from a stored or sent text (read<T>) allow kMaxRecordDepth.
inline constexpr std::size_t kMaxDepth = 256;
inline constexpr std::size_t kMaxRecordDepth = 127;
inline constexpr std::string_view kDepthError = "recursion limit exceeded";

// Parses one JSON text, in time linear in its length and with at most
// `max_depth` containers open at once. A repeated key keeps its first place
// and its last value. Errors carry the reader's message, which may quote the
// text: pass it through redacted() before it reaches a log.
[[nodiscard]] Result<Value> parse(std::string_view text, std::size_t max_depth = kMaxDepth);

// As parse, into nlohmann::json, whose objects keep their members sorted by
// key (the order some peers expect a document in).
[[nodiscard]] Result<nlohmann::json> parse_sorted(std::string_view text, std::size_t max_depth = kMaxDepth);

// Compact text: no blanks, keys in insertion order, non-ASCII unchanged.
// Text that is not valid UTF-8 cannot be written: the writer's message
// ("invalid UTF-8 byte at index 1: 0xFF") is the error. Values that leave as
// a command's answer or are stored go through here.
[[nodiscard]] Result<std::string> write(const Value& value);

// As write, for values the program composed from valid texts (events, logs,
// tests): invalid UTF-8 becomes U+FFFD instead of failing.
[[nodiscard]] std::string dump(const Value& value);

// Appends `s` as a JSON string literal: quotation mark and backslash escaped,
// \b \t \n \f \r, other controls as \u00xx (lower case), everything else
// unchanged; invalid UTF-8 becomes U+FFFD.
void append_string(std::string& out, std::string_view s);

// The reader's name for what a value is: "integer `-1`", "string \"5\"",
// "floating point `1.5`", "boolean `true`", "null", "map", "sequence".
[[nodiscard]] std::string describe(const Value& value);
[[nodiscard]] Error invalid_type(const Value& found, std::string_view expected);
[[nodiscard]] Error missing_field(std::string_view name);
[[nodiscard]] Error unknown_variant(std::string_view found, const std::vector<std::string_view>& expected);
[[nodiscard]] Error duplicate_field(std::string_view name);

// A reader's or decoder's error text without the pieces of the document it
// quotes (a text value, a number, a variant, the characters last read), for a
// log line: the document may hold a key.
[[nodiscard]] std::string redacted(std::string_view error_text);

// f32 in its shortest round-trip form; NaN and infinities become null.
[[nodiscard]] Value from_f32(float f);
[[nodiscard]] Value from_f64(double d);

// ---------------------------------------------------------------------------
// Typed codecs. Codec<T> has `static Result<T> decode(const Value&)` and
// `static Value encode(const T&)`. Records describe their fields with
// Record<T>; enumerations of names with Names<T>.

template <class T, class = void>
struct Codec;

template <class T>
[[nodiscard]] Result<T> decode(const Value& v) {
  return Codec<T>::decode(v);
}
template <class T>
[[nodiscard]] Value encode(const T& value) {
  return Codec<T>::encode(value);
}

// What decoding does when a record's key is absent: report the field missing
// (optional members excepted), or keep the member's default value.
enum class Absent { kMissing, kDefault };

// A field of a record: its JSON key and the member it fills.
template <class T, class M>
struct Field {
  std::string_view name;
  M T::*member;
  Absent absent = Absent::kMissing;
};

// clang 14 does not deduce aggregate templates by itself.
template <class T, class M>
Field(std::string_view, M T::*) -> Field<T, M>;
template <class T, class M>
Field(std::string_view, M T::*, Absent) -> Field<T, M>;

// Specialise with `static constexpr auto fields = std::tuple{Field{...}, ...};`
// and `static constexpr std::string_view name = "TypeName";`.
template <class T>
struct Record;

// Specialise with `static constexpr std::array<std::pair<T, std::string_view>, N> names`.
template <class T>
struct Names;

template <class T>
concept IsRecord = requires { Record<T>::fields; };
template <class T>
concept IsNamed = requires { Names<T>::names; };
// A record that may also arrive as an array of its field values in declared
// order declares `static constexpr std::size_t sequence_min`: how many
// leading elements must be present.
template <class T>
concept HasSequenceForm = requires { Record<T>::sequence_min; };

namespace detail {

// The keys given more than once in each object of a document, by object, in
// the order of their second appearance. The tree keeps one value per key, so
// repeats are noted while parsing.
// Objects are known by the address of their member storage, which stays put
// while the value that owns it is moved.
using Repeats = std::unordered_map<const void*, std::vector<std::string>>;
[[nodiscard]] Result<Value> parse_noting_repeats(std::string_view text, Repeats& repeats,
                                                 std::size_t max_depth = kMaxRecordDepth);
[[nodiscard]] Result<nlohmann::json> parse_sorted_noting_repeats(std::string_view text, Repeats& repeats,
                                                                 std::size_t max_depth = kMaxDepth);

// The keys `object` repeated in the parse that noted `repeats`, or null.
template <class J>
[[nodiscard]] const std::vector<std::string>* repeats_of(const Repeats& repeats, const J& object) {
  if (!object.is_object()) return nullptr;
  const auto it = repeats.find(&object.template get_ref<const typename J::object_t&>());
  return it == repeats.end() ? nullptr : &it->second;
}

// While one lives, record decoding on this thread refuses the repeats noted
// for the objects it reads.
class RefuseRepeats {
 public:
  explicit RefuseRepeats(const Repeats& repeats);
  ~RefuseRepeats();
  RefuseRepeats(const RefuseRepeats&) = delete;
  RefuseRepeats& operator=(const RefuseRepeats&) = delete;

 private:
  const Repeats* outer_;
};

// The repeated keys of `object` when a RefuseRepeats is in force, else null.
[[nodiscard]] const std::vector<std::string>* repeated_keys(const Value& object);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class Int>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<Int, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<Int, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<Int, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<Int, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<Int, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<Int, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<Int, std::int32_t>) return "i32";
  else return "i64";
}
}  // namespace detail

template <class T>
inline constexpr bool is_optional_v = detail::IsOptional<T>::value;

template <>
struct Codec<Value> {
  static Result<Value> decode(const Value& v) { return v; }
  static Value encode(const Value& v) { return v; }
};

template <>
struct Codec<bool> {
  static Result<bool> decode(const Value& v) {
    if (!v.is_boolean()) return tl::unexpected(invalid_type(v, "a boolean"));
    return v.get<bool>();
  }
  static Value encode(bool b) { return b; }
};

template <>
struct Codec<std::string> {
  static Result<std::string> decode(const Value& v) {
    if (!v.is_string()) return tl::unexpected(invalid_type(v, "a string"));
    return v.get<std::string>();
  }
  static Value encode(const std::string& s) { return s; }
};

template <class Int>
struct Codec<Int, std::enable_if_t<std::is_integral_v<Int> && !std::is_same_v<Int, bool>>> {
  static Result<Int> decode(const Value& v) {
    constexpr auto name = detail::int_name<Int>();
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
        return fail("invalid value: integer `" + std::to_string(u) + "`, expected " + std::string(name));
      return static_cast<Int>(u);
    }
    if (v.is_number_integer()) {
      const auto i = v.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<Int>) {
        if (i < 0)
          return fail("invalid value: integer `" + std::to_string(i) + "`, expected " + std::string(name));
        if (static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
          return fail("invalid value: integer `" + std::to_string(i) + "`, expected " + std::string(name));
      } else {
        if (i < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
            i > static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
          return fail("invalid value: integer `" + std::to_string(i) + "`, expected " + std::string(name));
      }
      return static_cast<Int>(i);
    }
    return tl::unexpected(invalid_type(v, name));
  }
  static Value encode(Int i) { return i; }
};

template <>
struct Codec<float> {
  static Result<float> decode(const Value& v) {
    if (!v.is_number()) return tl::unexpected(invalid_type(v, "f32"));
    return v.get<float>();
  }
  static Value encode(float f) { return from_f32(f); }
};

template <>
struct Codec<double> {
  static Result<double> decode(const Value& v) {
    if (!v.is_number()) return tl::unexpected(invalid_type(v, "f64"));
    return v.get<double>();
  }
  static Value encode(double d) { return from_f64(d); }
};

template <class T>
struct Codec<std::optional<T>> {
  static Result<std::optional<T>> decode(const Value& v) {
    if (v.is_null()) return std::optional<T>{};
    auto inner = Codec<T>::decode(v);
    if (!inner) return tl::unexpected(inner.error());
    return std::optional<T>(std::move(*inner));
  }
  static Value encode(const std::optional<T>& o) { return o ? Codec<T>::encode(*o) : Value(nullptr); }
};

template <class T>
struct Codec<std::vector<T>> {
  static Result<std::vector<T>> decode(const Value& v) {
    if (!v.is_array()) return tl::unexpected(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto d = Codec<T>::decode(item);
      if (!d) return tl::unexpected(d.error());
      out.push_back(std::move(*d));
    }
    return out;
  }
  static Value encode(const std::vector<T>& list) {
    Value out = Value::array();
    for (const auto& item : list) out.push_back(Codec<T>::encode(item));
    return out;
  }
};

// Maps with text keys. std::map writes keys sorted; use it where a stable
// order matters.
template <class Map>
struct MapCodec {
  using V = typename Map::mapped_type;
  static Result<Map> decode(const Value& v) {
    if (!v.is_object()) return tl::unexpected(invalid_type(v, "a map"));
    Map out;
    for (const auto& [k, item] : v.items()) {
      auto d = Codec<V>::decode(item);
      if (!d) return tl::unexpected(d.error());
      out.insert_or_assign(k, std::move(*d));
    }
    return out;
  }
  static Value encode(const Map& m) {
    Value out = Value::object();
    for (const auto& [k, item] : m) out[k] = Codec<V>::encode(item);
    return out;
  }
};
template <class V>
struct Codec<std::map<std::string, V>> : MapCodec<std::map<std::string, V>> {};
template <class V>
struct Codec<std::unordered_map<std::string, V>> : MapCodec<std::unordered_map<std::string, V>> {};

// Pairs travel as arrays of two.
template <class A, class B>
struct Codec<std::pair<A, B>> {
  static Result<std::pair<A, B>> decode(const Value& v) {
    if (!v.is_array()) return tl::unexpected(invalid_type(v, "a tuple of size 2"));
    if (v.size() != 2)
      return fail("invalid length " + std::to_string(v.size()) + ", expected a tuple of size 2");
    auto a = Codec<A>::decode(v[0]);
    if (!a) return tl::unexpected(a.error());
    auto b = Codec<B>::decode(v[1]);
    if (!b) return tl::unexpected(b.error());
    return std::pair<A, B>(std::move(*a), std::move(*b));
  }
  static Value encode(const std::pair<A, B>& p) {
    return Value::array({Codec<A>::encode(p.first), Codec<B>::encode(p.second)});
  }
};

// Records: fields by name, in declaration order when written. Present keys
// are read in the document's order; missing fields are reported after that,
// in declaration order. Optional fields, and fields marked Absent::kDefault,
// may be absent.
template <IsRecord T>
struct Codec<T> {
  static Result<T> decode(const Value& v) {
    if constexpr (HasSequenceForm<T>) {
      if (v.is_array()) return decode_sequence(v);
    }
    QUORVANE_STRING_SUM_WARNINGS_OFF
    if (!v.is_object())
      return tl::unexpected(invalid_type(v, "struct " + std::string(Record<T>::name)));
    QUORVANE_STRING_SUM_WARNINGS_ON
    if (const auto* repeated = detail::repeated_keys(v)) {
      for (const auto& key : *repeated) {
        const bool is_field = std::apply(
            [&](const auto&... field) { return ((key == field.name) || ...); }, Record<T>::fields);
        if (is_field) return tl::unexpected(duplicate_field(key));
      }
    }
    T out{};
    constexpr auto count = std::tuple_size_v<std::decay_t<decltype(Record<T>::fields)>>;
    std::array<bool, count> seen{};
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string& key = it.key();
      const Value& item = it.value();
      std::optional<Error> err;
      std::size_t index = 0;
      auto visit = [&](const auto& field) {
        if (!err && key == field.name) {
          seen[index] = true;
          decode_into(out.*(field.member), item, err);
        }
        ++index;
      };
      std::apply([&](const auto&... field) { (visit(field), ...); }, Record<T>::fields);
      if (err) return tl::unexpected(*err);
    }
    std::optional<Error> missing;
    std::size_t index = 0;
    auto check = [&](const auto& field) {
      using M = std::decay_t<decltype(out.*(field.member))>;
      if (!missing && !seen[index] && !is_optional_v<M> && field.absent == Absent::kMissing)
        missing = missing_field(field.name);
      ++index;
    };
    std::apply([&](const auto&... field) { (check(field), ...); }, Record<T>::fields);
    if (missing) return tl::unexpected(*missing);
    return out;
  }

  static Value encode(const T& value) {
    Value out = Value::object();
    std::apply(
        [&](const auto&... field) {
          ((out[std::string(field.name)] =
                Codec<std::decay_t<decltype(value.*(field.member))>>::encode(value.*(field.member))),
           ...);
        },
        Record<T>::fields);
    return out;
  }

 private:
  // One element per field in declared order; the first `sequence_min` are
  // required, an array longer than the record is refused.
  static Result<T> decode_sequence(const Value& v) {
    constexpr auto count = std::tuple_size_v<std::decay_t<decltype(Record<T>::fields)>>;
    QUORVANE_STRING_SUM_WARNINGS_OFF
    const std::string expected = "struct " + std::string(Record<T>::name) + " with " + std::to_string(count) +
                                 (count == 1 ? " element" : " elements");
    QUORVANE_STRING_SUM_WARNINGS_ON
    if (v.size() < Record<T>::sequence_min)
      return fail("invalid length " + std::to_string(v.size()) + ", expected " + expected);
    if (v.size() > count)
      return fail("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    T out{};
    std::optional<Error> err;
    std::size_t index = 0;
    auto visit = [&](const auto& field) {
      if (!err && index < v.size()) decode_into(out.*(field.member), v[index], err);
      ++index;
    };
    std::apply([&](const auto&... field) { (visit(field), ...); }, Record<T>::fields);
    if (err) return tl::unexpected(*err);
    return out;
  }

  template <class M>
  static void decode_into(M& member, const Value& item, std::optional<Error>& err) {
    auto d = Codec<M>::decode(item);
    if (d) member = std::move(*d);
    else err = d.error();
  }
};

// Enumerations whose cases are names: "Squash", "env-var". A case may also
// arrive as an object with that one key and a null value.
template <IsNamed T>
struct Codec<T> {
  static Result<T> decode(const Value& v) {
    std::string_view tag;
    if (v.is_string()) {
      tag = v.get_ref<const std::string&>();
    } else if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
      tag = v.begin().key();
    } else {
      return tl::unexpected(invalid_type(v, "enum " + std::string(Names<T>::type_name)));
    }
    for (const auto& [value, name] : Names<T>::names)
      if (name == tag) return value;
    std::vector<std::string_view> expected;
    for (const auto& [value, name] : Names<T>::names) expected.push_back(name);
    return tl::unexpected(unknown_variant(tag, expected));
  }
  static Value encode(const T& value) {
    for (const auto& [v, name] : Names<T>::names)
      if (v == value) return std::string(name);
    return nullptr;
  }
};

// Parses `text` and decodes it as T, refusing a key given twice in one of
// T's records ("duplicate field `id`"); unknown keys and map keys may repeat
// (the last one counts).
template <class T>
[[nodiscard]] Result<T> read(std::string_view text) {
  detail::Repeats repeats;
  auto value = detail::parse_noting_repeats(text, repeats);
  if (!value) return tl::unexpected(value.error());
  const detail::RefuseRepeats scope(repeats);
  return Codec<T>::decode(*value);
}

// Parses a stored text and hands the value to `visit` while its repeated
// keys are refused, as read<T> refuses them: for decoding the parts of one
// text one by one.
template <class F>
[[nodiscard]] Result<void> read_parts(std::string_view text, F&& visit) {
  detail::Repeats repeats;
  auto value = detail::parse_noting_repeats(text, repeats);
  if (!value) return tl::unexpected(value.error());
  const detail::RefuseRepeats scope(repeats);
  std::forward<F>(visit)(*value);
  return {};
}

// As read<std::vector<T>>, element by element: the text must be an array,
// and each element is decoded by itself, so one that cannot be read leaves
// the others readable. Each element comes with its value, so that what
// cannot be read can be kept as it was.
template <class T>
[[nodiscard]] Result<std::vector<std::pair<Value, Result<T>>>> read_each(std::string_view text) {
  std::optional<Error> refused;
  std::vector<std::pair<Value, Result<T>>> out;
  auto parsed = read_parts(text, [&](const Value& value) {
    if (!value.is_array()) {
      refused = Codec<std::vector<T>>::decode(value).error();
      return;
    }
    for (const auto& element : value) {
      auto decoded = Codec<T>::decode(element);
      out.emplace_back(element, std::move(decoded));
    }
  });
  if (!parsed) return tl::unexpected(parsed.error());
  if (refused) return tl::unexpected(*refused);
  return out;
}

// Reads the optional key `key` of object `obj`: absent and null are both none.
template <class T>
Result<T> field_or_missing(const Value& obj, std::string_view key) {
  auto it = obj.find(std::string(key));
  if (it == obj.end()) {
    if constexpr (is_optional_v<T>) return T{};
    else return tl::unexpected(missing_field(key));
  }
  return Codec<T>::decode(*it);
}

}  // namespace quorvane::json
