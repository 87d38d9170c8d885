#pragma once
// One logging facade. Each module logs under its own target
// ("quorvane_lib::commands::terminal"); messages start with their area tag
// ("[setup] ...", "[sender] ..."). Lines go to the console and, once
// init_file() has run, to a log file that never grows past kMaxFileBytes.
//
// Never log secrets (keys, tokens, codes, callback URLs), typed input or
// command text.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

#include "runtime/result.hpp"

namespace quorvane::log {

inline constexpr std::size_t kMaxFileBytes = 40000;

enum class Level { kTrace, kDebug, kInfo, kWarn, kError };

// The logger of `target`, made on first use. Thread-safe; the reference
// stays valid for the life of the process.
spdlog::logger& get(std::string_view target);

// Adds the file sink `dir/name` (the folder is created 0700). Lines written
// before this call reach the console only. Idempotent per path.
[[nodiscard]] Result<void> init_file(const std::filesystem::path& dir, std::string_view name = "quorvane.log");

// Lowest level written by default: Info in a release build, which a user
// runs, Debug in the others.
#ifdef NDEBUG
inline constexpr Level kDefaultLevel = Level::kInfo;
#else
inline constexpr Level kDefaultLevel = Level::kDebug;
#endif

// Lowest level written; kDefaultLevel until set. Trace lines are dropped.
void set_level(Level level);

// Console output on or off (the headless host keeps stdout for its protocol,
// so it logs to stderr; tests may silence it).
void set_console(bool enabled);

// Writes buffered lines to the file.
void flush();

}  // namespace quorvane::log
