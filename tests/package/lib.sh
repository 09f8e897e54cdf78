# Shared by the package checks: the build and source trees, a scratch
# directory removed at exit, failures counted, and a skip for a missing tool.
set -u
BUILD=$(cd "$1" && pwd)
SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
cleanup=()
trap 'for c in "${cleanup[@]}"; do eval "$c"; done; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
need() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
}
# The package is made from the tree that `make` builds: the Release
# configuration, without sanitizers (whose programs make system calls of
# their own and lack the hardening). ctest says which tree this is
# (QUENDRIX_RELEASE_TREE=1 for that one); another skips what needs it.
release_tree() { [ "${QUENDRIX_RELEASE_TREE:-}" = 1 ]; }
finish() {
  [ "$failures" -eq 0 ] && echo "$1: all passed"
  exit $((failures > 0))
}
# The one crontab entry of an example, its command as cron hands it to
# sh: \% is a %, and a bare % (a line break to cron) is refused.
cron_command() {
  local line
  line=$(grep -v '^#' "$1" | grep -v '^[[:space:]]*$')
  [ "$(printf '%s\n' "$line" | wc -l)" -eq 1 ] || fail "$1 holds more than one entry"
  printf '%s\n' "$line" | sed 's/\\%//g' | grep -q % && fail "$1: a bare % is a line break to cron"
  printf '%s\n' "$line" | cut -d' ' -f6- | sed 's/\\%/%/g'
}
# A board in $work/srv/bbs/quendrix whose database lies on drive C of an
# emulator ($work/srv/bbs/drive_c, as QUENDRIX_DRIVE_C maps it in the
# examples), and an empty $work/www for the web exports.
make_board() {
  rm -rf "$work/srv" "$work/www"
  mkdir -p "$work/srv/bbs/drive_c/wildcat" "$work/www"
  "$BUILD/quendrix-sample" "$work/srv/bbs/quendrix" --records "$1" >"$work/sample.log" || fail "quendrix-sample"
  mv "$work/srv/bbs/quendrix/FILESPEC.DAT" "$work/srv/bbs/drive_c/wildcat/FILESPEC.DAT"
  # FileSpecPath (96 bytes at offset 96) becomes C:\WILDCAT\FILESPEC.DAT.
  printf 'C:\\WILDCAT\\FILESPEC.DAT\0' | dd of="$work/srv/bbs/quendrix/QUENDRIX.CNF" bs=1 seek=96 conv=notrunc status=none
}
# The examples' paths moved into the scratch tree, the programs the build's.
localize() {
  sed -e "s|/usr/local/bin/|$BUILD/|g" -e "s|/srv/bbs|$work/srv/bbs|g" -e "s|/var/www/bbs|$work/www|g"
}
