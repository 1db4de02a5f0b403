#!/bin/sh
# Usage: kr52_lang.sh KR52
# The language of the real program: the system's (English for en*, Russian otherwise, also
# under C.UTF-8), and --lang over it. The viewer's message about a log without a run shows it.
set -u
kr52=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
: >"$tmp/empty.txt"
fail=0
run() {  # LANG [OPTIONS...]
    loc=$1
    shift
    env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG="$loc" QT_QPA_PLATFORM=offscreen \
        "$kr52" --profile "$tmp/profile.ini" --view "$tmp/empty.txt" "$@" 2>&1
}
expect() {  # WHAT TEXT OUTPUT
    case "$3" in
        *"$2"*) ;;
        *) echo "FAIL $1: expected '$2' in: $3"; fail=1 ;;
    esac
}
ru='в файле нет ни одного прогона'
en='the file holds no run'
expect "C.UTF-8" "$ru" "$(run C.UTF-8)"
expect "ru_RU.UTF-8" "$ru" "$(run ru_RU.UTF-8)"
expect "en_US.UTF-8" "$en" "$(run en_US.UTF-8)"
expect "ru_RU.UTF-8 --lang en" "$en" "$(run ru_RU.UTF-8 --lang en)"
expect "C.UTF-8 --lang en" "$en" "$(run C.UTF-8 --lang en)"
expect "en_GB.UTF-8 --lang ru" "$ru" "$(run en_GB.UTF-8 --lang ru)"
# The language chosen in the window for the next start, from the profile; --lang still over it.
printf '[Interface]\nsLanguage=en\n' >"$tmp/profile.ini"
expect "stored en under C.UTF-8" "$en" "$(run C.UTF-8)"
expect "stored en, --lang ru" "$ru" "$(run C.UTF-8 --lang ru)"
rm -f "$tmp/profile.ini"
out=$(run C.UTF-8 --lang fr)
rc=$?
[ $rc -eq 2 ] || { echo "FAIL --lang fr: exit $rc"; fail=1; }
expect "--lang fr" "--lang: ru or en, not 'fr'" "$out"
exit $fail
