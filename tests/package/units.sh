#!/bin/bash
# The systemd examples: systemd-analyze verifies each unit (the programs
# those of the build tree) and rates the list and the web-export services
# at most 4.0 ("OK") on its exposure scale. Where strace is installed, both
# services' commands then run as systemd would start them, as far as a
# machine without systemd allows: as a plain user in a board it owns,
# without privileges, traced; every system call is one the unit's
# SystemCallFilter= lets through, every socket a family
# RestrictAddressFamilies= allows, and every file written lies under
# ReadWritePaths=.
. "$(dirname "$0")/lib.sh"
need systemd-analyze python3

examples=$SRC/docs/examples
mkdir "$work/units"
for unit in quendrix-list quendrix-web; do
  for kind in service timer; do
    localize <"$examples/$unit.$kind" >"$work/units/$unit.$kind"
  done
  said=$(systemd-analyze verify --man=no "$work/units/$unit.timer" "$work/units/$unit.service" 2>&1)
  [ -z "$said" ] || fail "systemd-analyze verify $unit: $said"
  rating=$(systemd-analyze security --offline=yes --no-pager "$work/units/$unit.service" 2>&1 | tail -1)
  echo "$rating"
  score=$(printf '%s\n' "$rating" | sed -n 's/.*exposure level for [^:]*: \([0-9.]*\) .*/\1/p')
  [ -n "$score" ] && awk -v s="$score" 'BEGIN { exit !(s <= 4.0) }' ||
    fail "$unit.service is rated above 4.0: $rating"
done

skip=
command -v strace >/dev/null && command -v setpriv >/dev/null || skip="strace or setpriv is not installed"
release_tree || skip="the units start the Release tree's programs, not this tree's"
if [ -n "$skip" ]; then
  [ "$failures" -eq 0 ] || exit 1
  echo "SKIP: $skip: the services' commands are not traced"
  exit 77
fi

# The board of the units, owned by a plain user as the board's user owns it.
make_board 200
chown -R 65534:65534 "$work/srv/bbs/quendrix" "$work/www"
chmod 755 "$work"
: >"$work/empty"
for unit in quendrix-list quendrix-web; do
  service=$work/units/$unit.service
  dir=$(sed -n 's/^WorkingDirectory=//p' "$service")
  read -r -a command <<<"$(sed -n 's/^ExecStart=//p' "$service")"
  mapfile -t envs < <(sed -n 's/^Environment=//p' "$service")
  (cd "$dir" && env -i PATH=/usr/bin:/bin "${envs[@]}" \
    strace -f -qq -y -s 4096 -o "$work/$unit.trace" \
    setpriv --reuid=65534 --regid=65534 --clear-groups --no-new-privs --bounding-set=-all \
    "${command[@]}" <"$work/empty") || fail "$unit: the service's command failed"
  python3 - "$service" "$work/$unit.trace" "$dir" <<'PY' || fail "$unit: the run steps outside its unit's sandbox"
import os, re, subprocess, sys
unit, trace, cwd = sys.argv[1:4]
settings = {}
for line in open(unit):
    key, sep, value = line.strip().partition("=")
    if sep and not key.startswith("#"):
        settings.setdefault(key, []).append(value)

# SystemCallFilter=: the first line allows its set; a later ~ line takes
# its names away, a later plain line adds them.
groups, name = {}, None
for line in subprocess.run(["systemd-analyze", "syscall-filter", "--no-pager"],
                           capture_output=True, text=True, check=True).stdout.splitlines():
    if line.startswith("@"):
        name = line.split()[0]; groups[name] = []
    elif name and line.strip() and not line.strip().startswith("#"):
        groups[name].append(line.strip())
def expand(item):
    return set().union(*(expand(i) for i in groups[item])) if item.startswith("@") else {item}
allowed = set()
for value in settings["SystemCallFilter"]:
    deny = value.startswith("~")
    names = set().union(*(expand(i) for i in value.lstrip("~").split()))
    allowed = allowed - names if deny else allowed | names
families = set(settings["RestrictAddressFamilies"][0].split())
writable = [os.path.realpath(p) for v in settings["ReadWritePaths"] for p in v.split()]

bad = set()
# The processes of the run: setpriv's once it has started the program (its
# own dropping of privileges comes before), and those it forks.
run = set()
for line in open(trace):
    m = re.match(r"(\d+) +(?:<\.\.\. )?(\w+)(?:\(| resumed)", line)
    if not m or line.split()[1] in ("+++", "---"):
        continue
    pid, call = m.groups()
    if call == "execve" and re.search(r'execve\("[^"]*/quendrix[^"/]*"', line) and line.rstrip().endswith("= 0"):
        run.add(pid)
    if call in ("clone", "clone3", "fork", "vfork") and pid in run:
        child = re.search(r"= (\d+)$", line.rstrip())
        if child:
            run.add(child.group(1))
    if pid not in run:
        continue
    if call not in allowed:
        bad.add(f"system call {call}")
    if call == "socket":
        family = re.search(r"socket\((\w+)", line).group(1)
        if family not in families:
            bad.add(f"socket of {family}")
    # Every name made, written, renamed or removed, with its directory as
    # strace -y shows it.
    written = call in ("linkat", "renameat", "renameat2", "unlink", "unlinkat", "mkdir", "mkdirat") or (
        call in ("openat", "open") and re.search(r"O_(WRONLY|RDWR|CREAT|TRUNC)", line))
    if written:
        for d, leaf in re.findall(r'(?:(?:\w+|\d+<([^>]*)>), )?"([^"]*)"', line.split("(", 1)[1].split(") =")[0]):
            path = os.path.realpath(os.path.join(d or cwd, leaf))
            # A file made without a name is linked in from its descriptor.
            if re.match(r"/proc/(self|\d+)/fd/", leaf):
                continue
            if not any(path == w or path.startswith(w + os.sep) for w in writable):
                bad.add(f"{call} of {path}")
for b in sorted(bad):
    print(b)
sys.exit(bool(bad))
PY
done
[ -s "$work/www/files.html" ] && [ -s "$work/srv/bbs/quendrix/ALLFILES.TXT" ] || fail "the services wrote no list or no page"
finish units
