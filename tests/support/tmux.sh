# shellcheck shell=bash
# The shell side of the tests that drive a program in a real terminal: a
# detached 80x25 tmux pane on a server of the script's own, typed at with
# send-keys and read back with capture-pane. Sourced, never run:
#
#   . "$(dirname "$0")/../support/tmux.sh"
#   tmux_setup NAME "$@"     # the script's first argument is the build folder
#
# tmux_setup sets BUILD (absolute), BIN (the built quendrix), WORK (a scratch
# folder removed at exit) and CASE (shown by fail; the script sets it to say
# what is being tried), skips the whole script when tmux is missing, and ends
# every server it started when the script exits.
set -u
# Column offsets count characters: the pane holds UTF-8 glyphs.
export LC_ALL=C.UTF-8
# The program's own Escape delay is under test, not the caller's.
unset ESCDELAY

# How long a wait may take before it fails, for a loaded machine.
TMUX_WAIT_SECONDS=${TMUX_WAIT_SECONDS:-15}

tmux_setup() {
  local name=$1
  BUILD=${2:?usage: $0 BUILD_DIR}
  BUILD=$(cd "$BUILD" && pwd)
  BIN=$BUILD/quendrix
  [ -x "$BIN" ] || { echo "FAIL: no program at $BIN"; exit 1; }
  command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit 0; }
  WORK=$(mktemp -d)
  CASE=none
  TMUX_SOCKET_PREFIX=quendrix-$name-$$
  SOCKET=$TMUX_SOCKET_PREFIX
  trap tmux_cleanup EXIT
}

tm() { tmux -L "$SOCKET" -f /dev/null "$@"; }

# Ends the current tmux server and removes its socket.
tmux_end_server() {
  tm kill-server >/dev/null 2>&1
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$SOCKET"
}

# A fresh server for the next session (a socket just killed may not be free
# yet, so each gets a name of its own).
tmux_new_server() {
  tmux_end_server
  SOCKET=$TMUX_SOCKET_PREFIX-$1
}

tmux_cleanup() {
  tmux_end_server
  rm -rf "$WORK"
}

# Starts session q of 80x25 running the command.
tmux_start() { tm new-session -d -s q -x 80 -y 25 "$1" || fail "tmux would not start"; }

# Starts session q with a clean interactive shell (prompt "$ ") under the
# terminal type given, and waits for its prompt.
tmux_start_shell() {
  tmux_start "env -i PATH=/usr/bin:/bin HOME=$WORK HISTFILE=/dev/null LC_ALL=C.UTF-8 TERM=$1 PS1='$ ' bash --norc --noprofile -i"
  wait_for '$'
}

# The pane's text: rows with trailing blanks dropped, every cell (-N), or
# with its colours as escape sequences (-e).
pane() { tm capture-pane -p -t q 2>/dev/null; }
pane_cells() { tm capture-pane -p -N -t q 2>/dev/null; }
pane_colours() { tm capture-pane -p -e -t q 2>/dev/null; }
# "1" when the cursor is shown, then "1" when the alternate screen is on.
flags() { tm display-message -p -t q '#{cursor_flag} #{alternate_on}' 2>/dev/null; }
# The cursor's 0-based column,row.
cursor_at() { tm display-message -p -t q '#{cursor_x},#{cursor_y}' 2>/dev/null; }

fail() {
  echo "FAIL [$CASE]: $*"
  echo "--- the pane:"
  pane_cells
  echo "--- cursor (0-based column,row): $(cursor_at); cursor shown, alternate screen: $(flags)"
  exit 1
}

# Waits until the pane shows the text (a fixed string), or with "gone"
# first until it no longer does.
wait_for() {
  local want=0 what=shown deadline=$((SECONDS + TMUX_WAIT_SECONDS))
  [ "$1" = gone ] && { want=1; what=gone; shift; }
  until pane_cells | grep -qF -- "$1"; [ $? = $want ]; do
    ((SECONDS < deadline)) || fail "never $what: $1"
    sleep 0.02
  done
}

# Waits until the 0-based row of the pane holds the text from the column.
wait_row() {
  local row=$1 column=$2 text=$3 deadline=$((SECONDS + TMUX_WAIT_SECONDS)) line
  while :; do
    line=$(pane_cells | sed -n "$((row + 1))p")
    [ "${line:$column:${#text}}" = "$text" ] && return 0
    ((SECONDS < deadline)) || fail "row $row column $column: wanted '$text', have '${line:$column:${#text}}'"
    sleep 0.02
  done
}

# Waits until the cursor stands on the 0-based cell (column, row).
wait_cursor() {
  local want="$1,$2" deadline=$((SECONDS + TMUX_WAIT_SECONDS))
  until [ "$(cursor_at)" = "$want" ]; do
    ((SECONDS < deadline)) || fail "cursor: wanted $want, have $(cursor_at)"
    sleep 0.02
  done
}

# Waits until the file exists and is not empty.
wait_file() {
  local deadline=$((SECONDS + TMUX_WAIT_SECONDS))
  until [ -s "$1" ]; do
    ((SECONDS < deadline)) || fail "never saw $1"
    sleep 0.01
  done
}

# Types a command line into the pane's shell.
run() { tm send-keys -t q -l "$1"; tm send-keys -t q Enter; }
# Keys, one send-keys call each, with a short gap so that every key arrives
# on its own as a sysop's would; and literal text.
keys() {
  local key
  for key in "$@"; do
    tm send-keys -t q "$key"
    sleep 0.03
  done
}
text() { tm send-keys -t q -l "$1"; sleep 0.03; }

# The process of that name (quendrix unless another is given) that the
# pane's shell runs.
program_pid() {
  local pid
  pid=$(pgrep -P "$(tm display-message -p -t q '#{pane_pid}')" -x "${1:-quendrix}" | head -n 1)
  [ -n "$pid" ] || fail "no ${1:-quendrix} process in the pane"
  echo "$pid"
}

now_ms() { date +%s%3N; }
