#!/usr/bin/env bash
# The window's benchmarks under a virtual display and a private session bus.
set -euo pipefail
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" node "@QUORVANE_SHELL_BENCH@" "@QUORVANE_PROGRAM@" "@QUORVANE_BARE_VIEW@" 2> >(grep -v -e dbus-daemon -e SpiRegistry >&2)
