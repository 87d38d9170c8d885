#!/usr/bin/env bash
# bench/run over a build folder of stand-ins that print their own figures
# (ratios included), and one that fails between them.
#   run_test.sh BENCH_RUN
set -euo pipefail
run=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/benchmarks"

cat >"$dir/benchmarks/a_records" <<'SH'
#!/usr/bin/env bash
echo "a_records/writer  median 10 ns, 4.00x generic JSON"
SH
cat >"$dir/benchmarks/b_window" <<'SH'
#!/usr/bin/env bash
echo "b_window/memory  idle, PSS: 170 MiB"
SH
cat >"$dir/benchmarks/c_broken" <<'SH'
#!/usr/bin/env bash
echo "c_broken/startup cannot start" >&2
exit 3
SH
cat >"$dir/benchmarks/d_window" <<'SH'
#!/usr/bin/env bash
echo "d_window/startup  exec to main screen drawn: median 900 ms"
SH
chmod +x "$dir"/benchmarks/*

status=0
"$run" "$dir" >"$dir/out" 2>"$dir/err" || status=$?
fail() { echo "bench/run: $1"; echo "--- stdout"; cat "$dir/out"; echo "--- stderr"; cat "$dir/err"; exit 1; }
[ "$status" -ne 0 ] || fail "a failed benchmark must fail the run"
grep -q "Traceback" "$dir/out" "$dir/err" && fail "printed a traceback"
grep -qx "a_records/writer  median 10 ns, 4.00x generic JSON" "$dir/out" || fail "the first figure is missing"
grep -qx "b_window/memory  idle, PSS: 170 MiB" "$dir/out" || fail "the window figure is missing"
grep -qx "d_window/startup  exec to main screen drawn: median 900 ms" "$dir/out" ||
  fail "the benchmark after a failed one did not run"
grep -qx "bench: failed: c_broken" "$dir/err" || fail "the failed benchmark is not named"
echo "bench/run: figures and failure reported"
