#!/usr/bin/env bash
# Libraries opened on first use (the network library, the tray's indicator)
# must stay out of the needed lists, or every start pays for loading them
# and their dependencies again; and the program's list starts with the
# libraries most symbols resolve to.
#   needed_libraries_test.sh PROGRAM HOST
set -euo pipefail
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
status=0
for binary in "$@"; do
  if late=$(needed "$binary" | grep -E '^lib(curl|ayatana-appindicator)'); then
    echo "$(basename "$binary") links at exec what it opens on first use: $late"
    status=1
  fi
done
# Sanitizer runtimes come first in their builds; the order after them counts.
first=$(needed "$1" | grep -Ev '^lib(asan|ubsan|tsan)\.' | head -7 | tr '\n' ' ')
expected="libc.so.6 libstdc++.so.6 libglib-2.0.so.0 libgobject-2.0.so.0 libgio-2.0.so.0 libwebkit2gtk-4.1.so.0 libgtk-3.so.0 "
if [ "$first" != "$expected" ]; then
  echo "$(basename "$1") needs first: $first"
  echo "expected:          $expected"
  status=1
fi
[ "$status" -eq 0 ] && echo "needed lists: nothing opened on first use, the common libraries first"
exit "$status"
