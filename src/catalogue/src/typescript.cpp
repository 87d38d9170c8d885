#include "catalogue/typescript.hpp"

#include <stdexcept>

#include "runtime/string_sum_warnings.hpp"

namespace quorvane::catalogue {
using namespace bridge;
namespace {

constexpr std::string_view kHeader =
    R"(// Generated from the command catalogue by quorvane-print-bindings; do not edit.
// After changing the catalogue: cmake --build build/test --target update-bindings
//
// Calls go through the invoke function installed with setCommandInvoke():
// invoke(command, args) resolves with the command's value (null for none)
// and rejects with the command's error text, a plain string; a rejection
// with an Error object is a failure of the bridge itself and is passed on.
//
// Channels: a channel argument is an object whose toJSON() returns
// {"__channel": id}, where id is the number under which the bridge delivers
// that channel's messages; the bridge accepts exactly that object.

export type Result<T, E> = { status: "ok"; data: T } | { status: "error"; error: E };

/** A channel opened for one call; records of type T arrive on it in order. */
export interface Channel<T> {
  toJSON(): { __channel: number };
  /** Never set: carries the record type. */
  readonly __record?: T;
}

export type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

let installedInvoke: Invoke | null = null;

/** Installs the bridge's invoke function that commandBindings calls. */
export function setCommandInvoke(invoke: Invoke): void {
  installedInvoke = invoke;
}

function invokeInstalled(command: string, args: Record<string, unknown>): Promise<unknown> {
  if (installedInvoke === null) throw new Error("the command bridge is not installed");
  return installedInvoke(command, args);
}

async function wrapped<T>(call: Promise<unknown>): Promise<Result<T, string>> {
  try {
    return { status: "ok", data: (await call) as T };
  } catch (e) {
    if (e instanceof Error) throw e;
    return { status: "error", error: e as string };
  }
}
)";

std::string camel(std::string_view snake) { return camel_case(snake); }

// A doc text as a block comment, or nothing.
std::string doc_comment(std::string_view doc, std::string_view indent) {
  if (doc.empty()) return {};
  std::string text(doc);
  for (std::size_t at = 0; (at = text.find("*/", at)) != std::string::npos; at += 3)
    text.replace(at, 2, "*\\/");
  std::string out = std::string(indent) + "/**\n";
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto nl = text.find('\n', start);
    std::string_view line = std::string_view(text).substr(
        start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    QUORVANE_STRING_SUM_WARNINGS_OFF
    out += std::string(indent) + " *" + (line.empty() ? "" : " " + std::string(line)) + "\n";
    QUORVANE_STRING_SUM_WARNINGS_ON
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  out += std::string(indent) + " */\n";
  return out;
}

std::string js_string(std::string_view s) {
  std::string out;
  json::append_string(out, s);
  return out;
}

std::string object_of(const std::vector<std::pair<std::string, Field>>& fields) {
  std::string out = "{";
  bool first = true;
  for (const auto& [name, field] : fields) {
    if (!field.type) continue;  // not part of the JSON form
    out += first ? " " : "; ";
    first = false;
    out += name + ": " + typescript_type(*field.type);
  }
  out += first ? "}" : " }";
  return out;
}

// The variant's content as one type, for the external and adjacent forms.
std::string content_of(const Fields& fields) {
  if (fields.kind == Fields::Kind::kNamed) return object_of(fields.named);
  if (fields.unnamed.size() == 1) return typescript_type(*fields.unnamed[0].type);
  std::string out = "[";
  for (std::size_t i = 0; i < fields.unnamed.size(); ++i) {
    if (i) out += ", ";
    out += typescript_type(*fields.unnamed[i].type);
  }
  return out + "]";
}

std::string enum_type(const EnumShape& shape) {
  std::string out;
  const auto& r = shape.representation;
  for (const auto& [name, variant] : shape.variants) {
    if (variant.skip) continue;
    out += "\n  | ";
    const bool unit = variant.fields.kind == Fields::Kind::kUnit;
    switch (r.kind) {
      case Representation::Kind::kExternal:
        out += unit ? js_string(name) : "{ " + name + ": " + content_of(variant.fields) + " }";
        break;
      case Representation::Kind::kInternal: {
        std::string body = object_of(variant.fields.named);
        out += "{ " + r.tag + ": " + js_string(name) +
               (body == "{}" ? "" : "; " + body.substr(2, body.size() - 4)) + " }";
        break;
      }
      case Representation::Kind::kAdjacent:
        out += "{ " + r.tag + ": " + js_string(name) +
               (unit ? "" : "; " + r.content + ": " + content_of(variant.fields)) + " }";
        break;
      case Representation::Kind::kUntagged:
        out += unit ? "null" : content_of(variant.fields);
        break;
    }
  }
  return out;
}

std::string named_type(const NamedType& type) {
  std::string out = doc_comment(type.doc, "");
  if (const auto* record = std::get_if<RecordShape>(&type.definition)) {
    out += "export type " + type.name + " = {\n";
    for (const auto& [name, field] : record->fields.named) {
      if (!field.type) continue;
      out += doc_comment(field.doc, "  ");
      out += "  " + name + ": " + typescript_type(*field.type) + ";\n";
    }
    out += "};\n";
  } else {
    out +=
        "export type " + type.name + " =" + enum_type(std::get<EnumShape>(type.definition)) + ";\n";
  }
  return out;
}

bool is_channel_entry(const NamedType& type) {
  const auto* record = std::get_if<RecordShape>(&type.definition);
  return record != nullptr && !record->generics.empty();
}

std::string method(const CommandDescriptor& d) {
  std::string params, keys;
  for (const auto& [name, type] : d.arguments) {
    const std::string key = camel(name);
    if (!params.empty()) {
      params += ", ";
      keys += ", ";
    }
    params += key + ": " + typescript_type(type);
    keys += key;
  }
  const std::string args = keys.empty() ? "{}" : "{ " + keys + " }";
  const std::string call = "invoke(" + js_string(d.name) + ", " + args + ")";
  std::string out = doc_comment(d.doc, "    ");
  out += "    async " + camel(d.name) + "(" + params + ")";
  switch (d.result.kind) {
    case ResultKind::Kind::kNone:
      out += ": Promise<void> {\n      await " + call + ";\n    },\n";
      break;
    case ResultKind::Kind::kValue:
      out += ": Promise<" + typescript_type(*d.result.value) + "> {\n      return (await " + call +
             ") as " + typescript_type(*d.result.value) + ";\n    },\n";
      break;
    case ResultKind::Kind::kFallible:
      out += ": Promise<Result<" + typescript_type(*d.result.value) + ", " +
             typescript_type(*d.result.error) + ">> {\n      return wrapped<" +
             typescript_type(*d.result.value) + ">(" + call + ");\n    },\n";
      break;
  }
  return out;
}

}  // namespace

std::string typescript_type(const DataType& t) {
  using K = DataType::Kind;
  switch (t.kind) {
    case K::kAny:
    case K::kUnknown:
      return "unknown";
    case K::kPrimitive:
      switch (t.primitive) {
        case Primitive::kBool:
          return "boolean";
        case Primitive::kChar:
        case Primitive::kString:
          return "string";
        default:
          return "number";
      }
    case K::kLiteral:
      return json::dump(t.literal);
    case K::kList: {
      const std::string inner = typescript_type(t.items.at(0));
      return inner.find_first_of(" |") == std::string::npos ? inner + "[]" : "(" + inner + ")[]";
    }
    case K::kMap:
      return "{ [key in string]?: " + typescript_type(t.items.at(1)) + " }";
    case K::kOptional:
      return typescript_type(t.items.at(0)) + " | null";
    case K::kTuple: {
      if (t.items.empty()) return "null";
      std::string out = "[";
      for (std::size_t i = 0; i < t.items.size(); ++i) {
        if (i) out += ", ";
        out += typescript_type(t.items[i]);
      }
      return out + "]";
    }
    case K::kReference: {
      if (t.items.empty()) return t.name;
      std::string out = t.name + "<";
      for (std::size_t i = 0; i < t.items.size(); ++i) {
        if (i) out += ", ";
        out += typescript_type(t.items[i]);
      }
      return out + ">";
    }
    case K::kGeneric:
      return t.name;
  }
  return "unknown";
}

std::string typescript_bindings(const Registry& registry) {
  if (registry.types.placeholders() != 0)
    throw std::logic_error("registry still holds placeholders");
  std::string out(kHeader);
  for (const NamedType* type : registry.types.entries()) {
    if (is_channel_entry(*type)) continue;  // the Channel interface above
    QUORVANE_STRING_SUM_WARNINGS_OFF
    out += "\n" + named_type(*type);
    QUORVANE_STRING_SUM_WARNINGS_ON
  }
  out += "\n/** One method per command, in the catalogue's order. */\n";
  out += "export function createCommandBindings(invoke: Invoke) {\n  return {\n";
  for (const auto& d : registry.commands) out += method(d);
  out += "  };\n}\n\n";
  out += "export const commandBindings = createCommandBindings(invokeInstalled);\n";
  return out;
}

}  // namespace quorvane::catalogue
