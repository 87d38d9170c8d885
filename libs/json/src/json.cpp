#include "json/json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

#include "runtime/string_sum_warnings.hpp"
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

// Builds the tree from the reader's events. nlohmann's own tree builder
// has no depth bound, and its callback form rescans the parent container
// each time an object closes, so parsing there grows with the square of an
// array's objects. Here each open container gathers its members in a frame
// and becomes a value once, when it closes: linear in the text, and an
// ordered object is never copied member by member while it grows.
template <class J>
class TreeBuilder {
 public:
  using String = typename J::string_t;
  using Object = typename J::object_t;

  TreeBuilder(std::size_t max_depth, detail::Repeats* repeats) : max_depth_(max_depth), repeats_(repeats) {}

  bool null() { return put(J(nullptr)); }
  bool boolean(bool b) { return put(J(b)); }
  bool number_integer(typename J::number_integer_t i) { return put(J(i)); }
  bool number_unsigned(typename J::number_unsigned_t u) { return put(J(u)); }
  bool number_float(typename J::number_float_t d, const String& /*text*/) { return put(J(d)); }
  bool string(String& s) { return put(J(std::move(s))); }
  bool binary(typename J::binary_t& b) { return put(J::binary(std::move(b))); }

  bool start_object(std::size_t /*unknown*/) { return open(true); }
  bool start_array(std::size_t /*unknown*/) { return open(false); }

  bool key(String& k) {
    Frame& f = frames_[depth_ - 1];
    const auto found = f.find(k);
    if (found == f.members.size()) {
      f.note(k, found);
      f.members.emplace_back(std::move(k), J());
      f.slot = found;
    } else {
      // A repeated key keeps its first place and its last value. The earlier
      // value lives on until the parse ends: its objects' addresses are keys
      // of the repeat notes and must not be handed to a later object.
      if (std::find(f.repeated.begin(), f.repeated.end(), k) == f.repeated.end()) f.repeated.push_back(k);
      if (repeats_) replaced_.push_back(std::move(f.members[found].second));
      f.slot = found;
    }
    return true;
  }

  bool end_object() {
    Frame& f = frames_[--depth_];
    J value(J::value_t::object);
    auto& object = value.template get_ref<Object&>();
    // Keys are unique by now: an ordered object appends without its own
    // search for the key.
    constexpr bool kAppends = requires(Object& o, String&& k, J&& v) {
      o.reserve(std::size_t{});
      o.emplace_back(std::move(k), std::move(v));
    };
    if constexpr (kAppends) object.reserve(f.members.size());
    for (auto& member : f.members) {
      if constexpr (kAppends)
        object.emplace_back(std::move(member.first), std::move(member.second));
      else
        object.emplace_hint(object.end(), std::move(member.first), std::move(member.second));
    }
    // The object's storage keeps its address from here on: the value that
    // owns it is only moved.
    if (repeats_ && !f.repeated.empty()) (*repeats_)[&object] = std::move(f.repeated);
    f.clear();
    return put(std::move(value));
  }

  bool end_array() {
    Frame& f = frames_[--depth_];
    J value(J::value_t::array);
    value.template get_ref<typename J::array_t&>() = std::move(f.items);
    f.clear();
    return put(std::move(value));
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& e) {
    error_ = library_error(e);
    return false;
  }

  Result<J> finish(bool ok) {
    if (error_) return tl::unexpected(*error_);
    if (!ok) return fail("invalid JSON");
    return std::move(root_);
  }

 private:
  struct Frame {
    bool is_object = false;
    std::vector<J> items;
    std::vector<std::pair<String, J>> members;
    // Key to member index, kept once an object outgrows a linear search.
    std::unordered_map<String, std::size_t> index;
    std::vector<std::string> repeated;
    std::size_t slot = 0;

    static constexpr std::size_t kLinearKeys = 16;

