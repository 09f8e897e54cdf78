#!/bin/bash
# The program in a real terminal: a detached 80x25 tmux pane running an
# interactive shell, under TERM=xterm-256color, screen and linux. In a
# directory whose QUENDRIX.CNF names a missing CONFIGWC.BBS the list run
# paints the title bar and background and shows the error box; Escape must
# dismiss it at once, and a resize below 80x25 and back must not tear the
# picture. After the normal exit, after SIGTERM and after Ctrl-C the
# terminal must be as before: the same stty modes, the cursor shown, the
# alternate screen left, and the shell reading typed lines. After the normal
# exit the last screen stays, with the error box's message on standard error
# starting on its bottom row and the shell's output after it.
#
# Usage: terminal_test.sh BUILD_DIR   (skipped when tmux is missing)
set -u
export LC_ALL=C.UTF-8
unset ESCDELAY

BUILD=${1:?usage: $0 BUILD_DIR}
BIN=$(cd "$BUILD" && pwd)/quendrix
[ -x "$BIN" ] || { echo "FAIL: no program at $BIN"; exit 1; }
command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit 0; }

WORK=$(mktemp -d)
SOCKET=none
TERM_NAME=none

tm() { tmux -L "$SOCKET" -f /dev/null "$@"; }
cleanup() {
  tm kill-server >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT

pane() { tm capture-pane -p -t q 2>/dev/null; }
flags() { tm display-message -p -t q '#{cursor_flag} #{alternate_on}' 2>/dev/null; }

fail() {
  echo "FAIL [TERM=$TERM_NAME]: $*"
  echo "--- the pane:"
  pane
  echo "--- cursor shown, alternate screen: $(flags)"
  exit 1
}

# Waits (up to 15 s, for a loaded machine) until the pane shows the text,
# or with "gone" first until it no longer does.
wait_for() {
  local want=0 what=shown deadline=$((SECONDS + 15))
  [ "$1" = gone ] && { want=1; what=gone; shift; }
  until pane | grep -qF -- "$1"; [ $? = $want ]; do
    ((SECONDS < deadline)) || fail "never $what: $1"
    sleep 0.02
  done
}

# The program running in the pane's shell.
program_pid() {
  local pid
  pid=$(pgrep -P "$(tm display-message -p -t q '#{pane_pid}')" -x quendrix | head -n 1)
  [ -n "$pid" ] || fail "no quendrix process in the pane"
  echo "$pid"
}

now_ms() { date +%s%3N; }

# Types a command line into the pane's shell.
run() { tm send-keys -t q -l "$1"; tm send-keys -t q Enter; }

# The terminal after the program: modes, cursor, alternate screen, a shell
# that echoes and runs what is typed.
expect_restored() {
  local case=$1 word=$2
  cmp -s "$DIR/stty.before" "$DIR/stty.$case" ||
    fail "$case: stty modes differ: $(diff "$DIR/stty.before" "$DIR/stty.$case" | tr '\n' ' ')"
  [ "$(flags)" = "1 0" ] || fail "$case: cursor not shown or alternate screen still on"
  run "echo typed-$word-\$((6*7))"
  wait_for "typed-$word-42"
}

# A configuration whose host configuration file does not exist, so the list
# run stops at the error box "Cannot access [CONFIGWC.BBS]".
DIR=$WORK/bbs
mkdir -p "$DIR"
printf 'CONFIGWC.BBS' >"$DIR/QUENDRIX.CNF"
truncate -s 512 "$DIR/QUENDRIX.CNF"

for TERM_NAME in xterm-256color screen linux; do
  rm -f "$DIR"/stty.*
  # A server of its own for each TERM: a socket just killed may not be free yet.
  tm kill-server >/dev/null 2>&1
  SOCKET=quendrix-terminal-$$-$TERM_NAME
  tm new-session -d -s q -x 80 -y 25 \
    "env -i PATH=/usr/bin:/bin HOME=$WORK HISTFILE=/dev/null LC_ALL=C.UTF-8 TERM=$TERM_NAME PS1='$ ' bash --norc --noprofile -i" ||
    fail "tmux would not start"
  wait_for '$'
  run "cd '$DIR' && stty -a >stty.before"

  # Normal exit through the error box.
  run "'$BIN'; echo \"rc=\$?\"; stty -a >stty.normal"
  wait_for "Quendrix Files Lister"
  wait_for "Cannot access [CONFIGWC.BBS]"
  wait_for "Press Escape"
  mapfile -t rows < <(pane)
  [ "${rows[0]:0:5}" = "▐   «" ] || fail "title bar not painted"
  [ "${rows[1]:0:2}" = "▐▒" ] || fail "background not painted"
  [ "${rows[24]}" = "▐$(printf '▒%.0s' {1..78})▌" ] || fail "bottom row not painted"
  tm capture-pane -p -e -t q | head -n 1 | grep -q $'\e\\[[0-9;]*44m' || fail "title bar not on blue"
  [ "$(flags | cut -d' ' -f1)" = 0 ] || fail "cursor shown while the program runs"
  # Too small a terminal gets a notice instead of a torn picture; at 80x25
  # again the whole picture comes back.
  tm resize-window -t q -x 60 -y 20
  wait_for "at least 80 columns by 25 rows"
  tm resize-window -t q -x 80 -y 25
  wait_for gone "at least 80 columns by 25 rows"
  wait_for "Cannot access [CONFIGWC.BBS]"
  [ "$(pane | sed -n 1p)" = "${rows[0]}" ] || fail "title bar not repainted after the resize"
  started=$(now_ms)
  tm send-keys -t q Escape
  wait_for gone "Press Escape"
  elapsed=$(($(now_ms) - started))
  ((elapsed < 800)) || fail "Escape took $elapsed ms to act"
  wait_for "rc=1"
  # The last screen stays. The error box's message, kept for standard error
  # while the screen was shown, is written from the start of its bottom row
  # once the terminal is restored, and the shell goes on below it (its lines
  # scroll the top rows away, as on the PC).
  mapfile -t after < <(pane)
  [ "${after[21]}" = "▐$(printf '▒%.0s' {1..78})▌" ] || fail "last screen gone after exit"
  [ "${after[22]:0:68}" = "quendrix: Cannot access [CONFIGWC.BBS]: No such file or directory▒▒▒" ] ||
    fail "message not on the last screen's bottom row"
  [ "${after[23]}" = "rc=1" ] || fail "shell output not after the message"
  expect_restored normal one

  # SIGTERM while the error box waits.
  run "clear; '$BIN'; echo \"rc=\$?\"; stty -a >stty.term"
  wait_for "Press Escape"
  pid=$(program_pid) || exit 1
  kill -TERM "$pid"
  wait_for "rc=143"
  expect_restored term two

  # Ctrl-C ends the program from the keyboard, the same clean way. (The
  # shell drops the rest of a command line whose program the interrupt
  # ended, so the status is asked for on a line of its own.)
  run "clear; '$BIN'"
  wait_for "Press Escape"
  pid=$(program_pid) || exit 1
  tm send-keys -t q C-c
  deadline=$((SECONDS + 15))
  while kill -0 "$pid" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "Ctrl-C did not end the program"
    sleep 0.02
  done
  run "echo \"rc=\$?\"; stty -a >stty.interrupt"
  wait_for "rc=130"
  expect_restored interrupt three
  echo "ok: TERM=$TERM_NAME"
done
echo "PASS"
