#pragma once
// The command search path. Only absolute folders count: an empty or relative
// element would mean the current folder, where a cloned repository could put
// a program of its own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::platform {

// The absolute folders of a ":"-separated PATH value, in order.
[[nodiscard]] std::vector<std::string_view> search_folders(std::string_view path_value);

// The first executable regular file called `name` in those folders (a name
// holding "/" or an empty one is never found). Starts no process.
[[nodiscard]] std::optional<std::string> find_program(std::string_view name,
                                                      std::string_view path_value);

}  // namespace quorvane::platform
