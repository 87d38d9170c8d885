#pragma once
// Product analytics: the key and host, the consent read and the capture.
//
// Nothing is sent unless the user granted consent, a project key is
// configured and the install has an anonymous id. The key and host come from
// POSTHOG_KEY / POSTHOG_HOST, else from the build's settings
// (QUORVANE_ANALYTICS_KEY / QUORVANE_ANALYTICS_HOST), both empty by default,
// so a build without them sends nothing. Captures are fire and forget: the
// request runs on the blocking pool, bounded in time, and is never retried.

#include <chrono>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "db/database.hpp"

namespace quorvane::app {

// Limits of one capture request: a stalled service never holds a thread long.
inline constexpr std::chrono::seconds kCaptureConnectTimeout{5};
inline constexpr std::chrono::seconds kCaptureTimeout{10};

[[nodiscard]] std::string telemetry_api_key();
[[nodiscard]] std::string telemetry_host();

struct Consent {
  bool enabled = false;
  std::string distinct_id;
};

// Consent as stored: any non-zero telemetry_enabled counts as granted. A
// poisoned lock, a failed read, or a lock held by this very thread (a crash
// inside a database call) count as not given. Never creates the id.
[[nodiscard]] Consent telemetry_consent(runtime::Guarded<db::Database>& db);

// The payload with its keys sorted (nlohmann::json keeps them so). Object
// properties get "$geoip_disable": true and "source": "backend".
[[nodiscard]] nlohmann::json build_capture_payload(std::string api_key, std::string distinct_id,
                                                   std::string event, nlohmann::json properties);

// One POST of `payload` to the capture URL, or nothing when analytics is off.
struct CaptureRequest {
  std::string url;
  std::string body;
};
[[nodiscard]] std::optional<CaptureRequest> prepare_capture(bool enabled, std::string distinct_id,
                                                            std::string event,
                                                            nlohmann::json properties);

// Never fails and never waits for the network.
void capture(bool enabled, std::string distinct_id, std::string event, nlohmann::json properties);

// Posts one payload and discards the answer; a failure is one debug line.
// Blocks for at most `timeout`.
void send_capture(const CaptureRequest& request,
                  std::chrono::milliseconds timeout = kCaptureTimeout);

}  // namespace quorvane::app
