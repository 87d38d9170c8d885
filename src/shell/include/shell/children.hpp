#pragma once
// The program's own child processes (the web view's processes, the panes'
// shells) end with it: nothing it started is left writing into its folders
// after it has gone.

#include <sys/types.h>

#include <chrono>
#include <vector>

namespace quorvane::shell {

// The living (not yet exited) direct children of `parent`.
std::vector<pid_t> living_children(pid_t parent);

// Sends each direct child SIGTERM and SIGHUP (what a closed terminal sends
// its shell, so a shell ends and passes it on to its jobs as usual), waits
// up to `grace` for all to have exited, then kills what is left and waits
// a little more. Children are not reaped: whoever watches them still can.
void end_children(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

}  // namespace quorvane::shell
