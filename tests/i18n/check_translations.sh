#!/bin/sh
# Usage: check_translations.sh LUPDATE LRELEASE SOURCE_DIR
# Fails when translations/kr52_en.ts lags behind the window's sources (a text missing from it or
# one kept that the sources no longer have), when an entry is unfinished or untranslated, or
# when a translation still holds Russian.
# `cmake --build --preset default --target kr52_ui_lupdate` brings the file up to date.
set -eu
lupdate=$1
lrelease=$2
src=$3
ts="$src/translations/kr52_en.ts"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$ts" "$tmp/kr52_en.ts"
if ! "$lupdate" -locations none -no-obsolete "$src"/ui/*.cpp "$src"/ui/*.h "$src"/ui/*.ui \
        "$src"/ui/chart/*.cpp "$src"/ui/chart/*.h \
        -ts "$tmp/kr52_en.ts" >"$tmp/lupdate.log" 2>&1; then
    cat "$tmp/lupdate.log"
    exit 1
fi
if ! cmp -s "$ts" "$tmp/kr52_en.ts"; then
    echo "translations/kr52_en.ts is not up to date with the sources:"
    diff -u "$ts" "$tmp/kr52_en.ts" | head -80
    exit 1
fi
"$lrelease" "$tmp/kr52_en.ts" -qm "$tmp/kr52_en.qm" >"$tmp/lrelease.log" 2>&1
cat "$tmp/lrelease.log"
if ! grep -q ' finished and 0 unfinished)' "$tmp/lrelease.log" ||
        grep -q 'untranslated' "$tmp/lrelease.log"; then
    echo "translations/kr52_en.ts has unfinished or untranslated entries"
    exit 1
fi
python3 - "$ts" <<'PY'
import re, sys
import xml.etree.ElementTree as ET
bad = [(c.findtext('name'), m.findtext('source'))
       for c in ET.parse(sys.argv[1]).getroot().iter('context')
       for m in c.iter('message')
       if re.search('[\u0400-\u04FF]', m.findtext('translation') or '')]
for ctx, src in bad:
    print('Russian left in the translation of', ctx, repr(src))
sys.exit(1 if bad else 0)
PY
