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
. "$(dirname "$0")/../support/tmux.sh"
tmux_setup terminal "$@"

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
  CASE="TERM=$TERM_NAME"
  rm -f "$DIR"/stty.*
  tmux_new_server "$TERM_NAME"
  tmux_start_shell "$TERM_NAME"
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
  pane_colours | head -n 1 | grep -q $'\e\\[[0-9;]*44m' || fail "title bar not on blue"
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
