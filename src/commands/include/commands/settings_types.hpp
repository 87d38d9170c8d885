#pragma once
// Records of the settings commands: terminal presets and the editor state.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"

namespace quorvane::commands {

struct TerminalPreset {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::string command;
  std::string cwd;
  std::map<std::string, std::string> env;
  std::optional<std::string> icon;
  bool auto_apply = false;
};

struct CursorPosition {
  std::uint32_t line = 0;
  std::uint32_t ch = 0;
};

// An open file's unsaved text and the disk text it was edited from.
struct UnsavedBuffer {
  std::string path;
  std::string content;
  std::string original_content;
};

struct EditorStatePayload {
  std::vector<std::string> open_files;
  std::optional<std::string> active_file;
  std::map<std::string, CursorPosition> cursor_positions;
  std::vector<std::string> pinned_files;
  // The dirty buffers' texts, kept outside the page so that a reload or a
  // crash does not lose them. Absent from a save: the kept texts stay as
  // they are; an empty list drops them.
  std::optional<std::vector<UnsavedBuffer>> unsaved_buffers;
};

}  // namespace quorvane::commands

namespace quorvane::json {

template <>
struct Record<commands::TerminalPreset> {
  using T = commands::TerminalPreset;
  static constexpr std::string_view name = "TerminalPreset";
  static constexpr auto fields = std::tuple{Field{"id", &T::id},
                                            Field{"name", &T::name},
                                            Field{"description", &T::description},
                                            Field{"command", &T::command},
                                            Field{"cwd", &T::cwd},
                                            Field{"env", &T::env},
                                            Field{"icon", &T::icon},
                                            Field{"auto_apply", &T::auto_apply}};
};

template <>
struct Record<commands::CursorPosition> {
  using T = commands::CursorPosition;
  static constexpr std::string_view name = "CursorPosition";
  static constexpr auto fields = std::tuple{Field{"line", &T::line}, Field{"ch", &T::ch}};
};

template <>
struct Record<commands::UnsavedBuffer> {
  using T = commands::UnsavedBuffer;
  static constexpr std::string_view name = "UnsavedBuffer";
  static constexpr auto fields = std::tuple{Field{"path", &T::path}, Field{"content", &T::content},
                                            Field{"original_content", &T::original_content}};
};

template <>
struct Record<commands::EditorStatePayload> {
  using T = commands::EditorStatePayload;
  static constexpr std::string_view name = "EditorStatePayload";
  static constexpr auto fields = std::tuple{
      Field{"open_files", &T::open_files}, Field{"active_file", &T::active_file},
      Field{"cursor_positions", &T::cursor_positions}, Field{"pinned_files", &T::pinned_files},
      Field{"unsaved_buffers", &T::unsaved_buffers}};
};

namespace detail {

// The record read and written by its fields, for the codecs below to fall
// back on.
template <class T>
struct ByFields : T {};

// Also accepts the record as an array of its field values in field order.
template <class T>
struct RecordOrTuple {
  static Result<T> decode(const Value& v) {
    constexpr auto count = std::tuple_size_v<std::decay_t<decltype(Record<T>::fields)>>;
    if (!v.is_array()) {
      auto r = Codec<ByFields<T>>::decode(v);
      if (!r) return tl::unexpected(r.error());
      return static_cast<T>(std::move(*r));
    }
    if (v.size() != count)
      return tl::unexpected(Error("invalid length " + std::to_string(v.size()) +
                                  ", expected struct " + std::string(Record<T>::name) + " with " +
                                  std::to_string(count) + " elements"));
    Value object = Value::object();
    std::size_t i = 0;
    std::apply([&](const auto&... field) { ((object[std::string(field.name)] = v[i++]), ...); },
               Record<T>::fields);
    return decode(object);
  }
  static Value encode(const T& value) { return Codec<ByFields<T>>::encode(ByFields<T>{value}); }
};

}  // namespace detail

template <class T>
struct Record<detail::ByFields<T>> {
  static constexpr std::string_view name = Record<T>::name;
  static constexpr auto fields = Record<T>::fields;
};

template <>
struct Codec<commands::TerminalPreset> : detail::RecordOrTuple<commands::TerminalPreset> {};
template <>
struct Codec<commands::CursorPosition> : detail::RecordOrTuple<commands::CursorPosition> {};

}  // namespace quorvane::json
