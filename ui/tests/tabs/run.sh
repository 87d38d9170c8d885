#!/bin/sh
# Builds the tabs test page into ui/test-dist/tabs and runs it in Chromium
# against HOST_PATH. Usage: run.sh HOST_PATH OUTPUT_DIR
set -eu
here=$(dirname "$0")
ui=$here/../..
sh "$ui/scripts/ensure-deps"
(cd "$ui" && npx --no-install vite build --logLevel error --config tests/tabs/vite.config.ts)
exec node "$here/tabs.test.mjs" "$1" "$2"
