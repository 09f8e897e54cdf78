#!/bin/bash
# quendrix-export end to end on sample boards: the three outputs in every
# order, the text copy byte for byte against iconv of quendrix's own
# ALLFILES.TXT, the document against FILESPEC.DAT record by record and
# against its schema, the page parsed strictly and held to the document;
# then the refusals and failures, which replace nothing and write none of
# the host's files; then the installed program and manual page.
set -u
BUILD=$(cd "$1" && pwd)
SRC=$(cd "$(dirname "$0")/../.." && pwd)
EXPORT=$BUILD/quendrix-export
QUENDRIX=$BUILD/quendrix
SAMPLE=$BUILD/quendrix-sample
work=$(mktemp -d)
holder=
trap '[ -n "$holder" ] && kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
export TZ=GMT0 SOURCE_DATE_EPOCH=1700000000

# A Python with the strict HTML parser and the schema validator.
PY=
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -c 'import html5lib, jsonschema' 2>/dev/null; then PY=$candidate; break; fi
done
[ -n "$PY" ] || { echo "FAIL: no python3 with html5lib and jsonschema (Debian: python3-html5lib python3-jsonschema)"; exit 1; }
check() { "$PY" "$SRC/tests/export/check_export.py" "$@" || fail "check_export.py $*"; }
# The Nu HTML Checker, where VNU_JAR names its jar (.ci/run installs it from
# npm's vnu-jar): every page it is given, HTML and CSS, without a message.
pages=()
validate_later() { cp "$1" "$work/page-${#pages[@]}.html"; pages+=("$work/page-${#pages[@]}.html"); }

# The list converted as the issue's users would: iconv, then CR LF to LF.
utf8_of() { iconv -f CP437 -t UTF-8 "$1" | "$PY" -c 'import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().replace(b"\r\n", b"\n"))'; }
host_sums() { (cd "$1" && cksum FILESPEC.DAT CONFIGWC.BBS QUENDRIX.CNF QUENDRIX.FMT 2>/dev/null); }
# Files a run may leave: its outputs, quendrix's list, index work files and lock file.
stray_files() {
  (cd "$1" && ls -A | grep -v -x -e FILESPEC.DAT -e CONFIGWC.BBS -e QUENDRIX.CNF -e QUENDRIX.FMT -e DEFAULT.FMT \
    -e QUENDRIX.HDR -e QUENDRIX.IDX -e QUENDRIX.LCK -e ALLFILES.TXT -e 'sort[0-9][0-9].mrg' -e out -e FILESPEC.OLD)
}

# One export in order $3 on board $1 (exit status $2 expected), checked
# against quendrix run with the list option $4.
export_and_check() {
  local dir=$1 want=$2 order=$3 letters=$4 status
  shift 4
  mkdir -p "$dir/out"
  local before
  before=$(host_sums "$dir")
  (cd "$dir" && "$EXPORT" --text out/list.txt --html out/files.html --json out/files.json --order "$order" "$@" \
    </dev/null 2>"$work/err")
  status=$?
  [ "$status" -eq "$want" ] || fail "$dir --order $order $*: status $status, not $want: $(cat "$work/err")"
  [ "$(host_sums "$dir")" = "$before" ] || fail "$dir: the export changed a host or configuration file"
  [ -z "$(stray_files "$dir")" ] || fail "$dir: files left behind: $(stray_files "$dir")"
  (cd "$dir" && "$QUENDRIX" -e"$letters" </dev/null >"$work/list.out" 2>&1)
  utf8_of "$dir/ALLFILES.TXT" | cmp -s - "$dir/out/list.txt" ||
    fail "$dir --order $order $*: the text copy is not iconv of ALLFILES.TXT (quendrix -e$letters)"
}

# ---------------------------------------------------------------- every order

"$SAMPLE" "$work/b400" --records 400 >/dev/null
for run in "area:" "name:n" "record:r"; do
  order=${run%%:*}
  export_and_check "$work/b400" 0 "$order" "${run#*:}"
  check document "$work/b400" "$work/b400/out/files.json" --order "$order"
  check page "$work/b400" "$work/b400/out/files.html" "$work/b400/out/files.json"
  validate_later "$work/b400/out/files.html"
done

