#!/bin/bash
# A first run in a real terminal: the program runs in a detached tmux pane of
# 80x25 under TERM=xterm-256color, screen and linux, is typed at with
# send-keys like a sysop would, and is read back with capture-pane. It goes
# through the File Paths menu and the File Path Entry screen (typed text,
# arrows, Ctrl-arrows, Insert, Delete, Backspace, the bell at a full field),
# then the setup editor, and leaves with Escape, which must act at once. The QUENDRIX.CNF written
# is checked field by field.
#
# Usage: first_run_terminal_test.sh BUILD_DIR
# shellcheck source=../support/tmux.sh
. "$(dirname "$0")/../support/tmux.sh"
tmux_setup setupflow "$@"
SCREENS=$(dirname "$0")/../support/screens

# A text field of QUENDRIX.CNF: the bytes from offset up to the first NUL.
field() { dd if="$1" bs=1 skip="$2" count="$3" 2>/dev/null | tr '\0' '\n' | head -n 1; }

expect_field() {
  local got
  got=$(field "$CNF" "$1" "$2")
  [ "$got" = "$3" ] || fail "QUENDRIX.CNF at $1: wanted '$3', have '$got'"
}

# The CPU time (clock ticks, user and system) the program has used so far.
cpu_ticks() {
  local pid
  pid=$(program_pid) || exit 1
  # Fields 14 and 15 of /proc/PID/stat, counted after the command name.
  sed 's/^.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }'
}

# While it waits for a key the program sleeps in the terminal read.
expect_idle() {
  local before after
  before=$(cpu_ticks)
  sleep 1
  after=$(cpu_ticks)
  ((after - before <= 2)) || fail "used $((after - before)) clock ticks of CPU in one idle second ($1)"
}

# "1" once the pane's window has rung its bell.
bell_flag() { tm display-message -p -t q '#{window_bell_flag}' 2>>"$WORK/tmux.err"; }

wait_bell() {
  local deadline=$((SECONDS + TMUX_WAIT_SECONDS))
  until [ "$(bell_flag)" = 1 ]; do
    ((SECONDS < deadline)) || fail "the bell never rang"
    sleep 0.02
  done
}

