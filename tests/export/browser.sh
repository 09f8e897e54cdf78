#!/bin/bash
# The exported pages in a real browser.
#
#   browser.sh BUILD          headless Chromium loads the page from a file
#     URL, and the DOM it dumps after the page's script ran is checked (every
#     contents anchor resolves, the rows per area are the document's counts,
#     the script showed its tools, and ?q= narrows the rows; with JavaScript
#     off every row shows and the tools stay hidden); nothing may reach the
#     console as an error. Then the page, and a set of pages (--html-dir), of
#     a board made for the cases are driven through ChromeDriver
#     (drive_page.py cases): the filter, the sorting, the views by date, the
#     phone layout, the set's links. Screenshots at 1280x800 and 320x800 are
#     kept in BUILD/export-screenshots/ for a person to look at.
#   browser.sh BUILD --axe    axe-core's report of those pages (AXE_CORE_JS
#     names axe.min.js; otherwise npm installs axe-core into
#     BUILD/export-tools): no serious or critical violation.
#
# Skipped (status 77) where Chromium, ChromeDriver, Selenium (or, for
# --axe, axe-core) is missing or cannot start.
set -u
BUILD=$(cd "$1" && pwd)
MODE=${2:-}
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
# The board made for the driven cases, its page and its set of pages.
fixture=$work/fixture
make_fixture() {
  "$BUILD/quendrix-sample" "$fixture" --records 11 --areas 3 >"$work/sample.log" &&
    "$PY" "$SRC/tests/export/check_export.py" fixture "$fixture" &&
    (cd "$fixture" && "$BUILD/quendrix-export" --html files.html --json files.json --html-dir site) &&
    "$PY" "$SRC/tests/export/check_export.py" page "$fixture" "$fixture/files.html" "$fixture/files.json" &&
    "$PY" "$SRC/tests/export/check_export.py" pageset "$fixture/site" "$fixture/files.json"
}
# drive ARGS...: drive_page.py under a Python with Selenium; 77 without one.
drive() {
  local py=
  for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c 'import html5lib, selenium' 2>"$work/probe.log"; then py=$candidate; break; fi
  done
  [ -n "$py" ] || { echo "SKIP: no python3 with Selenium (Debian: python3-selenium)"; return 77; }
  "$py" "$SRC/tests/export/drive_page.py" "$@"
}

if [ "$MODE" = --axe ]; then
  axe=${AXE_CORE_JS:-$BUILD/export-tools/node_modules/axe-core/axe.min.js}
  if [ ! -f "$axe" ] && command -v npm >/dev/null; then
    npm install --silent --no-audit --no-fund --prefix "$BUILD/export-tools" axe-core@4.14.1 >"$work/npm.log" 2>&1
  fi
  [ -f "$axe" ] || { echo "SKIP: axe-core is not installed and npm could not install it: $( [ -f "$work/npm.log" ] && tail -n 2 "$work/npm.log")"; exit 77; }
  make_fixture || { echo "FAIL: the fixture board's export"; exit 1; }
  drive axe "$fixture" "$axe"
  exit $?
fi

# A fresh profile for every launch, nothing fetched from the network; as
# root the sandbox cannot start, so only then it is left out. There is no
# desktop bus here: Chromium is told so (its complaints about the system
# bus are noise on its log), and /dev/shm may be small in a container.
export DBUS_SESSION_BUS_ADDRESS=disabled:
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --disable-dev-shm-usage --enable-logging=stderr --v=0)
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
launches=0
# browse OUT LOG ARGS...: one launch with standard output to OUT and its log
# to LOG; a launch that fails or writes nothing to OUT (for a screenshot:
# makes no file) gets one more try, since a first start can stumble.
browse() {
  local out=$1 log=$2 try
  shift 2
  for try in 1 2; do
    launches=$((launches + 1))
    rm -f "$out.png"
    timeout 120 "$BROWSER" "${flags[@]}" --user-data-dir="$work/profile-$launches" "$@" >"$out" 2>"$log" &&
      { [ -s "$out" ] || [ -s "$out.png" ]; } && return 0
    [ "$try" -eq 1 ] && cp "$log" "$log.first"
  done
  return 1
}

