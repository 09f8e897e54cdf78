#!/bin/bash
# The .deb that `cpack -G DEB` makes of the build tree: lintian finds no
# error and no warning, and none of the informational tags of an unneeded
# section or missing hardening; its manual pages and changelog are
# compressed reproducibly (gzip -n: no name, no time) and its examples name
# the programs in /usr/bin.
. "$(dirname "$0")/lib.sh"
need cpack dpkg-deb lintian
release_tree || { echo "SKIP: the package is made from the Release tree, not this one"; exit 77; }

cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; finish deb; }
deb=$(ls "$work"/out/*.deb)
lintian --pedantic -I --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1
grep -v 'running with root privileges' "$work/lintian"
grep -q '^[EW]: ' "$work/lintian" && fail "lintian reports errors or warnings"
# Clang fortifies only the calls whose object size it knows, and makes
# none of quendrix-sample's checked: lintian's guess at missing
# fortification is only believed of a g++ build.
unbelieved='^$'
[ "${QUENDRIX_COMPILER:-GNU}" = GNU ] || unbelieved=' hardening-no-fortify-functions '
grep -E '^.: [^ ]+ (binary-has-unneeded-section|hardening-)' "$work/lintian" | grep -q -v -e "$unbelieved" &&
  fail "lintian finds an unneeded section or missing hardening"

dpkg-deb -x "$deb" "$work/root"
doc=$work/root/usr/share/doc/quendrix
for gz in "$work"/root/usr/share/man/man1/*.1.gz "$doc/changelog.gz"; do
  # Bytes 4 to 8 of a gzip header: the flags (no file name) and the time (0).
  [ "$(od -An -tx1 -j3 -N5 "$gz" | tr -d ' ')" = 0000000000 ] || fail "${gz#"$work"/root} carries a name or a time"
done
[ "$(ls "$work"/root/usr/share/man/man1/*.1.gz | wc -l)" -eq 4 ] || fail "not the four manual pages"
grep -l /usr/local "$doc"/examples/* && fail "an example of the .deb names /usr/local"
for example in "$doc"/examples/*.cron "$doc"/examples/*.service; do
  grep -q ' /usr/bin/quendrix\|=/usr/bin/quendrix' "$example" || fail "${example##*/} does not run /usr/bin's program"
done
finish deb
