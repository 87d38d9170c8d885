#!/usr/bin/env bash
# Inline Ask AI benchmarks: headless Chromium against the headless host signed
# in to a Codex service on loopback, with a Secret Service of its own.
set -euo pipefail
"@QUORVANE_UI_DIR@/scripts/ensure-deps"
exec "@QUORVANE_SOURCE_DIR@/tests/auth/with_keyring.sh" unlocked node "@QUORVANE_UI_ASK_AI_BENCH@" "@QUORVANE_HOST@"
