#!/bin/bash
# quendrix-fmt preview shows exactly the lines the list run writes for the
# same records: `quendrix -er` on a sample board, and the preview of the
# same format file there, for all records and for the first few.
set -u
BUILD=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
FMT=$BUILD/quendrix-fmt

board=$work/board
"$BUILD/quendrix-sample" "$board" --records 120 >/dev/null || fail "quendrix-sample"
# A format of our own with every field, box drawing and a tab.
cat >"$work/layout.txt" <<'LAYOUT'
╔ {rec} {name} {area} {size} {date} {date2} {{x}}
║	{desc1}|{desc2}
╚ {extra} {access} {pvt} {time} {status} {password}
LAYOUT
"$FMT" compile "$work/layout.txt" "$board/QUENDRIX.FMT" || fail "compile"
# Areas B and D excluded in QUENDRIX.CNF (27 bytes at offset 385).
rm -f "$board/QUENDRIX.HDR"
printf 'bd\0' | dd of="$board/QUENDRIX.CNF" bs=1 seek=385 conv=notrunc status=none

(cd "$board" && "$BUILD/quendrix" -er </dev/null >/dev/null 2>&1) || fail "quendrix -er"
# The list's body as UTF-8, CR LF made LF: all after the header line, the
# notice line and the empty line (the board has no QUENDRIX.HDR).
list=$work/list.txt
tr -d '\r' <"$board/ALLFILES.TXT" | iconv -f CP437 -t UTF-8 | tail -n +4 >"$list"
records=$(grep -c '^╔' "$list")
[ "$records" -gt 50 ] || fail "the list holds only $records records"

"$FMT" preview "$board/QUENDRIX.FMT" "$board" --records 65536 >"$work/all.txt" 2>"$work/err.txt" ||
  fail "preview of every record"
cmp -s "$work/all.txt" "$list" || { diff "$work/all.txt" "$list" | head; fail "preview differs from the list"; }
grep -q '^╔ .* [BD] ' "$work/all.txt" && fail "preview shows an excluded area"

# From another directory, with the default count and a count of 3.
(cd "$work" && "$FMT" preview board/QUENDRIX.FMT board >"$work/five.txt") || fail "preview, default count"
[ "$(wc -l <"$work/five.txt")" -eq 15 ] || fail "the default preview is not 5 records of 3 lines"
cmp -s "$work/five.txt" <(head -n 15 "$list") || fail "the first 5 records differ from the list's"
(cd "$board" && "$FMT" preview QUENDRIX.FMT --records 3 >"$work/three.txt") || fail "preview in the board"
cmp -s "$work/three.txt" <(head -n 9 "$list") || fail "the first 3 records differ from the list's"

# A missing database or format file is reported and fails.
"$FMT" preview "$board/QUENDRIX.FMT" "$work" >/dev/null 2>"$work/err.txt" && fail "preview without a database"
grep -q 'no file database' "$work/err.txt" || fail "the missing database is not named"
"$FMT" preview "$work/NONE.FMT" "$board" >/dev/null 2>&1 && fail "preview without a format file"
"$FMT" preview "$board/QUENDRIX.FMT" "$board" --records 0 >/dev/null 2>&1 && fail "--records 0 accepted"

[ "$failures" -eq 0 ] && echo "preview: all passed"
exit $((failures > 0))
