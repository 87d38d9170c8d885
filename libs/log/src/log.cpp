/*
 * Routes log lines from named loggers through one shared fan-out sink to stderr and to files added
 * later. The registry holds the sinks, the loggers and the current level; get() creates loggers
 * from it, while init_file(), set_level() and set_console() change it under the same mutex.
 * Because loggers hold the fan-out and not the single sinks, the order of get() and init_file()
 * does not matter.
 */
#include "log/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <vector>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace quorvane::log {
namespace {

std::unique_ptr<spdlog::formatter> utc_pattern(const char* pattern) {
  return std::make_unique<spdlog::pattern_formatter>(pattern, spdlog::pattern_time_type::utc);
}

struct Registry {
  // Guards the maps and `level`. Writing a line does not take it; the _mt sinks lock for
  // themselves.
  std::mutex m;
  // Every logger writes to this one sink; sinks are added to it later, so
  // loggers made before init_file() still reach the file afterwards.
  std::shared_ptr<spdlog::sinks::dist_sink_mt> fanout = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::shared_ptr<spdlog::sinks::sink> console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  std::map<std::string, std::shared_ptr<spdlog::sinks::sink>, std::less<>> files;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  spdlog::level::level_enum level =
      kDefaultLevel == Level::kInfo ? spdlog::level::info : spdlog::level::debug;

  Registry() {
    // %^ and %$ bound the coloured part, here the level alone. The file pattern below has no
    // colour marks.
    console->set_formatter(utc_pattern("%Y-%m-%dT%H:%M:%S.%eZ %^%l%$ %n: %v"));
    fanout->add_sink(console);
  }
};

Registry& registry() {
  static auto* r = new Registry();  // never destroyed: threads may log during exit
  return *r;
}

spdlog::level::level_enum to_spdlog(Level l) {
  switch (l) {
    case Level::kTrace: return spdlog::level::trace;
    case Level::kDebug: return spdlog::level::debug;
    case Level::kInfo: return spdlog::level::info;
    case Level::kWarn: return spdlog::level::warn;
    case Level::kError: return spdlog::level::err;
  }
  return spdlog::level::debug;
}

}  // namespace

spdlog::logger& get(std::string_view target) {
  auto& r = registry();
  std::lock_guard lk(r.m);
  if (auto it = r.loggers.find(target); it != r.loggers.end()) return *it->second;
  auto logger = std::make_shared<spdlog::logger>(std::string(target), r.fanout);
  // set_level() reaches existing loggers only, so a new one has to take the current level here.
  logger->set_level(r.level);
  // Warnings and errors reach the file at once; lower levels may stay buffered until flush().
  logger->flush_on(spdlog::level::warn);
  auto& ref = *logger;
  r.loggers.emplace(std::string(target), std::move(logger));
  return ref;
}

Result<void> init_file(const std::filesystem::path& dir, std::string_view name) {
  auto& r = registry();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("Failed to create log folder: " + ec.message());
  ::chmod(dir.c_str(), 0700);
  const auto path = (dir / name).string();
  std::lock_guard lk(r.m);
  // A second sink on the same path would write each line twice. Paths are compared as text, so two
  // spellings of one file count as different.
  if (r.files.count(path)) return {};
  try {
    // One kept backup: the current file rolls over before it would pass the limit.
    // Every open, the first and each after a roll-over: private to the user,
    // and not inherited by the programs the application starts.
    spdlog::file_event_handlers events;
    events.after_open = [](const spdlog::filename_t&, std::FILE* file) {
      const int fd = ::fileno(file);
      ::fchmod(fd, 0600);
      ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    };
    // 1 is the number of backups: "test.log" rolls over to "test.1.log". false keeps an existing
    // file and appends to it instead of rolling over on open.
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, kMaxFileBytes, 1, false, events);
    sink->set_formatter(utc_pattern("%Y-%m-%dT%H:%M:%S.%eZ %l %n: %v"));
    r.fanout->add_sink(sink);
    r.files.emplace(path, sink);
  } catch (const spdlog::spdlog_ex& e) {
    return fail(std::string("Failed to open log file: ") + e.what());
  }
  return {};
}

void set_level(Level level) {
  auto& r = registry();
  std::lock_guard lk(r.m);
  r.level = to_spdlog(level);
  for (auto& [name, logger] : r.loggers) logger->set_level(r.level);
}

void set_console(bool enabled) {
  auto& r = registry();
  std::lock_guard lk(r.m);
  // Only this sink's level changes, so files go on receiving lines while the console is off.
  r.console->set_level(enabled ? spdlog::level::trace : spdlog::level::off);
}

void flush() {
  auto& r = registry();
  std::lock_guard lk(r.m);
  r.fanout->flush();
}

}  // namespace quorvane::log
