/*
 * Builds and prints the type descriptions that commands expose, and answers queries on the
 * collection of named types. The DataType factories fill one general node, whose items vector
 * holds the child types; notation() walks that tree to produce text. A named type is identified by
 * a TypeKey, made from its name and a hash of where it was declared, and references carry that key
 * instead of the definition. Channels use the same scheme, with one shared entry and a payload
 * that differs per reference.
 */
#include "bridge/registry.hpp"

namespace quorvane::bridge {

// The switch has no default, so a compiler that checks enum switches can point out an enumerator
// without a case. The "?" is reached only by a value outside the enumerators.
std::string_view primitive_name(Primitive p) {
  switch (p) {
    case Primitive::kI8:
      return "i8";
    case Primitive::kI16:
      return "i16";
    case Primitive::kI32:
      return "i32";
    case Primitive::kI64:
      return "i64";
    case Primitive::kI128:
      return "i128";
    case Primitive::kIsize:
      return "isize";
    case Primitive::kU8:
      return "u8";
    case Primitive::kU16:
      return "u16";
    case Primitive::kU32:
      return "u32";
    case Primitive::kU64:
      return "u64";
    case Primitive::kU128:
      return "u128";
    case Primitive::kUsize:
      return "usize";
    case Primitive::kF32:
      return "f32";
    case Primitive::kF64:
      return "f64";
    case Primitive::kBool:
      return "bool";
    case Primitive::kChar:
      return "char";
    case Primitive::kString:
      return "String";
  }
  return "?";
}

// Hashes one byte at a time, with the product wrapping modulo 2^64. Empty text returns the offset
// basis unchanged.
std::uint64_t fnv1a64(std::string_view text) {
  constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ULL;
  constexpr std::uint64_t kPrime = 0x100000001b3ULL;
  std::uint64_t h = kOffsetBasis;
  for (const char c : text) {
    // The cast stops sign extension: where char is signed, byte 0xE9 would otherwise flip the
    // upper 56 bits as well.
    h ^= static_cast<unsigned char>(c);
    h *= kPrime;
  }
  return h;
}

DataType DataType::of(Primitive p) {
  DataType t{Kind::kPrimitive};
  t.primitive = p;
  return t;
}

DataType DataType::null_literal() {
  DataType t{Kind::kLiteral};
  t.literal = nullptr;
  return t;
}

DataType DataType::list(DataType element) {
  DataType t{Kind::kList};
  t.items.push_back(std::move(element));
  return t;
}

// Order matters: items[0] is the key and items[1] the value, and notation() prints them in that
// order.
DataType DataType::map(DataType key, DataType value) {
  DataType t{Kind::kMap};
  t.items.push_back(std::move(key));
  t.items.push_back(std::move(value));
  return t;
}

DataType DataType::optional(DataType inner) {
  DataType t{Kind::kOptional};
  t.items.push_back(std::move(inner));
  return t;
}

DataType DataType::tuple(std::vector<DataType> elements) {
  DataType t{Kind::kTuple};
  t.items = std::move(elements);
  return t;
}

// The two lists run in parallel: arg_names[i] is the parameter that args[i] fills.
DataType DataType::reference(std::string name, TypeKey key, std::vector<std::string> arg_names,
                             std::vector<DataType> args) {
  DataType t{Kind::kReference};
  t.name = std::move(name);
  t.key = std::move(key);
  t.type_arg_names = std::move(arg_names);
  t.items = std::move(args);
  return t;
}

// The primitive field counts only for kPrimitive nodes, since the other factories never set it.
// Children are compared recursively through items.
bool operator==(const DataType& a, const DataType& b) {
  return a.kind == b.kind && (a.kind != DataType::Kind::kPrimitive || a.primitive == b.primitive) &&
         a.literal == b.literal && a.items == b.items && a.name == b.name && a.key == b.key &&
         a.type_arg_names == b.type_arg_names;
}

namespace {

// The channel type of the shell: one type parameter, the payload, and one
// unnamed field of the literal null, so the entry itself carries no data.
constexpr std::string_view kChannelTypeName = "Channel";
constexpr std::string_view kChannelParam = "TSend";
// One static origin serves every channel, so all channel references get the same key. Its line and
// column feed the hash, so moving this declaration changes that key.
const TypeOrigin& channel_origin() {
  static const TypeOrigin origin{kChannelTypeName, "quorvane_lib::bridge::channel",
                                 SourceSite::here()};
  return origin;
}

}  // namespace

// Recurses through the children, so a list of optional i32 prints as "list<optional<i32>>", and a
// map from String to bool as "map<String, bool>". An empty tuple is "unit". Lists and optionals
// need one item: at(0) throws std::out_of_range without it.
std::string notation(const DataType& t) {
  using K = DataType::Kind;
  auto join = [](const std::vector<DataType>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out += ", ";
      out += notation(items[i]);
    }
    return out;
  };
  switch (t.kind) {
    case K::kAny:
      return "any";
    case K::kUnknown:
      return "unknown";
    case K::kPrimitive:
      return std::string(primitive_name(t.primitive));
    case K::kLiteral:
      return json::dump(t.literal);
    case K::kList:
      return "list<" + notation(t.items.at(0)) + ">";
    case K::kMap:
      return "map<" + join(t.items) + ">";
    case K::kOptional:
      return "optional<" + notation(t.items.at(0)) + ">";
    case K::kTuple:
      return t.items.empty() ? "unit" : "tuple<" + join(t.items) + ">";
    case K::kReference:
      if (t.name == kChannelTypeName) return "channel<" + join(t.items) + ">";
      return t.items.empty() ? t.name : t.name + "<" + join(t.items) + ">";
    case K::kGeneric:
      return t.name;
  }
  return "?";
}

