/*
 * Translates between JSON-RPC text and values; nothing here does I/O or keeps state that changes
 * between calls. Outgoing calls become single lines ended by a line feed, and an incoming line is
 * classified as a reply, a server's request, a message without an id or a bad one. An error reply
 * is passed on wrapped under the key "error", which is how the later steps tell a failure from a
 * result. Tool listings and tool results are then decoded from those values, leniently for
 * optional members and strictly for required ones.
 */
#include "commands/mcp_wire.hpp"

#include <array>

#include "json/json.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::commands::mcp {
namespace {

// Counted in characters, not bytes: 512 four-byte characters make a preview of 2048 bytes, plus
// the ellipsis.
constexpr std::size_t kPreviewChars = 512;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// The library's message without its "[json.exception.type_error.316] ".
std::string reader_message(std::string_view what) {
  // Only a leading bracket marks the prefix, so a message that merely contains "] " further on
  // stays whole.
  if (auto close = what.find("] "); !what.empty() && what.front() == '[' && close != what.npos)
    what.remove_prefix(close + 2);
  return std::string(what);
}

Error type_error(const Json& found, std::string_view expected) {
  return json::invalid_type(json::Value(found), expected);
}

// Parses with the depth limit and, when `envelope_keys` is set, refuses a
// repeated envelope member at the top level.
Result<Json> parse_checked(std::string_view text, bool envelope_keys) {
  if (!envelope_keys) return json::parse_sorted(text, kMaxJsonDepth);
  json::detail::Repeats repeats;
  auto parsed = json::detail::parse_sorted_noting_repeats(text, repeats, kMaxJsonDepth);
  if (!parsed) return parsed;
  if (const auto* repeated = json::detail::repeats_of(repeats, *parsed)) {
    // A repeated "id", "result" or "error" would leave it unclear which value counts. Other
    // repeated members, "method" among them, are let through.
    for (const auto& key : *repeated)
      if (key == "id" || key == "result" || key == "error") return fail("duplicate field `" + key + "`");
  }
  return parsed;
}

// Rebuilds the error with exactly two members, null where absent, and drops the rest:
// {"code":-1,"data":7} becomes {"error":{"code":-1,"message":null}}.
Result<Json> read_error_object(const Json& error) {
  if (!error.is_object()) return tl::unexpected(type_error(error, "struct JsonRpcError"));
  Json code = nullptr, message = nullptr;
  if (auto it = error.find("code"); it != error.end() && !it->is_null()) {
    // Unsigned must be tested first, because the library also counts unsigned numbers as integers.
    // 9223372036854775808 would otherwise reach the signed conversion and wrap to a negative code.
    if (it->is_number_unsigned()) {
      if (it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return fail("invalid value: integer `" + std::to_string(it->get<std::uint64_t>()) +
                    "`, expected i64");
      code = it->get<std::int64_t>();
    } else if (it->is_number_integer()) {
      code = it->get<std::int64_t>();
    } else {
      return tl::unexpected(type_error(*it, "i64"));
    }
  }
  if (auto it = error.find("message"); it != error.end() && !it->is_null()) {
    if (!it->is_string()) return tl::unexpected(type_error(*it, "a string"));
    message = *it;
  }
  return Json{{"error", Json{{"code", std::move(code)}, {"message", std::move(message)}}}};
}

}  // namespace

std::string log_preview(std::string_view text) {
  std::size_t i = 0, chars = 0;
  while (i < text.size() && chars < kPreviewChars) {
    const int len = runtime::utf8_sequence(text, i);
    // A non-positive length still moves forward by its magnitude, so malformed bytes are copied
    // through and count as one character.
    i += static_cast<std::size_t>(len > 0 ? len : -len);
    ++chars;
  }
  std::string out(text.substr(0, i));
  // Text of exactly 512 characters comes back unmarked; the ellipsis appears only when something
  // was cut.
  if (i < text.size()) out.append(kEllipsis);
  return out;
}

Result<Json> parse_json(std::string_view text) { return parse_checked(text, false); }

// The early returns that fill only the text leave the kind at its initial value.
ReplyLine read_reply_line(std::string_view line) {
  ReplyLine out;
  auto parsed = parse_checked(line, true);
  if (!parsed) {
    out.text = parsed.error().text;
    return out;
  }
  if (!parsed->is_object()) {
    out.text = type_error(*parsed, "struct JsonRpcEnvelope").text;
    return out;
  }
  Json& envelope = *parsed;
  const auto id = envelope.find("id");
  // The method is looked at before the id and error, so a server's own request can never complete
  // a pending call of ours that happens to have the same number. A null method counts as absent.
  if (auto method = envelope.find("method"); method != envelope.end() && !method->is_null()) {
    if (id == envelope.end() || id->is_null()) {
      out.kind = ReplyLine::Kind::kNoId;
    } else {
      out.kind = ReplyLine::Kind::kServerRequest;
      out.text = server_request_answer(*id, *method);
    }
    return out;
  }
  std::optional<Json> error_value;
  // Read before the id is checked, so a malformed error object is reported even when the message
  // has no id. A null error counts as absent and lets the result through.
  if (auto it = envelope.find("error"); it != envelope.end() && !it->is_null()) {
    auto read = read_error_object(*it);
    if (!read) {
      out.text = read.error().text;
      return out;
    }
    error_value = std::move(*read);
  }
  if (id == envelope.end() || id->is_null()) {
    out.kind = ReplyLine::Kind::kNoId;
    return out;
  }
  // Our requests carry unsigned ids, so only non-negative whole numbers can match: 7 is accepted,
  // while -1, 7.0 and "7" end as kBadId.
  if (id->is_number_unsigned()) {
    out.id = id->get<std::uint64_t>();
  } else if (id->is_number_integer() && id->get<std::int64_t>() >= 0) {
    out.id = static_cast<std::uint64_t>(id->get<std::int64_t>());
  } else {
    out.kind = ReplyLine::Kind::kBadId;
    return out;
  }
  out.kind = ReplyLine::Kind::kReply;
  // An error wins when the reply holds a result as well.
  if (error_value) {
    out.value = std::move(*error_value);
  } else if (auto result = envelope.find("result"); result != envelope.end()) {
    out.value = std::move(*result);
  }
  return out;
}

std::string server_request_answer(const Json& id, const Json& method) {
  // An empty return means that no answer is to be sent; ids such as true or [1] get none.
  if (!id.is_string() && !id.is_number()) return {};
  Json answer{{"id", id}, {"jsonrpc", "2.0"}};
  if (!method.is_string())
    answer["error"] = Json{{"code", -32600}, {"message", "Invalid Request"}};
  else if (method.get_ref<const std::string&>() == "ping")
    answer["result"] = Json::object();
  else
    answer["error"] = Json{{"code", -32601}, {"message", "Method not found"}};
  std::string line = compact(answer);
  line.push_back('\n');
  // The id is echoed, so the server decides how long this line gets. The sender counts on this
  // bound, line feed included, to write without blocking.
  if (line.size() > kMaxAnswerBytes) return {};
  return line;
}

Result<std::string> request_line(std::uint64_t id, std::string_view method, const Json& params) {
  const Json request{{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
  try {
    // Strict handling makes invalid UTF-8 in the parameters fail the request instead of silently
    // changing what the tool receives. Line feeds inside strings are escaped, so the one appended
    // below is the only one.
    std::string line = request.dump(-1, ' ', false, Json::error_handler_t::strict);
    line.push_back('\n');
    return line;
  } catch (const Json::exception& e) {
    return fail(reader_message(e.what()));
  }
}

std::string notification_line(std::string_view method) {
  std::string line = compact(Json{{"jsonrpc", "2.0"}, {"method", method}});
  line.push_back('\n');
  return line;
}

// Invalid UTF-8 is replaced rather than thrown on, so this can be used while reporting another
// failure.
std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const std::string& default_input_schema() {
  static const std::string schema =
      compact(Json{{"type", "object"}, {"properties", Json::object()}});
  return schema;
}

// One bad tool fails the whole page, whereas a result without "tools" is an empty page.
Result<ToolPage> decode_tool_page(const Json& result, std::string_view server_id) {
  if (!result.is_object()) return tl::unexpected(type_error(result, "struct McpToolsListResponse"));
  ToolPage page;
  if (auto tools = result.find("tools"); tools != result.end()) {
    if (!tools->is_array()) return tl::unexpected(type_error(*tools, "a sequence"));
    page.tools.reserve(tools->size());
    for (const Json& tool : *tools) {
      if (!tool.is_object()) return tl::unexpected(type_error(tool, "struct McpRawTool"));
      McpToolDefinition def;
      const auto name = tool.find("name");
      if (name == tool.end()) return tl::unexpected(json::missing_field("name"));
      if (!name->is_string()) return tl::unexpected(type_error(*name, "a string"));
      def.name = name->get<std::string>();
      def.description = "MCP tool";
      if (auto d = tool.find("description"); d != tool.end() && !d->is_null()) {
        if (!d->is_string()) return tl::unexpected(type_error(*d, "a string"));
        def.description = d->get<std::string>();
      }
      // Servers send "inputSchema"; the schema is kept whole, as JSON
      // Schema allows far more than any fixed record could hold.
      auto schema = tool.find("inputSchema");
      // An "inputSchema" that is not an object, such as true, falls back to "input_schema", and
      // then to the default.
      if (schema == tool.end() || !schema->is_object()) schema = tool.find("input_schema");
      def.input_schema = schema != tool.end() && schema->is_object() ? compact(*schema)
                                                                      : default_input_schema();
      def.source.mcp_server_id = std::string(server_id);
      page.tools.push_back(std::move(def));
    }
  }
  // A cursor that is absent, empty or not a string leaves next_cursor unset, which ends the
  // listing.
  if (auto cursor = result.find("nextCursor");
      cursor != result.end() && cursor->is_string() && !cursor->get_ref<const std::string&>().empty())
    page.next_cursor = cursor->get<std::string>();
  return page;
}

// Text that does not parse becomes an empty object; valid JSON of another type, such as [1], is
// passed on unchanged.
Json tool_arguments(std::string_view text) {
  auto parsed = parse_json(text);
  return parsed ? std::move(*parsed) : Json::object();
}

McpToolCallResult tool_call_result(const Json& value, std::string_view server_id) {
  nlohmann::ordered_json meta{{"server_id", server_id}};
  McpToolCallResult out;
  if (value.is_object() && value.contains("error")) {
    out.content = "MCP tool failed: " + log_preview(compact(value["error"]));
    out.is_error = true;
    // Set only for a protocol error, which keeps it apart from a failure the tool reports itself
    // through "isError".
    meta["kind"] = "rpc-error";
  } else {
    if (value.is_object()) {
      const auto flag = value.find("isError");
      // Only a real boolean true counts; 1 or "true" leaves the call a success.
      out.is_error = flag != value.end() && flag->is_boolean() && flag->get<bool>();
    }
    const Json content =
        value.is_object() && value.contains("content") ? value["content"] : Json(nullptr);
    // A plain string is returned without quotes; anything else is printed as indented JSON, so
    // missing content reads "null".
    out.content = content.is_string() ? content.get<std::string>()
                                      : content.dump(2, ' ', false, Json::error_handler_t::replace);
  }
  out.meta = meta.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return out;
}

}  // namespace quorvane::commands::mcp