# Each output alone walks the same records as all three together.
for order in area name record; do
  (cd "$work/b400" && "$EXPORT" --json out/alone.json --order "$order" </dev/null 2>"$work/err") ||
    fail "--json alone, --order $order: $(cat "$work/err")"
  check document "$work/b400" "$work/b400/out/alone.json" --order "$order"
  (cd "$work/b400" && "$EXPORT" --html out/alone.html --order "$order" </dev/null 2>"$work/err") ||
    fail "--html alone, --order $order: $(cat "$work/err")"
  check page "$work/b400" "$work/b400/out/alone.html" "$work/b400/out/alone.json"
  (cd "$work/b400" && "$EXPORT" --text out/alone.txt --order "$order" </dev/null 2>"$work/err") ||
    fail "--text alone, --order $order: $(cat "$work/err")"
done
cmp -s "$work/b400/out/alone.txt" "$work/b400/out/list.txt" || fail "--text alone differs from the text of all three"

# The default title is the board's name from the header's first line that
# holds one (the sample's first line is the box's top edge).
grep -q '<title>The Night Owl BBS - Sample Board</title>' "$work/b400/out/files.html" ||
  fail "the default title is not the header's board name"

# ---------------------------------------------------------------- the set of pages

# --html-dir: an index and a page per area, beside the single page; then a
# second export replaces the set as one directory (a new one, the old
# files gone with it, nothing hidden left beside it).
set_dir=$work/b400/out/site
siblings() { ls -A "$(dirname "$1")" | grep -e "^\.$(basename "$1")\." ; }
for order in area name record; do
  (cd "$work/b400" && "$EXPORT" --html out/files.html --html-dir out/site --json out/files.json --order "$order" \
    </dev/null 2>"$work/err") || fail "--html-dir --order $order: $(cat "$work/err")"
  check pageset "$set_dir" "$work/b400/out/files.json"
  check page "$work/b400" "$work/b400/out/files.html" "$work/b400/out/files.json"
done
validate_later "$set_dir/index.html"
validate_later "$set_dir/area-B.html"
before=$(stat -c %i "$set_dir")
# A set a run that was killed before its switch left beside it goes; a
# hidden directory of that name holding anything else stays.
mkdir "$work/b400/out/.site.quendrix-left01" "$work/b400/out/.site.quendrix-other"
touch "$work/b400/out/.site.quendrix-left01/index.html" "$work/b400/out/.site.quendrix-left01/area-A.js" \
  "$work/b400/out/.site.quendrix-other/keep.txt"
(cd "$work/b400" && "$EXPORT" --text out/list.txt --html-dir out/site --json out/files.json </dev/null 2>"$work/err") ||
  fail "--html-dir beside the text copy: $(cat "$work/err")"
check pageset "$set_dir" "$work/b400/out/files.json"
[ "$(stat -c %i "$set_dir")" != "$before" ] || fail "--html-dir: the set was written over, not replaced"
[ "$(siblings "$set_dir")" = .site.quendrix-other ] && [ -f "$work/b400/out/.site.quendrix-other/keep.txt" ] ||
  fail "--html-dir: beside the set: $(siblings "$set_dir")"
rm -r "$work/b400/out/.site.quendrix-other"

