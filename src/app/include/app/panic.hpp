#pragma once
// Unrecoverable errors of the native side: our own panic() routine and the
// terminate handler for exceptions nothing caught. Both report
// "backend_panic" with the place it happened (file:line only; no message,
// no thread), when the user consented, and then let the usual report and
// abort happen.
//
// The report waits for its request at most kPanicReportWait, on a thread of
// its own, so a dying process still gets it out. It never waits for the
// database lock when the failing thread holds it (consent then counts as not
// given), and a panic while reporting goes straight to the abort.

#include <chrono>
#include <memory>
#include <source_location>
#include <string_view>

#include "db/database.hpp"

namespace quorvane::app {

inline constexpr std::chrono::seconds kPanicReportWait{2};

// Logs `message` with its place, reports it, aborts.
[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

// Once the database is open: from then on panics and uncaught exceptions
// are reported. The terminate handler found here runs after each report.
void install_panic_hook(db::SharedDatabase db);

}  // namespace quorvane::app
