#!/bin/bash
# Interruptions in a real terminal: a large list run in a detached 80x25
# tmux pane is sent SIGINT, SIGTERM or SIGHUP at a random moment. Afterwards
# the pane's terminal settings must be what they were before the run (raw
# mode and the hidden cursor undone), no temporary list file may be left, and
# the previous list, the configuration and the host's files must be as they
# were unless the run had finished with a complete list.
#
# Usage: tmux_signals_test.sh BUILD_DIR   (skipped when tmux is missing)
# A whole run of 65,535 records on a loaded machine may take a while.
TMUX_WAIT_SECONDS=20
# shellcheck source=../support/tmux.sh
. "$(dirname "$0")/../support/tmux.sh"
tmux_setup signals "$@"

"$BUILD/quendrix-sample" "$WORK/base" --records 65535 --seed 4 >/dev/null || { echo "FAIL: no sample"; exit 1; }
export SOURCE_DATE_EPOCH=660000000
mkdir "$WORK/clean" && cp "$WORK/base"/* "$WORK/clean"/
started=$(date +%s%N)
(cd "$WORK/clean" && "$BIN" -e </dev/null >/dev/null 2>&1) || { echo "FAIL: clean run"; exit 1; }
# The kills fall within the time a whole run takes here (at least 50 ms).
span=$((($(date +%s%N) - started) / 1000000))
((span >= 50)) || span=50
printf 'the previous list\r\n' >"$WORK/base/ALLFILES.TXT"

interrupted=0
trial=0
# Every signal that ends the process by default and can be caught, each in
# one of the three terminal types, and SIGINT in all three.
terms=(xterm-256color screen linux)
cases=()
for term in "${terms[@]}"; do cases+=("INT $term"); done
i=0
for sig in TERM HUP QUIT USR1 USR2 ALRM VTALRM PROF XCPU PWR; do
  cases+=("$sig ${terms[$((i % 3))]}")
  i=$((i + 1))
done
for c in "${cases[@]}"; do
  sig=${c% *}
  term=${c#* }
  {
    trial=$((trial + 1))
    CASE="SIG$sig TERM=$term"
    run=$WORK/run
    rm -rf "$run" && mkdir "$run" && cp "$WORK/base"/* "$run"/
    tmux_new_server "$trial"
    # The pane's shell records its terminal settings before and after the run.
    tmux_start "cd '$run' && stty -a >.before && TERM=$term sh -c 'echo \$\$ >.pid; exec \"$BIN\" -e'; stty -a >.after; echo done >.done; sleep 600"
    wait_file "$run/.pid"
    # A moment within the run: the index, the sort or the list.
    delay=$(((RANDOM * 7 + trial * 379) % span))
    sleep "$((delay / 1000)).$(printf '%03d' $((delay % 1000)))"
    kill -"$sig" "$(cat "$run/.pid")" 2>/dev/null && interrupted=$((interrupted + 1))
    wait_file "$run/.done"
    cmp -s "$run/.before" "$run/.after" || fail "terminal settings not restored: $(diff "$run/.before" "$run/.after" | tr '\n' ' ')"
    for f in CONFIGWC.BBS FILESPEC.DAT QUENDRIX.CNF; do
      cmp -s "$run/$f" "$WORK/base/$f" || fail "$f changed"
    done
    cmp -s "$run/ALLFILES.TXT" "$WORK/base/ALLFILES.TXT" || cmp -s "$run/ALLFILES.TXT" "$WORK/clean/ALLFILES.TXT" ||
      fail "ALLFILES.TXT is neither the previous list nor complete"
    leftover=$(cd "$run" && ls -d ALLFILES.TXT.* QUENDRIX.CNF.* .*.quendrix-* 2>/dev/null)
    [ -z "$leftover" ] || fail "left behind: $leftover"
    echo "ok [$CASE]"
  }
done
((interrupted > 0)) || { echo "FAIL: no run was interrupted"; exit 1; }
echo "PASS ($interrupted of $trial runs interrupted)"
