/*
 * Handles the end of the process after a fatal error, reached either by a call to panic or through
 * the terminate handler that install_panic_hook sets. Both try to send one telemetry report with
 * the location, using the database given at installation for the user's consent, and then end in
 * an abort.
 */
#include "app/panic.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "app/analytics.hpp"
#include "log/log.hpp"

namespace quorvane::app {
namespace {

// Guards hook_db and previous_handler.
std::mutex hook_mutex;
db::SharedDatabase hook_db;
std::terminate_handler previous_handler = nullptr;
std::atomic<bool> reporting{false};

// Sends the report on its own thread and waits a bounded time for it.
void report(const std::string& location) {
  // The flag is never cleared, so a process makes at most one attempt.
  if (reporting.exchange(true)) return;  // a panic inside the report
  db::SharedDatabase db;
  {
    // The failing thread may itself hold this mutex, so waiting could hang; the report is given up
    // instead.
    std::unique_lock lock(hook_mutex, std::try_to_lock);
    if (!lock) return;
    db = hook_db;
  }
  if (!db) return;
  auto consent = telemetry_consent(*db);
  auto request = prepare_capture(consent.enabled, std::move(consent.distinct_id), "backend_panic",
                                 nlohmann::json{{"location", location}});
  if (!request) return;
  struct Done {
    std::mutex m;
    std::condition_variable cv;
    bool sent = false;
  };
  // Shared with the detached thread, which may still be running when the wait below gives up.
  auto done = std::make_shared<Done>();
  std::thread([done, r = std::move(*request)] {
    send_capture(r, kPanicReportWait);
    std::lock_guard lock(done->m);
    done->sent = true;
    done->cv.notify_all();
  }).detach();
  std::unique_lock lock(done->m);
  // The extra half second lets a send that uses its whole time still finish. The predicate covers
  // a send that is done before the wait begins.
  done->cv.wait_for(lock, kPanicReportWait + std::chrono::milliseconds(500),
                    [&] { return done->sent; });
}

[[noreturn]] void on_terminate() {
  report("<uncaught exception>:0");
  std::terminate_handler previous;
  {
    std::unique_lock lock(hook_mutex, std::try_to_lock);
    previous = lock ? previous_handler : nullptr;
  }
  if (previous != nullptr) previous();
  // Reached when there is no earlier handler or it returns, since a terminate handler must not
  // return.
  std::abort();
}

}  // namespace

void panic(std::string_view message, std::source_location where) {
  const std::string location = std::string(where.file_name()) + ":" + std::to_string(where.line());
  // Standard error first: the log's sinks may be what failed.
  std::fprintf(stderr, "[panic] %.*s at %s\n", static_cast<int>(message.size()), message.data(),
               location.c_str());
  std::fflush(stderr);
  log::get("quorvane_lib").critical("[panic] {} at {}", message, location);
  log::flush();
  report(location);
  // Abort does not go through the terminate handler, so on_terminate is not run as well.
  std::abort();
}

void install_panic_hook(db::SharedDatabase db) {
  std::lock_guard lock(hook_mutex);
  hook_db = std::move(db);
  auto previous = std::set_terminate(&on_terminate);
  // On a second call the handler returned is on_terminate itself; keeping it would make it call
  // itself without end.
  if (previous != &on_terminate) previous_handler = previous;
}

}  // namespace quorvane::app
