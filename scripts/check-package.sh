#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages from a clean copy of the tree, checks them with lintian,
# installs them with apt-get, checks the installed programs and files, and removes them.
# vemora-ward: its Mosquitto configuration started on free ports (no systemd here), the
# page served, and a demo box's bed seen on it in Chromium.
# Needs root (or sudo) for the install; tests/run-all.sh runs it as its packaging stage.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
bash scripts/install-deps.sh package

sudo_cmd=()
if [ "$EUID" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "check-package: needs root or sudo to install the package" >&2; exit 2; }
    sudo_cmd=(sudo)
fi

work=$(mktemp -d)
chmod 755 "$work"  # apt reads the .deb as its own user
installed=0
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        "${sudo_cmd[@]}" kill "$pid" 2>/dev/null || true
    done
    if [ "$installed" = 1 ]; then
        "${sudo_cmd[@]}" apt-get purge -y -qq vemora vemora-ward >/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# A clean tree: the tracked (and new, not ignored) files only, no build folders.
mkdir "$work/vemora"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work/vemora/"
else
    cp -a . "$work/vemora/" && rm -rf "$work/vemora"/build* "$work/vemora"/obj-*
fi
# The ward page's MQTT client, as package-lock.json pins it (the build copies its bundle).
npm ci --prefix "$work/vemora/ward" --omit=dev --no-audit --no-fund >/dev/null

echo "-- dpkg-buildpackage -us -uc -b"
(cd "$work/vemora" && dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1 || {
    tail -n 60 "$work/build.log"
    echo "check-package: dpkg-buildpackage failed" >&2
    exit 1
}
deb=$(ls "$work"/vemora_*.deb)
ward_deb=$(ls "$work"/vemora-ward_*.deb)
echo "built $(basename "$deb") $(basename "$ward_deb")"

echo "-- contents"
dpkg-deb -c "$deb" | awk '{print $6}' | tee "$work/contents" | grep -E 'bin/|\.desktop$|metainfo|man1|doc/vemora/README'
dpkg-deb -c "$ward_deb" | awk '{print $6}' | tee -a "$work/contents" | grep -E 'etc/|www/.|man7/.'
if grep -E 'test_|bench_|fuzz_|vemora-screenshot|node_modules|vemora-ward' <(dpkg-deb -c "$deb"); then
    echo "check-package: tests, benchmarks, fuzz targets or the ward page in the vemora package" >&2
    exit 1
fi

echo "-- lintian"
lintian --fail-on error "$deb" "$ward_deb" || {
    echo "check-package: lintian reports errors" >&2
    exit 1
}

echo "-- apt-get install ./$(basename "$deb") ./$(basename "$ward_deb") (with mosquitto)"
(cd "$work" && "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq "./$(basename "$deb")" "./$(basename "$ward_deb")") >/dev/null
installed=1

echo "-- the installed programs and files"
[ "$(command -v vemora)" = /usr/bin/vemora ]
/usr/bin/vemora --version
/usr/bin/vemora-sensor --version
/usr/bin/vemora --list
man -w vemora
man -w vemora-sensor
desktop-file-validate /usr/share/applications/vemora.desktop
appstreamcli validate --no-net /usr/share/metainfo/example.vemora.Vemora.metainfo.xml
for size in 16x16 32x32 48x48 256x256 scalable; do
    ls /usr/share/icons/hicolor/$size/apps/vemora.*
done
test -f /usr/share/doc/vemora/README.md
test -f /usr/share/doc/vemora/copyright
if strings -a /usr/bin/vemora /usr/bin/vemora-sensor | grep -F -e "$work" -e "$src"; then
    echo "check-package: a build path is in the programs" >&2
    exit 1
fi

echo "-- vemora-ward: the installed configuration on free ports, the page, a bed"
man -w 7 vemora-ward
passwd=/etc/mosquitto/vemora-ward.passwd
[ "$(stat -c '%U:%G %a' "$passwd")" = "root:mosquitto 640" ]
free_port() { node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })'; }
mqtt_port=$(free_port)
ws_port=$(free_port)
bed=$(hostname)
"${sudo_cmd[@]}" mosquitto_passwd -b "$passwd" station station-pw
"${sudo_cmd[@]}" mosquitto_passwd -b "$passwd" "$bed" bed-pw
printf 'user %s\ntopic write ward/%s/#\n' "$bed" "$bed" | "${sudo_cmd[@]}" tee -a /etc/mosquitto/vemora-ward.acl >/dev/null
sed -e "s/^listener 1883 /listener $mqtt_port /" -e "s/^listener 9001 /listener $ws_port /" \
    /etc/mosquitto/conf.d/vemora-ward.conf >"$work/ward.conf"
grep -q "^listener $ws_port 127.0.0.1" "$work/ward.conf"
"${sudo_cmd[@]}" mosquitto -c "$work/ward.conf" >"$work/mosquitto.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    curl -sf -o "$work/index.html" "http://127.0.0.1:$ws_port/" && break
    sleep 0.1
done
grep -q '<meta charset="utf-8">' "$work/index.html" || { cat "$work/mosquitto.log"; exit 1; }
curl -sf -o /dev/null "http://127.0.0.1:$ws_port/mqtt.min.js"
VEMORA_MQTT_PASSWORD=bed-pw /usr/bin/vemora --headless --demo --record /dev/null \
    --mqtt "mqtt://$bed@127.0.0.1:$mqtt_port/ward" &
pids+=($!)
[ -d "$src/ward/node_modules/playwright-core" ] || npm ci --prefix "$src/ward" --no-audit --no-fund >/dev/null
node "$src/tests/ward/check-installed.mjs" "http://127.0.0.1:$ws_port/" station station-pw "$bed/COM1"
for pid in "${pids[@]}"; do
    "${sudo_cmd[@]}" kill "$pid" && wait "$pid" || true
done
pids=()

echo "-- apt-get purge vemora vemora-ward"
"${sudo_cmd[@]}" apt-get purge -y -qq vemora vemora-ward >/dev/null
installed=0
[ ! -e /usr/bin/vemora ]
[ ! -e /etc/mosquitto/conf.d/vemora-ward.conf ]
echo "check-package: the package builds, installs, checks out and removes cleanly"
