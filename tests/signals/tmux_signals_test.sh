#!/bin/bash
# Interruptions in a real terminal: a large list run in a detached 80x25
# tmux pane is sent SIGINT, SIGTERM or SIGHUP at a random moment. Afterwards
# the pane's terminal settings must be what they were before the run (raw
# mode and the hidden cursor undone), no temporary list file may be left, and
# the previous list, the configuration and the host's files must be as they
# were unless the run had finished with a complete list.
#
# Usage: tmux_signals_test.sh BUILD_DIR   (skipped when tmux is missing)
set -u
export LC_ALL=C.UTF-8

BUILD=${1:?usage: $0 BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
BIN=$BUILD/quendrix
[ -x "$BIN" ] || { echo "FAIL: no program at $BIN"; exit 1; }
command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit 0; }

SOCKET=quendrix-signals-$$
WORK=$(mktemp -d)
tm() { tmux -L "$SOCKET" -f /dev/null "$@"; }
cleanup() {
  tm kill-server >/dev/null 2>&1
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$SOCKET"
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL [$CASE]: $*"
  echo "--- the pane:"
  tm capture-pane -p -t q 2>/dev/null
  exit 1
}
wait_file() {
  local deadline=$((SECONDS + 20))
  until [ -s "$1" ]; do
    ((SECONDS < deadline)) || fail "never saw $1"
    sleep 0.01
  done
}

"$BUILD/quendrix-sample" "$WORK/base" --records 30000 --seed 4 >/dev/null || { echo "FAIL: no sample"; exit 1; }
export SOURCE_DATE_EPOCH=660000000
mkdir "$WORK/clean" && cp "$WORK/base"/* "$WORK/clean"/
# The reference list: complete (status 0), or complete in record order when
# the board is too large for the sort (status 4).
(cd "$WORK/clean" && "$BIN" -e </dev/null >/dev/null 2>&1; rc=$?; [ $rc = 0 ] || [ $rc = 4 ]) ||
  { echo "FAIL: clean run"; exit 1; }
printf 'the previous list\r\n' >"$WORK/base/ALLFILES.TXT"

CASE=none
interrupted=0
trial=0
for sig in INT TERM HUP; do
  for term in xterm-256color screen linux; do
    trial=$((trial + 1))
    CASE="SIG$sig TERM=$term"
    run=$WORK/run
    rm -rf "$run" && mkdir "$run" && cp "$WORK/base"/* "$run"/
    # A tmux server of its own for each run.
    tm kill-server >/dev/null 2>&1
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$SOCKET"
    SOCKET=quendrix-signals-$$-$trial
    # The pane's shell records its terminal settings before and after the run.
    tm new-session -d -s q -x 80 -y 25 \
      "cd '$run' && stty -a >.before && TERM=$term sh -c 'echo \$\$ >.pid; exec \"$BIN\" -e'; stty -a >.after; echo done >.done; sleep 600" ||
      fail "tmux could not start"
    wait_file "$run/.pid"
    # A moment within the run (the index, the error box of a sort too large
    # to merge, the list): 0 to 1.5 s after the start.
    delay=$(((RANDOM * 7 + trial * 379) % 1500))
    sleep "$((delay / 1000)).$(printf '%03d' $((delay % 1000)))"
    kill -"$sig" "$(cat "$run/.pid")" 2>/dev/null && interrupted=$((interrupted + 1))
    wait_file "$run/.done"
    cmp -s "$run/.before" "$run/.after" || fail "terminal settings not restored: $(diff "$run/.before" "$run/.after" | tr '\n' ' ')"
    for f in CONFIGWC.BBS FILESPEC.DAT QUENDRIX.CNF; do
      cmp -s "$run/$f" "$WORK/base/$f" || fail "$f changed"
    done
    cmp -s "$run/ALLFILES.TXT" "$WORK/base/ALLFILES.TXT" || cmp -s "$run/ALLFILES.TXT" "$WORK/clean/ALLFILES.TXT" ||
      fail "ALLFILES.TXT is neither the previous list nor complete"
    leftover=$(cd "$run" && ls -d ALLFILES.TXT.* QUENDRIX.CNF.* 2>/dev/null)
    [ -z "$leftover" ] || fail "left behind: $leftover"
    echo "ok [$CASE]"
  done
done
((interrupted > 0)) || { echo "FAIL: no run was interrupted"; exit 1; }
echo "PASS ($interrupted of $trial runs interrupted)"
