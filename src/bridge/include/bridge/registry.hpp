#pragma once
// The typed description of the command surface: data types, the collection
// of named record and enumeration types, and command descriptors.
//
// A named type enters the collection through reference(): its key (name and
// a 64-bit FNV-1a id of "Name::module:line:column") is looked up; a missing
// type gets a placeholder first, then its definition is built (which may
// register nested types, and stops at the placeholder if it reaches the same
// type again), and the entry replaces the placeholder. The collection is
// ordered by key: by name byte for byte, then by id.
//
// Which data type a C++ type has comes from the type itself (data_type<T>):
// std::string is String, the integer kinds are themselves, std::optional is
// optional<T>, std::vector is list<T>, a map keyed by text is map<String, V>,
// std::pair is a tuple of two, a type with a Described<T> specialisation is
// a reference to a named type, TypedChannel<R> is a reference to the channel
// type with R as its type argument, and App and Managed<T> are supplied by
// the shell and have none.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>
#include <version>

#include "bridge/app.hpp"
#include "bridge/channel.hpp"
#include "bridge/managed_state.hpp"
#include "bridge/reply.hpp"
#include "json/json.hpp"
#include "runtime/result.hpp"

namespace quorvane::bridge {

// In the registry's order.
enum class Primitive {
  kI8,
  kI16,
  kI32,
  kI64,
  kI128,
  kIsize,
  kU8,
  kU16,
  kU32,
  kU64,
  kU128,
  kUsize,
  kF32,
  kF64,
  kBool,
  kChar,
  kString,
};

std::string_view primitive_name(Primitive p);

// FNV-1a, 64 bits.
std::uint64_t fnv1a64(std::string_view text);

struct TypeKey {
  std::string name;
  std::uint64_t id = 0;

  friend bool operator==(const TypeKey&, const TypeKey&) = default;
  friend std::strong_ordering operator<=>(const TypeKey& a, const TypeKey& b) {
    if (const int c = a.name.compare(b.name); c != 0)
      return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.id <=> b.id;
  }
};

struct DataType {
  enum class Kind {
    kAny,
    kUnknown,
    kPrimitive,
    kLiteral,
    kList,
    kMap,
    kOptional,
    kTuple,
    kReference,
    kGeneric
  };

  DataType() = default;
  explicit DataType(Kind k) : kind(k) {}

  Kind kind = Kind::kUnknown;
  Primitive primitive = Primitive::kString;  // kPrimitive
  json::Value literal;                       // kLiteral
  // kList: the element; kMap: key, value; kOptional: the inner type;
  // kTuple: the elements; kReference: the type arguments.
  std::vector<DataType> items;
  std::string name;  // kReference: the type's name; kGeneric: the parameter's
  TypeKey key;       // kReference
  std::vector<std::string> type_arg_names;  // kReference: one parameter name per type argument

  static DataType of(Primitive p);
  static DataType null_literal();
  static DataType list(DataType element);
  static DataType map(DataType key, DataType value);
  static DataType optional(DataType inner);
  static DataType tuple(std::vector<DataType> elements);
  static DataType unit() { return tuple({}); }
  static DataType reference(std::string name, TypeKey key, std::vector<std::string> arg_names = {},
                            std::vector<DataType> args = {});