    std::size_t find(const String& k) const {
      if (members.size() <= kLinearKeys) {
        for (std::size_t i = 0; i < members.size(); ++i)
          if (members[i].first == k) return i;
        return members.size();
      }
      const auto it = index.find(k);
      return it == index.end() ? members.size() : it->second;
    }
    void note(const String& k, std::size_t at) {
      if (members.size() < kLinearKeys) return;
      if (index.empty())
        for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
      index.emplace(k, at);
    }
    void clear() {
      // Arrays hand their storage to the value; an object's members are
      // moved out one by one, so their storage serves the next object.
      items = {};
      members.clear();
      index.clear();
      repeated.clear();
      slot = 0;
    }
  };

  bool open(bool is_object) {
    if (depth_ >= max_depth_) {
      error_ = Error(std::string(kDepthError));
      return false;
    }
    if (depth_ == frames_.size()) frames_.emplace_back();
    frames_[depth_++].is_object = is_object;
    return true;
  }

  bool put(J&& value) {
    if (depth_ == 0) {
      root_ = std::move(value);
      return true;
    }
    Frame& f = frames_[depth_ - 1];
    if (f.is_object) f.members[f.slot].second = std::move(value);
    else f.items.push_back(std::move(value));
    return true;
  }

  std::size_t max_depth_;
  detail::Repeats* repeats_;
  std::vector<Frame> frames_;
  std::size_t depth_ = 0;
  J root_;
  std::vector<J> replaced_;
  std::optional<Error> error_;
};

template <class J>
Result<J> parse_tree(std::string_view text, std::size_t max_depth, detail::Repeats* repeats) {
  TreeBuilder<J> builder(max_depth, repeats);
  bool ok = false;
  try {
    ok = J::sax_parse(text.begin(), text.end(), &builder);
  } catch (const nlohmann::json::exception& e) {
    return tl::unexpected(library_error(e));
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
  return builder.finish(ok);
}

thread_local const detail::Repeats* t_refused = nullptr;

}  // namespace

Result<Value> parse(std::string_view text, std::size_t max_depth) {
  return parse_tree<Value>(text, max_depth, nullptr);
}

Result<nlohmann::json> parse_sorted(std::string_view text, std::size_t max_depth) {
  return parse_tree<nlohmann::json>(text, max_depth, nullptr);
}

namespace detail {

Result<Value> parse_noting_repeats(std::string_view text, Repeats& repeats, std::size_t max_depth) {
  return parse_tree<Value>(text, max_depth, &repeats);
}

Result<nlohmann::json> parse_sorted_noting_repeats(std::string_view text, Repeats& repeats,
                                                   std::size_t max_depth) {
  return parse_tree<nlohmann::json>(text, max_depth, &repeats);
}

RefuseRepeats::RefuseRepeats(const Repeats& repeats) : outer_(t_refused) { t_refused = &repeats; }
RefuseRepeats::~RefuseRepeats() { t_refused = outer_; }

const std::vector<std::string>* repeated_keys(const Value& object) {
  return t_refused ? repeats_of(*t_refused, object) : nullptr;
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
    QUORVANE_STRING_SUM_WARNINGS_OFF
    text += "`" + std::string(expected[i]) + "`";
    QUORVANE_STRING_SUM_WARNINGS_ON
  }
  return Error(text);
}

Value from_f32(float f) {
  if (!std::isfinite(f)) return nullptr;
  // The shortest decimal that reads back as this float, held as the double
  // nearest to it, so the writer prints the same digits.
  // Read back with from_chars, which follows no locale: strtod would stop
  // at the '.' once GTK has set a comma-decimal LC_NUMERIC.
  std::array<char, 32> buf{};
  const auto written = std::to_chars(buf.data(), buf.data() + buf.size(), f);
  double d = 0;
  std::from_chars(buf.data(), written.ptr, d);
  return d;
}

Value from_f64(double d) {
  if (!std::isfinite(d)) return nullptr;
  return d;
}

}  // namespace quorvane::json
