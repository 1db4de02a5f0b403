#!/usr/bin/env bash
# Runs every kr52ctl line of the README's ```sh blocks, in order, against the simulated device, in
# a scratch folder with a scratch profile. Each must exit 0.
#   --port PATH becomes --simulate (no box, no kr52-sim here); `sudo -u kr52 kr52ctl --profile
#   /var/lib/kr52/…` (the service's user) runs with a scratch profile; a monitor line runs its ticks back
#   to back on the virtual clock (--tick-ms 0), so the whole README takes seconds.
# Before that: every build/default/... program the README names is one that scripts/run builds
# (benchmarks: scripts/test builds every target), every link to a section (#anchor) has its
# heading, and the contents list the sections in their order.
# Usage: check_readme.sh README.md PATH/TO/kr52ctl
set -uo pipefail
readme=$(realpath "$1")
ctl=$(realpath "$2")
src=$(dirname "$readme")

bad=0
runTargets=" $(sed -nE 's/.*cmake --build .*--target (.*)$/\1/p' "$src/scripts/run") "
testBuildsAll=0
grep -qE '^cmake --build [^#]*$' "$src/scripts/test" && ! grep -qE '^cmake --build .*--target' "$src/scripts/test" &&
    testBuildsAll=1
for path in $(grep -oE 'build/default/[A-Za-z0-9_./-]*[A-Za-z0-9_]' "$readme" | sort -u); do
    name=${path##*/}
    case $path in
        build/default/app/* | build/default/tools/* | build/default/sim/*)
            [[ $runTargets == *" $name "* ]] && continue ;;
        build/default/bench | build/default/bench/*)
            [ "$testBuildsAll" = 1 ] && continue ;;
    esac
    echo "the README names $path, which scripts/run does not build (targets:$runTargets)"
    bad=$((bad + 1))
done
anchors=" $(grep -E '^#+ ' "$readme" | sed -E 's/^#+ +//' | tr 'A-Z' 'a-z' |
    sed -E 's/[^a-z0-9 _-]//g; s/ /-/g' | tr '\n' ' ') "
for link in $(grep -oE '\]\(#[^)]*\)' "$readme" | sed -E 's/^\]\(#//; s/\)$//' | sort -u); do
    [[ $anchors == *" $link "* ]] && continue
    echo "the README links to #$link, which no heading has"
    bad=$((bad + 1))
done
# The contents after the two commands name every section, in the order they come.
toc=$(sed -n '/^Contents: /,/^$/p' "$readme" | grep -oE '\]\(#[^)]*\)' | sed -E 's/^\]\(#//; s/\)$//' |
    tr '\n' ' ')
sections=$(grep -E '^## ' "$readme" | sed -E 's/^## +//' | tr 'A-Z' 'a-z' |
    sed -E 's/[^a-z0-9 _-]//g; s/ /-/g' | tr '\n' ' ')
if [ "$toc" != "$sections" ]; then
    echo "the README's contents ($toc) are not its sections in order ($sections)"
    bad=$((bad + 1))
fi
[ "$bad" = 0 ] || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config
export XDG_DATA_HOME=$work/data  # the alarm journal
cd "$work" || exit 1

ran=0 failed=0 sawPreset=0 sawMonitor=0
inBlock=0
while IFS= read -r line; do
    case $line in
        '```sh') inBlock=1; continue ;;
        '```'*) inBlock=0; continue ;;
    esac
    [ "$inBlock" = 1 ] || continue
    # A trailing comment: a blank, '#', a blank.
    cmd=$(sed -E 's/[[:space:]]+#[[:space:]].*$//; s/[[:space:]]+$//' <<<"$line")
    case $cmd in
        build/default/tools/kr52ctl\ *) rest=${cmd#build/default/tools/kr52ctl } ;;
        kr52ctl\ *) rest=${cmd#kr52ctl } ;;
        # The service user's lines: its profile in /var/lib/kr52 becomes a scratch one.
        sudo\ -u\ kr52\ kr52ctl\ *)
            rest=$(sed -E 's#--profile +/var/lib/kr52/[^ ]+#--profile service.ini#' <<<"${cmd#sudo -u kr52 kr52ctl }") ;;
        *) continue ;;
    esac
    rest=$(sed -E 's/--port +[^ ]+/--simulate/' <<<"$rest")
    if [[ " $rest " == *" monitor "* ]]; then
        sawMonitor=1
        [[ $rest == *--tick-ms* ]] || rest=$(sed -E 's/(^| )monitor( |$)/\1monitor --tick-ms 0\2/' <<<"$rest")
    fi
    [[ " $rest " == *" preset set "* ]] && sawPreset=1
    ran=$((ran + 1))
    if ! out=$(eval "\"\$ctl\" $rest" 2>&1 </dev/null); then
        echo "FAILED: $line"
        echo "  ran: kr52ctl $rest"
        sed 's/^/  | /' <<<"$out" | tail -20
        failed=$((failed + 1))
    else
        echo "ok: kr52ctl $rest"
    fi
done <"$readme"

if [ "$sawPreset" = 0 ] || [ "$sawMonitor" = 0 ]; then
    echo "the README shows no 'kr52ctl preset set' or no 'kr52ctl monitor' line (extraction broken?)"
    exit 1
fi
echo "$ran README lines run, $failed failed"
[ "$failed" = 0 ]
