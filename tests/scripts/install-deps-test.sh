#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/install-deps.sh on a machine where dpkg-query (a fake) reports packages
# missing, run as a user that is not root: with no sudo it prints the exact
# apt-get line and exits 2; with sudo it installs through sudo; with nothing
# missing it does nothing. Run as root, the cases drop to the user "nobody".
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# A copy the user "nobody" can read wherever the tree lies (a clone under /root, say).
script="$work/install-deps.sh"
cp "$(dirname "$0")/../../scripts/install-deps.sh" "$script"
chmod 755 "$script"
bash_path=$(command -v bash)
setpriv_path=$(command -v setpriv)

# Only these commands exist for the script: no sudo unless a case adds one.
mkdir -p "$work/bin" "$work/sudo-bin"
cat > "$work/bin/dpkg-query" <<FAKE
#!$bash_path
# The last argument is the package; the ones in FAKE_MISSING are not installed.
for p in \$FAKE_MISSING; do
    [ "\$p" = "\${!#}" ] && { echo "dpkg-query: no packages found matching \$p" >&2; exit 1; }
done
printf 'install ok installed'
FAKE
cat > "$work/sudo-bin/sudo" <<FAKE
#!$bash_path
echo "sudo \$*" >> "$work/sudo.log"
FAKE
chmod 755 "$work/bin/dpkg-query" "$work/sudo-bin/sudo"
touch "$work/sudo.log"
chmod 666 "$work/sudo.log"

as_user() {  # PATH is the case's own here: only absolute paths
    if [ "$EUID" -eq 0 ]; then
        "$setpriv_path" --reuid=65534 --regid=65534 --clear-groups -- "$bash_path" "$@"
    else
        "$bash_path" "$@"
    fi
}

failures=0
passes=0
check() {  # name, expected status, expected stdout, status, stdout
    if [ "$2" = "$4" ] && [ "$3" = "$5" ]; then
        echo "ok: $1"
        passes=$((passes + 1))
    else
        echo "FAILED: $1: status $4 (want $2), output:"
        printf '%s\n' "$5" | sed 's/^/    /'
        printf 'want:\n    %s\n' "$3"
        failures=$((failures + 1))
    fi
}

out=$(FAKE_MISSING="libgl-dev" PATH="$work/bin" as_user "$script" demo 2>"$work/err")
check "no root, no sudo, one package missing" 2 \
    "apt-get install --no-install-recommends libgl-dev" $? "$out"
grep -q "missing: libgl-dev" "$work/err" || { echo "FAILED: no explanation on stderr"; failures=$((failures + 1)); }

out=$(FAKE_MISSING="cmake lintian" PATH="$work/bin" as_user "$script" package 2>/dev/null)
check "no root, no sudo, two packages missing (and node)" 2 \
    "apt-get install --no-install-recommends cmake lintian nodejs npm" $? "$out"

out=$(FAKE_MISSING="" PATH="$work/bin" as_user "$script" demo 2>&1)
check "nothing missing needs neither root nor sudo" 0 "" $? "$out"

out=$(FAKE_MISSING="xdg-utils" PATH="$work/bin:$work/sudo-bin" as_user "$script" demo 2>&1)
check "no root, with sudo" 0 "" $? "$out"
check "sudo ran apt-get" 0 "sudo apt-get update -qq
sudo apt-get install -y -qq --no-install-recommends xdg-utils" 0 "$(cat "$work/sudo.log")"

out=$(PATH="$work/bin" as_user "$script" nonsense 2>&1)
check "unknown set" 2 "usage: $script [test|demo|package|ward]" $? "$out"

# No node on the PATH here: the ward's set asks for Debian's nodejs and npm.
out=$(FAKE_MISSING="mosquitto" PATH="$work/bin" as_user "$script" ward 2>/dev/null)
check "ward set without node" 2 \
    "apt-get install --no-install-recommends mosquitto nodejs npm" $? "$out"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
