#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command against a private headless Wayland compositor (weston's headless backend),
# with the wayland platform, a private XDG_RUNTIME_DIR and temporary XDG folders. No DISPLAY
# reaches the command, so nothing falls back on X. The compositor (stopped by its PID) and
# the folders go when the command ends.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
command -v weston >/dev/null || { echo "weston is missing: bash scripts/install-deps.sh" >&2; exit 1; }

scratch=$(mktemp -d)
weston_pid=
cleanup() {
    [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

mkdir -p "$scratch/config" "$scratch/data" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export XDG_RUNTIME_DIR="$scratch/runtime"
socket=wayland-vemora
# --idle-time=0: the desktop shell would otherwise lock the screen after five minutes.
weston --backend=headless-backend.so --no-config --idle-time=0 --socket="$socket" \
    --width=1280 --height=1024 >"$scratch/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 200); do
    [ -S "$XDG_RUNTIME_DIR/$socket" ] && break
    kill -0 "$weston_pid" 2>/dev/null || break
    sleep 0.1
done
if [ ! -S "$XDG_RUNTIME_DIR/$socket" ]; then
    echo "weston did not start:" >&2
    cat "$scratch/weston.log" >&2
    exit 1
fi

unset DISPLAY
# Headless weston has no seat: Qt 6.4's Wayland text input would ask the missing seat at the
# first key a test sends and crash, so the keys go through the compose input method.
export WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland XDG_SESSION_TYPE=wayland QT_IM_MODULE=compose
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
"$@"
