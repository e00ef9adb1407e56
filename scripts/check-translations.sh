#!/bin/bash
# SPDX-License-Identifier: MIT
# Fails when a text the user sees has no translation. For each res/translations/*.ts,
# lupdate reads the sources into a copy and marks what has no translation yet
# (unfinished) or is no longer in the sources (vanished, obsolete). lupdate sees only
# marked texts, so Chinese literals with no mark are listed too; the measurement
# code has no toolkit: each of its Chinese texts must begin with a piece the window
# translates where it shows them (vemora::CRxAreaView).
# Usage: check-translations.sh LUPDATE [SOURCE_TREE]
set -euo pipefail
lupdate=${1:?usage: check-translations.sh LUPDATE [SOURCE_TREE]}
root=$(cd "${2:-$(dirname "$0")/..}" && pwd)
folders=(app dialog platform/qt res trend widgets)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
cjk='[\x{3000}-\x{303f}\x{4e00}-\x{9fff}\x{ff00}-\x{ffef}]'

shopt -s nullglob
files=("$root"/res/translations/vemora_*.ts)
if [ ${#files[@]} -eq 0 ]; then
    echo "no translations in $root/res/translations" >&2
    exit 1
fi
for ts in "${files[@]}"; do
    language=$(basename "$ts" .ts)
    language=${language#vemora_}
    cp "$ts" "$tmp/check.ts"
    (cd "$root" && "$lupdate" -silent -I . -locations none -source-language zh_CN \
        -target-language "$language" "${folders[@]}" -ts "$tmp/check.ts")
    # The source line before each message left without a translation.
    if grep -q -E 'type="(unfinished|vanished|obsolete)"' "$tmp/check.ts"; then
        echo "$(basename "$ts"): texts without a translation, or no longer in the sources:" >&2
        grep -B1 -E 'type="(unfinished|vanished|obsolete)"' "$tmp/check.ts" |
            grep -o '<source>.*</source>' >&2 || true
        status=1
    fi
done

# Chinese literals lupdate cannot see: no translation mark on their line or the two
# before it (a call broken over lines). The font face "宋体" is a name, not a text.
cd "$root"
unmarked=$(grep -rlP --include='*.cpp' --include='*.h' "\"[^\"]*$cjk" "${folders[@]}" |
    while IFS= read -r file; do
        perl -CSD -Mutf8 -ne '
            BEGIN { $file = shift @ARGV }
            push @last, $_; shift @last if @last > 3;
            next if /^\s*\/\//;
            next unless /"[^"]*[\x{3000}-\x{303f}\x{4e00}-\x{9fff}\x{ff00}-\x{ffef}]/;
            next if /"宋体"/;
            next if join("", @last) =~ /\btr\(|translate\(|QT_TRANSLATE_NOOP|QT_TR_NOOP/;
            print "$file:$.: $_";' "$file" <"$file"
    done || true)
if [ -n "$unmarked" ]; then
    echo "Chinese texts not marked for translation:" >&2
    echo "$unmarked" >&2
    status=1
fi

# The measurement code's texts: each begins with a piece the window translates.
mapfile -t pieces < <(sed -n '/<name>vemora::CRxAreaView<\/name>/,/<\/context>/p' "${files[0]}" |
    sed -n 's/.*<source>\(.*\)<\/source>.*/\1/p')
while IFS= read -r literal; do
    text=${literal#\"}
    text=${text%\"}
    found=0
    for piece in "${pieces[@]}"; do
        if [[ "$text" == "$piece"* ]]; then
            found=1
            break
        fi
    done
    if [ $found -eq 0 ]; then
        echo "measure/: \"$text\" is shown untranslated (no piece of vemora::CRxAreaView begins it)" >&2
        status=1
    fi
done < <(grep -rhP --include='*.cpp' --include='*.h' -v '^\s*//' measure |
    grep -oP "\"[^\"]*$cjk[^\"]*\"" | sort -u)
exit $status
