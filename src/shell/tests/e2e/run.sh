#!/usr/bin/env bash
# An end-to-end test of the window: run.sh TEST.mjs PROGRAM OUT_DIR
# Runs the test under a virtual display and a private session bus. The
# display keeps its framebuffer in a file (QUORVANE_E2E_SCREEN), so a test
# can read what the screen shows from outside the program.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
test=$1
program=$(realpath "$2")
out=$(mkdir -p "$3" && realpath "$3")
"$here/../../../../scripts/node-deps" "$here"
screen=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-screen-XXXXXX")
trap 'rm -rf "$screen"' EXIT
export QUORVANE_E2E_SCREEN=$screen/Xvfb_screen0
dbus-run-session -- "$here/../../../../scripts/with-display" --fbdir "$screen" node "$here/$test" "$program" "$out" "${@:4}"
