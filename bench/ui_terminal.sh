#!/usr/bin/env bash
# The terminal pane's benchmarks: headless Chromium against the headless host.
set -euo pipefail
"@QUORVANE_UI_DIR@/scripts/ensure-deps"
exec node "@QUORVANE_UI_TERMINAL_BENCH@" "@QUORVANE_HOST@"
