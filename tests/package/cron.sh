#!/bin/bash
# The crontab examples run as cron runs them: each entry's command through
# sh -c, in a bare environment, headless, in a scratch tree that stands for
# /srv/bbs and /var/www/bbs, the system log a socket of the test's own that
# the real logger(1) writes to. A night that goes well prints nothing and
# leaves a dated status line per program in the log; a directory that
# cannot be entered ends the line with status 1, saying so, writing
# nothing anywhere; a failing run says why on the output cron mails, and
# logs its status.
. "$(dirname "$0")/lib.sh"
need logger python3

# The system log: datagrams on a socket in the scratch tree, one line each.
python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
with open(sys.argv[2], "a") as log:
    while True:
        log.write(s.recv(65536).decode() + "\n")
        log.flush()
' "$work/log.sock" "$work/syslog" &
cleanup+=("kill $!")
for _ in $(seq 50); do [ -S "$work/log.sock" ] && break; sleep 0.1; done
# logger(1) itself, sent to that socket in place of /dev/log.
mkdir "$work/shim"
printf '#!/bin/sh\nexec %s -u %s "$@"\n' "$(command -v logger)" "$work/log.sock" >"$work/shim/logger"
chmod +x "$work/shim/logger"

mkdir "$work/home" "$work/cwd"
: >"$work/empty"
# The command as cron runs it, from the crontab owner's home; its output,
# which cron would mail, kept in $work/mail.
run_cron() {
  (cd "$work/cwd" && env -i PATH="$work/shim:/usr/bin:/bin" HOME="$work/home" SHELL=/bin/sh LOGNAME=bbs \
    sh -c "$1" <"$work/empty" >"$work/mail" 2>&1)
}
# A dated line of the log's newest run: "<pri>Mmm dd hh:mm:ss quendrix: what".
logged() { grep -q -E "^<[0-9]+>[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} quendrix: $1\$" "$work/syslog"; }

# Each example: the programs it runs, one per line of its status log.
for case in "quendrix.cron:quendrix -e" "quendrix-web.cron:quendrix -e,quendrix-export"; do
  example=${case%%:*}
  IFS=, read -r -a programs <<<"${case#*:}"
  command=$(cron_command "$SRC/docs/examples/$example" | localize)

  # A good night: silent, the list (and exports) written, a dated status 0.
  make_board 60
  : >"$work/syslog"
  run_cron "$command" || fail "$example: a good night exits $?"
  [ ! -s "$work/mail" ] || fail "$example: a good night printed: $(cat "$work/mail")"
  grep -q '^Area A - ' "$work/srv/bbs/quendrix/ALLFILES.TXT" || fail "$example: no list written"
  for program in "${programs[@]}"; do
    logged "$program: status 0" || fail "$example: no dated status 0 of $program in the log: $(cat "$work/syslog")"
  done
  [ "${#programs[@]}" -eq 1 ] || [ -s "$work/www/files.html" ] || fail "$example: no page written"

  # The directory gone: status 1, the cd's message, nothing written.
  mv "$work/srv/bbs/quendrix" "$work/srv/bbs/elsewhere"
  : >"$work/syslog"
  run_cron "$command"
  status=$?
  [ "$status" -eq 1 ] || fail "$example: a missing directory exits $status"
  grep -q 'cd' "$work/mail" || fail "$example: a missing directory is not reported: $(cat "$work/mail")"
  [ -z "$(ls -A "$work/home" "$work/cwd" "$work/srv/bbs" | grep -v -x -e '' -e '.*:' -e drive_c -e elsewhere)" ] ||
    fail "$example: a run without its directory wrote: $(ls -AR "$work/home" "$work/cwd" "$work/srv/bbs")"
  [ ! -s "$work/syslog" ] || fail "$example: a run that never started logged: $(cat "$work/syslog")"
  mv "$work/srv/bbs/elsewhere" "$work/srv/bbs/quendrix"

  # The database gone: every program says why where cron mails it, logs
  # its status 1, and the line's status is not 0.
  mv "$work/srv/bbs/drive_c/wildcat/FILESPEC.DAT" "$work/srv/bbs/drive_c/wildcat/gone.dat"
  : >"$work/syslog"
  run_cron "$command" && fail "$example: a failed night exits 0"
  for program in "${programs[@]}"; do
    grep -q "^${program%% *}: " "$work/mail" || fail "$example: $program's message does not reach the mail: $(cat "$work/mail")"
    logged "$program: status 1" || fail "$example: no dated status 1 of $program in the log: $(cat "$work/syslog")"
  done
done
finish cron
