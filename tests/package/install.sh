#!/bin/bash
# An installation under a scratch prefix, as `make install PREFIX=DIR`
# does it: every relative link of the installed guide (and the heading it
# names) resolves inside the installed tree, the examples name the programs
# under DIR/bin, and the compressed manual pages are the repository's.
. "$(dirname "$0")/lib.sh"
need python3

prefix=$work/prefix
cmake --install "$BUILD" --prefix "$prefix" --strip >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install"; finish install; }
doc=$prefix/share/doc/quendrix

python3 - "$doc/guide.md" "$prefix" <<'PY' || fail "links of the installed guide"
import os, re, sys
guide, prefix = sys.argv[1], os.path.realpath(sys.argv[2])
def anchors(path):
    # GitHub's anchors: the heading lower-cased, spaces to hyphens, other
    # punctuation dropped.
    with open(path, encoding="utf-8") as f:
        return {re.sub(r"[^\w\- ]", "", h.strip().lower()).replace(" ", "-")
                for h in re.findall(r"^#+ (.*)$", f.read(), re.M)}
bad = 0
text = open(guide, encoding="utf-8").read()
for target in re.findall(r"\]\(([^)\s]+)\)", text):
    if re.match(r"[a-z]+:", target):
        continue
    path, _, fragment = target.partition("#")
    full = os.path.realpath(os.path.join(os.path.dirname(guide), path)) if path else guide
    if not full.startswith(prefix + os.sep) or not os.path.exists(full):
        print(f"guide.md: {target} is not in the installed tree"); bad += 1
    elif fragment and full.endswith(".md") and fragment not in anchors(full):
        print(f"guide.md: {target} names no heading"); bad += 1
sys.exit(bad > 0)
PY

compgen -G "$doc/examples/*" >"$work/examples.list" || fail "no examples installed"
grep -l /usr/local "$doc"/examples/* && fail "an installed example names /usr/local"
for program in $(grep -ho "$prefix/bin/[a-z-]*" "$doc"/examples/*); do
  [ -x "$program" ] || fail "an example names $program, which is not installed"
done
for example in "$doc"/examples/*.cron "$doc"/examples/*.service; do
  grep -q "$prefix/bin/quendrix" "$example" || fail "${example##*/} does not run the installed program"
done
for page in "$SRC"/docs/*.1; do
  gzip -dc "$prefix/share/man/man1/${page##*/}.gz" | cmp -s - "$page" || fail "${page##*/} is not installed compressed"
done
readelf -S "$prefix/bin/quendrix" | grep -q '\.comment' && fail "the installed program keeps its .comment section"
finish install
