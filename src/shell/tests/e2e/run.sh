#!/usr/bin/env bash
# An end-to-end test of the window: run.sh TEST.mjs PROGRAM OUT_DIR
# Runs the test under a virtual display and a private session bus.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
test=$1
program=$(realpath "$2")
out=$(mkdir -p "$3" && realpath "$3")
"$here/../../../../scripts/node-deps" "$here"
exec dbus-run-session -- "$here/../../../../scripts/with-display" node "$here/$test" "$program" "$out" "${@:4}"
