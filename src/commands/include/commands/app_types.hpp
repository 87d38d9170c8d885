#pragma once
// Records of the application core that cross the command boundary: the
// offered update and the analytics configuration.

#include <optional>
#include <string>

#include "json/json.hpp"

namespace quorvane::commands {

struct UpdateInfo {
  std::string version;
  std::optional<std::string> notes;
};

// Shared by the interface's analytics client and the native capture; an
// empty api_key means analytics are off for this build.
struct TelemetryConfig {
  std::string distinct_id;
  bool enabled = false;
  bool decided = false;
  std::string host;
  std::string api_key;
};

}  // namespace quorvane::commands

namespace quorvane::json {

template <>
struct Record<commands::UpdateInfo> {
  using T = commands::UpdateInfo;
  static constexpr std::string_view name = "UpdateInfo";
  static constexpr auto fields =
      std::tuple{Field{"version", &T::version}, Field{"notes", &T::notes}};
};

template <>
struct Record<commands::TelemetryConfig> {
  using T = commands::TelemetryConfig;
  static constexpr std::string_view name = "TelemetryConfig";
  static constexpr auto fields = std::tuple{
      Field{"distinct_id", &T::distinct_id}, Field{"enabled", &T::enabled},
      Field{"decided", &T::decided}, Field{"host", &T::host}, Field{"api_key", &T::api_key}};
};

}  // namespace quorvane::json
