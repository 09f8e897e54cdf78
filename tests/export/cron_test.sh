#!/bin/bash
# The guide's nightly job for the web as it stands: the crontab line of
# docs/examples/quendrix-web.cron (the same line the guide quotes) runs in
# a bare environment, headless, in a scratch tree that stands for /srv/bbs
# and /var/www/bbs. It writes the list and the three exports; a failing
# export says why where cron mails it, logs its status and leaves the
# previous exports and the list alone.
set -u
BUILD=$(cd "$1" && pwd)
SRC=$(cd "$(dirname "$0")/../.." && pwd)
example=$SRC/docs/examples/quendrix-web.cron
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

line=$(grep -v '^#' "$example" | grep -v '^[[:space:]]*$')
[ "$(printf '%s\n' "$line" | wc -l)" -eq 1 ] || fail "the crontab example holds one entry"
case "$line" in *%*) fail "a % in a crontab command is a line break to cron" ;; esac
grep -q -x -F "    $line" "$SRC/docs/guide.md" || fail "the guide does not quote the example's line"
# The section the line stands in.
awk '/^## /{s=$0} index($0, "quendrix-export --text") && /^    /{print s}' "$SRC/docs/guide.md" |
  grep -q -x '## Publishing the list on the web' || fail "the line is not in \"Publishing the list on the web\""
command=$(printf '%s\n' "$line" | cut -d' ' -f6- |
  sed -e "s|/usr/local/bin/quendrix|$BUILD/quendrix|g" -e "s|/srv/bbs|$work/srv/bbs|g" -e "s|/var/www/bbs|$work/www|g")
# SOURCE_DATE_EPOCH: both programs date their outputs the same, midnight or not.
# Standard input an empty scratch file, never a terminal, as under cron.
: >"$work/empty"
# What the command prints (cron would mail it) goes to $work/mail; a logger
# of the test's own keeps the lines sent to the system log in $work/syslog.
mkdir "$work/shim"
printf '#!/bin/sh\necho "$*" >>%s\n' "$work/syslog" >"$work/shim/logger"
chmod +x "$work/shim/logger"
cron_env() {
  env -i PATH="$work/shim:/usr/bin:/bin" HOME="$work" SHELL=/bin/sh SOURCE_DATE_EPOCH=1700000000 \
    sh -c "$1" <"$work/empty" >"$work/mail" 2>&1
}

# A board whose database lies on drive C of an emulator.
board=$work/srv/bbs/quendrix
mkdir -p "$work/srv/bbs/drive_c/wildcat" "$work/www"
"$BUILD/quendrix-sample" "$board" --records 80 >/dev/null || fail "quendrix-sample"
mv "$board/FILESPEC.DAT" "$work/srv/bbs/drive_c/wildcat/FILESPEC.DAT"
printf 'C:\\WILDCAT\\FILESPEC.DAT\0' | dd of="$board/QUENDRIX.CNF" bs=1 seek=96 conv=notrunc status=none

cron_env "$command" || fail "the cron command failed"
log=$work/syslog
[ ! -s "$work/mail" ] || fail "a clean night printed: $(cat "$work/mail")"
[ "$(cat "$log")" = "-t quendrix quendrix -e: status 0
-t quendrix quendrix-export: status 0" ] || fail "a clean night logged: $(cat "$log")"
iconv -f CP437 -t UTF-8 "$board/ALLFILES.TXT" | tr -d '\r' | cmp -s - "$work/www/ALLFILES.UTF8.TXT" ||
  fail "the text copy is not the night's list in UTF-8"
grep -q '^<!DOCTYPE html>' "$work/www/files.html" || fail "no page"
grep -q '"format_version": 1' "$work/www/files.json" || fail "no document"

# The web directory not writable as a directory (a file in its place): the
# export fails and says so with its status; the list is still written.
good=$(cd "$work/www" && cksum ALLFILES.UTF8.TXT files.html files.json)
mv "$work/www" "$work/www.keep"
touch "$work/www"
rm "$board/ALLFILES.TXT"
: >"$log"
cron_env "$command"
grep -q -x -e '-t quendrix quendrix-export: status 1' "$log" || fail "a failed export is not logged with its status: $(cat "$log")"
grep -q '^quendrix-export: cannot write ' "$work/mail" || fail "the export's message does not reach cron's mail"
grep -q -x -e '-t quendrix quendrix -e: status 0' "$log" || fail "the list's run is not logged as done"
[ -s "$board/ALLFILES.TXT" ] || fail "the list was not written"
rm "$work/www"
mv "$work/www.keep" "$work/www"
[ "$(cd "$work/www" && cksum ALLFILES.UTF8.TXT files.html files.json)" = "$good" ] || fail "the exports changed"

[ "$failures" -eq 0 ] && echo "cron: all passed"
exit $((failures > 0))
