#!/usr/bin/env bash
# The terminal panes in the real window: run-panes.sh PROGRAM OUT_DIR
# Runs panes.test.mjs under a virtual display and a private session bus.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "$1")
out=$(mkdir -p "$2" && realpath "$2")
[ -d "$here/node_modules" ] || (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" node "$here/panes.test.mjs" "$program" "$out"