  friend bool operator==(const DataType& a, const DataType& b);
};

// The short notation: String, u16, list<u8>, optional<String>,
// map<String, String>, tuple<usize, usize>, unit, PrStatusInfo,
// channel<TerminalEvent>.
std::string notation(const DataType& type);

struct Field {
  std::string doc;
  std::optional<DataType> type;  // none: not part of the JSON form
  bool optional = false;         // may be left out of the JSON (no type of ours sets it)
  bool flatten = false;          // merged into the enclosing record (no type of ours sets it)
};

struct Fields {
  enum class Kind { kUnit, kUnnamed, kNamed };
  Kind kind = Kind::kUnit;
  std::vector<Field> unnamed;
  std::vector<std::pair<std::string, Field>> named;
};

struct Deprecation {
  std::optional<std::string> since;
  std::string note;
};

struct Variant {
  std::string doc;
  std::optional<Deprecation> deprecation;
  Fields fields;
  bool skip = false;
};

struct Representation {
  enum class Kind { kExternal, kInternal, kAdjacent, kUntagged };
  Kind kind = Kind::kExternal;
  std::string tag;      // kInternal, kAdjacent
  std::string content;  // kAdjacent
};

struct RecordShape {
  std::string name;
  std::vector<std::string> generics;
  Fields fields;
  TypeKey key;
};

struct EnumShape {
  std::string name;
  std::vector<std::string> generics;
  std::vector<std::pair<std::string, Variant>> variants;
  Representation representation;
  TypeKey key;
};

using Definition = std::variant<RecordShape, EnumShape>;

struct NamedType {
  std::string name;
  std::string doc;
  std::optional<Deprecation> deprecation;
  Definition definition;
  TypeKey key;
  std::string site;  // source path relative to the source tree, ":", line, ":", column
};

// Where a declaration is: `SourceSite::here()` as a default argument or an
// initializer gives the place where it is written. (std::source_location is
// not available with every compiler the project builds with.)
struct SourceSite {
  const char* file = "";
  unsigned line = 0;
  unsigned column = 0;

#if defined(__cpp_lib_source_location)
  static constexpr SourceSite here(std::source_location at = std::source_location::current()) {
    return SourceSite{at.file_name(), at.line(), at.column()};
  }
#else
  static constexpr SourceSite here(const char* file = __builtin_FILE(),
                                   unsigned line = __builtin_LINE(),
                                   unsigned column = __builtin_COLUMN()) {
    return SourceSite{file, line, column};
  }
#endif
};

// What identifies a named type's declaration.
struct TypeOrigin {
  std::string_view name;
  std::string_view module;  // "quorvane_lib::commands::git"
  SourceSite site;
};

TypeKey type_key(const TypeOrigin& origin);
// "src/.../file.hpp:12:3" for a source location.
std::string site_text(const SourceSite& site);

class TypeCollection {
 public:
  // Registers the type of `origin` unless its key is there already (as an
  // entry or a placeholder); `define` builds its shape and may register
  // nested types. Returns the type's key.
  template <class Define>
  TypeKey ensure(const TypeOrigin& origin, std::string_view doc, Define&& define) {
    TypeKey key = type_key(origin);
    if (slots_.count(key) != 0) return key;
    slots_.emplace(key, std::nullopt);  // the placeholder stops a recursive definition
    Definition definition = define(*this, key);
    slots_[key] = NamedType{
        std::string(origin.name), std::string(doc), std::nullopt, std::move(definition), key,
        site_text(origin.site)};
    return key;
  }

  [[nodiscard]] std::size_t size() const { return slots_.size(); }
  [[nodiscard]] bool contains(const TypeKey& key) const { return slots_.count(key) != 0; }
  [[nodiscard]] std::size_t placeholders() const;
  // Entries in key order.
  [[nodiscard]] std::vector<const NamedType*> entries() const;
  // The first entry of that name, or null.
  [[nodiscard]] const NamedType* find(std::string_view name) const;

