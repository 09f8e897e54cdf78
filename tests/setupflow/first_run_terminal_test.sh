#!/bin/bash
# A first run in a real terminal: the program runs in a detached tmux pane of
# 80x25 under TERM=xterm-256color, screen and linux, is typed at with
# send-keys like a sysop would, and is read back with capture-pane. It goes
# through the File Paths menu and the File Path Entry screen (typed text,
# arrows, Ctrl-arrows, Insert, Delete, Backspace), then the setup editor,
# and leaves with Escape, which must act at once. The QUENDRIX.CNF written
# is checked field by field.
#
# Usage: first_run_terminal_test.sh BUILD_DIR
set -u
# Column offsets below count characters: the pane holds UTF-8 glyphs.
export LC_ALL=C.UTF-8
# The program's own Escape delay is under test, not the caller's.
unset ESCDELAY

BUILD=${1:?usage: $0 BUILD_DIR}
BIN=$(cd "$BUILD" && pwd)/quendrix
[ -x "$BIN" ] || { echo "FAIL: no program at $BIN"; exit 1; }
command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit 0; }

SOCKET=none
WORK=$(mktemp -d)
TERM_NAME=none

tm() { tmux -L "$SOCKET" -f /dev/null "$@"; }
# Ends this script's tmux server and removes its socket.
end_server() {
  tm kill-server >/dev/null 2>&1
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$SOCKET"
}
cleanup() {
  end_server
  rm -rf "$WORK"
}
# One tmux server of its own for each run.
new_server() {
  end_server
  SOCKET=quendrix-setupflow-$$-$1
}
trap cleanup EXIT

screen_text() { tm capture-pane -p -N -t q 2>/dev/null; }
cursor_at() { tm display-message -p -t q '#{cursor_x},#{cursor_y}' 2>/dev/null; }

fail() {
  echo "FAIL [TERM=$TERM_NAME]: $*"
  echo "--- the pane:"
  screen_text
  echo "--- cursor (0-based column,row): $(cursor_at)"
  exit 1
}

# Waits until the pane shows the text (fixed string) somewhere.
wait_for() {
  local deadline=$((SECONDS + 10))
  until screen_text | grep -qF -- "$1"; do
    ((SECONDS < deadline)) || fail "never saw: $1"
    sleep 0.05
  done
}

# Waits until the given 0-based row of the pane starts, at the given column,
# with the text.
wait_row() {
  local row=$1 column=$2 text=$3 deadline=$((SECONDS + 10)) line
  while :; do
    line=$(screen_text | sed -n "$((row + 1))p")
    [ "${line:$column:${#text}}" = "$text" ] && return 0
    ((SECONDS < deadline)) || fail "row $row column $column: wanted '$text', have '${line:$column:${#text}}'"
    sleep 0.05
  done
}

# Waits until the cursor stands on the 0-based cell (column, row).
wait_cursor() {
  local want="$1,$2" deadline=$((SECONDS + 10))
  until [ "$(cursor_at)" = "$want" ]; do
    ((SECONDS < deadline)) || fail "cursor: wanted $want, have $(cursor_at)"
    sleep 0.05
  done
}

# Keys, one send-keys call each, with a short gap so that every key arrives
# on its own as a sysop's would.
keys() {
  local key
  for key in "$@"; do
    tm send-keys -t q "$key"
    sleep 0.03
  done
}
text() { tm send-keys -t q -l "$1"; sleep 0.03; }

# A text field of QUENDRIX.CNF: the bytes from offset up to the first NUL.
field() { dd if="$1" bs=1 skip="$2" count="$3" 2>/dev/null | tr '\0' '\n' | head -n 1; }

expect_field() {
  local got
  got=$(field "$CNF" "$1" "$2")
  [ "$got" = "$3" ] || fail "QUENDRIX.CNF at $1: wanted '$3', have '$got'"
}

# The CPU time (clock ticks, user and system) the program has used so far.
cpu_ticks() {
  local shell_pid pid
  shell_pid=$(tm display-message -p -t q '#{pane_pid}')
  pid=$(pgrep -P "$shell_pid" -x quendrix | head -n 1)
  [ -n "$pid" ] || fail "no quendrix process in the pane"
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

now_ms() { echo $(($(date +%s%N) / 1000000)); }

run_first_run() {
  TERM_NAME=$1
  local dir="$WORK/$TERM_NAME"
  mkdir -p "$dir"
  CNF="$dir/QUENDRIX.CNF"
  new_server "$TERM_NAME"
  tm new-session -d -s q -x 80 -y 25 \
    "cd '$dir' && TERM=$TERM_NAME '$BIN' /s; echo QUENDRIX-EXITED; sleep 600" ||
    fail "tmux could not start"

  # The File Paths menu, with every line of its text and the prompt.
  wait_for "File Paths"
  local line
  for line in \
    "QUENDRIX.EXE reads user information from FILESPEC.DAT" \
    "and writes information to ALLFILES.TXT.  You may enter" \
    "the pathname to FILESPEC.DAT or you may specify the" \
    "path to CONFIGWC.BBS and QUENDRIX will read the path" \
    "information.  Please select one of the choices." \
    "You may also specify the output path for ALLFILES.TXT" \
    "[1]  Automatically read path from CONFIGWC.BBS" \
    "[2]  Manually enter path on the keyboard" \
    "[3]  Exit Program"; do
    screen_text | grep -qF -- "$line" || fail "menu line missing: $line"
  done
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
  until screen_text | grep -qF QUENDRIX-EXITED; do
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
  echo "ok [TERM=$TERM_NAME] first run, setup editor and Escape in ${elapsed} ms"
}

for term in xterm-256color screen linux; do
  run_first_run "$term"
done
echo "PASS"