TypeKey type_key(const TypeOrigin& origin) {
  const std::string text = std::string(origin.name) + "::" + std::string(origin.module) + ":" +
                           std::to_string(origin.site.line) + ":" +
                           std::to_string(origin.site.column);
  return TypeKey{std::string(origin.name), fnv1a64(text)};
}

std::string site_text(const SourceSite& site) {
  std::string_view file = site.file;
  // Relative to the source tree, so the text does not depend on where the
  // tree was checked out. The tree's root is where this very file is, which
  // keeps that path out of the build's flags (a compiler cache then serves
  // every clone).
  constexpr std::string_view kSelf = __FILE__;
  constexpr std::string_view kSelfInTree = "src/bridge/src/registry.cpp";
  // Moving or renaming this source file stops the build here until kSelfInTree is updated;
  // otherwise the root computed below would be wrong.
  static_assert(kSelf.ends_with(kSelfInTree));
  constexpr std::string_view kRoot = kSelf.substr(0, kSelf.size() - kSelfInTree.size());
  if (file.substr(0, kRoot.size()) == kRoot) file.remove_prefix(kRoot.size());
  // A compiler cache may compile with paths relative to the build folder.
  while (file.starts_with("../") || file.starts_with("./")) file.remove_prefix(file.find('/') + 1);
  return std::string(file) + ":" + std::to_string(site.line) + ":" + std::to_string(site.column);
}

// Counts keys whose slot has no definition; zero means each key in the collection has one.
std::size_t TypeCollection::placeholders() const {
  std::size_t n = 0;
  for (const auto& [key, slot] : slots_) n += slot ? 0 : 1;
  return n;
}

// The pointers refer to the collection's own slots, so they must not be used after it is gone.
// Slots without a definition are skipped.
std::vector<const NamedType*> TypeCollection::entries() const {
  std::vector<const NamedType*> out;
  out.reserve(slots_.size());
  for (const auto& [key, slot] : slots_)
    if (slot) out.push_back(&*slot);
  return out;
}

// Scans by name alone, while keys also hold a hash. If two types share a name, the first one in
// slot order that has a definition is returned.
const NamedType* TypeCollection::find(std::string_view name) const {
  for (const auto& [key, slot] : slots_)
    if (slot && key.name == name) return &*slot;
  return nullptr;
}

// The shared entry never mentions the payload. It goes only into the returned reference, as the
// argument for TSend, so channels of i32 and of String differ there and not in the collection.
DataType channel_reference(TypeCollection& types, DataType payload) {
  TypeKey key =
      types.ensure(channel_origin(), "", [](TypeCollection&, const TypeKey& k) -> Definition {
        return RecordShape{std::string(kChannelTypeName),
                           {std::string(kChannelParam)},
                           unnamed_fields({Field{"", DataType::null_literal()}}),
                           k};
      });
  return DataType::reference(std::string(kChannelTypeName), std::move(key),
                             {std::string(kChannelParam)}, {std::move(payload)});
}

// The members are filled by position: kind, unnamed list, named list. The list that does not match
// the kind stays empty.
Fields named_fields(std::vector<std::pair<std::string, Field>> fields) {
  return Fields{Fields::Kind::kNamed, {}, std::move(fields)};
}

Fields unnamed_fields(std::vector<Field> fields) {
  return Fields{Fields::Kind::kUnnamed, std::move(fields), {}};
}

}  // namespace quorvane::bridge
