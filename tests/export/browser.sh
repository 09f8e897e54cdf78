#!/bin/bash
# The exported page in a real browser: headless Chromium loads it from a
# file URL, and the DOM it dumps after the page's script ran is checked
# (every contents anchor resolves, the rows per area are the document's
# counts, the script showed its filter box, and ?q= narrows the rows);
# nothing may reach the console as an error. Screenshots at 1280x800 and
# 320x800 are kept in BUILD/export-screenshots/ for a person to look at.
# Skipped (status 77) where Chromium is missing or cannot start.
set -u
BUILD=$(cd "$1" && pwd)
SRC=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
export TZ=GMT0 SOURCE_DATE_EPOCH=1700000000

BROWSER=
for candidate in chromium chromium-browser; do
  command -v "$candidate" >/dev/null && { BROWSER=$candidate; break; }
done
[ -n "$BROWSER" ] || { echo "SKIP: Chromium is not installed"; exit 77; }
PY=
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -c 'import html5lib' 2>/dev/null; then PY=$candidate; break; fi
done
[ -n "$PY" ] || { echo "FAIL: no python3 with html5lib (Debian: python3-html5lib)"; exit 1; }

# A fresh profile each time, nothing fetched from the network; as root the
# sandbox cannot start, so only then it is left out.
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --user-data-dir="$work/profile" --enable-logging=stderr --v=0)
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
browse() { timeout 120 "$BROWSER" "${flags[@]}" "$@"; }

board=$work/board
"$BUILD/quendrix-sample" "$board" --records 400 >/dev/null
(cd "$board" && "$BUILD/quendrix-export" --html files.html --json files.json </dev/null) || fail "the export"

if ! browse --dump-dom "file://$board/files.html" >"$work/dom.html" 2>"$work/console.log" || [ ! -s "$work/dom.html" ]; then
  echo "SKIP: Chromium does not start here: $(grep -v '^\s*$' "$work/console.log" | tail -n 3)"
  exit 77
fi
"$PY" "$SRC/tests/export/check_export.py" dom "$work/dom.html" "$board/files.json" || fail "the DOM"
grep -q 'CONSOLE' "$work/console.log" && fail "console output: $(grep CONSOLE "$work/console.log" | head -n 3)"

# The filter: a name from the document narrows the rows to those holding it.
name=$("$PY" -c "import json; print(json.load(open('$board/files.json'))['records'][7]['name'])")
browse --dump-dom "file://$board/files.html?q=$name" >"$work/filtered.html" 2>"$work/console2.log" || fail "the filtered page"
"$PY" "$SRC/tests/export/check_export.py" dom "$work/filtered.html" "$board/files.json" --filter "$name" ||
  fail "the filter $name"
grep -q 'CONSOLE' "$work/console2.log" && fail "console output: $(grep CONSOLE "$work/console2.log" | head -n 3)"

shots=$BUILD/export-screenshots
mkdir -p "$shots"
for size in 1280,800 320,800; do
  browse --hide-scrollbars --window-size="$size" --screenshot="$shots/files-${size%,*}.png" \
    "file://$board/files.html" >/dev/null 2>&1 || fail "the screenshot at $size"
  [ -s "$shots/files-${size%,*}.png" ] || fail "no screenshot at $size"
done

[ "$failures" -eq 0 ] && echo "browser: all passed (screenshots in $shots)"
exit $((failures > 0))
