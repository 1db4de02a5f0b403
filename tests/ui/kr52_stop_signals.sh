#!/bin/sh
# The real kr52 on the simulated column, on the offscreen platform: SIGTERM, SIGINT, SIGHUP and
# the other signals that would end it (SIGQUIT, SIGUSR1, SIGALRM, a real-time one) end it cleanly
# with status 0 (nothing was left on); started with SIGHUP ignored (as under nohup) it keeps it
# ignored, and SIGTERM still ends it. The shell starts a background job with SIGINT and SIGQUIT
# ignored, which the program would keep so: they are set back to their default for it.
# Usage: kr52_stop_signals.sh KR52
set -u
kr52=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$tmp/xdg" XDG_CONFIG_HOME="$tmp/cfg"

fail() { echo "FAIL: $*"; cat "$tmp/err" 2>/dev/null; exit 1; }

# Bit of signal $3 in the mask line $2 ("SigCgt", "SigIgn") of process $1.
# The 64-bit mask is taken in halves: with the real-time signals caught its top bit is set, more
# than the shell's arithmetic holds.
has() {
    mask=$(sed -n "s/^$2:[[:space:]]*//p" "/proc/$1/status") || return 1
    [ ${#mask} -eq 16 ] || return 1
    low=${mask#????????}
    high=${mask%????????}
    if [ "$3" -le 32 ]; then
        [ $(( (0x$low >> ($3 - 1)) & 1 )) -eq 1 ]
    else
        [ $(( (0x$high >> ($3 - 33)) & 1 )) -eq 1 ]
    fi
}

# Waits up to 60 s for process $1 to end and sets rc to its status; one that does not end is
# killed and the test fails.
ends() {
    i=0
    while kill -0 $1 2>/dev/null && [ $i -lt 6000 ]; do
        # A zombie has ended: wait collects it.
        [ "$(sed -n 's/^State:[[:space:]]*\(.\).*/\1/p' /proc/$1/status 2>/dev/null)" = Z ] && break
        i=$((i + 1))
        sleep 0.01
    done
    if [ $i -ge 6000 ]; then
        kill -KILL $1
        wait $1
        fail "$2: did not end"
    fi
    wait $1
    rc=$?
}

# Starts kr52 and waits until its SIGTERM handler is in place.
start() {
    env --default-signal=INT,QUIT "$kr52" --simulate --profile "$tmp/kr52.ini" >"$tmp/out" \
        2>"$tmp/err" &
    pid=$!
    i=0
    until has $pid SigCgt 15; do
        kill -0 $pid 2>/dev/null || fail "kr52 ended before it caught SIGTERM"
        i=$((i + 1))
        [ $i -lt 6000 ] || fail "kr52 never caught SIGTERM"
        sleep 0.01
    done
}

for sig in TERM INT HUP QUIT USR1 ALRM RTMIN; do
    start
    case $sig in TERM) n=15 ;; INT) n=2 ;; HUP) n=1 ;; QUIT) n=3 ;; USR1) n=10 ;; ALRM) n=14 ;;
        RTMIN) n=34 ;; esac
    # SIGHUP is caught unless this test itself was started with it ignored.
    if [ $sig = HUP ] && has $$ SigIgn 1; then
        has $pid SigIgn 1 || fail "SIGHUP not kept ignored"
        kill -TERM $pid
    else
        has $pid SigCgt $n || fail "SIG$sig not caught"
        kill -$sig $pid
    fi
    ends $pid SIG$sig
    [ $rc -eq 0 ] || fail "SIG$sig: exit status $rc"
    grep -q "may still be on" "$tmp/err" && fail "SIG$sig: a channel said to be on"
done

# Under nohup: SIGHUP stays ignored (not caught), SIGTERM ends the run.
(
    trap '' HUP
    exec "$kr52" --simulate --profile "$tmp/kr52.ini" >"$tmp/out" 2>"$tmp/err"
) &
pid=$!
i=0
until has $pid SigCgt 15; do
    kill -0 $pid 2>/dev/null || fail "kr52 under nohup ended early"
    i=$((i + 1))
    [ $i -lt 6000 ] || fail "kr52 under nohup never caught SIGTERM"
    sleep 0.01
done
has $pid SigIgn 1 || fail "under nohup SIGHUP is not ignored"
has $pid SigCgt 1 && fail "under nohup SIGHUP is caught"
kill -HUP $pid
kill -TERM $pid
ends $pid "under nohup"
[ $rc -eq 0 ] || fail "under nohup: exit status $rc"
exit 0