run_first_run() {
  local term=$1
  CASE="TERM=$term"
  local dir="$WORK/$term"
  mkdir -p "$dir"
  CNF="$dir/QUENDRIX.CNF"
  tmux_new_server "$term"
  tmux_start "cd '$dir' && TERM=$term '$BIN' /s; echo QUENDRIX-EXITED; sleep 600"

  # The File Paths menu, every row as its golden picture shows it.
  wait_for "File Paths"
  wait_row 16 12 "[1, 2, or 3] ?"
  diff <(pane_cells) <(head -n 25 "$SCREENS/file_paths_menu.screen") >"$WORK/menu.diff" ||
    fail "the menu differs from its picture: $(cat "$WORK/menu.diff")"
  wait_row 16 12 "[1, 2, or 3] ?"
  wait_cursor 27 16
  expect_idle "File Paths menu"
  # Another key is echoed and the prompt comes back over it.
  keys x
  wait_cursor 27 16
  [ -e "$CNF" ] && fail "QUENDRIX.CNF written before any choice"
  keys 2

  # File Path Entry, field 1 at (6, 6): "CONFIGWC.BBS".
  wait_for "File Path Entry"
  wait_row 5 6 "Pathname to CONFIGWC.BBS : "
  wait_row 0 75 " INS "
  wait_cursor 6 6
  expect_idle "line editor"
  keys Right Right Right Right Right Right Right Right DC DC DC DC
  wait_row 6 6 "CONFIGWC    "
  text ".CFG"
  wait_row 6 6 "CONFIGWC.CFG "
  keys C-Left
  wait_cursor 6 6
  text 'C:\'
  wait_row 6 6 'C:\CONFIGWC.CFG '
  keys IC
  wait_row 0 75 " RPL "
  keys Home
  text "D"
  wait_row 6 6 'D:\CONFIGWC.CFG '
  # Backspace in replace mode only moves the cursor.
  keys BSpace
  wait_cursor 6 6
  wait_row 6 6 'D:\CONFIGWC.CFG '
  # Ctrl-Right with no word after this one: the field's last cell.
  keys C-Right
  wait_cursor 67 6
  # After the last cell a typed key is not taken: the terminal's bell rings
  # and the field stays as it was.
  [ "$(bell_flag)" = 0 ] || fail "the bell rang before the field was full"
  keys Right
  wait_cursor 68 6
  text "Z"
  wait_bell
  wait_row 6 6 'D:\CONFIGWC.CFG '
  wait_cursor 68 6
  keys Enter

  # Field 2 at (6, 8): "FILESPEC.DAT"; a new edit starts in insert mode.
  wait_row 7 6 "Pathname to FILESPEC.DAT : "
  wait_row 0 75 " INS "
  text 'C:\WC\'
  wait_row 8 6 'C:\WC\FILESPEC.DAT '
  keys Left Left BSpace
  wait_row 8 6 'C:\C\FILESPEC.DAT '
  wait_cursor 9 8
  text "B"
  wait_row 8 6 'C:\BC\FILESPEC.DAT '
  keys End
  wait_cursor 67 8
  keys Down

  # Field 3 accepted as it is; field 4 at (6, 12): "QUENDRIX.FMT".
  wait_row 9 6 "Pathname to Output Dir   : "
  keys Enter
  wait_row 11 6 "Pathname to Format File  : "
  keys End
  wait_cursor 67 12
  keys C-Left
  wait_cursor 6 12
  keys DC
  wait_row 12 6 "UENDRIX.FMT "
  keys Enter

  # The setup editor shows what was entered; the first run saved it already.
  wait_for "Press [RETURN] to Edit"
  wait_row 24 1 "      Exit-ESC  Change-RETURN  Last-UP  Next-DN  Right-RIGHT  Left-LEFT       "
  wait_row 6 8 'D:\CONFIGWC.CFG '
  wait_row 8 8 'C:\BC\FILESPEC.DAT '
  wait_row 10 8 "ALLFILES.TXT "
  wait_row 12 8 "UENDRIX.FMT "
  wait_row 15 8 "Sorting Mode :  Both"
  [ -e "$CNF" ] || fail "QUENDRIX.CNF not saved after the File Path Entry screen"
  expect_idle "setup editor"

  # Up twice from the first row wraps to the excluded areas.
  keys Up Up Enter
  wait_row 0 75 " INS "
  text "xyz"
  wait_row 14 8 "xyz "
  keys Enter
  sleep 0.2

  # Escape leaves at once: no wait for a key sequence that never comes.
  local started elapsed
  started=$(now_ms)
  tm send-keys -t q Escape
  until pane | grep -qF QUENDRIX-EXITED; do
    elapsed=$(($(now_ms) - started))
    ((elapsed < 5000)) || fail "the program did not end after Escape"
    sleep 0.02
  done
  elapsed=$(($(now_ms) - started))
  ((elapsed < 600)) || fail "Escape took ${elapsed} ms to act"

  [ "$(stat -c %s "$CNF")" = 512 ] || fail "QUENDRIX.CNF is not 512 bytes"
  expect_field 0 96 'D:\CONFIGWC.CFG'
  expect_field 96 96 'C:\BC\FILESPEC.DAT'
  expect_field 192 96 "ALLFILES.TXT"
  expect_field 289 96 "UENDRIX.FMT"
  expect_field 385 27 "xyz"
  [ "$(od -An -tu1 -j288 -N1 "$CNF" | tr -d ' ')" = 1 ] || fail "SortingMode is not 1"
  echo "ok [$CASE] first run, setup editor and Escape in ${elapsed} ms"
}

for term in xterm-256color screen linux; do
  run_first_run "$term"
done
echo "PASS"
