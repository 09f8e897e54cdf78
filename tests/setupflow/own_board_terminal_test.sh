#!/bin/bash
# The README's steps for a board of one's own, done as a sysop does them:
# the programs installed under a prefix, a directory made for Quendrix, one
# `quendrix /s` there in a real terminal (a tmux pane) typing the paths of
# the board's files and an existing directory for the list, then the
# unattended `quendrix -e` as cron starts it. The first night's run must
# work: the setup leaves the installed format files and says so, and the
# list is the one the board's own sample configuration makes.
#
# Usage: own_board_terminal_test.sh BUILD_DIR
# shellcheck source=../support/tmux.sh
. "$(dirname "$0")/../support/tmux.sh"
tmux_setup ownboard "$@"
CASE="own board"
export SOURCE_DATE_EPOCH=1700000000 TZ=EST5EDT

PREFIX=$WORK/prefix
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 || fail "install: $(cat "$WORK/install.log")"
SHARE=$(cd "$PREFIX/share/quendrix" && pwd -P)

# The host's files, in a board directory of their own; the web's directory.
BBS=$WORK/bbs
"$PREFIX/bin/quendrix-sample" "$BBS" --records 120 --seed 5 >"$WORK/sample.log" || fail "no sample board"
rm -f "$BBS/QUENDRIX.HDR"
mkdir -p "$WORK/www" "$WORK/quendrix"

tmux_new_server xterm
tmux_start_shell xterm-256color
run "cd '$WORK/quendrix' && '$PREFIX/bin/quendrix' /s 2>'$WORK/setup.err'; echo SETUP-STATUS=\$?"
wait_for "File Paths"
wait_row 16 12 "[1, 2, or 3] ?"
keys 2
wait_row 5 6 "Pathname to CONFIGWC.BBS : "
# Each field holds its default: deleted, then the board's path typed.
entry() {
  local field=$1 path=$2
  local i
  for i in 1 2 3 4 5 6 7 8 9 10 11 12; do tm send-keys -t q DC; done
  text "$path"
  wait_row "$field" 6 "$path"
  keys Enter
}
entry 6 "$BBS/CONFIGWC.BBS"
wait_row 7 6 "Pathname to FILESPEC.DAT : "
entry 8 "$BBS/FILESPEC.DAT"
wait_row 9 6 "Pathname to Output Dir   : "
entry 10 "$WORK/www/"
wait_row 11 6 "Pathname to Format File  : "
keys Enter
wait_for "Press [RETURN] to Edit"
keys Escape
wait_for "SETUP-STATUS=0"

want="quendrix: wrote QUENDRIX.FMT and DEFAULT.FMT here from $SHARE: the layout of the list, yours to edit"
[ "$(cat "$WORK/setup.err")" = "$want" ] || fail "the setup said: $(cat "$WORK/setup.err")"
for f in QUENDRIX.FMT DEFAULT.FMT; do
  cmp -s "$WORK/quendrix/$f" "$SHARE/$f" || fail "$f is not the installed copy"
done

# The night's run, as cron starts it: no terminal, nothing on its input.
out=$(cd "$WORK/quendrix" && env -i PATH=/usr/bin:/bin SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH TZ=$TZ \
  "$PREFIX/bin/quendrix" -e 2>&1 </dev/zero)
status=$?
[ "$status" = 0 ] || fail "quendrix -e ended with status $status: $out"
[ -z "$out" ] || fail "quendrix -e said: $out"
# The board's own configuration names the same files by relative paths.
(cd "$BBS" && "$PREFIX/bin/quendrix" -e </dev/zero) || fail "no list in the board itself"
cmp -s "$WORK/www/ALLFILES.TXT" "$BBS/ALLFILES.TXT" || fail "the list differs from the board's own"
echo "PASS"
