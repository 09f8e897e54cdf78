#!/bin/bash
# The program in a real terminal: a detached 80x25 tmux pane running an
# interactive shell, under TERM=xterm-256color, screen and linux. In a
# directory whose QUENDRIX.CNF names a missing CONFIGWC.BBS the list run
# paints the title bar and background and shows the error box; Escape must
# dismiss it at once, and a resize below 80x25 and back must not tear the
# picture; started in a terminal below 80x25 (60x20, 79x25, 80x24) it shows
# the whole notice, from its first letter, until the terminal grows. After the normal exit, after SIGTERM and after Ctrl-C the
# terminal must be as before: the same stty modes, the cursor shown, the
# alternate screen left, and the shell reading typed lines. After the normal
# exit the last screen stays, with the error box's message on standard error
# starting on its bottom row and the shell's output after it. An Escape
# typed before a record-order run stops its walk. Last, the
# colours each terminal type gets for the sixteen backgrounds, bit 7 of the
# attribute included (quendrix-attributes, a program of this suite).
#
# Usage: terminal_test.sh BUILD_DIR   (skipped when tmux is missing)
# shellcheck source=../support/tmux.sh
. "$(dirname "$0")/../support/tmux.sh"
tmux_setup terminal "$@"
[ -x "$BUILD/quendrix-attributes" ] || { echo "FAIL: no program at $BUILD/quendrix-attributes"; exit 1; }
[ -x "$BUILD/quendrix-sample" ] || { echo "FAIL: no program at $BUILD/quendrix-sample"; exit 1; }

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