# What --html-dir refuses, replacing nothing: a directory holding anything
# but an export's pages, a file, the working directory or one above it, and
# a set whose page cannot be written completely (as on a full disk), or
# whose other outputs cannot.
sums() { (cd "$set_dir" && cksum ./*); }
good_set=$(sums)
touch "$set_dir/notes.txt"
(cd "$work/b400" && "$EXPORT" --html-dir out/site </dev/null 2>"$work/err"); status=$?
[ "$status" -eq 1 ] && grep -q "^quendrix-export: cannot write out/site: Holds notes.txt" "$work/err" ||
  fail "--html-dir over a directory of other files: status $status: $(cat "$work/err")"
rm "$set_dir/notes.txt"
for dir in out/list.txt . .. "$work/b400"; do
  (cd "$work/b400" && "$EXPORT" --html-dir "$dir" </dev/null 2>"$work/err"); status=$?
  [ "$status" -eq 1 ] && grep -q "^quendrix-export: cannot write $dir: " "$work/err" ||
    fail "--html-dir $dir: status $status: $(cat "$work/err")"
done
(cd "$work/b400" && "$EXPORT" --json out/site/files.json --html-dir out/site </dev/null 2>"$work/err"); status=$?
[ "$status" -eq 1 ] && grep -q "^quendrix-export: out/site/files.json is in out/site, which the new pages replace" "$work/err" ||
  fail "an output inside --html-dir: status $status: $(cat "$work/err")"
for full in list.txt files.json; do
  (cd "$work/b400" && QUENDRIX_FAULT_FULL=$full "$BUILD/quendrix-export-faults" --text out/list.txt --html-dir out/site \
    --json out/files.json </dev/null 2>"$work/err"); status=$?
  [ "$status" -eq 1 ] && grep -q "cannot write .*$full: No space left on device" "$work/err" ||
    fail "--html-dir, $full full: status $status: $(cat "$work/err")"
  [ "$(sums)" = "$good_set" ] || fail "--html-dir, $full full: the set in place changed"
  [ -z "$(siblings "$set_dir")" ] || fail "--html-dir, $full full: left beside the set: $(siblings "$set_dir")"
done
ls "$work/b400" | grep -q '^\.\?site' && fail "--html-dir: a set made in the working directory"

# As the attacker: in a directory a BBS user may write, the user plants a
# link where the set goes, to a directory of root's; the run as root
# follows no link of another user's, and the victim stays as it was.
pub=$work/pub
mkdir -p "$pub" "$work/victim"
chmod a+x "$work"
chown 65534:65534 "$pub"
echo keep >"$work/victim/index.html"
setpriv --reuid=65534 --regid=65534 --clear-groups ln -s "$work/victim" "$pub/site"
(cd "$work/b400" && "$EXPORT" --html-dir "$pub/site" </dev/null 2>"$work/err"); status=$?
[ "$status" -eq 1 ] && grep -q "symbolic link of another user" "$work/err" ||
  fail "a planted link at --html-dir: status $status: $(cat "$work/err")"
[ "$(ls -A "$work/victim")" = index.html ] && [ "$(cat "$work/victim/index.html")" = keep ] ||
  fail "a planted link at --html-dir: the victim changed"
[ -z "$(ls -A "$pub" | grep -v -x site)" ] || fail "a planted link at --html-dir: left in $pub: $(ls -A "$pub")"

# ---------------------------------------------------------------- selection

# The cutoff in both spellings gives the same outputs, the list's -a ones.
export_and_check "$work/b400" 0 area "a06/01/88" --after 1988-06-01
check document "$work/b400" "$work/b400/out/files.json" --after 1988-06-01
cp "$work/b400/out/files.json" "$work/iso.json"
export_and_check "$work/b400" 0 area "a06/01/88" --after 06/01/88
cmp -s "$work/iso.json" "$work/b400/out/files.json" || fail "--after 06/01/88 and 1988-06-01 differ"

# Excluded areas come from QUENDRIX.CNF, and --exclude replaces them.
cp -r "$work/b400" "$work/bx"
printf 'bQz\0' | dd of="$work/bx/QUENDRIX.CNF" bs=1 seek=385 conv=notrunc 2>/dev/null
export_and_check "$work/bx" 0 area ""
check document "$work/bx" "$work/bx/out/files.json"
grep -q '"excluded_areas": "BQZ"' "$work/bx/out/files.json" || fail "the configuration's excluded areas are not used"
(cd "$work/bx" && "$EXPORT" --json out/none.json --exclude '' --order name </dev/null 2>/dev/null) || fail "--exclude ''"
check document "$work/bx" "$work/bx/out/none.json" --order name --exclude ""
(cd "$work/bx" && "$EXPORT" --json out/some.json --exclude aD --order record </dev/null 2>/dev/null) || fail "--exclude aD"
check document "$work/bx" "$work/bx/out/some.json" --order record --exclude AD

# ---------------------------------------------------------------- hostile texts

"$SAMPLE" "$work/bh" --records 60 --areas 3 >/dev/null
"$PY" "$SRC/tests/export/check_export.py" hostile "$work/bh"
for run in "area:" "record:r"; do
  export_and_check "$work/bh" 0 "${run%%:*}" "${run#*:}" --title 'Night <Owl> & "friends"'
  check document "$work/bh" "$work/bh/out/files.json" --order "${run%%:*}"
  check page "$work/bh" "$work/bh/out/files.html" "$work/bh/out/files.json"
  validate_later "$work/bh/out/files.html"
done
if [ -n "${VNU_JAR:-}" ]; then
  said=$(java -jar "$VNU_JAR" --also-check-css "${pages[@]}" 2>&1)
  [ $? -eq 0 ] && [ -z "$said" ] || fail "the Nu HTML Checker: $(echo "$said" | head -n 5)"
else
  echo "note: VNU_JAR not set: the pages are parsed strictly, not validated by the Nu HTML Checker"
fi
grep -q '<h1 id="title">Night &lt;Owl&gt; &amp; &quot;friends&quot;</h1>' "$work/bh/out/files.html" || fail "the title is not escaped"

# ---------------------------------------------------------------- 65,535 records

# Every record a 16-bit number reaches: the index is sorted (its 64 runs
# hold 65,536 entries), in every order, with nothing to report.
"$SAMPLE" "$work/big" --records 65535 >/dev/null
export_and_check "$work/big" 0 area ""
[ ! -s "$work/err" ] || fail "65,535 records: messages from a complete export: $(cat "$work/err")"
# The schema is checked on every 16th record here (the validator needs 20 s
# for all); every record is still matched field by field.
check document "$work/big" "$work/big/out/files.json" --schema-every 16
grep -c '^<tr id="' "$work/big/out/files.html" >"$work/rows"
"$PY" -c "import json,sys; sys.exit(json.load(open('$work/big/out/files.json'))['records'].__len__() != int(open('$work/rows').read()))" ||
  fail "65,535 records: the page's rows are not the document's records"
(cd "$work/big" && "$EXPORT" --html-dir out/site --json out/files.json </dev/null 2>"$work/err") ||
  fail "65,535 records, --html-dir: $(cat "$work/err")"
check pageset "$work/big/out/site" "$work/big/out/files.json" --most 1000000
# A page of the set that cannot be written whole (a file-size limit under
# the area pages' size; in record order, which needs no index work file):
# the set in place stays, nothing is left beside it.
set_dir=$work/big/out/site
good_set=$(sums)
(cd "$work/big" && prlimit --fsize=500000 "$EXPORT" --html-dir out/site --order record </dev/null 2>"$work/err"); status=$?
[ "$status" -eq 1 ] && grep -q "^quendrix-export: cannot write out/site/area-A.html: File too large" "$work/err" ||
  fail "--html-dir, a page past the file-size limit: status $status: $(cat "$work/err")"
[ "$(sums)" = "$good_set" ] || fail "--html-dir, a page past the file-size limit: the set in place changed"
[ -z "$(siblings "$set_dir")" ] || fail "--html-dir, a page past the file-size limit: left: $(siblings "$set_dir")"
echo "note: 65,535 records: the single page is $(stat -c %s "$work/big/out/files.html") bytes; the largest page of the set" \
  "$(cd "$work/big/out/site" && ls -S | head -n 1) is $(cd "$work/big/out/site" && stat -c %s "$(ls -S | head -n 1)") bytes"
export_and_check "$work/big" 0 name n
check document "$work/big" "$work/big/out/files.json" --order name --schema-every 16
export_and_check "$work/big" 0 record r
check document "$work/big" "$work/big/out/files.json" --order record --schema-every 16

# A sort that fails (a run file's name taken by a directory): the outputs
# are complete in record order within each area, and the status says so.
mkdir "$work/big/sort01.mrg"
export_and_check "$work/big" 4 area ""
grep -q "in record order" "$work/err" || fail "a failed sort: the unsorted outputs are not reported"
check document "$work/big" "$work/big/out/files.json" --unsorted --schema-every 16
rmdir "$work/big/sort01.mrg"

# ---------------------------------------------------------------- failures

"$SAMPLE" "$work/bf" --records 40 >/dev/null
b=$work/bf
(cd "$b" && mkdir out && "$EXPORT" --text out/t.txt --html out/f.html --json out/f.json </dev/null 2>/dev/null) ||
  fail "the first export of the failure board"
good=$(cd "$b/out" && cksum t.txt f.html f.json)
kept() { [ "$(cd "$b/out" && cksum t.txt f.html f.json)" = "$good" ] || fail "$1: the previous exports changed"; }
runs() { (cd "$b" && "$EXPORT" "$@" </dev/null >"$work/out" 2>"$work/err"); }
all=(--text out/t.txt --html out/f.html --json out/f.json)

# Without QUENDRIX.CNF (or with one of the wrong size) nothing asks for
# paths: a message names the setup, and the file is left as it was.
mv "$b/QUENDRIX.CNF" "$b/CNF.KEEP"
runs "${all[@]}"; [ $? -eq 1 ] || fail "no QUENDRIX.CNF: status"
grep -q '^quendrix-export: no QUENDRIX.CNF.*run quendrix /s' "$work/err" || fail "no QUENDRIX.CNF: $(cat "$work/err")"
[ ! -e "$b/QUENDRIX.CNF" ] || fail "no QUENDRIX.CNF: one was made"
head -c 511 "$b/CNF.KEEP" >"$b/QUENDRIX.CNF"
runs "${all[@]}"; [ $? -eq 1 ] || fail "a 511-byte QUENDRIX.CNF: status"
[ "$(wc -c <"$b/QUENDRIX.CNF")" -eq 511 ] || fail "a 511-byte QUENDRIX.CNF was removed or changed"
mv "$b/CNF.KEEP" "$b/QUENDRIX.CNF"
kept "no configuration"

# Another run holds the directory's lock.
"$PY" -c 'import fcntl, os, sys, time
fd = os.open(os.path.join(sys.argv[1], "QUENDRIX.LCK"), os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW, 0o600)
fcntl.lockf(fd, fcntl.LOCK_EX)
open(sys.argv[2], "w").close()
time.sleep(60)' "$b" "$work/locked" &
holder=$!
for _ in $(seq 100); do [ -e "$work/locked" ] && break; sleep 0.05; done
runs "${all[@]}"; status=$?
[ "$status" -eq 75 ] || fail "a held lock: status $status"
grep -q '^quendrix-export: another run holds the lock' "$work/err" || fail "a held lock: $(cat "$work/err")"
kill "$holder"; wait "$holder" 2>/dev/null; holder=
kept "a held lock"

# The host's database missing, then an output that cannot be written: the
# previous exports stay, with no temporary file beside them.
mv "$b/FILESPEC.DAT" "$b/FILESPEC.OLD"
runs "${all[@]}"; [ $? -eq 1 ] || fail "no FILESPEC.DAT: status"
grep -q 'FILESPEC.DAT' "$work/err" || fail "no FILESPEC.DAT: the message does not name it: $(cat "$work/err")"
mv "$b/FILESPEC.OLD" "$b/FILESPEC.DAT"
runs --text out/t.txt --html no/such/dir/f.html --json out/f.json; [ $? -eq 1 ] || fail "an unwritable output: status"
grep -q '^quendrix-export: cannot write no/such/dir/f.html: No such file or directory' "$work/err" ||
  fail "an unwritable output: $(cat "$work/err")"
kept "an unwritable output"
[ -z "$(ls -A "$b/out" | grep -v -x -e t.txt -e f.html -e f.json)" ] || fail "temporary files left: $(ls -A "$b/out")"

# Outputs that would replace what the board or quendrix owns, or each other.
for args in "--json FILESPEC.DAT" "--html ./configwc.bbs" "--text ALLFILES.TXT" "--json QUENDRIX.CNF" \
  "--text out/t.txt --json out/t.txt"; do
  (cd "$b" && "$QUENDRIX" -e </dev/null >/dev/null 2>&1)
  before=$(cd "$b" && cksum FILESPEC.DAT CONFIGWC.BBS ALLFILES.TXT QUENDRIX.CNF)
  # shellcheck disable=SC2086
  runs $args; [ $? -eq 1 ] || fail "$args: not refused"
  grep -q '^quendrix-export: .*\(choose another output\|given for two outputs\)' "$work/err" ||
    fail "$args: $(cat "$work/err")"
  [ "$(cd "$b" && cksum FILESPEC.DAT CONFIGWC.BBS ALLFILES.TXT QUENDRIX.CNF)" = "$before" ] || fail "$args: a file changed"
done
kept "refused outputs"

# Command lines that are wrong: status 2, a message, nothing written.
for args in "" "--text" "--bogus x" "--order size --json x.json" "--after 1999-02-29 --json x.json" \
  "--after 2038-01-01 --json x.json" "--after 13/01/90 --json x.json" "--after 1/1/90 --json x.json" \
  "--exclude A1 --json x.json" "--text=" "--order=area"; do
  # shellcheck disable=SC2086
  runs $args; status=$?
  [ "$status" -eq 2 ] || fail "'quendrix-export $args': status $status, not 2"
  grep -q "^quendrix-export: .*" "$work/err" || fail "'quendrix-export $args': no message"
  [ ! -e "$b/x.json" ] || fail "'quendrix-export $args' wrote x.json"
done
runs --help; [ $? -eq 0 ] && grep -q '^usage: quendrix-export' "$work/out" || fail "--help"
runs --version; [ "$(cat "$work/out")" = "quendrix-export 2.2d" ] || fail "--version: $(cat "$work/out")"

# ---------------------------------------------------------------- installed

prefix=$work/prefix
make -s -C "$SRC" install BUILD="$BUILD" PREFIX="$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "make install"; }
[ -x "$prefix/bin/quendrix-export" ] || fail "bin/quendrix-export is not installed"
page=$work/quendrix-export.1
if gzip -dc "$prefix/share/man/man1/quendrix-export.1.gz" >"$page"; then
  if command -v groff >/dev/null; then
    said=$(groff -t -man -ww -z "$page" 2>&1)
    [ -z "$said" ] || fail "groff on quendrix-export.1: $said"
  fi
else
  fail "the manual page quendrix-export.1.gz is not installed"
fi
"$prefix/bin/quendrix-export" --version </dev/null | grep -q '^quendrix-export ' || fail "the installed program"

[ "$failures" -eq 0 ] && echo "export: all passed"
exit $((failures > 0))