# Whether Chromium starts here at all: an empty page, twice if need be. Only
# when it cannot is the test skipped; a page that fails later is a failure.
if ! browse "$work/blank.html" "$work/blank.log" --dump-dom about:blank || ! grep -q '<html' "$work/blank.html"; then
  echo "SKIP: Chromium does not start here: $(grep -v -e '^\s*$' -e 'dbus' "$work/blank.log" | tail -n 3)"
  exit 77
fi

board=$work/board
"$BUILD/quendrix-sample" "$board" --records 400 >/dev/null
(cd "$board" && "$BUILD/quendrix-export" --html files.html --json files.json) || fail "the export"

browse "$work/dom.html" "$work/console.log" --dump-dom "file://$board/files.html" ||
  fail "Chromium started, but did not load the page: $(grep -v -e '^\s*$' -e 'dbus' "$work/console.log" | tail -n 3)"
"$PY" "$SRC/tests/export/check_export.py" dom "$work/dom.html" "$board/files.json" || fail "the DOM"
grep -q 'CONSOLE' "$work/console.log" && fail "console output: $(grep CONSOLE "$work/console.log" | head -n 3)"

# The filter: a name from the document narrows the rows to those holding it.
name=$("$PY" -c "import json; print(json.load(open('$board/files.json'))['records'][7]['name'])")
browse "$work/filtered.html" "$work/console2.log" --dump-dom "file://$board/files.html?q=$name" ||
  fail "the filtered page"
"$PY" "$SRC/tests/export/check_export.py" dom "$work/filtered.html" "$board/files.json" --filter "$name" ||
  fail "the filter $name"
grep -q 'CONSOLE' "$work/console2.log" && fail "console output: $(grep CONSOLE "$work/console2.log" | head -n 3)"

# Without JavaScript (and ?q= then means nothing): every row is there and
# the filter box stays hidden. (Chromium dumps no DOM with scripts switched
# off, so the page's script is taken out of a copy instead.)
"$PY" -c 'import re, sys
page = open(sys.argv[1], encoding="utf-8").read()
stripped = re.sub(r"<script>.*?</script>", "", page, flags=re.S)
assert stripped != page
open(sys.argv[2], "w", encoding="utf-8").write(stripped)' "$board/files.html" "$board/noscript.html" ||
  fail "no script to take out of the page"
browse "$work/noscript.html" "$work/console3.log" --dump-dom "file://$board/noscript.html?q=$name" ||
  fail "the page without JavaScript"
"$PY" "$SRC/tests/export/check_export.py" dom "$work/noscript.html" "$board/files.json" --no-script ||
  fail "the page without JavaScript"

# The driven cases, on the board made for them.
make_fixture || fail "the fixture board's export"
drive cases "$fixture"
driven=$?
[ "$driven" -eq 1 ] && fail "the driven cases"

shots=$BUILD/export-screenshots
mkdir -p "$shots"
for size in 1280,800 320,800; do
  shot=$work/shot-${size%,*}
  browse "$shot" "$shot.log" --hide-scrollbars --window-size="$size" --screenshot="$shot.png" \
    "file://$board/files.html" || fail "the screenshot at $size"
  if [ -s "$shot.png" ]; then mv "$shot.png" "$shots/files-${size%,*}.png"; else fail "no screenshot at $size"; fi
done

[ "$failures" -gt 0 ] && exit 1
# Only the DOM checks ran: the driven cases were skipped, and so is the test.
[ "$driven" -eq 77 ] && { echo "SKIP: the driven cases (the DOM checks passed)"; exit 77; }
echo "browser: all passed (screenshots in $shots)"
