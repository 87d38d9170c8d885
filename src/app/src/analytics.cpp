/*
 * Sends usage events to a capture endpoint over HTTP, without letting a failure reach the caller.
 * The caller reads the consent with telemetry_consent and hands it to capture, which has
 * prepare_capture build the whole request on the calling thread and leaves only the blocking
 * send_capture to the pool. The two halves can also be called apart, when the caller wants its own
 * thread and timeout.
 */
#include "app/analytics.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include "log/log.hpp"
#include "runtime/pools.hpp"
#include "runtime/utf8.hpp"

#ifndef QUORVANE_ANALYTICS_KEY
// Used only where the build defines no key of its own; POSTHOG_KEY can still supply one at run
// time.
#define QUORVANE_ANALYTICS_KEY ""
#endif
#ifndef QUORVANE_ANALYTICS_HOST
#define QUORVANE_ANALYTICS_HOST ""
#endif

namespace quorvane::app {
namespace {

// Set and valid UTF-8, or nothing.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  std::string text(v);
  // The lossy conversion alters only broken UTF-8, so text that comes back unchanged was valid.
  if (runtime::lossy_utf8(text) != text) return std::nullopt;
  return text;
}

// libcurl takes a count other than the one it offered as a write error, so the full size is
// reported. Without a callback the response would go to standard output.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

std::string telemetry_api_key() {
  auto key = env_text("POSTHOG_KEY");
  // An empty variable counts as unset here and the build's key is used.
  if (key && !key->empty()) return *key;
  return QUORVANE_ANALYTICS_KEY;
}

std::string telemetry_host() {
  // Unlike the key, a variable that is set but empty still replaces the build's host.
  if (auto host = env_text("POSTHOG_HOST")) return *host;
  return QUORVANE_ANALYTICS_HOST;
}

// Does not report errors: a lock or a read that fails gives a default Consent.
Consent telemetry_consent(runtime::Guarded<db::Database>& db) {
  // Locking from the thread that holds the lock would never return.
  if (db.held_by_current_thread()) return {};
  auto guard = db.lock();
  if (!guard) return {};
  auto row = (*guard)->get_settings();
  if (!row) return {};
  Consent c;
  // A setting that was never stored counts as 0, so telemetry is off until it is turned on.
  c.enabled = row->telemetry_enabled.value_or(0) != 0;
  c.distinct_id = row->anonymous_id.value_or("");
  return c;
}

nlohmann::json build_capture_payload(std::string api_key, std::string distinct_id,
                                     std::string event, nlohmann::json properties) {
  // Properties that are not an object go through unchanged, as they cannot take named members. In
  // an object, these two replace values the caller gave under the same names.
  if (properties.is_object()) {
    properties["$geoip_disable"] = true;
    properties["source"] = "backend";
  }
  nlohmann::json payload = nlohmann::json::object();
  payload["api_key"] = std::move(api_key);
  payload["distinct_id"] = std::move(distinct_id);
  payload["event"] = std::move(event);
  payload["properties"] = std::move(properties);
  return payload;
}

std::optional<CaptureRequest> prepare_capture(bool enabled, std::string distinct_id,
                                              std::string event, nlohmann::json properties) {
  auto key = telemetry_api_key();
  if (!enabled || key.empty() || distinct_id.empty()) return std::nullopt;
  auto payload = build_capture_payload(std::move(key), std::move(distinct_id), std::move(event),
                                       std::move(properties));
  // Replacement characters keep a property with broken UTF-8 from failing
  // the whole capture.
  return CaptureRequest{telemetry_host() + "/capture/",
                        payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

void capture(bool enabled, std::string distinct_id, std::string event, nlohmann::json properties) {
  auto request =
      prepare_capture(enabled, std::move(distinct_id), std::move(event), std::move(properties));
  if (!request) return;
  // The task owns its request, so nothing of the caller's has to outlive this call.
  runtime::blocking_pool()->spawn([r = std::move(*request)] { send_capture(r); });
}

void send_capture(const CaptureRequest& request, std::chrono::milliseconds timeout) {
  static std::once_flag init;
  // Captures may run on several threads at once, and libcurl's global set-up should happen once,
  // before the first handle.
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  // Bodies over 1 KiB would otherwise wait for a "100 Continue".
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its timeouts, which does not suit a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // libcurl keeps this pointer and does not copy the body; the request outlives the transfer
  // because the call below blocks.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(kCaptureConnectTimeout).count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
  const CURLcode rc = curl_easy_perform(curl);
  // An HTTP error status still gives CURLE_OK, so only transport failures are logged.
  if (rc != CURLE_OK)
    log::get("quorvane_lib::analytics")
        .debug("[analytics] capture failed (ignored): {}", curl_easy_strerror(rc));
  // The handle refers to the list during the transfer, so it is freed only afterwards.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}

}  // namespace quorvane::app
