#!/usr/bin/env bash
# The file tree and the diff view: headless Chromium against the headless host.
set -euo pipefail
"@QUORVANE_UI_DIR@/scripts/ensure-deps"
exec node "@QUORVANE_UI_FILES_BENCH@" "@QUORVANE_HOST@"
