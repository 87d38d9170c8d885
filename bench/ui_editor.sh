#!/usr/bin/env bash
# The code editor benchmarks: headless Chromium against the headless host.
set -euo pipefail
"@QUORVANE_UI_DIR@/scripts/ensure-deps"
exec node "@QUORVANE_UI_EDITOR_BENCH@" "@QUORVANE_HOST@"
