#!/usr/bin/env bash
# The terminal pane in the program's real window, under a virtual display and
# a private session bus (arguments from bench/run are ignored). The display
# keeps its framebuffer in a file, so what the screen shows is read from
# outside the program.
set -euo pipefail
e2e="@QUORVANE_E2E_DIR@"
"$e2e/../../../../scripts/node-deps" "$e2e"
screen=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-screen-XXXXXX")
trap 'rm -rf "$screen"' EXIT
export QUORVANE_E2E_SCREEN=$screen/Xvfb_screen0
dbus-run-session -- "$e2e/../../../../scripts/with-display" --fbdir "$screen" node "@QUORVANE_WINDOW_TERMINAL_BENCH@" "@QUORVANE_PROGRAM@" 2> >(grep -v -e dbus-daemon -e SpiRegistry -e WebVTT -e GStreamer -e quorvane_lib >&2)
