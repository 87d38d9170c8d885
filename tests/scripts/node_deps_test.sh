#!/usr/bin/env bash
# Window tests started at the same moment all ask node-deps for one folder:
# npm must run once, not once each into the same node_modules.
#   node_deps_test.sh NODE_DEPS
set -euo pipefail
node_deps=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/bin" "$dir/pkg"
echo '{}' >"$dir/pkg/package-lock.json"
# A slow stand-in npm that counts its runs and leaves the stamp a real one leaves.
cat >"$dir/bin/npm" <<'NPM'
#!/usr/bin/env bash
echo run >>"$COUNT"
sleep 0.5
mkdir -p node_modules && echo '{}' >node_modules/.package-lock.json
NPM
chmod +x "$dir/bin/npm"
for _ in 1 2 3 4 5 6; do
  PATH="$dir/bin:$PATH" COUNT="$dir/count" "$node_deps" "$dir/pkg" &
done
wait
runs=$(wc -l <"$dir/count")
[ "$runs" -eq 1 ] || { echo "node-deps: six callers at once ran npm $runs times"; exit 1; }
touch "$dir/pkg/package-lock.json"
PATH="$dir/bin:$PATH" COUNT="$dir/count" "$node_deps" "$dir/pkg"
[ "$(wc -l <"$dir/count")" -eq 2 ] || { echo "node-deps: a newer lock file did not reinstall"; exit 1; }
echo "node-deps: one install for six callers"
