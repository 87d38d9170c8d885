#!/usr/bin/env bash
# Window tests started at the same moment each get a display of their own,
# served while the command runs, and the command's status comes back.
#   with_display_test.sh WITH_DISPLAY
set -euo pipefail
with_display=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Each run names its display and whether its server's socket is there, and
# holds the display a moment so the runs overlap.
probe='n=${DISPLAY#:}; [ -S /tmp/.X11-unix/X$n ] && echo "$n" >"$0"; sleep 1'
runs=12
for i in $(seq "$runs"); do
  "$with_display" sh -c "$probe" "$dir/$i" &
done
wait
seen=$(cat "$dir"/* | sort -u | wc -l)
if [ "$(ls "$dir" | wc -l)" -ne "$runs" ] || [ "$seen" -ne "$runs" ]; then
  echo "with-display: $runs runs at once got displays: $(cat "$dir"/* | tr '\n' ' ')"
  exit 1
fi
status=0
"$with_display" sh -c 'exit 7' || status=$?
[ "$status" -eq 7 ] || { echo "with-display: the command's status 7 came back as $status"; exit 1; }
echo "with-display: $runs displays of their own"
