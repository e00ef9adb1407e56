#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from a clean copy of the tree, checks it with lintian,
# installs it with apt-get, checks the installed programs and files, and removes it.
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
cleanup() {
    if [ "$installed" = 1 ]; then
        "${sudo_cmd[@]}" apt-get remove -y -qq vemora >/dev/null || true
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

echo "-- dpkg-buildpackage -us -uc -b"
(cd "$work/vemora" && dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1 || {
    tail -n 60 "$work/build.log"
    echo "check-package: dpkg-buildpackage failed" >&2
    exit 1
}
deb=$(ls "$work"/vemora_*.deb)
echo "built $(basename "$deb")"

echo "-- contents"
dpkg-deb -c "$deb" | awk '{print $6}' | tee "$work/contents" | grep -E 'bin/|\.desktop$|metainfo|man1|doc/vemora/README'
if grep -E 'test_|bench_|fuzz_|vemora-screenshot' "$work/contents"; then
    echo "check-package: tests, benchmarks or fuzz targets in the package" >&2
    exit 1
fi

echo "-- lintian"
lintian --fail-on error "$deb" || {
    echo "check-package: lintian reports errors" >&2
    exit 1
}

echo "-- apt-get install ./$(basename "$deb")"
(cd "$work" && "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq "./$(basename "$deb")") >/dev/null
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

echo "-- apt-get remove vemora"
"${sudo_cmd[@]}" apt-get remove -y -qq vemora >/dev/null
installed=0
[ ! -e /usr/bin/vemora ]
echo "check-package: the package builds, installs, checks out and removes cleanly"
