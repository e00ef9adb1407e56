#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian 12 packages that building, running and testing Vemora need.
# Idempotent: returns at once when everything is already there.
#   install-deps.sh           everything the tests need (tests/run-all.sh)
#   install-deps.sh demo      only what building and running the program needs
#   install-deps.sh package   what building and checking the Debian package needs
#   install-deps.sh ward      the demo's and the ward page's (run-ward-demo.sh)
# As root it installs with apt-get, as another user through sudo; with neither it
# prints the apt-get line to run as root and exits 2.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache
    clang libclang-rt-14-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-base-dev-tools qt6-l10n-tools libgl-dev libxcb1-dev qt6-translations-l10n
    qt6-charts-dev libqt6opengl6-dev
    libudev-dev
    fonts-arphic-uming
    xdg-utils
    xvfb qt6-qpa-plugins
    weston qt6-wayland
    libxtst-dev
    at-spi2-core dbus-daemon
    libmosquitto-dev mosquitto
    chromium
)
demo_packages=(
    build-essential cmake ninja-build pkg-config libudev-dev
    qt6-base-dev qt6-base-dev-tools qt6-l10n-tools libgl-dev libxcb1-dev qt6-translations-l10n
    qt6-charts-dev libqt6opengl6-dev
    fonts-arphic-uming
    xdg-utils
    libmosquitto-dev
)
package_packages=(
    build-essential cmake ninja-build pkgconf dpkg-dev debhelper libudev-dev
    qt6-base-dev qt6-base-dev-tools qt6-l10n-tools libgl-dev libxcb1-dev libmosquitto-dev
    qt6-charts-dev libqt6opengl6-dev
    lintian desktop-file-utils appstream man-db
    mosquitto curl chromium
)

case "${1:-test}" in
    test) ;;
    demo) packages=("${demo_packages[@]}") ;;
    package) packages=("${package_packages[@]}") ;;
    ward) packages=("${demo_packages[@]}" mosquitto) ;;
    *)
        echo "usage: $0 [test|demo|package|ward]" >&2
        exit 2
        ;;
esac

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == *"install ok installed"* ]] || missing+=("$p")
done
# The ward page (its tests, its package, its demo) needs node and npm for `npm ci`: Debian's
# own unless the machine already has them from elsewhere (a nodejs that ships its own npm).
if [ "${1:-test}" != demo ]; then
    command -v node >/dev/null 2>&1 || missing+=(nodejs)
    command -v npm >/dev/null 2>&1 || missing+=(npm)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$EUID" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "These Debian packages are missing: ${missing[*]}" >&2
        echo "Install them as root (su -), then run this again:" >&2
        echo "apt-get install --no-install-recommends ${missing[*]}"
        exit 2
    fi
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
