#include "json/json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "runtime/utf8.hpp"

namespace quorvane::json {

using runtime::utf8_sequence;

namespace {

// The library's message without its "[json.exception.parse_error.101] " prefix.
Error library_error(const nlohmann::json::exception& e) {
  std::string_view what = e.what();
  if (auto close = what.find("] "); !what.empty() && what.front() == '[' && close != what.npos)
    what.remove_prefix(close + 2);
  return Error(std::string(what));
}

using Event = nlohmann::detail::parse_event_t;

// Follows a parse and notes the keys each object repeats. Keys arrive inside
// the innermost open container, which is always an object.
class RepeatNotes {
 public:
  explicit RepeatNotes(detail::Repeats& repeats) : repeats_(repeats) {}

  bool operator()(int /*depth*/, Event event, Value& parsed) {
    switch (event) {
      case Event::object_start:
        open_.emplace_back();
        break;
      case Event::key: {
        if (open_.empty()) break;
        Frame& f = open_.back();
        const auto& key = parsed.get_ref<const std::string&>();
        if (std::find(f.seen.begin(), f.seen.end(), key) == f.seen.end()) {
          f.seen.push_back(key);
        } else if (std::find(f.repeated.begin(), f.repeated.end(), key) == f.repeated.end()) {
          f.repeated.push_back(key);
        }
        break;
      }
      case Event::object_end:
        if (open_.empty()) break;
        // The object's storage keeps its address while the tree grows.
        if (!open_.back().repeated.empty())
          repeats_[&parsed.get_ref<const Value::object_t&>()] = std::move(open_.back().repeated);
        open_.pop_back();
        break;
      case Event::array_start:
      case Event::array_end:
      case Event::value:
        break;
    }
    return true;
  }

 private:
  struct Frame {
    std::vector<std::string> seen;
    std::vector<std::string> repeated;
  };
  detail::Repeats& repeats_;
  std::vector<Frame> open_;
};

thread_local const detail::Repeats* t_refused = nullptr;

}  // namespace

Result<Value> parse(std::string_view text) {
  try {
    return Value::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return tl::unexpected(library_error(e));
  }
}

namespace detail {

Result<Value> parse_noting_repeats(std::string_view text, Repeats& repeats) {
  RepeatNotes notes(repeats);
  try {
    return Value::parse(text.begin(), text.end(), std::ref(notes));
  } catch (const nlohmann::json::exception& e) {
    return tl::unexpected(library_error(e));
  }
}

RefuseRepeats::RefuseRepeats(const Repeats& repeats) : outer_(t_refused) { t_refused = &repeats; }
RefuseRepeats::~RefuseRepeats() { t_refused = outer_; }

const std::vector<std::string>* repeated_keys(const Value& object) {
  if (!t_refused || !object.is_object()) return nullptr;
  const auto it = t_refused->find(&object.get_ref<const Value::object_t&>());
  return it == t_refused->end() ? nullptr : &it->second;
}

}  // namespace detail

Result<std::string> write(const Value& value) {
  try {
    return value.dump(-1, ' ', false, Value::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return tl::unexpected(library_error(e));
  }
}

std::string dump(const Value& value) {
  return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

void append_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const int len = utf8_sequence(s, i);
      if (len > 0) {
        out.append(s.substr(i, static_cast<std::size_t>(len)));
      } else {
        out.append("\xEF\xBF\xBD");
      }
      i += static_cast<std::size_t>(len > 0 ? len : -len);
      continue;
    }
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default:
        if (c < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

namespace {
std::string shortest(double d) {
  std::array<char, 64> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), d);
  return std::string(buf.data(), ec == std::errc() ? end : buf.data());
}
}  // namespace

std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Value::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Value::value_t::number_float: {
      auto text = shortest(v.get<double>());
      // A float that looks like an integer still says so: `1.0`, not `1`.
      if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
      return "floating point `" + text + "`";
    }
    case Value::value_t::string: {
      std::string out = "string ";
      append_string(out, v.get_ref<const std::string&>());
      return out;
    }
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    default: return "value";
  }
}

Error invalid_type(const Value& found, std::string_view expected) {
  return Error("invalid type: " + describe(found) + ", expected " + std::string(expected));
}

Error missing_field(std::string_view name) { return Error("missing field `" + std::string(name) + "`"); }

Error duplicate_field(std::string_view name) {
  return Error("duplicate field `" + std::string(name) + "`");
}

std::string redacted(std::string_view text) {
  // The reader's syntax errors end with the characters it last read.
  if (auto at = text.find("; last read: "); at != text.npos) text = text.substr(0, at);
  std::string out;
  std::size_t i = 0;
  auto starts = [&](std::string_view word) { return text.substr(i).starts_with(word); };
  while (i < text.size()) {
    if (starts("string \"")) {
      // A text value as describe() writes it, escapes and all.
      out.append("string");
      std::size_t j = i + 8;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      i = j + 1;
      continue;
    }
    bool quoted = false;
    for (std::string_view word : {"integer `", "floating point `", "boolean `", "unknown variant `"}) {
      if (!starts(word)) continue;
      out.append(word.substr(0, word.size() - 2));
      // A variant is any text, so its end is the last text that follows it.
      const auto close = word == "unknown variant `" ? text.rfind("`, expected ")
                                                     : text.find('`', i + word.size());
      i = close == text.npos || close < i ? text.size() : close + 1;
      quoted = true;
      break;
    }
    if (!quoted) out.push_back(text[i++]);
  }
  return out;
}

Error unknown_variant(std::string_view found, const std::vector<std::string_view>& expected) {
  std::string text = "unknown variant `" + std::string(found) + "`, expected ";
  if (expected.empty()) return Error(text + "nothing");
  if (expected.size() == 1) return Error(text + "`" + std::string(expected[0]) + "`");
  if (expected.size() == 2)
    return Error(text + "`" + std::string(expected[0]) + "` or `" + std::string(expected[1]) + "`");
  text += "one of ";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i) text += ", ";
    text += "`" + std::string(expected[i]) + "`";
  }
  return Error(text);
}

Value from_f32(float f) {
  if (!std::isfinite(f)) return nullptr;
  // The shortest decimal that reads back as this float, held as the double
  // nearest to it, so the writer prints the same digits.
  std::array<char, 32> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), f);
  *end = '\0';
  return std::strtod(buf.data(), nullptr);
}

Value from_f64(double d) {
  if (!std::isfinite(d)) return nullptr;
  return d;
}

}  // namespace quorvane::json
