#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The share of a core that Vemora's window and a widely used Qt serial terminal (CuteCom,
# as installed: its default display) each take while the sensor model streams at the 57600-baud line
# rate, in rounds taken in turn on one X display. Printed, never asserted. Both run as
# whole programs, each on a pseudo-terminal of its own; the terminal gets the modem-line
# shim (libbench_modem_shim.so), since it closes a port whose modem lines it cannot read.
# Needs cutecom and xdotool (apt-get install cutecom xdotool); not part of the tests.
# Usage: bash tests/with-xvfb.sh bash bench/window/terminal-line.sh BUILD_DIR [SECONDS] [ROUNDS]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [SECONDS] [ROUNDS]" >&2; exit 2; }
build=$(cd "$1" && pwd)
seconds=${2:-20}
rounds=${3:-3}
[ -n "${DISPLAY:-}" ] || { echo "$0: no X display; run it under tests/with-xvfb.sh" >&2; exit 2; }
for tool in cutecom xdotool; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is missing (apt-get install cutecom xdotool)" >&2; exit 2; }
done
sensor=$build/sensor/vemora-sensor
vemora=$build/app/vemora
shim=$build/bench/window/libbench_modem_shim.so
for file in "$sensor" "$vemora" "$shim"; do
    [ -e "$file" ] || { echo "$0: $file is missing; build with -DVEMORA_BENCH=ON" >&2; exit 2; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The sensor model at the line rate (ten bits a byte, five bytes a frame); its path on fd 3.
start_sensor() {
    exec 3< <(exec "$sensor" --rate 1152 --autostart --drift 5 2>>"$scratch/sensor.log")
    sensor_pid=$!
    read -r -t 10 -u 3 pty
}

# CPU nanoseconds of each of a process's threads, "tid ns" a line.
cpu_ns() {
    local task
    for task in /proc/"$1"/task/*; do
        echo "${task##*/} $(cut -d' ' -f1 "$task/schedstat" 2>/dev/null || echo 0)"
    done
}

# Percent of one core the process takes over $seconds, once it has had the line a while.
# Each thread counts against its own start, so one that ends meanwhile takes only itself out.
share() {
    sleep 3
    local before after
    before=$(cpu_ns "$1")
    sleep "$seconds"
    after=$(cpu_ns "$1")
    awk -v s="$seconds" 'NR == FNR { then[$1] = $2; next } { d += $2 - then[$1] }
        END { printf "%.3f", d / 1e7 / s }' <(echo "$before") <(echo "$after")
}

# Whether process $1 has the device $2 open.
holds() {
    local fd
    for fd in /proc/"$1"/fd/*; do
        [ "$(readlink "$fd" 2>/dev/null)" != "$2" ] || return 0
    done
    return 1
}

stop() {
    kill "$1" "$sensor_pid" 2>/dev/null || true
    wait "$1" "$sensor_pid" 2>/dev/null || true
}

terminal_share() {
    start_sensor
    local config=$scratch/config
    mkdir -p "$config/CuteCom"
    cat >"$config/CuteCom/CuteCom5.conf" <<EOF
[CuteCom]
session=bench

[sessions]
1\\BaudRate=57600
1\\DataBits=8
1\\Device=$pty
1\\FlowControl=0
1\\OpenMode=3
1\\Parity=0
1\\StopBits=1
1\\autoReconnect=false
1\\name=bench
1\\showCtrlCharacters=false
1\\showTimestamp=false
size=1
EOF
    XDG_CONFIG_HOME=$config LD_PRELOAD=$shim cutecom -s bench >"$scratch/cutecom.log" 2>&1 &
    local pid=$!
    # Each round runs in a subshell of its own: its programs go with it, however it ends.
    # shellcheck disable=SC2064  # the pid as it is now: it is local
    trap "stop $pid" EXIT
    local window
    window=$(xdotool search --sync --onlyvisible --name CuteCom | head -1)
    xdotool windowfocus --sync "$window"
    xdotool key --window "$window" alt+o  # its Open button
    sleep 0.5
    holds "$pid" "$pty" || { echo "$0: CuteCom did not open $pty:" >&2; cat "$scratch/cutecom.log" >&2; exit 1; }
    share "$pid"
    stop "$pid"
}

vemora_share() {
    start_sensor
    "$vemora" --port "COM1=$pty" >"$scratch/vemora.log" 2>&1 &
    local pid=$!
    # shellcheck disable=SC2064  # the pid as it is now: it is local
    trap "stop $pid" EXIT
    local waited=0
    until holds "$pid" "$pty"; do
        sleep 0.1
        waited=$((waited + 1))
        [ "$waited" -lt 100 ] || { echo "$0: Vemora did not open $pty:" >&2; cat "$scratch/vemora.log" >&2; exit 1; }
    done
    share "$pid"
    stop "$pid"
}

echo "the 57600-baud line rate, $rounds rounds of $seconds s a side, % of one core"
printf '  %-8s %10s %10s %8s\n' round CuteCom Vemora ratio
ratios=()
for round in $(seq "$rounds"); do
    terminal=$(terminal_share)
    window=$(vemora_share)
    ratio=$(awk -v w="$window" -v t="$terminal" 'BEGIN { printf "%.2f", (t > 0 ? w / t : 0) }')
    ratios+=("$ratio")
    printf '  %-8s %10s %10s %7sx\n' "$round" "$terminal" "$window" "$ratio"
done
median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
echo "  median ratio ${median}x (target at most 0.5x)"
