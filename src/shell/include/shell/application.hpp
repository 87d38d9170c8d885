#pragma once
// The program's window: GTK 3 and WebKitGTK 4.1. run_application() builds
// the application context, window "main" with the embedded interface, the
// script bridge, the plugins and the tray, then runs the main loop. It
// returns only the process's exit status; most exits end the process from
// inside the loop.
//
// Command line: `--automation` lets WebKitWebDriver drive the window (the
// end-to-end tests); `--report-first-ping` (the start-up benchmark) prints
// a line once the page's first call is answered and another once a ping
// made after the main screen is drawn is answered; nothing else is read. A
// second launch hands over to the running instance over the session bus
// and ends.

namespace quorvane::shell {

int run_application(int argc, char** argv);

}  // namespace quorvane::shell
