#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The ward page with three demo beds: installs what is needed, builds Vemora and the page,
# starts a private Mosquitto with the shipped snippet on 127.0.0.1 (free ports, users made
# here) and three bedside boxes on the sensor model (one steady, one with a fast pulse, one
# that falls silent for a while), then prints the address to open. Ctrl+C ends it all.
#   VEMORA_WARD_PORT=N   the page's port (default: a free one)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
bash scripts/install-deps.sh ward
[ -f ward/node_modules/mqtt/dist/mqtt.min.js ] || npm ci --prefix ward --omit=dev --no-audit --no-fund >/dev/null
cmake -S . -B build -G Ninja -DVEMORA_TESTS=OFF -DVEMORA_BENCH=OFF -DVEMORA_WARD=ON >/dev/null
cmake --build build --target vemora vemora-sensor ward_page

work=$(mktemp -d)
chmod 755 "$work"  # run as root the broker reads it as the user named below
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 0' INT TERM

free_port() { node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })'; }
mqtt_port=$(free_port)
ws_port=${VEMORA_WARD_PORT:-$(free_port)}
host=$(hostname)

: >"$work/passwd"
chmod 600 "$work/passwd"
mosquitto_passwd -b "$work/passwd" station demo
mosquitto_passwd -b "$work/passwd" "$host" demo
{ cat ward/mosquitto/vemora-ward.acl; printf 'user %s\ntopic write ward/%s/#\n' "$host" "$host"; } >"$work/acl"
sed -e "s/^listener 1883 /listener $mqtt_port /" -e "s/^listener 9001 /listener $ws_port /" \
    -e "s#/etc/mosquitto/vemora-ward.passwd#$work/passwd#" -e "s#/etc/mosquitto/vemora-ward.acl#$work/acl#" \
    -e "s#/usr/share/vemora-ward/www#$src/build/ward/www#" ward/mosquitto/vemora-ward.conf >"$work/mosquitto.conf"
printf 'user %s\n' "$(id -un)" >>"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$ws_port") 2>/dev/null && break
    sleep 0.1
done

# Bed 1 on the built-in model (COM1), beds 2 and 3 on vemora-sensor behind a link (COM2, COM3).
url="mqtt://$host@127.0.0.1:$mqtt_port/ward"
export VEMORA_MQTT_PASSWORD=demo
./build/app/vemora --headless --demo --record /dev/null --mqtt "$url" &
pids+=($!)
./build/sensor/vemora-sensor --pulse 128 --drift 2 --seed 7 --link "$work/bed2" >/dev/null &
pids+=($!)
./build/sensor/vemora-sensor --temperature 37.8 --drift 1 --silence-after 20 --silence-for 600 \
    --link "$work/bed3" >/dev/null &
pids+=($!)
for _ in $(seq 50); do
    [ -e "$work/bed2" ] && [ -e "$work/bed3" ] && break
    sleep 0.1
done
./build/app/vemora --headless --port "COM2=$work/bed2" --record /dev/null --mqtt "$url" &
pids+=($!)
./build/app/vemora --headless --port "COM3=$work/bed3" --record /dev/null --mqtt "$url" &
pids+=($!)

echo
echo "The ward page: http://127.0.0.1:$ws_port/   (user station, password demo)"
echo "or at once:    http://127.0.0.1:$ws_port/#user=station&password=demo"
echo "Ctrl+C ends the broker and the three beds."
wait
