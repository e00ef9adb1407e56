#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a tracked source file (C++, CMake, shell) lacks the SPDX line at its top:
# the first line, or the second after a "#!" line. Run from anywhere inside the work tree.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "check-spdx: not a git work tree, nothing to check"
    exit 0
fi
bad=0
while IFS= read -r -d '' f; do
    [ -f "$f" ] || continue
    case "$f" in
        *.cpp | *.h | *.js | *.mjs) want='// SPDX-License-Identifier: MIT' ;;
        *CMakeLists.txt | *.cmake | *.sh | .ci/run | debian/rules) want='# SPDX-License-Identifier: MIT' ;;
        *) continue ;;
    esac
    first=$(sed -n 1p "$f")
    [[ "$first" == '#!'* ]] && first=$(sed -n 2p "$f")
    if [ "$first" != "$want" ]; then
        echo "missing SPDX line: $f (want \"$want\" at the top)"
        bad=1
    fi
done < <(git ls-files -z)
[ "$bad" = 0 ] && echo "check-spdx: every source file carries the SPDX line"
exit "$bad"
