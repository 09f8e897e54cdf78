#!/bin/bash
# `make install PREFIX=...` puts every file where the documentation says,
# and the installed programs and pages work from there.
set -u
BUILD=$(cd "$1" && pwd)
SRC=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

prefix=$work/prefix
make -s -C "$SRC" install BUILD="$BUILD" PREFIX="$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "make install"; }

programs="quendrix quendrix-fmt quendrix-sample quendrix-export"
for p in $programs; do
  [ -x "$prefix/bin/$p" ] || fail "bin/$p is not installed"
done
# The rendered text of a page's section (its heading alone on a line).
section() { awk -v want="$2" '/^[A-Z][A-Z ]*$/ { on = ($0 == want); next } on' "$1"; }
# Every page: installed, rendered at 80 columns without a warning, with the
# sections a sysop looks for; FILES gives absolute paths.
for page in $programs; do
  f=$work/$page.1
  gzip -dc "$prefix/share/man/man1/$page.1.gz" >"$f" || { fail "the manual page $page.1.gz is not installed"; continue; }
  command -v groff >/dev/null 2>&1 || continue
  said=$(groff -t -man -Tutf8 -rLL=80n -ww -z "$f" 2>&1)
  [ -z "$said" ] || fail "groff on $page.1: $said"
  text=$work/$page.txt
  groff -t -man -Tascii -rLL=80n "$f" 2>/dev/null | sed 's/.\x08//g' >"$text"
  awk 'length($0) > 80 { exit 1 }' "$text" || fail "$page.1 has lines wider than 80 columns"
  for heading in "EXIT STATUS" DIAGNOSTICS LIMITS FILES; do
    [ -n "$(section "$text" "$heading" | tr -d ' \n')" ] || fail "$page.1 has no $heading section"
  done
  section "$text" FILES | grep -q '\(^\|[ (]\)/usr/' || fail "$page.1 gives no absolute path under FILES"
done
# The limits the program has, as its page states them.
for figure in "65,536 records" "62-character paths" "26 areas" "16 template lines of 255 columns"; do
  [ ! -f "$work/quendrix.txt" ] || section "$work/quendrix.txt" LIMITS | grep -qF "$figure" ||
    fail "quendrix.1 does not state the limit: $figure"
done
for f in DEFAULT.FMT QUENDRIX.FMT; do
  cmp -s "$prefix/share/quendrix/$f" "$SRC/data/$f" || fail "share/quendrix/$f is not the shipped $f"
done
for f in guide.md export-schema.md export-schema.json examples/quendrix.cron examples/quendrix-web.cron \
  examples/quendrix-list.service examples/quendrix-list.timer; do
  [ -f "$prefix/share/doc/quendrix/$f" ] || fail "share/doc/quendrix/$f is not installed"
done

# Installed programs are stripped; the licence goes with the documentation.
for f in bin/quendrix bin/quendrix-fmt bin/quendrix-sample bin/quendrix-export; do
  if command -v readelf >/dev/null 2>&1 && readelf -S "$prefix/$f" | grep -q '\.debug_info'; then
    fail "$f is installed with its debugging information"
  fi
done
# The copyright file in Debian's form: the LICENSE's holder, and its text
# as the last paragraph's (indented, a "." for each empty line).
copyright=$prefix/share/doc/quendrix/copyright
grep -q -x "Copyright: $(sed -n 's/^Copyright (c) //p' "$SRC/LICENSE")" "$copyright" ||
  fail "share/doc/quendrix/copyright does not name the LICENSE's holder"
awk '/^License: /{text = ""; on = 1; next} on {text = text $0 "\n"} END {printf "%s", text}' "$copyright" |
  sed -e 's/^ //' -e 's/^\.$//' | cmp -s - <(sed -n '/^Permission/,$p' "$SRC/LICENSE") ||
  fail "share/doc/quendrix/copyright does not hold the LICENSE"

# The installed compiler reads back the installed format files unchanged.
for f in DEFAULT.FMT QUENDRIX.FMT; do
  "$prefix/bin/quendrix-fmt" decompile "$prefix/share/quendrix/$f" >"$work/$f.txt" &&
    "$prefix/bin/quendrix-fmt" compile "$work/$f.txt" "$work/$f" &&
    cmp -s "$work/$f" "$prefix/share/quendrix/$f" || fail "installed quendrix-fmt round trip of $f"
done
# The installed program prints its help.
"$prefix/bin/quendrix" -? </dev/null | grep -q '^Syntax:  Quendrix' || fail "installed quendrix -?"

[ "$failures" -eq 0 ] && echo "install: all passed"
exit $((failures > 0))
