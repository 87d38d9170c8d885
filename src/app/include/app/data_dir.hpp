#pragma once
// Where the program keeps its data: $XDG_DATA_HOME/com.quorvane (by default
// ~/.local/share/com.quorvane); start-up may choose an override.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace quorvane::app {

inline constexpr std::string_view kAppIdentifier = "com.quorvane";

// Reads an environment variable; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;
EnvLookup process_env();

// The per-user data base folder ($XDG_DATA_HOME, else ~/.local/share), or
// an error when neither it nor a home folder is known.
Result<std::filesystem::path> data_home(const EnvLookup& env);

// The user's home folder: $HOME, else the password database's entry.
std::optional<std::filesystem::path> home_dir(const EnvLookup& env);

}  // namespace quorvane::app