 private:
  std::map<TypeKey, std::optional<NamedType>> slots_;
};

// ---------------------------------------------------------------------------
// Named types of the program: specialise Described<T> with
//   static constexpr std::string_view name, module, doc;
//   static constexpr SourceSite site = SourceSite::here();
// and optionally
//   field_docs:       std::array<std::pair<std::string_view, std::string_view>, N>
//   variant_docs:     the same for the cases of a name enumeration
//   char_fields:      std::array<std::string_view, N>, text fields that hold one character
//   hidden_fields:    std::array<std::pair<std::string_view, std::string_view>, N>, fields
//                     (name, doc) that are not part of the JSON form, listed after the others
//   static Definition definition(TypeCollection&, const TypeKey&)  for shapes that
//                     the record and name codecs cannot give.
// Records take their fields from json::Record<T>, name enumerations their
// cases from json::Names<T>.
template <class T>
struct Described;

template <class T>
concept IsDescribed = requires {
  Described<T>::name;
  Described<T>::module;
};

// The data type of a C++ type that has none of the generic forms.
template <class T>
struct CustomDataType;

namespace detail {

template <class T>
struct IsManagedParam : std::false_type {};
template <class T>
struct IsManagedParam<Managed<T>> : std::true_type {};
template <class T>
struct ChannelPayload : std::false_type {};
template <class R>
struct ChannelPayload<TypedChannel<R>> : std::true_type {
  using type = R;
};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
  using type = T;
};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {
  using type = T;
};
template <class T>
struct IsTextMap : std::false_type {};
template <class V>
struct IsTextMap<std::map<std::string, V>> : std::true_type {
  using type = V;
};
template <class V>
struct IsTextMap<std::unordered_map<std::string, V>> : std::true_type {
  using type = V;
};
template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {
  using first = A;
  using second = B;
};

template <class Int>
constexpr Primitive integer_primitive() {
  constexpr bool s = std::is_signed_v<Int>;
  if constexpr (sizeof(Int) == 1)
    return s ? Primitive::kI8 : Primitive::kU8;
  else if constexpr (sizeof(Int) == 2)
    return s ? Primitive::kI16 : Primitive::kU16;
  else if constexpr (sizeof(Int) == 4)
    return s ? Primitive::kI32 : Primitive::kU32;
  else
    return s ? Primitive::kI64 : Primitive::kU64;
}

// True for parameters the shell supplies.
template <class T>
constexpr bool is_supplied() {
  return std::is_same_v<T, App> || std::is_same_v<T, LateReply> || IsManagedParam<T>::value;
}

}  // namespace detail

// Whether data_type<T> is defined: false for a type the registry cannot
// describe (a test's private record, say).
template <class T>
constexpr bool has_data_type() {
  if constexpr (detail::is_supplied<T>())
    return true;
  else if constexpr (detail::ChannelPayload<T>::value)
    return IsDescribed<typename detail::ChannelPayload<T>::type>;
  else if constexpr (IsDescribed<T>)
    return true;
  else if constexpr (requires { CustomDataType<T>::get; })
    return true;
  else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                     std::is_same_v<T, float> || std::is_same_v<T, double> ||
                     std::is_same_v<T, json::Value> || std::is_same_v<T, Error>)
    return true;
  else if constexpr (std::is_integral_v<T>)
    return !std::is_same_v<T, char>;
  else if constexpr (detail::IsOptional<T>::value)
    return has_data_type<typename detail::IsOptional<T>::type>();
  else if constexpr (detail::IsVector<T>::value)
    return has_data_type<typename detail::IsVector<T>::type>();
  else if constexpr (detail::IsTextMap<T>::value)
    return has_data_type<typename detail::IsTextMap<T>::type>();
  else if constexpr (detail::IsPair<T>::value)
    return has_data_type<typename detail::IsPair<T>::first>() &&
           has_data_type<typename detail::IsPair<T>::second>();
  else
    return false;
}

template <class T>
DataType reference(TypeCollection& types);
DataType channel_reference(TypeCollection& types, DataType payload);

