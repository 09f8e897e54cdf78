#!/bin/bash
# The quendrix-fmt command line: what goes to which stream, the exit
# statuses, and a format file that is replaced only by a complete new one.
set -u
BUILD=$(cd "$1" && pwd)
FMT=$BUILD/quendrix-fmt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "$work" || exit 1

printf '{name} │ {desc1}\n' >good.txt
"$FMT" compile good.txt OUT.FMT 2>err.txt || fail "compile of a good template"
[ ! -s err.txt ] || fail "a good template drew messages: $(cat err.txt)"
printf '\003 \263 \007\r\n' | cmp -s - OUT.FMT || fail "compiled bytes"
good=$(cksum <OUT.FMT)

# An error: the message with its caret, status 1, the old file kept.
printf 'ok\n{name} {sise}\n' >bad.txt
"$FMT" compile bad.txt OUT.FMT 2>err.txt && fail "compile of a bad template succeeded"
grep -q '^bad.txt:2:8: error: unknown placeholder {sise}:' err.txt || fail "error line: $(head -1 err.txt)"
[ "$(sed -n 2p err.txt)" = "{name} {sise}" ] || fail "the source line is not shown"
[ "$(sed -n 3p err.txt)" = "       ^" ] || fail "the caret is not under column 8"
grep -q 'OUT.FMT not written' err.txt || fail "the unwritten file is not named"
[ "$(cksum <OUT.FMT)" = "$good" ] || fail "a failed compile changed OUT.FMT"

# A warning: status 0 and the file written.
printf '%0200d{desc1}{desc2}\n' 0 >wide.txt
"$FMT" compile wide.txt WIDE.FMT 2>err.txt || fail "a warning made compile fail"
grep -q '^wide.txt:1:208: warning: {desc2} would fill columns 241-280' err.txt || fail "warning: $(head -1 err.txt)"
[ -s WIDE.FMT ] || fail "a template with a warning was not written"

# An empty template: written, with a warning that the list will show no file.
: >empty.txt
"$FMT" compile empty.txt EMPTY.FMT 2>err.txt || fail "compile of an empty template"
grep -q '^quendrix-fmt: warning: EMPTY.FMT has no line' err.txt || fail "no warning for an empty format: $(cat err.txt)"
[ -f EMPTY.FMT ] && [ ! -s EMPTY.FMT ] || fail "the empty format file was not written"

# Nowhere to write: a message, status 1, no temporary file left.
"$FMT" compile good.txt no/such/dir/OUT.FMT 2>err.txt && fail "compile into a missing directory succeeded"
grep -q '^quendrix-fmt: cannot write no/such/dir/OUT.FMT' err.txt || fail "the write failure is not reported"
[ -z "$(ls -A | grep -v -e '\.txt$' -e '\.FMT$')" ] || fail "files left behind: $(ls -A)"

# A write that fails (the disk full, through the fault seam): a message,
# status 1, the old file kept and no temporary file left.
printf '{size}\n' >other.txt
QUENDRIX_FAULT_FULL=OUT.FMT "$BUILD/quendrix-fmt-faults" compile other.txt OUT.FMT 2>err.txt &&
  fail "compile onto a full disk succeeded"
grep -q '^quendrix-fmt: cannot write OUT.FMT: ' err.txt || fail "the failed write is not reported: $(cat err.txt)"
[ "$(cksum <OUT.FMT)" = "$good" ] || fail "a failed write changed OUT.FMT"
[ -z "$(ls -A | grep -v -e '\.txt$' -e '\.FMT$')" ] || fail "files left behind: $(ls -A)"
"$BUILD/quendrix-fmt-faults" compile other.txt OTHER.FMT 2>err.txt || fail "the fault build would not write at all"
printf '\017\r\n' | cmp -s - OTHER.FMT || fail "the fault build wrote other bytes"

# Something other than a regular file under the name is refused, and stays.
mkfifo pipe.FMT
"$FMT" compile good.txt pipe.FMT 2>err.txt && fail "compile onto a FIFO succeeded"
grep -q '^quendrix-fmt: cannot write pipe.FMT: Not a regular file' err.txt || fail "the FIFO is not refused: $(cat err.txt)"
[ -p pipe.FMT ] || fail "the FIFO was replaced"
rm -f pipe.FMT

# decompile: the text on standard output, warnings on standard error.
"$FMT" decompile OUT.FMT >back.txt 2>err.txt || fail "decompile"
cmp -s back.txt good.txt || fail "decompile did not give the template back"
printf 'a\0b\r\n' >NUL.FMT
"$FMT" decompile NUL.FMT >back.txt 2>err.txt || fail "decompile of a file with a NUL"
[ "$(cat back.txt)" = "a" ] || fail "decompile kept bytes after a NUL"
grep -q '^NUL.FMT: warning: line 1: the bytes after a NUL byte' err.txt || fail "no warning for the NUL"

# Wrong command lines: the usage and status 2.
for args in "" "compile" "compile a" "decompile" "preview" "frobnicate x" "preview F --records" "preview F --records x"; do
  # shellcheck disable=SC2086
  "$FMT" $args >/dev/null 2>&1
  [ $? -eq 2 ] || fail "'quendrix-fmt $args' does not give status 2"
done
"$FMT" decompile missing.FMT >/dev/null 2>err.txt && fail "decompile of a missing file succeeded"
grep -q 'cannot read missing.FMT' err.txt || fail "the missing file is not named"

[ "$failures" -eq 0 ] && echo "cli: all passed"
exit $((failures > 0))
