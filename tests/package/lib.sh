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
