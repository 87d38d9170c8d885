#pragma once
// The program's own child processes end with it: the web view's processes
// and the panes' shells are not left writing into its folders after it has
// gone. Programs it opened for the user (a browser for a link) are theirs
// and stay.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace quorvane::shell {

struct ChildProcess {
  pid_t pid = 0;
  pid_t session = 0;
  int tty = 0;      // the controlling terminal's device number, 0 without one
  std::string exe;  // the file the process runs
};

enum class ChildKind {
  kWebView,  // one of WebKit's processes: SIGTERM
  kShell,    // leads its own session on a pseudo-terminal (a pane): SIGHUP,
             // as closing the terminal does, which the shell passes to its jobs
  kOther,    // left alone
};

ChildKind classify(const ChildProcess& child);

// The living (not yet exited) direct children of `parent`.
std::vector<ChildProcess> living_children(pid_t parent);

// Signals each web-view and shell child, waits up to `grace` for them to
// have exited, then kills what is left of them and waits a little more.
// Children are not reaped: whoever watches them still can.
void end_children(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

}  // namespace quorvane::shell
