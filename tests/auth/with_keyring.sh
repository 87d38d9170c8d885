#!/usr/bin/env bash
# Runs a test program against a Secret Service of its own:
#   with_keyring.sh unlocked|absent|no-bus PROGRAM [ARGS...]
# unlocked: a private session bus with gnome-keyring-daemon, unlocked;
# locked: the same with its login keyring locked and no prompt to open it;
# absent: a private session bus without a Secret Service;
# no-bus: no session bus at all.
set -euo pipefail
scenario=$1
shift
tmp=$(mktemp -d /tmp/quorvane-keyring-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp XDG_DATA_HOME=$tmp/data XDG_RUNTIME_DIR=$tmp/run XDG_CONFIG_HOME=$tmp/config
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" && chmod 700 "$XDG_RUNTIME_DIR"
export QUORVANE_KEYRING_SCENARIO=$scenario
case "$scenario" in
  unlocked)
    exec dbus-run-session -- bash -c '
      printf "test-password" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
      exec "$@"' bash "$@" ;;
  locked)
    # A login keyring made with one password and given an entry (the
    # program's "seed" run), then the daemon restarted without the password:
    # the collection stays locked and nobody answers the prompt.
    exec dbus-run-session -- bash -c '
      printf "test-password" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
      QUORVANE_KEYRING_SCENARIO=seed "$@" >/dev/null
      gnome-keyring-daemon --replace --components=secrets --daemonize >/dev/null 2>&1
      exec "$@"' bash "$@" ;;
  absent)
    # An empty service folder: nothing on this bus can start a Secret Service.
    mkdir -p "$tmp/services"
    cat >"$tmp/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$tmp</listen>
  <servicedir>$tmp/services</servicedir>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
    exec dbus-run-session --config-file="$tmp/bus.conf" -- "$@" ;;
  no-bus)
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$tmp/no-such-bus
    unset DISPLAY
    exec "$@" ;;
esac
echo "with_keyring.sh: unknown scenario $scenario" >&2
exit 2