# The style of each letter cell of a row captured with its colours: the
# foreground (with "+bold"), "/", the background (with "+blink").
cell_styles() {
  awk 'BEGIN { ESC = sprintf("%c", 27) }
  {
    n = split($0, parts, ESC)
    fg = "-"; bg = "-"; bold = ""; blink = ""; out = ""
    for (i = 1; i <= n; ++i) {
      text = parts[i]
      if (i > 1 && match(text, /^\[[0-9;]*m/)) {
        m = split(substr(text, 2, RLENGTH - 2), codes, ";")
        for (k = 1; k <= m; ++k) {
          c = codes[k] + 0
          if (c == 38 || c == 48) { k += 2; continue }
          if (c == 0) { fg = "-"; bg = "-"; bold = ""; blink = "" }
          else if (c == 1) bold = "+bold"
          else if (c == 5) blink = "+blink"
          else if ((c >= 30 && c <= 37) || (c >= 90 && c <= 97)) fg = c
          else if ((c >= 40 && c <= 47) || (c >= 100 && c <= 107)) bg = c
        }
        text = substr(text, RLENGTH + 1)
      }
      for (j = 1; j <= length(text); ++j) {
        ch = substr(text, j, 1)
        if (ch ~ /[a-p]/) out = out (out == "" ? "" : " ") fg bold "/" bg blink
      }
    }
    print out
  }'
}

# A configuration whose host configuration file does not exist, so the list
# run stops at the error box "Cannot access [CONFIGWC.BBS]".
DIR=$WORK/bbs
mkdir -p "$DIR"
printf 'CONFIGWC.BBS' >"$DIR/QUENDRIX.CNF"
truncate -s 512 "$DIR/QUENDRIX.CNF"

# Waits until the pane shows nothing but the text, from its first cell.
wait_alone() {
  local deadline=$((SECONDS + TMUX_WAIT_SECONDS))
  until [ "$(pane | tr -d '\n')" = "$1" ]; do
    ((SECONDS < deadline)) || fail "$2: the pane never showed only '$1'"
    sleep 0.02
  done
}

notice="Please make the terminal at least 80 columns by 25 rows."
for TERM_NAME in xterm-256color screen linux; do
  CASE="TERM=$TERM_NAME"
  rm -f "$DIR"/stty.*
  tmux_new_server "$TERM_NAME"
  tmux_start_shell "$TERM_NAME"
  run "cd '$DIR' && stty -a >stty.before"

  # Normal exit through the error box.
  run "'$BIN'; rc=\$?; stty -a >stty.normal; echo \"rc=\$rc\""
  wait_for "Quendrix Files Lister"
  wait_for "Cannot access [CONFIGWC.BBS]"
  wait_for "Press Escape"
  mapfile -t rows < <(pane)
  [ "${rows[0]:0:5}" = "▐   «" ] || fail "title bar not painted"
  [ "${rows[1]:0:2}" = "▐▒" ] || fail "background not painted"
  [ "${rows[24]}" = "▐$(printf '▒%.0s' {1..78})▌" ] || fail "bottom row not painted"
  pane_colours | head -n 1 | grep -q $'\e\\[[0-9;]*44m' || fail "title bar not on blue"
  [ "$(flags | cut -d' ' -f1)" = 0 ] || fail "cursor shown while the program runs"
  # Too small a terminal gets a notice instead of a torn picture, whole from
  # its first letter whichever side is short; at 80x25 again the whole
  # picture comes back.
  for size in 60x20 79x25 80x24; do
    tm resize-window -t q -x "${size%x*}" -y "${size#*x}"
    wait_alone "$notice" "at $size"
  done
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
  run "clear; '$BIN'; rc=\$?; stty -a >stty.term; echo \"rc=\$rc\""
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
  run "rc=\$?; stty -a >stty.interrupt; echo \"rc=\$rc\""
  wait_for "rc=130"
  expect_restored interrupt three

  # Started in a terminal that is too small: the notice, every letter of it,
  # until the terminal is made large enough.
  for size in 60x20 79x25 80x24; do
    run "clear"
    tm resize-window -t q -x "${size%x*}" -y "${size#*x}"
    run "clear; '$BIN'; echo \"rc=\$?\""
    wait_alone "$notice" "started at $size"
    tm resize-window -t q -x 80 -y 25
    wait_for "Press Escape"
    tm send-keys -t q Escape
    wait_for "rc=1"
  done
  echo "ok: TERM=$TERM_NAME"
done

# An Escape typed before the program starts waits in the terminal and stops
# the walk of a record-order run at its first key poll: the long loops'
# polls still reach the terminal. The run ends with status 3 and writes no
# list.
CASE="Escape waiting when the walk starts"
BOARD=$WORK/board
"$BUILD/quendrix-sample" "$BOARD" --records 300 --seed 3 --areas 4 >/dev/null || fail "no sample board"
tmux_new_server escape
tmux_start_shell xterm-256color
# (The status is shown plus 100, so that only the output matches "status=1".)
run "cd '$BOARD' && sleep 0.5 && '$BIN' -r; echo \"status=\$((\$? + 100))\""
tm send-keys -t q Escape
wait_for "status=1"
status=$(pane_cells | grep -o 'status=1[0-9]*')
[ "$status" = "status=103" ] || fail "the walk was not stopped by the Escape: $status (100 plus the exit status)"
wait_for "stopped by a key; ALLFILES.TXT was not replaced"
[ ! -e "$BOARD/ALLFILES.TXT" ] || fail "a list was written"
echo "ok: an Escape waiting when the walk starts stops it"

# Bit 7 of an attribute: with 16 colours a bright background, as on a VGA
# with blinking off; with 8 colours dropped, except on the Linux console,
# which shows blink as a bright background. The top row of quendrix-attributes
# holds white on each of the sixteen PC backgrounds, 0-7 and then 0-7 with
# bit 7; it is read while the program runs and again from the last screen
# it prints at its exit.
# Each row: the TERM, the foreground's SGR and what bit 7 gives.
dark="40 44 42 46 41 45 43 47"
while read -r TERM_NAME fg high; do
  CASE="TERM=$TERM_NAME attributes"
  want=""
  for bg in $dark; do want+=" $fg/$bg"; done
  for bg in $dark; do
    case $high in
      bright) want+=" $fg/$((bg + 60))" ;;
      dropped) want+=" $fg/$bg" ;;
      blink) want+=" $fg/$bg+blink" ;;
    esac
  done
  want=${want# }
  tmux_new_server "attributes-$TERM_NAME"
  tmux_start_shell "$TERM_NAME"
  run "'$BUILD/quendrix-attributes'; echo \"rc=\$?\""
  wait_for "abcdefghijklmnop"
  have=$(pane_colours | head -n 1 | cell_styles)
  [ "$have" = "$want" ] || fail "colours while running: wanted '$want', have '$have'"
  tm send-keys -t q x
  wait_for "rc=0"
  have=$(pane_colours | head -n 1 | cell_styles)
  [ "$have" = "$want" ] || fail "colours of the last screen: wanted '$want', have '$have'"
  echo "ok: TERM=$TERM_NAME, bit 7 of the attribute"
done <<'ROWS'
xterm-256color 97 bright
screen 37+bold dropped
linux 37+bold blink
ROWS
echo "PASS"
