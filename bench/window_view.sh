#!/usr/bin/env bash
# The View of large HTML files in the program's real window, under a virtual
# display and a private session bus (arguments from bench/run are ignored).
set -euo pipefail
e2e="@QUORVANE_E2E_DIR@"
"$e2e/../../../../scripts/node-deps" "$e2e"
exec dbus-run-session -- "$e2e/../../../../scripts/with-display" node "@QUORVANE_WINDOW_VIEW_BENCH@" "@QUORVANE_PROGRAM@" 2> >(grep -v -e dbus-daemon -e SpiRegistry -e WebVTT -e GStreamer -e quorvane_lib >&2)