// The data type of T, registering the named types it reaches; none for a
// parameter the shell supplies.
template <class T>
std::optional<DataType> data_type(TypeCollection& types) {
  static_assert(has_data_type<T>(), "this C++ type has no data type in the registry");
  if constexpr (detail::is_supplied<T>()) {
    return std::nullopt;
  } else if constexpr (detail::ChannelPayload<T>::value) {
    // The payload first, as the channel's type argument, then the channel type.
    DataType payload = reference<typename detail::ChannelPayload<T>::type>(types);
    return channel_reference(types, std::move(payload));
  } else if constexpr (IsDescribed<T>) {
    return reference<T>(types);
  } else if constexpr (requires { CustomDataType<T>::get; }) {
    return CustomDataType<T>::get();
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Error>) {
    return DataType::of(Primitive::kString);
  } else if constexpr (std::is_same_v<T, bool>) {
    return DataType::of(Primitive::kBool);
  } else if constexpr (std::is_same_v<T, float>) {
    return DataType::of(Primitive::kF32);
  } else if constexpr (std::is_same_v<T, double>) {
    return DataType::of(Primitive::kF64);
  } else if constexpr (std::is_same_v<T, json::Value>) {
    return DataType{DataType::Kind::kAny};
  } else if constexpr (std::is_integral_v<T>) {
    return DataType::of(detail::integer_primitive<T>());
  } else if constexpr (detail::IsOptional<T>::value) {
    return DataType::optional(*data_type<typename detail::IsOptional<T>::type>(types));
  } else if constexpr (detail::IsVector<T>::value) {
    return DataType::list(*data_type<typename detail::IsVector<T>::type>(types));
  } else if constexpr (detail::IsTextMap<T>::value) {
    DataType key = DataType::of(Primitive::kString);
    return DataType::map(std::move(key), *data_type<typename detail::IsTextMap<T>::type>(types));
  } else {
    DataType first = *data_type<typename detail::IsPair<T>::first>(types);
    DataType second = *data_type<typename detail::IsPair<T>::second>(types);
    return DataType::tuple({std::move(first), std::move(second)});
  }
}

namespace detail {

template <class D>
std::string_view lookup(const D& table, std::string_view name) {
  for (const auto& [key, doc] : table)
    if (key == name) return doc;
  return {};
}

template <class T>
std::string_view field_doc(std::string_view field) {
  if constexpr (requires { Described<T>::field_docs; })
    return lookup(Described<T>::field_docs, field);
  else
    return {};
}
template <class T>
std::string_view variant_doc(std::string_view name) {
  if constexpr (requires { Described<T>::variant_docs; })
    return lookup(Described<T>::variant_docs, name);
  else
    return {};
}
template <class T>
bool is_char_field(std::string_view field) {
  if constexpr (requires { Described<T>::char_fields; }) {
    for (auto name : Described<T>::char_fields)
      if (name == field) return true;
  }
  return false;
}

template <class T>
Definition record_definition(TypeCollection& types, const TypeKey& key) {
  RecordShape shape{std::string(Described<T>::name), {}, {Fields::Kind::kNamed, {}, {}}, key};
  std::apply(
      [&](const auto&... field) {
        auto add = [&](const auto& f) {
          using M = std::decay_t<decltype(std::declval<T&>().*(f.member))>;
          Field out{std::string(field_doc<T>(f.name)), std::nullopt};
          if (is_char_field<T>(f.name)) {
            out.type = DataType::of(Primitive::kChar);
          } else {
            out.type = data_type<M>(types);
          }
          shape.fields.named.emplace_back(std::string(f.name), std::move(out));
        };
        (add(field), ...);
      },
      json::Record<T>::fields);
  if constexpr (requires { Described<T>::hidden_fields; }) {
    for (const auto& [name, doc] : Described<T>::hidden_fields)
      shape.fields.named.emplace_back(std::string(name), Field{std::string(doc), std::nullopt});
  }
  return shape;
}

template <class T>
Definition names_definition(const TypeKey& key) {
  EnumShape shape{
      std::string(Described<T>::name), {}, {}, {Representation::Kind::kExternal, {}, {}}, key};
  for (const auto& [value, name] : json::Names<T>::names)
    shape.variants.emplace_back(
        std::string(name), Variant{std::string(variant_doc<T>(name)), std::nullopt, {}, false});
  return shape;
}

}  // namespace detail

// Registers T (and what it reaches) and answers a reference to it.
template <class T>
DataType reference(TypeCollection& types) {
  using D = Described<T>;
  const TypeOrigin origin{D::name, D::module, D::site};
  TypeKey key = types.ensure(origin, D::doc, [](TypeCollection& c, const TypeKey& k) -> Definition {
    if constexpr (requires { D::definition(c, k); })
      return D::definition(c, k);
    else if constexpr (json::IsRecord<T>)
      return detail::record_definition<T>(c, k);
    else
      return detail::names_definition<T>(k);
  });
  return DataType::reference(std::string(D::name), std::move(key));
}

