#!/usr/bin/env bash
# The window's benchmarks under a virtual display and a private session bus.
set -euo pipefail
exec dbus-run-session -- "@QUORVANE_SOURCE_DIR@/scripts/with-display" node "@QUORVANE_SHELL_BENCH@" "@QUORVANE_PROGRAM@" "@QUORVANE_BARE_VIEW@" 2> >(grep -v -e dbus-daemon -e SpiRegistry >&2)