// Helpers for hand-written shapes.
Fields named_fields(std::vector<std::pair<std::string, Field>> fields);
Fields unnamed_fields(std::vector<Field> fields);

// ---------------------------------------------------------------------------
// Command descriptors.

struct ResultKind {
  enum class Kind {
    kNone,      // declared without a result type
    kValue,     // cannot fail
    kFallible,  // a value or an error
  };
  Kind kind = Kind::kNone;
  std::optional<DataType> value;
  std::optional<DataType> error;  // kFallible
};

struct CommandDescriptor {
  std::string name;
  bool is_async = true;
  std::vector<std::pair<std::string, DataType>> arguments;  // snake_case names
  ResultKind result;
  std::string doc;
  std::optional<Deprecation> deprecation;
};

namespace detail {

template <class F>
struct FunctionSignature;
template <class R, class... A>
struct FunctionSignature<R(A...)> {
  using result = R;
  using params = std::tuple<std::decay_t<A>...>;
};
template <class R, class... A>
struct FunctionSignature<R (*)(A...)> : FunctionSignature<R(A...)> {};

template <class T>
struct ResultValue {
  static constexpr bool fallible = false;
};
template <class T>
struct ResultValue<Result<T>> {
  static constexpr bool fallible = true;
  using type = T;
};

template <class R>
constexpr bool result_has_data_type() {
  if constexpr (std::is_void_v<R>)
    return true;
  else if constexpr (ResultValue<R>::fallible) {
    using V = typename ResultValue<R>::type;
    if constexpr (std::is_void_v<V>)
      return true;
    else
      return has_data_type<V>();
  } else {
    return has_data_type<R>();
  }
}

}  // namespace detail

// Whether a handler of signature Sig (a function type or pointer) can be
// described.
template <class Sig>
constexpr bool describable() {
  using S = detail::FunctionSignature<Sig>;
  return detail::result_has_data_type<typename S::result>() && []<class... P>(std::tuple<P...>*) {
    return (has_data_type<P>() && ...);
  }(static_cast<typename S::params*>(nullptr));
}

// The per-command step: pairs the parameter names with the handler's
// parameters (dropping the supplied ones), then describes the result.
// Handlers of one signature share one instance.
template <class Sig>
CommandDescriptor describe_command(bool is_async, std::string_view name, TypeCollection& types,
                                   std::span<const std::string_view> params, std::string_view doc,
                                   const std::optional<Deprecation>& deprecation, bool no_result) {
  using S = detail::FunctionSignature<Sig>;
  CommandDescriptor out{std::string(name), is_async, {}, {}, std::string(doc), deprecation};
  std::size_t index = 0;
  auto add = [&]<class P>(P*) {
    const std::string_view param = index < params.size() ? params[index] : std::string_view{};
    ++index;
    if (auto type = data_type<P>(types))
      out.arguments.emplace_back(std::string(param), std::move(*type));
  };
  [&]<class... P>(std::tuple<P...>*) {
    (add(static_cast<P*>(nullptr)), ...);
  }(static_cast<typename S::params*>(nullptr));

  using R = typename S::result;
  if (no_result || std::is_void_v<R>) {
    out.result.kind = ResultKind::Kind::kNone;
  } else if constexpr (detail::ResultValue<R>::fallible) {
    using V = typename detail::ResultValue<R>::type;
    out.result.kind = ResultKind::Kind::kFallible;
    if constexpr (std::is_void_v<V>)
      out.result.value = DataType::unit();
    else
      out.result.value = data_type<V>(types);
    out.result.error = data_type<Error>(types);
  } else if constexpr (!std::is_void_v<R>) {
    out.result.kind = ResultKind::Kind::kValue;
    out.result.value = data_type<R>(types);
  }
  return out;
}

}  // namespace quorvane::bridge
